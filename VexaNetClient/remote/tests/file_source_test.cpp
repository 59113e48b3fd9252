// The remote file sources against the device simulator's file connection: block sizes and the
// end call, refused opens, the seek filter, JPEG blocks, a close while a block is in flight.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_testing.h"
#include "remote/file_source.h"
#include "sim_process.h"
#include "stream_clips.h"

namespace vx {
namespace {

using sim::JsonInt;

// The process id keeps test processes running side by side from writing each other's files.
std::string Temp(const std::string& name) {
  return "/tmp/vx_remote_" + std::to_string(getpid()) + "_" + name;
}

// What a source handed over: blocks (length, flag), the end, and the positions of raw replies.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<u32, u32>> blocks;
  std::vector<u32> positions;
  int ends = 0;

  // A call with null data is the end of the transfer and is counted apart from the blocks. Both
  // cases wake WaitFor.
  static void Data(const u8* data, u32 length, u32 flag, std::uintptr_t user) {
    auto* s = reinterpret_cast<Seen*>(user);
    std::lock_guard lock(s->mutex);
    if (data)
      s->blocks.emplace_back(length, flag);
    else
      ++s->ends;
    s->changed.notify_all();
  }
  static void Raw(const u8* packet, u32 length, u32, std::uintptr_t user) {
    auto* s = reinterpret_cast<Seen*>(user);
    std::lock_guard lock(s->mutex);
    u32 position = 0;
    // The position lies 80 bytes into the 88-byte request echo, which follows 20 bytes of packet
    // header. A shorter packet is recorded as position 0.
    if (length >= 20 + 88) std::memcpy(&position, packet + 20 + 80, 4);
    s->positions.push_back(position);
  }
  // Gives false if the wanted counts are not reached within 10 seconds. Raw replies do not wake
  // it, so it cannot be used to wait for positions.
  bool WaitFor(int ends_wanted, std::size_t blocks_wanted = 0) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return ends >= ends_wanted && blocks.size() >= blocks_wanted;
    });
  }
};

class FileSource : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(vx::sim::ClipDir().empty());
  }
  void SetUp() override { ASSERT_TRUE(sim_.running()); }
  RemoteEndpoint Device() const {
    return {testing::Loopback(), static_cast<u16>(sim_.Port()), 0x77};
  }
  // A .vxr of the simulator's making, served as `name`.
  void Serve(const std::string& name, const std::string& args) {
    // The served name may hold directories, but the local file lies directly in /tmp, so
    // "ch01/10-00-00.vxr" becomes "ch01_10-00-00.vxr" there.
    std::string flat = name;
    for (char& c : flat)
      if (c == '/') c = '_';
    const std::string path = Temp(flat);
    ASSERT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py " + args + " --out " + path +
                              " > /dev/null")
                                 .c_str()));
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\",\"files\":{\"" + name + "\":\"" + path + "\"}}"));
  }
  void Fault(const std::string& fault, int at = 2) {
    ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\",\"file_fault\":\"" + fault +
                           "\",\"fault_at\":" + std::to_string(at) + "}"));
  }
  // Both callbacks are set before the caller opens the source, so the open reply and the header
  // block are recorded too. The source keeps a pointer to seen, which therefore has to be declared
  // before it and outlive it.
  std::unique_ptr<CServerRecData> Source(const char* name, Seen& seen) {
    auto source = std::make_unique<CServerRecData>(Device(), name);
    source->SetDataCallback(Seen::Data, reinterpret_cast<std::uintptr_t>(&seen));
    source->SetRawCallback(Seen::Raw, reinterpret_cast<std::uintptr_t>(&seen));
    return source;
  }

  // Declared before the simulator, so the shortened waits are in place before it starts and last
  // until it is gone.
  testing::ScaledWaits scale_{0.05};
  sim::PySimulator sim_{"devsim.py"};
};

TEST_F(FileSource, TenThousandBytesComeAsThreeBlocksAndTheEnd) {
  Serve("ch01/10-00-00.vxr", "--synthetic 10000");
  Seen seen;
  auto source = Source("ch01/10-00-00.vxr", seen);
  ASSERT_EQ(0, source->Open());
  // The index follows the 140-byte header and the 10000 bytes of data.
  EXPECT_EQ(source->header().index_offset, 10140u);
  ASSERT_EQ(0, source->StartReceive());
  ASSERT_TRUE(seen.WaitFor(1));
  // The header comes as a block of its own with flag 1. The data then come as 4096 + 4096 + 1808 =
  // 10000 bytes with flag 0.
  EXPECT_EQ(seen.blocks, (std::vector<std::pair<u32, u32>>{{140, 1}, {4096, 0}, {4096, 0}, {1808, 0}}));
  EXPECT_EQ(seen.positions, (std::vector<u32>{0, 140, 4236, 8332}));  // the open, then reads
  const auto opens = sim_.WaitForLog({"\"event\":\"file_open\""}, 1, 1000);
  ASSERT_EQ(1u, opens.size());
  EXPECT_EQ(0x77, JsonInt(opens[0], "value"));  // the login id
  EXPECT_EQ(0x4EF3, JsonInt(opens[0], "kind"));
  // Three reads for three blocks: the source stops at the index offset and does not ask for an
  // empty block to find the end.
  EXPECT_EQ(3u, sim_.LogWith({"\"event\":\"file_read\""}).size());
  source->Close();
  // The simulator logs the close in its own process, so the entry is waited for and not expected
  // at once.
  EXPECT_EQ(1u, sim_.WaitForLog({"\"event\":\"file_close\""}, 1, 2000).size());
  EXPECT_TRUE(source->Ended());
  EXPECT_FALSE(source->Broken());
}

TEST_F(FileSource, RefusedAndDamagedOpens) {
  Serve("a.vxr", "--synthetic 5000");
  struct Case {
    const char* fault;
    const char* name;
    int open;     // result of Open
    int receive;  // of StartReceive when the open succeeded
  } cases[] = {
      {"count0", "a.vxr", ERR_FAIL, 0},   {"status", "a.vxr", ERR_FAIL, 0},
      {"short_open", "a.vxr", ERR_FAIL, 0}, {"", "missing.vxr", ERR_FAIL, 0},
      {"offset140", "a.vxr", 0, ERR_FAIL},
  };
  for (const Case& c : cases) {
    // An empty fault clears the one before it, so "missing.vxr" is refused for its name alone.
    Fault(c.fault);
    Seen seen;
    auto source = Source(c.name, seen);
    EXPECT_EQ(c.open, source->Open()) << c.fault;
    if (c.open == 0) {
      EXPECT_EQ(c.receive, source->StartReceive()) << c.fault;
      // That nothing more arrives cannot be waited for, so a wrong extra block or end call gets
      // 100 ms to show itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard lock(seen.mutex);
      EXPECT_EQ(seen.blocks.size(), 1u) << "only the header";
      EXPECT_EQ(seen.ends, 0);
    } else {
      EXPECT_FALSE(source->IsOpen());
      EXPECT_EQ(source->socket(), -1);
    }
  }
  // Nothing listening: no connection.
  auto none = std::make_unique<CServerRecData>(RemoteEndpoint{testing::Loopback(), 1, 0}, "a.vxr");
  // A failed connection has its own code, apart from the ERR_FAIL of a device that answers badly.
  EXPECT_EQ(ERR_CONNECT, none->Open());
}

TEST_F(FileSource, RepliesThatBreakTheRulesEndTheTransferAsBroken) {
  Serve("b.vxr", "--synthetic 20000");
  for (const char* fault : {"kind", "short", "close_mid"}) {
    // The fault strikes the second read, so one good data block arrives before the transfer
    // breaks.
    Fault(fault, 2);
    Seen seen;
    auto source = Source("b.vxr", seen);
    ASSERT_EQ(0, source->Open());
    ASSERT_EQ(0, source->StartReceive());
    // A broken transfer makes no end call that WaitFor could see, so the flag is polled for about
    // 2 seconds at most.
    for (int i = 0; i < 200 && !source->Broken(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(source->Broken()) << fault;
    // Declared after source, the lock is released before source is destroyed at the end of the
    // round.
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.blocks.size(), 2u) << fault;  // the header and the first block
    EXPECT_EQ(seen.ends, 0) << fault;
  }
}

TEST_F(FileSource, ASeekAsksForTheKeyFrameAndDropsRepliesStillInFlight) {
  Serve("c.vxr", "--clip " + vx::sim::ClipDir() + "/stream.h264 --repeat 2");
  Seen seen;
  auto source = Source("c.vxr", seen);
  ASSERT_EQ(0, source->Open());
  // One past the duration is the smallest time that has to be refused.
  EXPECT_EQ(ERR_PARAM, source->SeekTime(source->header().duration + 1));
  // The hold is set before the transfer starts; otherwise the second reply could arrive before the
  // seek.
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\",\"hold_at\":2}"));
  ASSERT_EQ(0, source->StartReceive());
  // Both reads must have reached the simulator, or the seek would not find a reply in flight.
  ASSERT_EQ(2u, sim_.WaitForLog({"\"event\":\"file_read\""}, 2, 2000).size());
  // The second read (at 4236) is in flight: seek to 0, then let it come.
  ASSERT_EQ(0, source->SeekTime(0));
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\",\"release\":true}"));
  ASSERT_TRUE(seen.WaitFor(1));
  const auto reads = sim_.LogWith({"\"event\":\"file_read\""});
  ASSERT_GE(reads.size(), 4u);
  EXPECT_EQ(140, JsonInt(reads[0], "position"));
  EXPECT_EQ(4236, JsonInt(reads[1], "position"));
  EXPECT_EQ(140, JsonInt(reads[2], "position"));   // the first key frame
  // Had the stale reply at 4236 been taken as current, it would have led to a read at 8332 here.
  EXPECT_EQ(4236, JsonInt(reads[3], "position"));  // the stale reply asked for nothing
  std::lock_guard lock(seen.mutex);
  // Entry 0 is the open, entry 1 the first read and entry 2 the read after the seek. A dropped
  // reply does not reach the raw callback either.
  ASSERT_GE(seen.positions.size(), 3u);
  EXPECT_EQ(seen.positions[1], 140u);
  EXPECT_EQ(seen.positions[2], 140u);  // the reply at 4236 was dropped
  u64 bytes = 0;
  // Block 0 is the header and block 1 the data read before the seek. The blocks from 2 on must add
  // up to the whole data, from 140 to the index.
  for (std::size_t i = 2; i < seen.blocks.size(); ++i) bytes += seen.blocks[i].first;
  EXPECT_EQ(bytes, source->header().index_offset - 140u);
}

TEST_F(FileSource, JpegBlocksAndAppendBounds) {
  const std::string path = Temp("p.jpg");
  {
    std::vector<u8> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = u8(i * 13);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\",\"files\":{\"p.jpg\":\"" + path + "\"}}"));
  Seen seen;
  CServerJpgData jpg(Device(), "p.jpg");
  // The blocks go to seen and not to AppendData, so received() still counts from zero when the
  // test appends by hand below.
  jpg.SetDataCallback(Seen::Data, reinterpret_cast<std::uintptr_t>(&seen));
  ASSERT_EQ(0, jpg.Start());
  ASSERT_TRUE(seen.WaitFor(1));
  // A picture has no header block, so flag 1 marks its first data block: 4096 + 904 = 5000.
  EXPECT_EQ(seen.blocks, (std::vector<std::pair<u32, u32>>{{4096, 1}, {904, 0}}));
  EXPECT_EQ(jpg.file_size(), 5000u);
  const std::vector<u8> zeros(5000);
  const u8* block = zeros.data();
  jpg.AppendData(block, 4096);
  EXPECT_EQ(jpg.received(), 4096u);
  // 4096 + 905 is 5001, one byte too many. The block is refused whole, not cut to fit, so the
  // count stays and the exact 904 still completes the picture.
  jpg.AppendData(block, 905);  // would pass the size
  EXPECT_EQ(jpg.received(), 4096u);
  jpg.AppendData(block, 904);
  EXPECT_TRUE(jpg.Complete());
  std::remove(path.c_str());
}

TEST_F(FileSource, ACloseWithABlockInFlightSendsTheCloseAndEndsTheThread) {
  Serve("d.vxr", "--synthetic 20000");
  Seen seen;
  auto source = Source("d.vxr", seen);
  ASSERT_EQ(0, source->Open());
  // With the reads held, the source's first request stays unanswered and its thread is waiting
  // when Close is called.
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\",\"hold_reads\":true}"));
  ASSERT_EQ(0, source->StartReceive());
  ASSERT_EQ(1u, sim_.WaitForLog({"\"event\":\"file_read\""}, 1, 2000).size());
  const auto start = std::chrono::steady_clock::now();
  source->Close();
  // The held reply is released only further down, so a Close that waited for it would not return
  // in time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(source->IsOpen());
  EXPECT_EQ(source->socket(), -1);
  ASSERT_TRUE(sim_.Steer("{\"cmd\":\"files\",\"release\":true}"));
  EXPECT_EQ(1u, sim_.WaitForLog({"\"event\":\"file_close\""}, 1, 2000).size());
  std::lock_guard lock(seen.mutex);
  // Just the header: the block released after the close is not handed over.
  EXPECT_EQ(seen.blocks.size(), 1u);
}

}  // namespace
}  // namespace vx
