#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "channel/net_channel.h"
#include "fake_host.h"

namespace vx {
namespace {

int VX_STDCALL CountFrame(void*, RecordInfo*, const FrameHead*, std::uintptr_t calls) {
  reinterpret_cast<std::atomic<int>*>(calls)->fetch_add(1);
  return 0;
}

std::vector<u8> KeyFramePacket() {
  const u16 length = 64;
  std::vector<u8> p(sizeof(StreamLinkHead) + sizeof(StreamPacketHeader) + length, 0x5A);
  StreamLinkHead head{{'Q', 'V', 'E', 'X'}, u32(sizeof(StreamPacketHeader) + length)};
  StreamPacketHeader h{};
  h.first_fragment = 1;
  h.data_length = length;
  h.frame.video_length = length;
  h.frame.key_frame = 1;
  h.frame.width = 352;
  h.frame.height = 288;
  std::memcpy(p.data(), &head, sizeof head);
  std::memcpy(p.data() + sizeof head, &h, sizeof h);
  return p;
}

// A start and a stop of one recording on two threads end in one of their orders: a writer
// with its callback, or neither.
TEST(StreamLinkRecord, AStartAndAStopRacingEndWhole) {
  test::FakeHost host;
  CTcpChannel link(host, 0, 0, 0);
  const std::string path = ::testing::TempDir() + "vx_record_race.vxr";
  const auto packet = KeyFramePacket();
  std::atomic<int> calls{0};
  std::atomic<int> round{0}, done{0};
  constexpr int kRounds = 3000;
  auto racer = [&](bool starts) {
    for (int r = 1; r <= kRounds; ++r) {
      while (round.load() < r) std::this_thread::yield();
      if (starts)
        link.StartRecord(0, kRecordVxr, path.c_str(), CountFrame,
                         reinterpret_cast<std::uintptr_t>(&calls));
      else
        link.StopRecord();
      done.fetch_add(1);
    }
  };
  std::thread starter(racer, true), stopper(racer, false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int broken = 0;
  for (int r = 1; r <= kRounds && std::chrono::steady_clock::now() < deadline; ++r) {
    round.store(r);
    while (done.load() < 2 * r) std::this_thread::yield();
    // Only this thread feeds the link, so the callback's presence shows in the call count.
    const int before = calls.load();
    link.HandlePacket(packet.data(), u32(packet.size()));
    const bool called = calls.load() != before;
    if (link.Recording() != called) ++broken;
  }
  round.store(kRounds);
  starter.join();
  stopper.join();
  EXPECT_EQ(0, broken) << "rounds that ended with a writer and no callback, or the reverse";
  link.StopRecord();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vx
