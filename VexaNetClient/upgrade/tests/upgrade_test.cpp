/*
 * Checks the CRC, the package validation and the block-by-block sending of CUpgrade without a real
 * device. Packages come from an external Python tool and are written once per process into a
 * fixture directory. In the sending tests CUpgrade sends its packets into a ScriptedDevice, which
 * records each block and calls straight back into the same CUpgrade with an answer and progress
 * records; Calls gathers what the user callback receives. A device that answers must be given its
 * CUpgrade pointer before Start, and Close joins the run before the records are examined.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net_testing.h"
#include "sim_process.h"
#include "upgrade/upgrade.h"
#include "vx/clock.h"

namespace vx {
namespace {

// Gives a path in the fixture directory under VX_BINARY_DIR, or under the current directory when
// that is unset. The directory is made on each call, which mkdir -p allows when it already exists.
std::string Work(const std::string& name) {
  const char* b = std::getenv("VX_BINARY_DIR");
  const std::string dir = std::string(b ? b : ".") + "/upgrade_fixtures";
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir + "/" + name;
}

// Every package of these tests, made in one run of the simulator's tool (zlib.crc32) on first use.
const char* const kPackages[][2] = {
    {"three", "--sub a:2500:0 --sub b:100:3 --sub c:70:5"},
    {"three_word", "--sub a:2500:0 --sub b:100:3 --sub c:70:5 --word 0x1234"},
    {"three_plus1", "--sub a:2500:0 --sub b:100:3 --sub c:70:5 --size-delta 1"},
    {"three_minus1", "--sub a:2500:0 --sub b:100:3 --sub c:70:5 --size-delta -1"},
    {"three_badcrc", "--sub a:2500:0 --sub b:100:3 --sub c:70:5 --bad-crc 2"},
    {"three_huge", "--sub a:2500:0 --sub b:100:3 --sub c:70:5 --largest 100000000"},
    {"three_small", "--sub a:2500:0 --sub b:100:3 --sub c:70:5 --largest 1"},
    {"other", "--sub a:100:5 --sub b:10:6"},
    {"empty", ""},
    {"run", "--sub first:2500:0 --sub skipped:50:9 --sub second:1024:3"},
    {"one", "--sub a:2500:0"},
    {"small", "--sub a:10:0"},
    {"big", "--sub a:5000:0"},
    {"small_plus1", "--sub a:100:0 --size-delta 1"},
};

// Builds one command line for the whole table: the tool, then for each package its quoted output
// path, its options and a "+" as terminator. The static makes the tool run once, but its success
// is checked on each call, so each test that needs a package fails if the tool did.
std::string Package(const std::string& name) {
  static const bool made = [] {
    std::string command = std::string("'") + sim::PythonInterpreter() + "' '" +
                          sim::ToolPath("mkupgrade.py") + "'";
    for (const auto& p : kPackages) command += std::string(" '") + Work(p[0]) + "' " + p[1] + " +";
    return std::system(command.c_str()) == 0;
  }();
  EXPECT_TRUE(made);
  return Work(name);
}

File OpenPackage(const std::string& path) {
  File f;
  EXPECT_EQ(FileError::Ok, f.Open(path, File::kRead, File::kShareRead, File::Disposition::OpenExisting));
  return f;
}

TEST(Crc32, EqualsZlib) {
  const CCrc32 crc;
  EXPECT_EQ(0xCBF43926u, crc.Compute("123456789", 9));
  EXPECT_EQ(0u, crc.Compute("", 0));
  std::vector<u8> data(100000);
  // The shift term changes every 128 bytes, so the data do not simply repeat with the 256-byte
  // period that i * 131 has in a byte.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 131 + (i >> 7));
  const std::string path = Work("crc.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  FILE* p = popen((std::string("'") + sim::PythonInterpreter() +
                   "' -c \"import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" '" +
                   path + "'").c_str(), "r");
  ASSERT_TRUE(p);
  unsigned long long want = 0;
  ASSERT_EQ(1, std::fscanf(p, "%llu", &want));
  pclose(p);
  EXPECT_EQ(static_cast<u32>(want), crc.Compute(data.data(), data.size()));
  // Update must carry on from a finished checksum: the first 777 bytes and then the rest have to
  // give the same value as one pass.
  EXPECT_EQ(static_cast<u32>(want), crc.Update(crc.Compute(data.data(), 777), data.data() + 777, data.size() - 777));
}

TEST(UpgradeFile, Check) {
  struct Case {
    const char* what;
    const char* package;
    i32 device_type;
    int result;
    u64 total;
    u32 count;
  };
  // Total and count cover the sub-files of type 0 plus those of the device's own type. In "three",
  // a is 2500 bytes of type 0, b 100 of type 3 and c 70 of type 5, so type 3 gives 2600 in 2 files
  // and -1 gives 2500 in 1. A package in which nothing matches is still valid: result 0 with zero
  // totals.
  const Case cases[] = {
      {"for every type and type 3", "three", 3, 0, 2600, 2},
      {"no device: only type 0", "three", -1, 0, 2500, 1},
      {"other type", "other", 3, 0, 0, 0},
      {"size one more", "three_plus1", 3, -2, 0, 0},
      {"size one less", "three_minus1", 3, -2, 0, 0},
      {"bad crc", "three_badcrc", 3, -2, 0, 0},
      {"largest beyond the file", "three_huge", 3, -2, 0, 0},
      {"largest too small grows", "three_small", 3, 0, 2600, 2},
      {"empty package", "empty", 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    File f = OpenPackage(Package(c.package));
    // Starting at 99 shows that a successful check really stores its outputs, even when they are
    // 0. After a failure they are not compared.
    u64 total = 99;
    u32 count = 99;
    EXPECT_EQ(c.result, CheckUpgradeFile(f, c.device_type, &total, &count)) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(c.total, total) << c.what;
      EXPECT_EQ(c.count, count) << c.what;
    }
  }
  // Damaged files: magic, a count beyond the file, cut short.
  const std::string good = Package("three");
  // Copies the good package, lets the caller spoil the bytes and checks the copy. The 4096-byte
  // buffer takes the package whole, as its heads and data come to 3574 bytes.
  auto damaged = [&](const std::function<void(std::string&)>& damage) {
    FILE* in = std::fopen(good.c_str(), "rb");
    std::string bytes(4096, 0);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    damage(bytes);
    const std::string path = Work("damaged.bin");
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    File f = OpenPackage(path);
    return CheckUpgradeFile(f, 3, nullptr, nullptr);
  };
  EXPECT_EQ(-2, damaged([](std::string& b) { b[0] = 'X'; }));
  // Byte 8 starts the sub-file count, so this claims four where the package has three; the next
  // case raises the second byte for a far larger count.
  EXPECT_EQ(-2, damaged([](std::string& b) { b[8] = 4; }));
  EXPECT_EQ(-2, damaged([](std::string& b) { b[9] = 0x7F; }));
  EXPECT_EQ(-2, damaged([](std::string& b) {
    // The size field at offset 4 is set to the new length, so the size comparison alone cannot
    // reject this file. The heads would need 148 + 3 * 252 = 904 bytes, and only 200 are left.
    b.resize(200);
    const u32 size = 200;
    std::memcpy(&b[4], &size, 4);
  }));

  // The nines show that all four values are written, the zero in info[3] included.
  u32 info[4] = {9, 9, 9, 9};
  ASSERT_EQ(0, GetUpgradeFileInfo(Package("three_word"), info));
  // The size is 148 bytes, three heads of 252 and the data 2500 + 100 + 70, together 3574. Unlike
  // the check above, the info counts all sub-files whatever their type.
  EXPECT_EQ(148u + 3 * 252 + 2670, info[0]);
  EXPECT_EQ(3u, info[1]);
  EXPECT_EQ(0x1234u, info[2]);
  EXPECT_EQ(0u, info[3]);
  EXPECT_EQ(ERR_OPEN_FILE, GetUpgradeFileInfo(Work("missing.bin"), info));
  EXPECT_EQ(-2, GetUpgradeFileInfo(Package("three_plus1"), info));
}

// A device on the far side of the sink: it sees every block and answers by its script, on the
// sending thread (the run waits for the answer only after its send returns).
struct ScriptedDevice : PacketSink {
  struct Block {
    UpgradeBlockHead head;
    std::vector<u8> data;
  };
  // What the device does with a block: the answer's status, or -1 for silence.
  std::function<int(const UpgradeBlockHead&, int sent)> answer = [](auto&, int) { return 0; };
  // Progress records after the last block of a sub-file.
  std::function<std::vector<DeviceUpgradeStatus>(const UpgradeBlockHead&)> progress =
      [](const UpgradeBlockHead& h) {
        DeviceUpgradeStatus s{};
        std::memcpy(s.name, h.name, 32);
        std::vector<DeviceUpgradeStatus> out;
        // 0x1002 at 100 percent lets the run go on past the sub-file; a device that stays at
        // 0x1001 keeps it waiting until its time runs out, as a later test shows.
        for (u32 p : {40u, 100u}) {
          s.percent = p;
          s.status = p == 100 ? 0x1002 : 0x1001;
          out.push_back(s);
        }
        return out;
      };
  // Alters the head that goes back with the answer, so that a test can make it disagree with the
  // block that was sent.
  std::function<void(UpgradeBlockHead&)> echo = [](UpgradeBlockHead&) {};
  // CUpgrade takes the sink in its constructor, so this pointer can be set only afterwards. It
  // must be set before a block is answered, because Send uses it without a null check.
  CUpgrade* upgrade = nullptr;
  // Guards blocks, which Send fills on the run's thread while a test may be polling it. After
  // Close has joined, the tests read blocks without it.
  std::mutex mutex;
  std::vector<Block> blocks;

  int Send(const void* data, u32 length) override {
    const u8* p = static_cast<const u8*>(data);
    PacketHeader h;
    std::memcpy(&h, p, sizeof h);
    EXPECT_EQ(CMD_UPGRADE_BLOCK, h.command);
    EXPECT_EQ(length, kHeaderSize + h.length);
    Block b;
    std::memcpy(&b.head, p + kHeaderSize, sizeof b.head);
    // A packet is the packet header, the block head and then the data, so the data are whatever is
    // left up to length.
    b.data.assign(p + kHeaderSize + sizeof b.head, p + length);
    int sent;
    {
      // The lock ends before the answer is given, so no call into CUpgrade is made with it held.
      std::lock_guard lock(mutex);
      blocks.push_back(b);
      sent = static_cast<int>(blocks.size());
    }
    // sent counts from 1 and includes repeated blocks, which lets a script refuse one particular
    // transmission rather than one block index.
    const int status = answer(b.head, sent);
    if (status >= 0) {
      UpgradeBlockHead reply = b.head;
      echo(reply);
      upgrade->OnBlockAnswer(static_cast<u32>(status), reinterpret_cast<const u8*>(&reply), sizeof reply);
      // Progress follows only an accepted final block, for example index 2 of 3. A refused or
      // silent one gets none.
      if (status == 0 && b.head.block_index + 1 == b.head.block_count)
        for (const auto& s : progress(b.head))
          upgrade->OnStatus(reinterpret_cast<const u8*>(&s), sizeof s);
    }
    return static_cast<int>(length);
  }
};

struct Calls {
  std::mutex mutex;
  std::vector<UpgradeProgress> progress;
  std::vector<std::string> items;
  void* server = nullptr;
  // user carries the address of the Calls object. The item text is copied into items, so the tests
  // do not depend on the pointer in the stored record after the callback returns; a null item
  // becomes an empty string.
  static void Callback(void* server, const UpgradeProgress* p, std::uintptr_t user) {
    auto* self = reinterpret_cast<Calls*>(user);
    std::lock_guard lock(self->mutex);
    self->server = server;
    self->progress.push_back(*p);
    self->items.push_back(p->item ? p->item : "");
  }
};

// Members are destroyed in reverse order, so upgrade goes before the device it sends to. calls
// goes before upgrade, which is why a test must Close the run before it ends.
struct UpgradeRun : ::testing::Test {
  ScriptedDevice device;
  int handle = 0;
  CUpgrade upgrade{device, &handle};
  Calls calls;
  UpgradeRun() { device.upgrade = &upgrade; }

  void RunToEnd(const std::string& package, i32 type = 3) {
    ASSERT_EQ(0, upgrade.Start(package, type, &Calls::Callback, reinterpret_cast<std::uintptr_t>(&calls)));
    const u32 start = TickCount();
    while (upgrade.running() && TickCount() - start < 20000) SleepMs(2);
    ASSERT_FALSE(upgrade.running());
    upgrade.Close();  // joins: the last callback has returned
  }
  int LastResult() {
    std::lock_guard lock(calls.mutex);
    // 12345 stands for a run that made no callback.
    return calls.progress.empty() ? 12345 : calls.progress.back().result;
  }
};

TEST_F(UpgradeRun, BlocksAndProgress) {
  RunToEnd(Package("run"));
  ASSERT_EQ(4u, device.blocks.size());
  struct Want {
    const char* name;
    u32 offset, count, index, length, last;
  };
  // 2500 bytes split into 1024, 1024 and 452, and offsets start again at 0 for each sub-file.
  // Exactly 1024 bytes make one block with no empty one after it. The sub-file of type 9 is left
  // out, and last is set only on the block that ends the whole run.
  const Want want[] = {{"first", 0, 3, 0, 1024, 0}, {"first", 1024, 3, 1, 1024, 0},
                       {"first", 2048, 3, 2, 452, 0}, {"second", 0, 1, 0, 1024, 1}};
  for (int i = 0; i < 4; ++i) {
    const auto& h = device.blocks[i].head;
    EXPECT_EQ(want[i].name, ReadText(h.name, 32)) << i;
    EXPECT_EQ(std::string("description of ") + want[i].name,
              std::string(reinterpret_cast<const char*>(h.description))) << i;
    EXPECT_EQ(want[i].offset, h.offset) << i;
    EXPECT_EQ(want[i].count, h.block_count) << i;
    EXPECT_EQ(want[i].index, h.block_index) << i;
    EXPECT_EQ(want[i].length, h.block_length) << i;
    EXPECT_EQ(want[i].length, device.blocks[i].data.size()) << i;
    EXPECT_EQ(want[i].last, h.last) << i;
  }
  // The data are the package's: byte i of sub-file n is (i * 7 + n) & 0xFF.
  EXPECT_EQ(static_cast<u8>((2048 + 5) * 7), device.blocks[2].data[5]);
  // n is the position in the package, so "second" has n = 2 although the sub-file before it was
  // skipped: 9 * 7 + 2 = 65. Data taken from the wrong place would show here.
  EXPECT_EQ(static_cast<u8>(9 * 7 + 2), device.blocks[3].data[9]);
  // The checksum in the head is that of the sub-file's data; here one block holds all of it, so it
  // can be computed from that block.
  EXPECT_EQ(CCrc32().Compute(device.blocks[3].data.data(), 1024), device.blocks[3].head.file_crc);

  std::lock_guard lock(calls.mutex);
  ASSERT_FALSE(calls.progress.empty());
  EXPECT_EQ(&handle, calls.server);
  const UpgradeProgress& last = calls.progress.back();
  EXPECT_EQ(2u, last.phase);
  EXPECT_EQ(100u, last.total_percent);
  EXPECT_EQ(100u, last.item_percent);
  EXPECT_EQ(0, last.result);
  // The number in the item text counts skipped sub-files too: the second one sent is third in the
  // package.
  EXPECT_EQ("FILE 03", calls.items.back());
  EXPECT_EQ("FILE 01", calls.items.front());
  // Totals: blocks of 1024 of 2 x 3524 bytes, then 40 % of the first sub-file's writing.
  EXPECT_EQ(1u, calls.progress[0].phase);
  // Each of the 2500 + 1024 = 3524 bytes counts twice, once when sent and once when written by the
  // device, which gives 7048. The first block makes 102400 / 7048 = 14 percent.
  EXPECT_EQ(1024u * 100 / 7048, calls.progress[0].total_percent);
  // Within the item, the first block is 1024 of 2500 bytes, which rounds down to 40 percent.
  EXPECT_EQ(40u, calls.progress[0].item_percent);
  u32 previous = 0;
  for (const auto& p : calls.progress) {
    EXPECT_GE(p.total_percent, previous);
    previous = p.total_percent;
  }
}

TEST_F(UpgradeRun, ThreeChecksumErrorsEnd) {
  // 0x1000 makes the sender start the sub-file again from block 0. Refusing block 1 each time
  // gives the order 0, 1, 0, 1, 0, 1, and the third refusal ends the run.
  device.answer = [](const UpgradeBlockHead& h, int) { return h.block_index == 1 ? 0x1000 : 0; };
  RunToEnd(Package("one"));
  EXPECT_EQ(kUpgradeChecksumErrors, LastResult());
  EXPECT_EQ(6u, device.blocks.size());  // blocks 0 and 1, three times
  std::lock_guard lock(calls.mutex);
  for (const auto& p : calls.progress) EXPECT_LE(p.total_percent, 100u);
}

TEST_F(UpgradeRun, ChecksumErrorThenSuccessStartsAgainAtZero) {
  // Only the second transmission is refused, so the blocks go 0, 1, then 0, 1, 2: five in all, the
  // third being index 0 again.
  device.answer = [](const UpgradeBlockHead& h, int sent) { return sent == 2 ? 0x1000 : 0; };
  RunToEnd(Package("one"));
  EXPECT_EQ(0, LastResult());
  ASSERT_EQ(5u, device.blocks.size());
  EXPECT_EQ(0u, device.blocks[2].head.block_index);
  std::lock_guard lock(calls.mutex);
  EXPECT_EQ(100u, calls.progress.back().total_percent);
  // The retry starts again from the bytes done before the sub-file: never beyond 100 %.
  u32 previous = 0;
  // Block 0 is 1024 of 2 * 2500 bytes, 20 percent, and has to count as 20 again on the retry, not
  // as 40.
  for (const auto& p : calls.progress) {
    EXPECT_GE(p.total_percent, previous);
    EXPECT_LE(p.total_percent, 100u);
    previous = p.total_percent;
  }
}

TEST_F(UpgradeRun, EndsWithoutSendingOrAnswer) {
  struct Case {
    const char* what;
    const char* package;
    std::function<int(const UpgradeBlockHead&, int)> answer;
    std::function<void(UpgradeBlockHead&)> echo;
    int result;        // 12345: no callback at all
    std::size_t sent;
  };
  auto ok = [](const UpgradeBlockHead&, int) { return 0; };
  auto none = [](UpgradeBlockHead&) {};
  testing::ScaledWaits fast(0.005);  // 20 s answers in 100 ms
  // An answer whose name or index differs from the block sent counts as no answer, so those runs
  // time out after one block. A status such as 0x1234 ends the run at once and becomes its result,
  // without the retry that 0x1000 gets. A package with nothing for the device ends with no
  // callback, while a damaged one reports -2 before any block goes out.
  const Case cases[] = {
      {"other type", "other", ok, none, 12345, 0},
      {"size off by one", "small_plus1", ok, none, -2, 0},
      {"silent device", "one", [](auto&, int) { return -1; }, none, kUpgradeNoAnswer, 1},
      {"wrong name echoed", "one", ok, [](UpgradeBlockHead& h) { h.name[0] = 'z'; },
       kUpgradeNoAnswer, 1},
      {"wrong index echoed", "one", ok, [](UpgradeBlockHead& h) { h.block_index = 7; },
       kUpgradeNoAnswer, 1},
      {"device error", "one", [](auto& h, int) { return h.block_index == 2 ? 0x1234 : 0; },
       none, 0x1234, 3},
  };
  for (const Case& c : cases) {
    ScriptedDevice dev;
    dev.answer = c.answer;
    dev.echo = c.echo;
    CUpgrade run(dev, nullptr);
    dev.upgrade = &run;
    Calls seen;
    ASSERT_EQ(0, run.Start(Package(c.package), 3, &Calls::Callback, reinterpret_cast<std::uintptr_t>(&seen)));
    const u32 start = TickCount();
    while (run.running() && TickCount() - start < 5000) SleepMs(2);
    ASSERT_FALSE(run.running()) << c.what;
    run.Close();
    EXPECT_EQ(c.sent, dev.blocks.size()) << c.what;
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(c.result, seen.progress.empty() ? 12345 : seen.progress.back().result) << c.what;
  }
  // A device that reports an error while it writes, and one that never finishes.
  for (u32 status : {0x2222u, 0x1001u}) {
    ScriptedDevice dev;
    dev.progress = [status](const UpgradeBlockHead& h) {
      DeviceUpgradeStatus s{};
      std::memcpy(s.name, h.name, 32);
      s.percent = 50;
      s.status = status;
      return std::vector<DeviceUpgradeStatus>{s};
    };
    CUpgrade run(dev, nullptr);
    dev.upgrade = &run;
    Calls seen;
    ASSERT_EQ(0, run.Start(Package("small"), 3, &Calls::Callback, reinterpret_cast<std::uintptr_t>(&seen)));
    while (run.running()) SleepMs(2);
    run.Close();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(status == 0x2222 ? 0x2222 : kUpgradeNoAnswer, seen.progress.back().result);
  }
  ScriptedDevice dev;
  CUpgrade run(dev, nullptr);
  Calls seen;
  // Start accepts a missing package and returns 0; the failure arrives through the callback.
  // Nothing is sent, so this device needs no upgrade pointer.
  ASSERT_EQ(0, run.Start(Work("no such package"), 3, &Calls::Callback, reinterpret_cast<std::uintptr_t>(&seen)));
  while (run.running()) SleepMs(2);
  run.Close();
  EXPECT_EQ(kUpgradeNotOpened, seen.progress.back().result);
}

TEST_F(UpgradeRun, CloseWakesARunningUpgrade) {
  // The 5000-byte package needs five blocks. With the second left unanswered the run sits in its
  // wait, which is the state Close has to break.
  device.answer = [](const UpgradeBlockHead&, int sent) { return sent == 1 ? 0 : -1; };
  ASSERT_EQ(0, upgrade.Start(Package("big"), 3, &Calls::Callback,
                             reinterpret_cast<std::uintptr_t>(&calls)));
  // The run is still waiting here, so a second Start must be refused without disturbing it.
  EXPECT_EQ(ERR_UPGRADING, upgrade.Start(Package("small"), 3, nullptr, 0));
  const u32 start = TickCount();
  while (TickCount() - start < 5000) {
    {
      std::lock_guard lock(device.mutex);
      if (device.blocks.size() == 2) break;
    }
    SleepMs(1);
  }
  const u32 closing = TickCount();
  upgrade.Close();
  // The waits are not scaled in this test, so an answer would be awaited for 20 s; closing within
  // one second shows that the wait was woken and did not expire.
  EXPECT_LT(TickCount() - closing, 1000u);
  EXPECT_FALSE(upgrade.running());
  EXPECT_EQ(ERR_CONNECT, LastResult());
  // Late answers after the end are dropped.
  UpgradeBlockHead late{};
  // No expectation follows these calls: the test is that both return after the run has been
  // joined.
  upgrade.OnBlockAnswer(0, reinterpret_cast<const u8*>(&late), sizeof late);
  upgrade.OnStatus(reinterpret_cast<const u8*>(&late), 44);
}

}  // namespace
}  // namespace vx
