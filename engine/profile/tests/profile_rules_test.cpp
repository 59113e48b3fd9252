// The stream buffer, the pacer and the play loop run over each library's profile: one table per
// behaviour, a row per profile with what that library's build does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fake_sound_backend.h"
#include "player/player.h"
#include "player/stream_pacer.h"
#include "profile/net_client_profile.h"
#include "profile/player_library_profile.h"
#include "profile/record_client_profile.h"
#include "stream/stream_buffer.h"
#include "vx/clock.h"

namespace vx {
namespace {

struct Frame {
  FrameHead head{};
  std::vector<u8> data;
};

Frame MakeFrame(u32 length, u32 ts, u8 seed = 1) {
  Frame f;
  f.head.timestamp = ts;
  f.head.video_length = static_cast<i32>(length);
  f.head.width = 352;
  f.head.height = 288;
  f.head.key_frame = 1;
  f.data.resize(length);
  for (u32 i = 0; i < length; ++i) f.data[i] = static_cast<u8>(seed + i * 7);
  return f;
}

int FeedFragment(CStreamBuffer& b, const Frame& f, u32 index) {
  const u32 start = index * kFragmentSize;
  const u32 length = std::min<u32>(kFragmentSize, u32(f.data.size()) - start);
  StreamPacketHeader h{};
  h.first_fragment = index == 0;
  h.data_length = static_cast<u16>(length);
  h.fragment_index = index;
  h.frame = f.head;
  return b.InputOnePacket(&h, f.data.data() + start, 0);
}

int FeedWhole(CStreamBuffer& b, const Frame& f) {
  return b.InputOneFrame(1, f.data.data(), u32(f.data.size()), nullptr, 0, f.head.timestamp,
                         f.head.width, f.head.height, 0, 0);
}

std::vector<u32> Drain(CStreamBuffer& b) {
  FeedWhole(b, MakeFrame(10, 9999));  // the newest is never handed out
  std::vector<u32> got;
  FrameBlock* f;
  i32 left;
  while (b.GetFrame(&f, &left) == 0) {
    got.push_back(f->head.timestamp);
    b.ReleaseFrame(f);
  }
  return got;
}

// The 2 MiB cap: three 600000-byte frames are queued and the play thread holds the first. A
// fourth fits when the held one is not counted; else the newest are dropped to make room.
TEST(ProfileRules, StreamBufferCapAndHeldFrame) {
  struct Case {
    const EngineProfile& profile;
    u32 in_use_while_held;
    std::vector<u32> served_after;  // what the queue then holds
  };
  const Case cases[] = {
      {PlayerLibraryProfile(), 1800000, {2, 4}},
      {RecordClientProfile(), 1800000, {2, 4}},
      {NetClientProfile(), 1200000, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name);
    CStreamBuffer buffer(nullptr, c.profile.stream);
    buffer.SetLimits(0, 100);
    for (u32 ts = 1; ts <= 3; ++ts) ASSERT_EQ(0, FeedWhole(buffer, MakeFrame(600000, ts)));
    FrameBlock* held;
    i32 left;
    ASSERT_EQ(0, buffer.GetFrame(&held, &left));
    EXPECT_EQ(c.in_use_while_held, buffer.InUseBytes());
    ASSERT_EQ(0, FeedWhole(buffer, MakeFrame(600000, 4)));
    buffer.ReleaseFrame(held);
    std::vector<u32> served = Drain(buffer);
    EXPECT_EQ(c.served_after, served);
  }
}

// The first fragment of a frame while another is unfinished: the unfinished one is queued, or
// abandoned and its block taken for the new frame.
TEST(ProfileRules, StreamBufferUnfinishedFrame) {
  struct Case {
    const EngineProfile& profile;
    std::vector<u32> served;
    u32 in_use;  // both blocks, or the new frame in the first one's
  };
  const Case cases[] = {
      {PlayerLibraryProfile(), {40, 80}, 5000},
      {RecordClientProfile(), {40, 80}, 5000},
      {NetClientProfile(), {80}, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name);
    CStreamBuffer buffer(nullptr, c.profile.stream);
    buffer.SetLimits(0, 100);
    const Frame a = MakeFrame(3000, 40, 1), b = MakeFrame(2000, 80, 2);
    ASSERT_EQ(0, FeedFragment(buffer, a, 0));  // the rest of a never comes
    ASSERT_EQ(0, FeedFragment(buffer, b, 0));
    ASSERT_EQ(0, FeedFragment(buffer, b, 1));
    EXPECT_EQ(c.in_use, buffer.InUseBytes());
    EXPECT_EQ(c.served, Drain(buffer));
  }
}

// The pacer by each profile's rules on a virtual millisecond clock: late pictures with more
// than 25 frames queued, a picture that did not decode after the rebase, and a wait over 200 ms.
TEST(ProfileRules, PacingDropsAndRebases) {
  struct Case {
    const EngineProfile& profile;
    bool drops_before_a_draw;  // a late picture after a rebase whose first frame showed nothing
    int rebase_wait;
  };
  const Case cases[] = {
      {PlayerLibraryProfile(), true, 35},
      {RecordClientProfile(), true, 35},
      {NetClientProfile(), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile.name);
    CStreamPacer pacer(CStreamPacer::kFrameInterval, 1.0, c.profile.pacing);
    u32 now = 50000;
    pacer.CountFrame(now);
    pacer.WaitBeforeShow(1000, now, 30, 3);  // builds the base
    EXPECT_FALSE(pacer.DropLate(-500, 30));  // the frame right after it: never dropped
    // That frame gave no picture. The next comes 600 ms later, with 30 frames queued.
    now += 600;
    pacer.CountFrame(now);
    const int late = pacer.WaitBeforeShow(1040, now, 30, 3);
    ASSERT_LT(late, -50);
    ASSERT_GE(late, -200);
    EXPECT_EQ(c.drops_before_a_draw, pacer.DropLate(late, 30));
    if (!c.drops_before_a_draw) {
      // Once a picture was drawn, a picture over 50 ms late with over 25 left is dropped, not
      // one with 25 left or one 50 ms late.
      pacer.CountDrawn();
      EXPECT_FALSE(pacer.DropLate(-51, 25));
      EXPECT_FALSE(pacer.DropLate(-50, 26));
      EXPECT_TRUE(pacer.DropLate(-51, 26));
    }
    // A jump of the timestamps makes a wait far over 200 ms: the base is rebuilt and the player
    // waits the profile's rebase wait.
    CStreamPacer jump(CStreamPacer::kFrameInterval, 1.0, c.profile.pacing);
    jump.CountFrame(now);
    jump.WaitBeforeShow(1000, now, 3, 3);
    jump.CountFrame(now + 40);
    EXPECT_EQ(c.rebase_wait, jump.WaitBeforeShow(20000, now + 40, 3, 3));
    EXPECT_EQ(1u, jump.frames());
  }
}

// A decoder that a run of bad frames wedges: after 20 failures in a row it gives no picture
// until it is closed and takes its size again. Good frames begin with 0xAA.
struct Wedged {
  std::mutex mutex;
  int failures = 0;
  bool wedged = false;
  int resets = 0;
  std::vector<std::string> events;
};
Wedged* g_wedged = nullptr;

class WedgingDecoder final : public CVideoDecoder {
 public:
  int Decode(const u8* data, i32 length, DecodedPicture* out, DecodeFlags) override {
    std::lock_guard<std::mutex> hold(g_wedged->mutex);
    if (length < 1 || data[0] != 0xAA || g_wedged->wedged) {
      if (++g_wedged->failures >= 20) g_wedged->wedged = true;
      g_wedged->events.push_back("fail");
      return -1;
    }
    g_wedged->failures = 0;
    g_wedged->events.push_back("picture");
    *out = DecodedPicture{y_, u_, v_, 16, 16, 16, 8};
    return 0;
  }
  void Close() override {
    std::lock_guard<std::mutex> hold(g_wedged->mutex);
    g_wedged->wedged = false;
    g_wedged->failures = 0;
    g_wedged->events.push_back("close");
    width_ = height_ = 0;
  }
  void SetSize(i32 width, i32 height) override {
    width_ = width;
    height_ = height;
  }
  void GetSize(i32* width, i32* height) override {
    if (width) *width = width_;
    if (height) *height = height_;
  }

 private:
  u8 y_[256] = {}, u_[64] = {}, v_[64] = {};
  i32 width_ = 0, height_ = 0;
};

CVideoDecoder* NewWedgingDecoder() { return new WedgingDecoder; }

void VX_STDCALL CountPicture(const u8*, const u8*, const u8*, i32, i32, i32, std::uintptr_t user) {
  ++*reinterpret_cast<std::atomic<int>*>(user);
}

// A good frame, 20 bad ones, then good ones: the profile that re-sets its decoder after 20
// failed decodes shows the 21st frame; the other stays without pictures.
TEST(ProfileRules, TwentyFailedDecodesReSetTheDecoder) {
  struct Case {
    const EngineProfile& base;
    int pictures;  // of the 1 + 20 + 4 frames, the newest never handed out
    int closes;    // besides the one of the set-up
  };
  const Case cases[] = {
      {PlayerLibraryProfile(), 1, 0},
      {RecordClientProfile(), 1, 0},
      {NetClientProfile(), 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.name);
    Wedged wedged;
    g_wedged = &wedged;
    EngineProfile profile = c.base;
    profile.video = {{}, NewWedgingDecoder};
    VirtualClock clock(10000);
    FakeSoundBackend sound;
    std::atomic<int> pictures{0};
    {
      CPlayer player(profile, 0, CPlayer::kPacingLive, clock, &sound);
      ASSERT_EQ(0, player.OpenStream());
      ASSERT_EQ(0, player.SetBuffer(0, 100));
      AvFormat format{};
      format.video_fourcc = kFourCC_HISI;
      format.width = 16;
      format.height = 16;
      ASSERT_EQ(0, player.SetAvFormat(&format));
      player.SetYUVCallBack(CountPicture, reinterpret_cast<std::uintptr_t>(&pictures));
      u32 ts = 0;
      auto feed = [&](u8 first) {
        const u8 data[8] = {first, 1, 2, 3, 4, 5, 6, 7};
        ts += 40;
        return player.InputOneFrame(1, data, sizeof data, nullptr, 0, ts, 16, 16, 0);
      };
      ASSERT_EQ(0, feed(0xAA));
      for (int i = 0; i < 20; ++i) ASSERT_EQ(0, feed(0x00));
      for (int i = 0; i < 4; ++i) ASSERT_EQ(0, feed(0xAA));
      ASSERT_EQ(0, player.Start());
      auto decoded = [&] {
        std::lock_guard<std::mutex> hold(wedged.mutex);
        int n = 0;
        for (const auto& e : wedged.events) n += e != "close";
        return n;
      };
      for (int spin = 0; spin < 20000 && decoded() < 24; ++spin) SleepMs(1);
      ASSERT_EQ(0, player.Stop(false));
    }
    EXPECT_EQ(c.pictures, pictures.load());
    std::lock_guard<std::mutex> hold(wedged.mutex);
    // Set-up closes once; then each re-set comes right after the 20th failure in a row.
    ASSERT_GE(wedged.events.size(), 25u);
    EXPECT_EQ("close", wedged.events[0]);
    int closes = 0;
    for (std::size_t i = 1; i < wedged.events.size(); ++i)
      if (wedged.events[i] == "close") {
        ++closes;
        EXPECT_EQ(21u, i - 1) << "the re-set follows the 20th failure";
      }
    EXPECT_EQ(c.closes, closes);
    g_wedged = nullptr;
  }
}

}  // namespace
}  // namespace vx
