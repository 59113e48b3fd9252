/*
 * Checks the message queue on its own: how it merges picture-size notices, what it drops when
 * full, and what holds while it is stopped or its callback is changed. Two cases fill the queue
 * before Start, so its content is known before delivery begins; the other two post to a running
 * queue. Delivered collects calls under its own mutex, because the test looks at the count while
 * they are still coming in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/packet.h"
#include "server/message_queue.h"
#include "vx/clock.h"
#include "vx/event.h"

namespace vx {
namespace {

// The data is width, height, stream and 0, 8 bytes in all; the stream at offset 4 identifies the
// notice together with the channel.
ServerMessage SizeNotice(u32 channel, u16 width, u16 stream) {
  ServerMessage m;
  m.code = MSG_PICTURE_SIZE;
  m.value = channel;
  const u16 data[4] = {width, 288, stream, 0};
  m.data.assign(reinterpret_cast<const u8*>(data), reinterpret_cast<const u8*>(data) + 8);
  return m;
}

struct Delivered {
  std::mutex mutex;
  std::vector<std::pair<u32, std::vector<u8>>> calls;
  static void Callback(void*, u32 code, u32, const void* data, u32 length, std::uintptr_t user) {
    auto* self = reinterpret_cast<Delivered*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    const u8* p = static_cast<const u8*>(data);
    self->calls.push_back({code, std::vector<u8>(p, p + length)});
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
  }
};

// Five posts leave three: channel 1 stream 0 goes from 352 to 704 to 1280 in one place, while
// channel 1 stream 1 and channel 2 stay apart.
TEST(MessageQueue, KeepsOneSizeNoticePerChannelAndStream) {
  auto queue = std::make_shared<MessageQueue>();
  queue->Post(SizeNotice(1, 352, 0));
  queue->Post(SizeNotice(1, 704, 0));
  queue->Post(SizeNotice(1, 176, 1));
  queue->Post(SizeNotice(2, 352, 0));
  queue->Post(SizeNotice(1, 1280, 0));
  EXPECT_EQ(3u, queue->queued());
  Delivered d;
  queue->SetCallback(&Delivered::Callback, reinterpret_cast<std::uintptr_t>(&d));
  ASSERT_TRUE(queue->Start());
  const u32 start = TickCount();
  while (d.count() < 3 && TickCount() - start < 2000) SleepMs(1);
  queue->Stop(1000);
  ASSERT_EQ(3u, d.calls.size());
  u16 width;
  std::memcpy(&width, d.calls[0].second.data(), 2);
  EXPECT_EQ(1280, width);  // the latest size, in the first notice's place
}

TEST(MessageQueue, IsBoundedAndKeepsTheLossNotice) {
  auto queue = std::make_shared<MessageQueue>();
  ServerMessage loss;
  loss.code = MSG_DISCONNECTED;
  queue->Post(loss);
  for (u32 i = 0; i < MessageQueue::kCapacity + 10; ++i) {
    ServerMessage m;
    m.code = 0x101F5;
    m.value = i;
    queue->Post(std::move(m));
  }
  EXPECT_EQ(MessageQueue::kCapacity, queue->queued());
  // One loss notice plus kCapacity + 10 messages are 11 too many; the drops pass over the notice,
  // though it is the oldest.
  EXPECT_EQ(11u, queue->dropped());
  Delivered d;
  queue->SetCallback(&Delivered::Callback, reinterpret_cast<std::uintptr_t>(&d));
  ASSERT_TRUE(queue->Start());
  const u32 start = TickCount();
  while (d.count() < MessageQueue::kCapacity && TickCount() - start < 5000) SleepMs(1);
  queue->Stop(1000);
  ASSERT_EQ(MessageQueue::kCapacity, d.calls.size());
  EXPECT_EQ(MSG_DISCONNECTED, d.calls[0].first);
}

// The callback may be held for 5 s while Stop allows 100 ms, so Stop returns with it still
// running. The second message must not be delivered any more, hence one call in the end. Events
// and counter are static because the callback captures nothing.
TEST(MessageQueue, ACallbackPastTheGraceKeepsItsStateAndGetsNothingMore) {
  auto queue = std::make_shared<MessageQueue>();
  std::weak_ptr<MessageQueue> alive = queue;
  static Event entered, release;
  static std::atomic<int> calls{0};
  calls = 0;
  queue->SetCallback([](void*, u32, u32, const void*, u32, std::uintptr_t) {
    ++calls;
    entered.Set();
    release.Wait(5000);
  }, 0);
  ASSERT_TRUE(queue->Start());
  ServerMessage m;
  m.code = 0x101F5;
  queue->Post(m);
  queue->Post(m);
  ASSERT_TRUE(entered.Wait(2000));
  const u32 start = TickCount();
  queue->Stop(100);
  EXPECT_LT(TickCount() - start, 1000u);
  queue.reset();
  EXPECT_FALSE(alive.expired());  // the running callback's thread holds it
  release.Set();
  const u32 wait = TickCount();
  while (!alive.expired() && TickCount() - wait < 2000) SleepMs(1);
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(1, calls.load());
}

// Each callback knows the one user value it may see, so a swap that changed only half of the pair
// would count as a mismatch.
TEST(MessageQueue, CallbackAndUserValueChangeAsOnePair) {
  auto queue = std::make_shared<MessageQueue>();
  static std::atomic<int> mismatches{0}, calls{0};
  mismatches = calls = 0;
  auto a = [](void*, u32, u32, const void*, u32, std::uintptr_t user) {
    ++calls;
    if (user != 1) ++mismatches;
  };
  auto b = [](void*, u32, u32, const void*, u32, std::uintptr_t user) {
    ++calls;
    if (user != 2) ++mismatches;
  };
  queue->SetCallback(a, 1);
  ASSERT_TRUE(queue->Start());
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < 20000; ++i) {
      ServerMessage m;
      m.code = 0x101F5;
      queue->Post(std::move(m));
      // Yielding past 512 waiting messages holds the poster back, so delivery can keep up with it.
      if (queue->queued() > 512) std::this_thread::yield();
    }
    done = true;
  });
  for (int i = 0; !done; ++i) queue->SetCallback(i % 2 ? ServerMessageCallback(a) : b, i % 2 ? 1 : 2);
  poster.join();
  queue->Stop(1000);
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(0, mismatches.load());
}

}  // namespace
}  // namespace vx
