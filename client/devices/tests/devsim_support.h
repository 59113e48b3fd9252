// What the tests against the device simulator share: waiting, ffmpeg's frame checksums, a sink
// that rebuilds frames, and the PSNR of a pane's picture against ffmpeg's decode of the clip.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "VexaNetClient.h"
#include "command_output.h"
#include "eventually.h"
#include "framemd5.h"
#include "devices/device.h"
#include "rebuilt_frames.h"
#include "recording_presenter.h"

namespace devices::testing {

// Generous: a loaded TSan run is slow.
template <typename F>
bool Eventually(F done, int ms = 45000) {
  return vx::testing::WaitUntil(done, ms, 2);
}

using vx::testing::FrameMd5;

// Whether got is a run of the endlessly repeated clip's frames from one of its key frames
// (every gop frames) on.
inline bool IsRunOfRepeatedClip(const std::vector<std::string>& got,
                                const std::vector<std::string>& clip, std::size_t gop) {
  for (std::size_t at = 0; at < clip.size(); at += gop) {
    bool same = true;
    for (std::size_t i = 0; i < got.size() && same; ++i) same = got[i] == clip[(at + i) % clip.size()];
    if (same) return true;
  }
  return false;
}

// Frames rebuilt from a sink's fragments.
struct SinkFrames : vx::testing::FrameList {
  std::vector<vx::u8> current;
  bool first_was_key_start = false;
  int packets = 0;
  static void Sink(DeviceId, const vx::u8* packet, int length, std::uintptr_t user) {
    auto* self = reinterpret_cast<SinkFrames*>(user);
    const auto* h = reinterpret_cast<const VEXANET_PACKETHEADER*>(packet);
    if (length < int(sizeof *h) || length != int(sizeof *h + h->data_length)) return;
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->packets++ == 0) self->first_was_key_start = h->first_fragment && h->frame.key_frame;
    if (h->first_fragment) self->current.clear();
    const auto* data = packet + sizeof *h;
    self->current.insert(self->current.end(), data, data + h->data_length);
    if (self->current.size() == std::size_t(h->frame.video_length) + h->frame.audio_length) {
      self->frames.push_back(self->current);
      self->current.clear();
    }
  }
};

// ffmpeg's decode of an H.264 clip, each picture as B, G, R, 0 bytes.
inline std::vector<std::vector<vx::u8>> DecodeBgr0(const std::string& clip, int width, int height) {
  const std::string raw = vx::testing::CommandOutput(
      "ffmpeg -nostdin -v error -f h264 -i '" + clip + "' -pix_fmt bgr0 -f rawvideo - 2>/dev/null");
  const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
  std::vector<std::vector<vx::u8>> pictures;
  for (std::size_t at = 0; at + size <= raw.size(); at += size)
    pictures.emplace_back(raw.begin() + long(at), raw.begin() + long(at + size));
  return pictures;
}

// The best PSNR (colour bytes only) of a pane's RGB32 picture against any of the pictures; 0
// when the frame is not an RGB32 picture of their size.
inline double BestPsnr(const vx::testing::PresentedFrame& frame,
                       const std::vector<std::vector<vx::u8>>& pictures, int width, int height) {
  if (frame.kind != vx::SurfaceKind::kRgb32 || frame.width != width || frame.height != height ||
      frame.pitch < width * 4 || frame.bytes.size() < std::size_t(frame.pitch) * std::size_t(height))
    return 0;
  double best = 0;
  for (const auto& picture : pictures) {
    double se = 0;
    for (int y = 0; y < height; ++y) {
      const vx::u8* a = frame.bytes.data() + std::size_t(y) * std::size_t(frame.pitch);
      const vx::u8* b = picture.data() + std::size_t(y) * std::size_t(width) * 4;
      for (int x = 0; x < width * 4; ++x) {
        if ((x & 3) == 3) continue;
        const double d = double(a[x]) - double(b[x]);
        se += d * d;
      }
    }
    const double samples = double(width) * height * 3;
    best = std::max(best, se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / se));
  }
  return best;
}

}  // namespace devices::testing
