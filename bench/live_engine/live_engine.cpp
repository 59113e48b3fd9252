/*
 * Runs several live streams through the engine and adds up what became of their frames. Each
 * Stream holds a player or a stream link together with the window, sound and counters it uses, and
 * SetUp must succeed for all of them before feeding starts. Feed cuts the clip's units into
 * packets at a fixed pace, while a callback counts the pictures that come out. After a short wait
 * the main thread reads queues and counters, and only then stops the players.
 */
#include "live_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "channel/net_channel.h"
#include "fake_sound_backend.h"
#include "player/player.h"
#include "profile/net_client_profile.h"
#include "profile/player_library_profile.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "vx/sound.h"

namespace vx::bench {

namespace {

constexpr int kWidth = kD1Width, kHeight = kD1Height;

// user carries the address of the stream's shown counter, so the Stream must outlive its player.
// Relaxed order is enough because the count publishes no other data.
void VX_STDCALL CountPicture(const vx::u8*, const vx::u8*, const vx::u8*, vx::i32, vx::i32,
                             vx::i32, std::uintptr_t user) {
  reinterpret_cast<std::atomic<long>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

// What a link needs of its device connection: only the engine build of its player.
class BenchHost final : public vx::ChannelHost {
 public:
  vx::u32 DeviceAddress() const override { return 0x0100007F; }
  vx::u16 CommandPort() const override { return 0; }
  vx::u16 LocalPort() const override { return 0; }
  vx::u32 LoginId() const override { return 1; }
  vx::u32 ChannelCount() const override { return 1; }
  bool MulticastGroup(vx::u32*, vx::u16*) const override { return false; }
  vx::AvFormat ChannelFormat(vx::u32, vx::u32) const override { return {}; }
  void SetChannelFormat(vx::u32, vx::u32, const vx::AvFormat&) override {}
  // Nothing is sent: the result is the length plus 20, so a 12-byte command reports 32.
  int SendCommand(vx::u32, const void*, vx::u32 length, vx::u32) override { return int(20 + length); }
  void PostServerMessage(vx::u32, const void*, vx::u32, vx::u32) override {}
  const vx::EngineProfile* PlayerProfile() const override { return &vx::NetClientProfile(); }
};

// The window's presenter keeps no copy of what it is shown: the peer's pictures stay in its
// conversion buffer too.
std::shared_ptr<vx::testing::RecordingPresenter> CountingPresenter() {
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  presenter->KeepBytes(false);
  return presenter;
}

// Member order matters: the window is built from the presenter, and destruction runs from the
// bottom up, so link and player go while the host, counters, sound and window they use still
// exist.
struct Stream {
  std::shared_ptr<vx::testing::RecordingPresenter> presenter = CountingPresenter();
  vx::testing::RecordingWindow window{presenter};
  vx::FakeSoundBackend sound;
  std::atomic<long> shown{0};
  long fed = 0;
  long refused = 0;
  long late = 0;  // frames fed a whole interval or more after their slot
  double max_late_ms = 0;
  BenchHost host;
  std::unique_ptr<vx::CPlayer> player;    // last: go before the window and the sound
  std::unique_ptr<vx::CTcpChannel> link;  // its player is made by the device client's build

  // SetUp makes either the player or the link, never both, so just one of the two calls fills the
  // figure.
  int Queued() {
    vx::i32 queued = 0, minimum = 0, maximum = 0;
    if (player) player->GetBuffer(&queued, nullptr, nullptr);
    if (link) link->GetBuffer(&queued, &minimum, &maximum);
    return queued;
  }
  void Stop() {
    if (player) player->Stop(false);
    if (link) link->StopView();
  }
};

// The callback is in place before StartView, so no picture can be missed. The && chain stops at
// the first call that fails.
bool SetUpLink(Stream& s) {
  s.link = std::make_unique<vx::CTcpChannel>(s.host, 0, 0, 0);
  vx::AvFormat format{};
  format.video_fourcc = vx::kFourCC_HISI;
  format.width = kWidth;
  format.height = kHeight;
  s.link->SetAvFormat(format);
  return s.link->SetDisplayWnd(s.window.id(), nullptr) == 0 && s.link->SetBuffer(3, 100) == 0 &&
         s.link->SetYuvCallback(CountPicture, reinterpret_cast<std::uintptr_t>(&s.shown)) == 0 &&
         s.link->StartView() == 0;
}

bool SetUp(Stream& s, EngineKind kind) {
  if (kind == EngineKind::kLink) return SetUpLink(s);
  s.player = std::make_unique<vx::CPlayer>(vx::PlayerLibraryProfile(), 0, vx::CPlayer::kPacingLive, vx::SystemClock(), &s.sound);
  vx::CPlayer& p = *s.player;
  vx::AvFormat format{};
  format.video_fourcc = vx::kFourCC_HISI;
  format.width = kWidth;
  format.height = kHeight;
  vx::CVideoDisplay* display = nullptr;
  // Here the callback is set after Start, which loses nothing because feeding begins only once
  // every stream is set up.
  return p.OpenStream() == 0 && p.SetBuffer(3, 100) == 0 && p.SetAvFormat(&format) == 0 &&
         p.Start() == 0 && p.AddDisplayWnd(s.window.id(), &display) == 0 &&
         p.SetYUVCallBack(CountPicture, reinterpret_cast<std::uintptr_t>(&s.shown)) == 0;
}

// Feeds frames 40 ms apart from `start`, each cut into header-led 1300-byte fragments.
void Feed(Stream& s, const std::vector<Unit>& units, long frames, Clock::time_point start) {
  // A link takes each packet behind its 8-byte link head, as the device sends it.
  const std::size_t head = s.link ? sizeof(vx::StreamLinkHead) : 0;
  // One buffer, sized for a full fragment, is refilled for every packet; a shorter last fragment
  // leaves old bytes behind it, which the lengths exclude.
  std::vector<vx::u8> packet(head + sizeof(vx::StreamPacketHeader) + vx::kFragmentSize);
  for (long i = 0; i < frames; ++i) {
    // Slots are counted from start and not from the previous frame, so a delay does not add up:
    // frame 3 is due at 120 ms however late frame 2 was.
    WaitForSlot(start + i * kFrameInterval, s.late, s.max_late_ms);
    const Unit& u = units[std::size_t(i) % units.size()];
    vx::StreamPacketHeader h{};
    h.frame.timestamp = vx::u32(i * 40);
    h.frame.video_length = vx::i32(u.bytes.size());
    h.frame.width = kWidth;
    h.frame.height = kHeight;
    h.frame.key_frame = u.key ? 1 : 0;
    h.frame.codec = vx::kCodecH264;
    bool ok = true;
    // A 3000-byte unit gives fragments at 0, 1300 and 2600 with lengths 1300, 1300 and 400. One of
    // exactly 2600 bytes gives two, with no empty fragment at the end.
    for (vx::u32 index = 0; index * vx::kFragmentSize < u.bytes.size(); ++index) {
      const vx::u32 at = index * vx::kFragmentSize;
      const vx::u32 length = std::min<vx::u32>(vx::kFragmentSize, vx::u32(u.bytes.size()) - at);
      h.first_fragment = index == 0;
      h.data_length = vx::u16(length);
      h.fragment_index = index;
      std::memcpy(packet.data() + head, &h, sizeof h);
      std::memcpy(packet.data() + head + sizeof h, u.bytes.data() + at, length);
      if (s.link) {
        // The length in the link head counts the packet header and the payload, but not the link
        // head itself.
        const vx::StreamLinkHead link_head{{'Q', 'V', 'E', 'X'}, vx::u32(sizeof h + length)};
        std::memcpy(packet.data(), &link_head, sizeof link_head);
        // The call stands left of && so that the remaining fragments are still fed after one is
        // refused; the frame then counts as refused once.
        ok = s.link->TakeBytes(packet.data(), vx::u32(head + sizeof h + length)) == 0 && ok;
      } else {
        ok = s.player->InputOnePacket(packet.data(), std::uintptr_t(i)) == 0 && ok;
      }
    }
    ++s.fed;
    if (!ok) ++s.refused;
  }
}

}  // namespace

EngineFigures RunEnginePlayers(int n, const std::vector<Unit>& units, long frames, EngineKind kind) {
  std::vector<std::unique_ptr<Stream>> streams;
  for (int k = 0; k < n; ++k) {
    streams.push_back(std::make_unique<Stream>());
    if (!SetUp(*streams.back(), kind)) {
      // exit does not destroy the local streams, so players already started are not stopped one by
      // one.
      std::fprintf(stderr, "player %d could not be set up\n", k);
      std::exit(1);
    }
  }
  const double cpu_per_stream = RunFeeders(streams, Feed, units, frames);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last frames are shown
  EngineFigures r;
  r.cpu_per_stream = cpu_per_stream;
  for (auto& s : streams) {
    const vx::i32 queued = s->Queued();
    r.fed += s->fed;
    r.refused += s->refused;
    r.late += s->late;
    // Fed 1500, shown 1490 and 3 still queued make 7 dropped. The queue is read before the shown
    // count, so a picture shown in between is subtracted twice; the clamp keeps that from going
    // below zero.
    r.dropped += std::max(0L, s->fed - s->shown.load() - queued);
    r.shown += s->shown.load();
    r.presented += s->presenter->PresentCount();
    r.max_late_ms = std::max(r.max_late_ms, s->max_late_ms);
  }
  for (auto& s : streams) s->Stop();
  return r;
}

}  // namespace vx::bench
