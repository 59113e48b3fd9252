// The pre-alarm buffer in its steady state takes no memory from the heap: its blocks come back
// through the free list. Counted with the counting allocator this test program links.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "counted_new.h"
#include "recording/prerecord_buffer.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

void vx::testing::OnNew(std::size_t) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
}

namespace recording {
namespace {

using vx::StreamPacketHeader;

// One second of a stream of 25 frames at the bit rate, a key frame every 2 s, cut into 1300-byte
// fragments; made before counting.
std::vector<std::vector<u8>> Second(u32 bits_per_second, u32 second) {
  std::vector<std::vector<u8>> out;
  const u32 frame_bytes = bits_per_second / 8 / 25;
  for (u32 f = 0; f < 25; ++f) {
    const u32 ts = second * 1000 + f * 40;
    const bool key = f == 0 && second % 2 == 0;
    for (u32 at = 0, index = 0; at < frame_bytes; at += 1300, ++index) {
      const u32 n = std::min<u32>(1300, frame_bytes - at);
      std::vector<u8> fragment(sizeof(StreamPacketHeader) + n, 0x5A);
      StreamPacketHeader h{};
      h.first_fragment = at == 0;
      h.data_length = vx::u16(n);
      h.fragment_index = index;
      h.frame.timestamp = ts;
      h.frame.video_length = frame_bytes;
      h.frame.key_frame = key;
      h.frame.width = 704;
      h.frame.height = 576;
      std::memcpy(fragment.data(), &h, sizeof h);
      out.push_back(std::move(fragment));
    }
  }
  return out;
}

TEST(PrerecordBuffer, SteadyStateAllocatesNothing) {
  struct Case {
    u32 bits_per_second, window;
  } cases[] = {
      {1000000, 10},  // held by the window
      {4000000, 10},  // held by the 2 MB cap
      {4000000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bits_per_second << " bit/s, " << c.window << " s");
    CPrerecordBuffer b;
    b.SetWindow(c.window);
    std::vector<std::vector<std::vector<u8>>> seconds;
    for (u32 s = 0; s < 2 * c.window + 40; ++s) seconds.push_back(Second(c.bits_per_second, s));
    auto feed = [&](u32 from, u32 to) {
      for (u32 s = from; s < to; ++s)
        for (const auto& f : seconds[s])
          b.PushPacket(reinterpret_cast<const StreamPacketHeader*>(f.data()), u32(f.size()));
    };
    const u32 warm = c.window + 20;
    g_allocations = 0;
    g_counting = true;
    feed(0, warm);  // the queue and the free list reach their size
    EXPECT_GT(g_allocations.load(), 0);  // the count sees the buffer's blocks
    g_allocations = 0;
    feed(warm, u32(seconds.size()));
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_GT(b.QueuedBytes(), 0u);
  }
}

}  // namespace
}  // namespace recording
