// Parameters, logo, PTZ file, partition and upgrade through the exports, against the device
// simulator's parameter store and upgrade answers.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oracle_tool.h"
#include "net_testing.h"
#include "net_testing_library.h"
#include "picture_fixtures.h"
#include "sim_process.h"
#include "vx/clock.h"

namespace {

using vx::sim::JsonInt;

// Drives the library's exports against a Python device simulator and checks both ends: the result
// codes the caller gets and the events the device logs. The fixture gives each test its own
// simulator, loaded library and open server. Steer changes how the device answers from then on,
// and the log keeps growing through a test, so later steps count from what earlier ones left
// there.
class DevSimParams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
    ASSERT_TRUE(lib_.loaded()) << dlerror();
    ASSERT_TRUE(x_.complete());
    ASSERT_EQ(0, Open(&server_));
  }
  // Runs even after a failed SetUp, hence the null check. A test that closes the server itself
  // must null server_, or it would be closed twice.
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(0, x_.VEXANET_CloseServer(server_));
    }
  }
  int Open(VEXANET_HANDLE* server) {
    return x_.VEXANET_OpenServer("devsim", "127.0.0.1", static_cast<uint16_t>(sim_.Port()), "admin",
                                 "secret", server, 0, 0);
  }
  std::size_t Sets(uint32_t type) {
    // The comma closes the number, so 65545 does not also match a longer type that starts with the
    // same digits.
    return sim_.LogWith({"\"event\":\"param_set\"", "\"type\":" + std::to_string(type) + ","}).size();
  }
  // What the device keeps of a set of type, read back with its get type.
  std::vector<uint8_t> ReadBack(uint32_t set_type, uint32_t size) {
    // The buffer starts as zeros, and a failed get does not stop the test, so the caller then
    // compares against zeros.
    std::vector<uint8_t> out(size);
    EXPECT_EQ(0, x_.VEXANET_GetServerParam(server_, set_type + 1, 0, out.data(), size, 0));
    return out;
  }

  // The order of these members matters: the waits are scaled before anything starts, x_ looks its
  // functions up in lib_, and on destruction the library is unloaded before the simulator goes.
  vx::testing::ScaledWaits scale_{0.05};  // 10 s replies in 500 ms, 20 s answers in 1 s
  vx::sim::PySimulator sim_{"devsim.py"};
  vx::testing::NetLibrary lib_;
  vx::testing::DeviceExports x_{lib_};
  VEXANET_HANDLE server_ = nullptr;
};

TEST_F(DevSimParams, RoundTripsRefusalsAndSizes) {
  const std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(0, x_.VEXANET_SetServerParam(server_, 0x20001, 3, block.data(), 12, 9));
  // The log writes types in decimal: 131073 is 0x20001, and the 131074 steered below is its get
  // type, 0x20002.
  const auto sets = sim_.LogWith({"\"event\":\"param_set\"", "\"type\":131073,"});
  ASSERT_EQ(1u, sets.size());
  EXPECT_EQ(3, JsonInt(sets[0], "channel"));
  EXPECT_EQ(12, JsonInt(sets[0], "value"));      // the header value: the block's length
  EXPECT_EQ(9, JsonInt(sets[0], "sub_value"));
  EXPECT_EQ(vx::sim::JsonString(sets[0], "data"), "0102030405060708090a0b0c");

  std::vector<uint8_t> out(16, 0xEE);
  ASSERT_EQ(0, x_.VEXANET_GetServerParam(server_, 0x20002, 0, out.data(), 16, 0));
  EXPECT_EQ(0, std::memcmp(out.data(), block.data(), 12));
  // The reply has 12 bytes and the buffer 16, so an untouched byte 12 shows that nothing is
  // written past the reply.
  EXPECT_EQ(0xEE, out[12]);
  // A reply over the buffer copies exactly the buffer.
  std::vector<uint8_t> small(8, 0xEE);
  // The call is told 4 although the vector has 8 bytes, so a write past the stated size would land
  // on the 0xEE guard bytes.
  ASSERT_EQ(0, x_.VEXANET_GetServerParam(server_, 0x20002, 0, small.data(), 4, 0));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}), small);
  // The seeded device block.
  std::vector<uint8_t> device(256);
  ASSERT_EQ(0, x_.VEXANET_GetServerParam(server_, 0x1007A, 0, device.data(), 256, 0));
  EXPECT_STREQ("devsim", reinterpret_cast<const char*>(device.data()));

  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_result":{"131074":5}})"));
  // The device's own code 5 is not passed on; the caller gets -1.
  EXPECT_EQ(-1, x_.VEXANET_GetServerParam(server_, 0x20002, 0, out.data(), 16, 0));
  EXPECT_EQ(-2, x_.VEXANET_GetServerParam(server_, 0x20002, 0, nullptr, 16, 0));
  EXPECT_EQ(-2, x_.VEXANET_SetServerParam(server_, 0x20001, 0, nullptr, 4, 0));
  // A non-null handle the library did not hand out gives -3, while a null one counts as a bad
  // argument and gives -2.
  EXPECT_EQ(-3, x_.VEXANET_GetServerParam(reinterpret_cast<VEXANET_HANDLE>(0x77), 0x20002, 0, out.data(), 4, 0));
  EXPECT_EQ(-2, x_.VEXANET_GetServerParam(nullptr, 0x20002, 0, out.data(), 4, 0));

  // A PTZ control is not answered and returns as soon as it is sent.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_silent":[65826]})"));
  const vx::u32 start = vx::TickCount();
  EXPECT_EQ(0, x_.VEXANET_SetServerParam(server_, 0x10122, 1, block.data(), 8, 0));
  EXPECT_LT(vx::TickCount() - start, 300u);
  // The bytes not listed are zero, so the device must log 7 and 2 as little-endian words followed
  // by eight zero bytes.
  uint8_t partition[16] = {7, 0, 0, 0, 2};
  EXPECT_EQ(0, x_.VEXANET_PartitionDisk(server_, partition));
  EXPECT_EQ("07000000020000000000000000000000",
            vx::sim::JsonString(sim_.WaitForLog({"\"type\":20206,"}, 1, 2000).at(0), "data"));
  EXPECT_EQ(-2, x_.VEXANET_PartitionDisk(server_, nullptr));
}

// Each case steers the device's video standard, sends one 36-byte block and expects either 0 with
// one more set logged, or -2 with the block never reaching the device.
TEST_F(DevSimParams, VideoBlockCheck) {
  struct Case {
    int standard;  // -1: the device does not answer the standard
    uint32_t word0, fps, rate;
    int result;
  };
  // With word0 at 0 the rate must lie from 16000 to 8192000, both ends included; with word0 at 1 a
  // rate of 0 passes. The highest fps is 25 for standard 0 and 30 for standard 1.
  const Case cases[] = {
      {0, 0, 25, 15999, -2}, {0, 0, 25, 16000, 0},  {0, 0, 25, 8192000, 0},
      {0, 0, 25, 8192001, -2}, {0, 1, 25, 0, 0},    {0, 1, 26, 0, -2},
      {1, 1, 30, 0, 0},      {1, 1, 31, 0, -2},     {-1, 1, 26, 0, -2},
      {-1, 1, 25, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string silent = c.standard < 0 ? "[65538]" : "[]";
    // The silent device is set to standard 1, which would allow 30. That 26 is still refused shows
    // the library falling back to the limit of 25 when it gets no answer.
    const int standard = c.standard < 0 ? 1 : c.standard;
    ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","video_standard":)" + std::to_string(standard) +
                           R"(,"param_silent":)" + silent + "}"));
    uint32_t block[9] = {c.word0, 0, 0, 0, c.fps, c.rate, 0, 0, 0};
    const std::size_t before = Sets(0x10009);
    EXPECT_EQ(c.result, x_.VEXANET_SetServerParam(server_, 0x10009, 0, block, 36, 0))
        << c.standard << " " << c.word0 << " " << c.fps << " " << c.rate;
    EXPECT_EQ(before + (c.result == 0 ? 1 : 0), Sets(0x10009));
  }
  // These values pass at 36 bytes, so the -2 comes from the length alone.
  uint32_t block[9] = {1, 0, 0, 0, 25, 0, 0, 0, 0};
  EXPECT_EQ(-2, x_.VEXANET_SetServerParam(server_, 0x10009, 0, block, 35, 0));

  // Device types 4 and 6 are not asked for their standard.
  for (int type : {4, 6}) {
    ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","video_standard":0,"device_type":)" + std::to_string(type) + "}"));
    // A second server is opened because server_ was opened before the device type changed.
    VEXANET_HANDLE other = nullptr;
    ASSERT_EQ(0, Open(&other));
    const std::size_t gets = sim_.LogWith({"\"event\":\"param_get\"", "\"type\":65538,"}).size();
    // 60 fps is over both limits tested above. That it is accepted, with no new get of 65538
    // logged, shows that the standard is not asked for.
    uint32_t fast[9] = {1, 0, 0, 0, 60, 0, 0, 0, 0};
    EXPECT_EQ(0, x_.VEXANET_SetServerParam(other, 0x10009, 0, fast, 36, 0)) << type;
    EXPECT_EQ(gets, sim_.LogWith({"\"event\":\"param_get\"", "\"type\":65538,"}).size());
    EXPECT_EQ(0, x_.VEXANET_CloseServer(other));
  }
}

TEST_F(DevSimParams, LateRepliesAndTwoThreads) {
  std::vector<uint8_t> a(8, 0x41), b(8, 0x42);
  ASSERT_EQ(0, x_.VEXANET_SetServerParam(server_, 0x21001, 0, a.data(), 8, 0));
  ASSERT_EQ(0, x_.VEXANET_SetServerParam(server_, 0x21011, 0, b.data(), 8, 0));
  // 135170 is 0x21002. Its reply comes after 900 ms, past the scaled wait of 500 ms, so the get
  // gives up with -10.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_delay_ms":{"135170":900}})"));
  std::vector<uint8_t> out(8, 0xEE);
  EXPECT_EQ(-10, x_.VEXANET_GetServerParam(server_, 0x21002, 0, out.data(), 8, 0));
  sim_.WaitForLog({"\"event\":\"param_reply\"", "\"type\":135170,"}, 1, 3000);
  // The reply has been sent by now; the pause gives the library time to receive it, while out is
  // still there to show a stray write.
  vx::SleepMs(100);
  EXPECT_EQ(std::vector<uint8_t>(8, 0xEE), out) << "the late reply reached nobody";
  // Slowing one type lets the replies of the other overtake it while both threads wait on the same
  // server. A reply given to the wrong caller would show as 0x42 where 0x41 is wanted, or the
  // reverse.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","param_delay_ms":{"135170":30}})"));

  std::atomic<int> wrong{0};
  auto worker = [&](uint32_t type, uint8_t want) {
    for (int i = 0; i < 15; ++i) {
      uint8_t got[8] = {};
      // The first and last bytes are both checked, so a reply that filled only part of the buffer
      // counts as wrong too.
      if (x_.VEXANET_GetServerParam(server_, type, 0, got, 8, 0) != 0 || got[0] != want || got[7] != want)
        ++wrong;
    }
  };
  std::thread t1(worker, 0x21002, 0x41), t2(worker, 0x21012, 0x42);
  t1.join();
  t2.join();
  EXPECT_EQ(0, wrong.load());
}

// Builds a 28-byte head followed by the whole BMP file. The 0x5A in byte 4 is a marker that the
// test expects to find unchanged at the device.
std::vector<uint8_t> LogoBlock(const std::vector<uint8_t>& bmp) {
  std::vector<uint8_t> block(28 + bmp.size());
  const uint32_t show = 1;
  std::memcpy(block.data(), &show, 4);
  block[4] = 0x5A;
  std::memcpy(block.data() + 28, bmp.data(), bmp.size());
  return block;
}

// The device must receive bare 96x96 pixels whatever kind of BMP was given, and ImageMagick's
// reading of the same file is the reference.
TEST_F(DevSimParams, LogoPixelsAtTheDevice) {
  VX_NEED_ORACLE(vx::testing::HaveImageMagick(), "no ImageMagick");
  struct Case {
    const char* name;
    int side;
    const char* options;
  };
  std::vector<Case> cases;
  for (const auto& kind : vx::testing::BmpKinds()) cases.push_back({kind.name, 96, kind.options});
  // A 100x100 picture has to be brought down to 96x96; the expected pixels come from ImageMagick's
  // -sample, which picks pixels without blending them.
  cases.push_back({"bits24.bmp", 100, "-type truecolor BMP3:"});
  for (const Case& c : cases) {
    const std::string path = vx::testing::MakePicture("sdk_" + std::to_string(c.side) + c.name, c.side, c.side, c.options);
    const auto block = LogoBlock(vx::testing::ReadFileBytes(path));
    ASSERT_EQ(0, x_.VEXANET_SetServerParam(server_, 0x1002C, 0, block.data(),
                                           static_cast<uint32_t>(block.size()), 0)) << c.name;
    const auto sent = ReadBack(0x1002C, 28 + 96 * 96 * 3 + 10);
    uint32_t head[7];
    std::memcpy(head, sent.data(), 28);
    EXPECT_EQ(1u, head[0]);
    EXPECT_EQ(0x5Au, head[1] & 0xFF);
    EXPECT_EQ(96u, head[4]);
    EXPECT_EQ(96u, head[5]);
    // 96 x 96 pixels of 3 bytes make 27648, the size of the converted pixels and not of the BMP
    // file.
    EXPECT_EQ(96u * 96 * 3, head[6]);
    const auto want = vx::testing::MagickRgb(path, c.side == 96 ? "" : "-sample 96x96!");
    std::vector<uint8_t> got;
    // The device holds the colour bytes of a pixel in the reverse of MagickRgb's order, so the
    // first and third are swapped before comparing.
    for (std::size_t i = 28; i + 2 < 28 + 96 * 96 * 3; i += 3) got.insert(got.end(), {sent[i + 2], sent[i + 1], sent[i]});
    EXPECT_EQ(want, got) << c.name << " " << c.side;
  }
  const std::size_t sets = Sets(0x1002C);
  const auto wide = LogoBlock(vx::testing::ReadFileBytes(vx::testing::MakePicture("sdk_wide.bmp", 112, 96, "-type truecolor BMP3:")));
  // 112x96 is refused with -17, unlike the 100x100 picture above, which was scaled.
  EXPECT_EQ(-17, x_.VEXANET_SetServerParam(server_, 0x1002C, 0, wide.data(), static_cast<uint32_t>(wide.size()), 0));
  auto bad = wide;
  // Byte 29 is the second byte of the BMP, the M of its BM signature.
  bad[29] = 'X';
  EXPECT_EQ(-2, x_.VEXANET_SetServerParam(server_, 0x1002C, 0, bad.data(), static_cast<uint32_t>(bad.size()), 0));
  // One byte less than the BMP needs is refused as well.
  EXPECT_EQ(-2, x_.VEXANET_SetServerParam(server_, 0x1002C, 0, wide.data(), static_cast<uint32_t>(wide.size()) - 1, 0));
  EXPECT_EQ(sets, Sets(0x1002C)) << "refused logos are not sent";
}

TEST_F(DevSimParams, PtzFile) {
  const std::string dir = vx::testing::PictureDir();
  const std::string path = dir + "/pelco.ptz";
  {
    std::ofstream f(path, std::ios::binary);
    f << "A=1\r\nB=2\r\n";
  }
  ASSERT_EQ(0, x_.VEXANET_UploadPTZFile(server_, path.c_str()));
  // The block has a 36-byte head, with the file name without its directory at 0 and the size at
  // 32, and then the text.
  const auto block = ReadBack(0x1011C, 36 + 10);
  EXPECT_STREQ("pelco.ptz", reinterpret_cast<const char*>(block.data()));
  uint32_t size;
  std::memcpy(&size, block.data() + 32, 4);
  // The size stays that of the file on disk, 10 bytes. Dropping the two carriage returns leaves 8
  // bytes of text, and two zeros fill the rest.
  EXPECT_EQ(10u, size);
  EXPECT_EQ(std::string("A=1\nB=2\n\0\0", 10), std::string(reinterpret_cast<const char*>(block.data() + 36), 10));
  const std::string empty = dir + "/empty_sdk.ptz";
  { std::ofstream f(empty, std::ios::binary); }
  EXPECT_EQ(-2, x_.VEXANET_UploadPTZFile(server_, empty.c_str()));
  EXPECT_EQ(-2, x_.VEXANET_UploadPTZFile(server_, nullptr));
}

// Upgrade callbacks as they come.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<VEXANET_UPGRADEPROGRESS> calls;
  // user carries the address of the Progress, which must therefore outlive the run. The entry is
  // copied under the mutex, because the test reads calls from its own thread.
  static void Callback(VEXANET_HANDLE, const VEXANET_UPGRADEPROGRESS* p, uintptr_t user) {
    auto* self = reinterpret_cast<Progress*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->calls.push_back(*p);
    self->changed.notify_all();
  }
  // The result once the upgrade ended (result non-zero, or total 100 %), or 12345.
  int WaitEnd(vx::u32 timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before sleeping too, so an end reported before this call is not
    // missed.
    changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return !calls.empty() && (calls.back().result != 0 || calls.back().total_percent == 100);
    });
    return calls.empty() ? 12345 : calls.back().result;
  }
};

// Writes a package with mkupgrade.py and gives its path. The paths are quoted because they may
// hold spaces; args is left bare so the shell splits it into options.
std::string Package(const std::string& name, const std::string& args) {
  const char* b = std::getenv("VX_BINARY_DIR");
  const std::string path = std::string(b ? b : ".") + "/sdk_" + name + ".pkg";
  const std::string command = std::string("'") + vx::sim::PythonInterpreter() + "' '" +
                              vx::sim::ToolPath("mkupgrade.py") + "' '" + path + "' " + args;
  EXPECT_EQ(0, std::system(command.c_str()));
  return path;
}

TEST_F(DevSimParams, UpgradeThroughTheExports) {
  const std::string package = Package("two", "--sub kernel:2500:0 --sub other:40:9 --sub root:100:3");
  uint32_t info[4] = {};
  ASSERT_EQ(0, x_.VEXANET_GetUpFileInfo(package.c_str(), info));
  // All three sub-files are counted, including the one that is not sent below.
  EXPECT_EQ(2u + 1, info[1]);
  EXPECT_EQ(-18, x_.VEXANET_GetUpFileInfo("/nonexistent/package", info));
  EXPECT_EQ(-2, x_.VEXANET_GetUpFileInfo(package.c_str(), nullptr));

  Progress done;
  // A 0 here only means that the run has started; its outcome comes through the callback.
  ASSERT_EQ(0, x_.VEXANET_UpdateServer(server_, package.c_str(), &Progress::Callback, reinterpret_cast<uintptr_t>(&done)));
  EXPECT_EQ(0, done.WaitEnd(10000));
  const auto blocks = sim_.LogWith({"\"event\":\"upgrade_block\""});
  ASSERT_EQ(4u, blocks.size());
  // The 2500 bytes go as 1024, 1024 and 452 with a count of 3, and the 100 bytes as one block with
  // a count of 1. The 40-byte sub-file is not sent, and last is set only on the final block of the
  // package.
  const long long lengths[] = {1024, 1024, 452, 100}, counts[] = {3, 3, 3, 1}, lasts[] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lengths[i], JsonInt(blocks[i], "length")) << i;
    EXPECT_EQ(lengths[i], JsonInt(blocks[i], "data")) << i;
    EXPECT_EQ(counts[i], JsonInt(blocks[i], "count")) << i;
    EXPECT_EQ(lasts[i], JsonInt(blocks[i], "last")) << i;
  }
  {
    std::lock_guard<std::mutex> lock(done.mutex);
    EXPECT_EQ(2u, done.calls.back().phase);
    EXPECT_STREQ("FILE 03", done.calls.back().item);
  }

  // Three checksum errors running on one sub-file end it with -7.
  // The simulator counts blocks from its start: the first run took blocks 0 to 3.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","upgrade_answers":[0,0,0,0,4096,4096,4096]})"));
  // 100 bytes fit in one block, so the answers at 4, 5 and 6 all go to repeated sends of that same
  // block.
  const std::string single = Package("single", "--sub kernel:100:0");
  Progress crc;
  ASSERT_EQ(0, x_.VEXANET_UpdateServer(server_, single.c_str(), &Progress::Callback, reinterpret_cast<uintptr_t>(&crc)));
  EXPECT_EQ(-7, crc.WaitEnd(10000));

  // No answer: -5 after the (scaled) 20 s.
  ASSERT_TRUE(sim_.Steer(R"({"cmd":"set","upgrade_silent":true})"));
  Progress silent;
  ASSERT_EQ(0, x_.VEXANET_UpdateServer(server_, single.c_str(), &Progress::Callback, reinterpret_cast<uintptr_t>(&silent)));
  // The unanswered run is still waiting, so a second upgrade on the same server is turned away
  // with -16.
  EXPECT_EQ(-16, x_.VEXANET_UpdateServer(server_, single.c_str(), nullptr, 0));
  EXPECT_EQ(-5, silent.WaitEnd(10000));

  // A package one byte off is refused before anything is sent.
  const std::size_t sent = sim_.LogWith({"\"event\":\"upgrade_block\""}).size();
  Progress refused;
  // The start still gives 0; the refusal arrives as -2 through the callback, and the unchanged
  // block count shows that the device saw nothing.
  ASSERT_EQ(0, x_.VEXANET_UpdateServer(server_, Package("off", "--sub a:10:0 --size-delta 1").c_str(),
                                       &Progress::Callback, reinterpret_cast<uintptr_t>(&refused)));
  EXPECT_EQ(-2, refused.WaitEnd(10000));
  EXPECT_EQ(sent, sim_.LogWith({"\"event\":\"upgrade_block\""}).size());

  // Closing the server mid-upgrade wakes the run, which reports -8, long before its 20 s wait.
  vx::ScaleDesignedWaitsForTesting(1.0);
  Progress closed;
  ASSERT_EQ(0, x_.VEXANET_UpdateServer(server_, single.c_str(), &Progress::Callback, reinterpret_cast<uintptr_t>(&closed)));
  // Waits for one block more than before, so the close comes while the run is under way and not
  // before it has sent anything.
  sim_.WaitForLog({"\"event\":\"upgrade_block\""}, sent + 1, 3000);
  const vx::u32 start = vx::TickCount();
  EXPECT_EQ(0, x_.VEXANET_CloseServer(server_));
  // Keeps TearDown from closing the same handle again.
  server_ = nullptr;
  EXPECT_LT(vx::TickCount() - start, 5000u);
  EXPECT_EQ(-8, closed.WaitEnd(1000));
}

}  // namespace
