// An H.264 clip cut into the fragments a device sends (a StreamPacketHeader and at most 1300
// bytes each), frame by frame; the clip is made once per build by tests/sim's clip script.
#pragma once

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VexaNetClient.h"
#include "h264_units.h"
#include "stream_clips.h"
#include "vx/types.h"

namespace devices::testing {

struct FeederFrame {
  bool key = false;
  std::vector<std::vector<vx::u8>> packets;
  std::vector<vx::u8> data;  // the frame's bytes
};

// The folder of the clips (made on first use).
inline std::string ClipFolder() { return vx::sim::ClipDir(); }

// An H.264 clip of width x height with an access unit delimiter before each frame, cut there.
inline std::vector<FeederFrame> H264FramesOf(const std::string& path, int width, int height,
                                             int channel = 0) {
  std::ifstream in(path, std::ios::binary);
  std::vector<vx::u8> clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::size_t> starts;
  for (const auto& nal : vx::h264_units::FindNals(clip.data(), clip.size()))
    if (nal.type == vx::h264_units::kNalDelimiter) starts.push_back(nal.start);
  starts.push_back(clip.size());
  std::vector<FeederFrame> frames;
  for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
    FeederFrame frame;
    frame.data.assign(clip.begin() + long(starts[f]), clip.begin() + long(starts[f + 1]));
    frame.key = vx::h264_units::HasIdr(frame.data.data(), frame.data.size());
    for (std::size_t off = 0, i = 0; off < frame.data.size(); off += 1300, ++i) {
      const std::size_t n = std::min<std::size_t>(1300, frame.data.size() - off);
      VEXANET_PACKETHEADER h{};
      h.first_fragment = i == 0 ? 1 : 0;
      h.channel = vx::u8(channel);
      h.data_length = vx::u16(n);
      h.fragment_index = vx::u32(i);
      h.frame.timestamp = vx::u32(1000 + f * 40);
      h.frame.video_length = int32_t(frame.data.size());
      h.frame.width = decltype(h.frame.width)(width);
      h.frame.height = decltype(h.frame.height)(height);
      h.frame.key_frame = frame.key ? 1 : 0;
      h.frame.codec = 0;
      std::vector<vx::u8> packet(sizeof h + n);
      std::memcpy(packet.data(), &h, sizeof h);
      std::memcpy(packet.data() + sizeof h, frame.data.data() + off, n);
      frame.packets.push_back(std::move(packet));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The 352 x 288 clip of 50 frames (a key frame every 25).
inline std::vector<FeederFrame> H264Frames(int channel = 0) {
  return H264FramesOf(ClipFolder() + "/stream.h264", 352, 288, channel);
}

}  // namespace devices::testing
