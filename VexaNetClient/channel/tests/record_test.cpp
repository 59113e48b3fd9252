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

// One key frame of `fragments` full fragments and a last one of 100 bytes, packets back to
// back.
constexpr u32 kLastFragment = 100;
std::vector<u8> KeyFrameOf(u32 fragments, u32 timestamp) {
  std::vector<u8> out;
  for (u32 i = 0; i < fragments; ++i) {
    const u32 data = i + 1 < fragments ? kFragmentSize : kLastFragment;
    std::vector<u8> p(sizeof(StreamLinkHead) + sizeof(StreamPacketHeader) + data, u8(i));
    StreamLinkHead head{{'Q', 'V', 'E', 'X'}, u32(sizeof(StreamPacketHeader) + data)};
    StreamPacketHeader h{};
    h.first_fragment = i == 0;
    h.data_length = u16(data);
    h.fragment_index = u16(i);
    h.frame.timestamp = timestamp;
    h.frame.video_length = i32((fragments - 1) * kFragmentSize + kLastFragment);
    h.frame.key_frame = 1;
    h.frame.width = 352;
    h.frame.height = 288;
    std::memcpy(p.data(), &head, sizeof head);
    std::memcpy(p.data() + sizeof head, &h, sizeof h);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// A recording begun, ended or begun again between two frames takes every fragment of each
// later frame, the frame's later fragments as well as its first; while none runs nothing is
// written. The link's counts follow every fragment alike.
TEST(StreamLinkRecord, EveryFragmentAfterAStartIsWritten) {
  test::FakeHost host;
  CTcpChannel link(host, 0, 0, 0);
  const std::string path = ::testing::TempDir() + "vx_record_fragments.vxr";
  constexpr u32 kFragments = 5;
  constexpr u32 kFrameData = (kFragments - 1) * kFragmentSize + kLastFragment;
  constexpr u32 kFrameBytes = kFrameData + sizeof(FrameHead);
  u32 timestamp = 1000;
  const auto feed = [&](int frames) {
    for (int f = 0; f < frames; ++f) {
      const auto bytes = KeyFrameOf(kFragments, timestamp += 40);
      ASSERT_EQ(0, link.TakeBytes(bytes.data(), u32(bytes.size())));
    }
  };
  const auto written = [&] {
    RecordInfo info{};
    EXPECT_EQ(0, link.GetRecordInfo(&info));
    return info.bytes_written;
  };
  feed(2);  // before any recording
  for (int kind : {kRecordVxr, kRecordAsf}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(0, link.StartRecord(0, kind, path.c_str(), nullptr, 0));
    EXPECT_EQ(0u, written());
    feed(3);
    EXPECT_EQ(3 * kFrameBytes, written());
    link.StopRecord();
    feed(1);  // between recordings
  }
  // With a record callback, which each frame's first fragment goes past first.
  std::atomic<int> calls{0};
  ASSERT_EQ(0, link.StartRecord(0, kRecordVxr, path.c_str(), CountFrame,
                                reinterpret_cast<std::uintptr_t>(&calls)));
  feed(2);
  EXPECT_EQ(2, calls.load());
  EXPECT_EQ(2 * kFrameBytes, written());
  link.StopRecord();
  u64 bytes = 0, frames = 0;
  link.GetReceived(&bytes, &frames);
  EXPECT_EQ(12u, frames);
  EXPECT_EQ(12u * kFrameData, bytes);
  EXPECT_EQ(0u, link.DroppedPackets());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vx
