/*
 * Runs broadcasts against a simulated device on the loopback address, with a fake sound backend in
 * place of the speaker. Members are real talks that have done the handshake, and the simulator's
 * connection numbers follow the order in which they were made. The tests therefore set the
 * simulator's fields before they create the member meant to see them. They cover equal delivery,
 * slot reuse and audio rebuilds, switching the listened member, and a member that stops reading.
 */
#include "talk/talk_broadcast.h"

#include <gtest/gtest.h>

#include "fake_sound_backend.h"
#include "talk_test_util.h"
#include "vx/clock.h"

namespace vx {
namespace {

using namespace talk_test;

constexpr u32 kLoopback = 0x0100007F;

class BroadcastTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.running()); }
  // Takes the inside of a JSON object without braces, so several settings can be joined with
  // commas.
  void Set(const std::string& fields) {
    ASSERT_TRUE(sim_.Steer("{\"cmd\": \"set\", " + fields + "}"));
  }
  // Opened without capture or playback, so what reaches the fake backend comes from the
  // broadcast's own output. EXPECT is used because ASSERT cannot return from a function that has a
  // result.
  std::shared_ptr<CTalk> Member() {
    auto talk = std::make_shared<CTalk>(0, sound_);
    EXPECT_EQ(talk->Start(kLoopback, static_cast<u16>(sim_.Port()), false, false, 0), 0);
    return talk;
  }
  void DeviceSends(int conn, const std::vector<u8>& body, int count) {
    ASSERT_TRUE(sim_.Steer("{\"cmd\": \"talk_send\", \"payload\": \"" + Hex(body) +
                           "\", \"count\": " + std::to_string(count) + ", \"conn\": " +
                           std::to_string(conn) + "}"));
  }

  sim::PySimulator sim_{"devsim.py"};
  FakeSoundBackend sound_;
};

TEST_F(BroadcastTest, EveryMemberGetsTheSamePieces) {
  Set(FormatSetting(1, 1));
  CTalkBroadcast broadcast(false, sound_);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(broadcast.Add(Member()), 0);
  EXPECT_EQ(broadcast.member_count(), 3);
  const std::vector<u8> pcm = Tone(350, 440);  // 700 bytes: 320, 320, 60
  EXPECT_EQ(broadcast.SendData(pcm.data(), static_cast<u32>(pcm.size())), 0);
  const auto first = WaitBodies(sim_, 1, 3);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].size(), 320u);
  EXPECT_EQ(first[1].size(), 320u);
  EXPECT_EQ(first[2].size(), 60u);
  // PCM passes the codec unchanged, so the joined pieces must equal the input byte for byte.
  std::vector<u8> joined;
  for (const auto& b : first) joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_EQ(joined, pcm);
  for (int conn = 2; conn <= 3; ++conn) EXPECT_EQ(WaitBodies(sim_, conn, 3), first) << conn;
  EXPECT_EQ(broadcast.missed_packets(), 0u);
}

TEST_F(BroadcastTest, SlotsFormatAndRebuild) {
  // Talks never started: their formats are whatever they hold, which is all Add looks at.
  CTalkBroadcast broadcast(true, sound_);
  int captures = 0;
  // The source is static and its lambda refers to a local counter, so it is removed at the end of
  // the test. The counter shows that a capture is opened per audio build, not per member.
  CDSoundCapture::SetDeviceSource([&](const char*) {
    ++captures;
    return OpenPcmCapture(std::vector<u8>(16000, 0));
  });
  Set(FormatSetting(1, 1));
  auto first = Member();
  ASSERT_EQ(broadcast.Add(first), 0);
  EXPECT_EQ(broadcast.format().send_format, kTalkPcm);
  EXPECT_EQ(broadcast.audio_builds(), 1);
  ASSERT_NE(broadcast.capture(), nullptr);
  EXPECT_TRUE(broadcast.capture()->ThreadRunning());

  std::vector<std::shared_ptr<CTalk>> idle;
  // The started talk holds slot 0 and these 127 fill the rest: idle[i - 1] sits in slot i, so
  // idle[4] is in slot 5. The next Add is the 129th and is refused.
  for (int i = 1; i < CTalkBroadcast::kMaxMembers; ++i) {
    idle.push_back(std::make_shared<CTalk>(0, sound_));
    ASSERT_EQ(broadcast.Add(idle.back()), 0) << i;
  }
  EXPECT_EQ(broadcast.member_count(), 128);
  EXPECT_EQ(broadcast.Add(std::make_shared<CTalk>(0, sound_)), ERR_NOMEM);
  EXPECT_EQ(broadcast.member_count(), 128);

  // A freed slot is taken again; the format stays the first member's.
  ASSERT_EQ(broadcast.Delete(idle[4].get()), 0);  // slot 5
  ASSERT_EQ(broadcast.Delete(idle[4].get()), 0);  // no longer a member: ignored
  EXPECT_EQ(broadcast.member_count(), 127);
  // The newcomer answers with G.726 while the broadcast runs on PCM; taking a freed slot must not
  // change the format or rebuild the audio.
  Set(FormatSetting(100, 100));
  auto g726 = Member();
  ASSERT_EQ(broadcast.Add(g726), 0);
  EXPECT_EQ(broadcast.SlotOf(g726.get()), 5);
  EXPECT_EQ(broadcast.format().send_format, kTalkPcm);
  EXPECT_EQ(broadcast.audio_builds(), 1);

  // Emptied and filled again: the audio is rebuilt from the new first member, one capture.
  broadcast.Delete(first.get());
  broadcast.Delete(g726.get());
  // idle[4] left earlier, and deleting it again must not lower the count.
  for (auto& t : idle) broadcast.Delete(t.get());
  EXPECT_EQ(broadcast.member_count(), 0);
  auto again = Member();
  ASSERT_EQ(broadcast.Add(again), 0);
  EXPECT_EQ(broadcast.SlotOf(again.get()), 0);
  EXPECT_EQ(broadcast.format().send_format, kTalkG726);
  EXPECT_EQ(broadcast.audio_builds(), 2);
  EXPECT_EQ(captures, 2);
  ASSERT_NE(broadcast.capture(), nullptr);
  EXPECT_TRUE(broadcast.capture()->ThreadRunning());
  CDSoundCapture::SetDeviceSource(nullptr);
}

TEST_F(BroadcastTest, ListeningSwitchesAfterTheOutputIsSilenced) {
  Set(FormatSetting(1, 1));
  CTalkBroadcast broadcast(false, sound_);
  // Declarators are evaluated from left to right, so a is connection 1 and b is connection 2.
  auto a = Member(), b = Member();
  ASSERT_EQ(broadcast.Add(a), 0);
  ASSERT_EQ(broadcast.Add(b), 0);
  CDSoundOutput* out = broadcast.sound_output();
  ASSERT_NE(out, nullptr);
  // Polls for up to 3 seconds, since audio arrives by way of the simulator and a receive thread.
  // It returns the last position seen, so a failure shows how far it got.
  auto wait_position = [&](u32 want) {
    for (u32 start = TickCount(); out->GetWritePosition() != want && TickCount() - start < 3000;) {
      SleepMs(2);
    }
    return out->GetWritePosition();
  };
  // A stranger leaves nobody listened.
  CTalk stranger(0, sound_);
  broadcast.Listen(&stranger);
  EXPECT_EQ(broadcast.listened(), nullptr);

  broadcast.Listen(a.get());
  EXPECT_EQ(broadcast.listened(), a.get());
  // 160 samples of 16 bits are 320 bytes, and three bodies move the write position to 960.
  DeviceSends(1, Tone(160, 300), 3);
  EXPECT_EQ(wait_position(960), 960u);
  DeviceSends(2, Tone(160, 300), 3);  // b is not listened
  // Nothing is expected to change, so there is no condition to poll for, only a short time in
  // which wrong audio could arrive.
  SleepMs(50);
  EXPECT_EQ(out->GetWritePosition(), 960u);

  broadcast.Listen(b.get());
  EXPECT_EQ(broadcast.listened(), b.get());
  // The ring was filled with silence: what a played is gone.
  {
    RingSpan span = sound_.ring()->Lock(0, 960);
    ASSERT_TRUE(span);
    EXPECT_EQ(std::count(span.data1, span.data1 + span.size1, 0), 960);
  }
  // Only b counts now: its two bodies add 640 to the 960 that the switch left in place, giving
  // 1600. If a were still heard, the position would pass that.
  DeviceSends(1, Tone(160, 300), 3);
  DeviceSends(2, Tone(160, 300), 2);
  EXPECT_EQ(wait_position(960 + 640), 960u + 640);

  // Deleting the listened member leaves nobody listened.
  broadcast.Delete(b.get());
  EXPECT_EQ(broadcast.listened(), nullptr);
}

TEST_F(BroadcastTest, AStalledMemberMissesPacketsAndTheOthersKeepPace) {
  Set(FormatSetting(1, 1) + ", \"talk_log\": \"count\", \"talk_read\": false");
  CTalkBroadcast broadcast(false, sound_);
  ASSERT_EQ(broadcast.Add(Member()), 0);  // connection 1 reads nothing
  // Changed once connection 1 exists: the test relies on a connection keeping the setting it began
  // with.
  Set("\"talk_read\": true");
  ASSERT_EQ(broadcast.Add(Member()), 0);
  ASSERT_EQ(broadcast.Add(Member()), 0);
  // Five minutes of audio (5 MB of packets) at two hundred times its pace: more than the
  // stalled connection's socket buffers hold, while the readers keep up.
  const std::vector<u8> second = Tone(8000, 440);
  const u32 start = TickCount();
  for (int i = 0; i < 300; ++i) {
    broadcast.SendData(second.data(), static_cast<u32>(second.size()));
    SleepMs(5);
  }
  // The sleeps alone take about 1.5 seconds. Staying under 10 shows that the sender was not held
  // up by the member that reads nothing.
  EXPECT_LT(TickCount() - start, 10000u);
  // One second is 16000 bytes, or 50 pieces of 320, so each reader should get 15000.
  const std::size_t pieces = 300 * 50;
  std::vector<std::string> stats;
  for (u32 wait = TickCount(); TickCount() - wait < 10000;) {
    ASSERT_TRUE(sim_.Steer("{\"cmd\": \"talk_stats\"}"));
    stats = sim_.LogWith({"talk_stats"});
    std::size_t done = 0;
    for (const auto& line : stats) done += sim::JsonInt(line, "bodies") == static_cast<long long>(pieces);
    if (done >= 2) break;
    SleepMs(100);
  }
  // The last report of each reader: every piece, and the same bytes for both.
  long long bodies[4] = {}, crc[4] = {-1, -1, -2, -3};
  for (const auto& line : stats) {
    const long long conn = sim::JsonInt(line, "conn");
    if (conn < 1 || conn > 3) continue;
    bodies[conn] = sim::JsonInt(line, "bodies");
    crc[conn] = sim::JsonInt(line, "crc");
  }
  EXPECT_EQ(bodies[2], static_cast<long long>(pieces));
  EXPECT_EQ(bodies[3], static_cast<long long>(pieces));
  EXPECT_EQ(crc[2], crc[3]);
  // Both readers got every piece, so the misses belong to the stalled member. Its socket buffers
  // took some packets before they filled, which keeps the count below 15000.
  EXPECT_GT(broadcast.missed_packets(), 0u);
  EXPECT_LT(broadcast.missed_packets(), pieces);
}

}  // namespace
}  // namespace vx
