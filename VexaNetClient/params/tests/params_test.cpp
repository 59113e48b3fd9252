/*
 * Tests the parameter requests against a simulated device, and the functions that check or build
 * parameter blocks. A request hands its packet to ParamDevice::Send, which records it and starts a
 * thread that gives the answer to OnReply while the request waits. Tests steer the device through
 * its delay, shape, silent and send_result members, and use ScaledWaits so that a ten-second
 * timeout ends in milliseconds. The video, logo and PTZ file tests use no device; the logo tests
 * need ImageMagick for their pictures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "eventually.h"
#include "oracle_tool.h"
#include "net_testing.h"
#include "params/params.h"
#include "picture_fixtures.h"
#include "vx/clock.h"

namespace vx {
namespace {

// Lays out a reply as a 16-byte sub-header followed by the data, so ten data bytes give 26 in all.
// The third word carries the result here, while in a request it carries one of the caller's
// arguments.
std::vector<u8> Reply(u32 type, u32 result, const std::vector<u8>& data) {
  std::vector<u8> r(16 + data.size());
  const ParamSubHeader sub{static_cast<u32>(data.size()), type, result, 0};
  std::memcpy(r.data(), &sub, 16);
  // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
  if (!data.empty()) std::memcpy(r.data() + 16, data.data(), data.size());
  return r;
}

// A device behind the sink: it keeps every set by type and answers a get of type t with what
// was set as t - 1, each answer after delay_ms on a thread of its own.
struct ParamDevice : PacketSink {
  ParamRequests* requests = nullptr;
  // Guards store, seen, header_values and answers, since two requesting threads can be in Send
  // together. The answer threads touch none of these, so a test may read them without the lock
  // once no request is running.
  std::mutex mutex;
  std::map<u32, std::vector<u8>> store;
  std::vector<ParamSubHeader> seen;
  std::vector<u32> header_values;
  // Send calls delay_ms and shape without holding the mutex, so the tests replace them only
  // between requests.
  std::function<u32(u32 type)> delay_ms = [](u32) { return 0u; };
  std::function<std::vector<u8>(const ParamSubHeader&, std::vector<u8>)> shape =
      [](const ParamSubHeader& sub, std::vector<u8> reply) { return reply; };
  // When set, Send still records the packet and reports success, but starts no answer thread.
  bool silent = false;
  int send_result = 0;  // non-zero: what Send gives
  std::vector<std::thread> answers;
  std::atomic<int> replied{0};  // answers handed to the requests

  ~ParamDevice() override {
    // Answers may still be sleeping, and each of their threads uses this object and the requests
    // behind it.
    for (auto& t : answers) t.join();
  }

  int Send(const void* data, u32 length) override {
    // A failed send leaves no record and starts no answer.
    if (send_result) return send_result;
    const u8* p = static_cast<const u8*>(data);
    PacketHeader h;
    // The packet is a 20-byte header, a 16-byte sub-header and then the data from byte 36 on. The
    // header's length covers the last two.
    std::memcpy(&h, p, 20);
    EXPECT_EQ(CMD_PARAM, h.command);
    EXPECT_EQ(length, 20 + h.length);
    ParamSubHeader sub;
    std::memcpy(&sub, p + 20, 16);
    std::vector<u8> reply;
    {
      std::lock_guard lock(mutex);
      seen.push_back(sub);
      header_values.push_back(h.value);
      // A packet with data is taken as a set, whichever call sent it, and is answered without
      // data.
      if (sub.data_length) {
        store[sub.type].assign(p + 36, p + length);
        reply = Reply(sub.type, 0, {});
      } else if (store.count(sub.type - 1)) {
        reply = Reply(sub.type, 0, store[sub.type - 1]);
      } else {
        reply = Reply(sub.type, 0, {});  // a set without data
      }
    }
    if (!silent) {
      reply = shape(sub, reply);
      // The delay and the shaped reply are fixed before the thread starts, so changing delay_ms or
      // shape later does not alter an answer already under way.
      const u32 delay = delay_ms(sub.type);
      // Locked again because another request may be adding its own thread. The reply is captured
      // by value, since Send can return before the thread has used it.
      std::lock_guard lock(mutex);
      answers.emplace_back([this, reply, delay] {
        SleepMs(delay);
        requests->OnReply(reply.data(), static_cast<u32>(reply.size()));
        // Counted after OnReply returns, so a test that sees the number knows the answer has been
        // dealt with.
        ++replied;
      });
    }
    return static_cast<int>(length);
  }
};

struct Params : ::testing::Test {
  ParamRequests requests;
  // Declared after requests and so destroyed before it: the device joins its answer threads while
  // the object they call still exists.
  ParamDevice device;
  Params() { device.requests = &requests; }
};

TEST_F(Params, RoundTripsAndCopiedLengths) {
  const std::vector<u8> block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The 2 and the 77 come back as the third and fourth words of the sub-header, and the header
  // value is the data length, 10.
  ASSERT_EQ(0, requests.Set(device, 0x20001, 2, block.data(), 10, 1000, 77));
  EXPECT_EQ((ParamSubHeader{10, 0x20001, 2, 77}), (device.seen.back())) ;
  EXPECT_EQ(10u, device.header_values.back());

  // The 0xEE filling shows which bytes were written: ten of the sixteen are, and out[10] must keep
  // its value.
  std::vector<u8> out(16, 0xEE);
  u32 copied = 0;
  ASSERT_EQ(0, requests.Get(device, 0x20002, 0, out.data(), 16, nullptr, 0, &copied, 1000, 5));
  EXPECT_EQ(10u, copied);
  EXPECT_EQ(0, std::memcmp(out.data(), block.data(), 10));
  EXPECT_EQ(0xEE, out[10]);
  EXPECT_EQ((ParamSubHeader{0, 0x20002, 0, 5}), device.seen.back());
  EXPECT_EQ(16u, device.header_values.back()) << "a get without data carries the buffer size";

  // A reply larger than the buffer copies exactly the buffer.
  std::vector<u8> small(4 + 4, 0xEE);
  ASSERT_EQ(0, requests.Get(device, 0x20002, 0, small.data(), 4, nullptr, 0, &copied, 1000, 0));
  EXPECT_EQ(4u, copied);
  EXPECT_EQ((std::vector<u8>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}), small);

  // With request data the header value is the caller's value and the data follow the sub-header.
  const u8 query[3] = {9, 8, 7};
  // The device answers this one without data, so only the header value is checked.
  ASSERT_EQ(0, requests.Get(device, 0x20002, 1, out.data(), 16, query, 3, &copied, 1000, 42));
  EXPECT_EQ(42u, device.header_values.back());

  // A set of a type without data.
  EXPECT_EQ(0, requests.Set(device, 0x30000, 0, nullptr, 0, 1000, 0));
  // A length without data is refused, as is a buffer size without a buffer in the next line, each
  // with its own code.
  EXPECT_EQ(ERR_PARAM, requests.Set(device, 0x30000, 0, nullptr, 4, 1000, 0));
  EXPECT_EQ(ERR_POINTER, requests.Get(device, 0x20002, 0, nullptr, 4, nullptr, 0, nullptr, 1000, 0));
}

TEST_F(Params, RefusalsAndRepliesNotOurs) {
  testing::ScaledWaits fast(0.01);  // 10 s in 100 ms
  // Each case replaces the device's answer and gives the result that both Get and Set must return.
  // A refusal ends the request with -1, while the three answers that do not fit are ignored and
  // the wait runs out. That makes six timeouts of about 100 ms.
  struct Case {
    const char* what;
    std::function<std::vector<u8>(const ParamSubHeader&, std::vector<u8>)> shape;
    int result;
  };
  const Case cases[] = {
      {"refused", [](const ParamSubHeader& s, std::vector<u8>) { return Reply(s.type, 0x55, {}); }, -1},
      {"other type", [](const ParamSubHeader& s, std::vector<u8>) { return Reply(s.type + 2, 0, {}); },
       ERR_NO_REPLY},
      {"length not data + 16", [](const ParamSubHeader&, std::vector<u8> r) {
         r.push_back(0);
         return r;
       }, ERR_NO_REPLY},
      {"shorter than a sub-header", [](const ParamSubHeader&, std::vector<u8> r) {
         r.resize(12);
         return r;
       }, ERR_NO_REPLY},
  };
  for (const Case& c : cases) {
    device.shape = c.shape;
    u8 out[8];
    EXPECT_EQ(c.result, requests.Get(device, 0x20002, 0, out, 8, nullptr, 0, nullptr, kParamWaitMs, 0)) << c.what;
    EXPECT_EQ(c.result, requests.Set(device, 0x20001, 0, out, 8, kParamWaitMs, 0)) << c.what;
  }
  // 7 is neither negative nor the packet's length, which is at least 36, and still has to count as
  // a failed send.
  device.send_result = 7;
  u8 out[8];
  EXPECT_EQ(ERR_SEND, requests.Get(device, 0x20002, 0, out, 8, nullptr, 0, nullptr, 1000, 0));
  EXPECT_EQ(ERR_SEND, requests.Set(device, 0x20001, 0, out, 8, 1000, 0));
}

TEST_F(Params, PtzControlReturnsAtOnce) {
  // With a silent device, a Set that waited for its reply would end in ERR_NO_REPLY, so the 0
  // shows that this type does not wait.
  device.silent = true;
  const u8 block[8] = {};
  const u32 start = TickCount();
  EXPECT_EQ(0, requests.Set(device, kParamPtzControl, 1, block, 8, kParamWaitMs, 0));
  EXPECT_LT(TickCount() - start, 500u);
  // The slot is free again: another type waits (and times out) as usual.
  testing::ScaledWaits fast(0.005);
  EXPECT_EQ(ERR_NO_REPLY, requests.Set(device, 0x20001, 0, block, 8, kParamWaitMs, 0));
}

TEST_F(Params, LateReplyIsDropped) {
  // Only the get is slow; the set that fills the store is answered at once.
  device.delay_ms = [](u32 type) { return type == 0x20002 ? 300u : 0u; };
  const std::vector<u8> block(8, 0x11);
  ASSERT_EQ(0, requests.Set(device, 0x20001, 0, block.data(), 8, kParamWaitMs, 0));
  std::vector<u8> out(8, 0xEE);
  {
    testing::ScaledWaits fast(0.005);  // 10 s in 50 ms, before the reply's 300 ms
    EXPECT_EQ(ERR_NO_REPLY, requests.Get(device, 0x20002, 0, out.data(), 8, nullptr, 0, nullptr, kParamWaitMs, 0));
  }
  // The late reply arrives while nothing waits.
  ASSERT_TRUE(testing::Eventually([&] { return device.replied.load() == 2; }, 10000));
  // Get has already returned, so its buffer belongs to the caller again and the late reply must
  // not be written there.
  EXPECT_EQ(std::vector<u8>(8, 0xEE), out);
  // The next request gets its own answer, not the stale one.
  device.delay_ms = [](u32) { return 0u; };
  const std::vector<u8> other(4, 0x22);
  // Another type, length and filling tell the answers apart: the stale one would bring eight bytes
  // of 0x11, the right one brings four of 0x22.
  EXPECT_EQ(0, requests.Set(device, 0x20003, 0, other.data(), 4, kParamWaitMs, 0));
  u32 copied = 0;
  EXPECT_EQ(0, requests.Get(device, 0x20004, 0, out.data(), 8, nullptr, 0, &copied, kParamWaitMs, 0));
  EXPECT_EQ(4u, copied);
  EXPECT_EQ(0x22, out[0]);
}

TEST_F(Params, TwoThreadsKeptApart) {
  // The delays make answers overtake each other: a get of 0x21002 leaves remainder 2 and waits 10
  // ms, a get of 0x21012 leaves 0 and is answered at once.
  device.delay_ms = [](u32 type) { return type % 3 * 5; };
  for (u32 t = 0; t < 2; ++t) {
    // Each thread has its own type pair and filling, 0x40 or 0x41, so a reply given to the wrong
    // request shows up in the first and last byte.
    const std::vector<u8> block(8, static_cast<u8>(0x40 + t));
    ASSERT_EQ(0, requests.Set(device, 0x21001 + 16 * t, 0, block.data(), 8, 1000, 0));
  }
  std::atomic<int> wrong{0};
  auto worker = [&](u32 t) {
    for (int i = 0; i < 30; ++i) {
      u8 out[8] = {};
      if (requests.Get(device, 0x21002 + 16 * t, 0, out, 8, nullptr, 0, nullptr, 2000, 0) != 0 ||
          out[0] != 0x40 + t || out[7] != 0x40 + t)
        ++wrong;
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(Params, ReleaseEndsAWaitingRequest) {
  device.silent = true;
  std::thread closer([&] {
    SleepMs(50);
    requests.Release();
  });
  u8 out[4];
  const u32 start = TickCount();
  // The result is -1 and not ERR_NO_REPLY, which separates a released request from one that timed
  // out. Two seconds is far below the unscaled wait.
  EXPECT_EQ(-1, requests.Get(device, 0x20002, 0, out, 4, nullptr, 0, nullptr, kParamWaitMs, 0));
  EXPECT_LT(TickCount() - start, 2000u);
  closer.join();
}

TEST(VideoCheck, Table) {
  struct Case {
    u32 word0, rate, fps, device_type;
    int standard_read;  // -1: the read fails
    u32 standard;
    int result;
  };
  const Case cases[] = {
      {0, 15999, 25, 3, 0, 0, ERR_PARAM},
      {0, 16000, 25, 3, 0, 0, 0},
      {0, 8192000, 25, 3, 0, 0, 0},
      {0, 8192001, 25, 3, 0, 0, ERR_PARAM},
      {1, 5, 25, 3, 0, 0, 0},           // no rate check when +0 is not 0
      {1, 0, 25, 3, 0, 0, 0},           // PAL 25
      {1, 0, 26, 3, 0, 0, ERR_PARAM},   // PAL 26
      {1, 0, 30, 3, 0, 1, 0},           // NTSC 30
      {1, 0, 31, 3, 0, 1, ERR_PARAM},   // NTSC 31
      {1, 0, 60, 4, 0, 0, 0},           // device types 4 and 6 pass
      {1, 0, 60, 6, 0, 0, 0},
      {1, 0, 60, 3, 0, 2, 0},           // another standard passes
      {1, 0, 26, 3, -1, 1, ERR_PARAM},  // a failed read counts as PAL
      {1, 0, 25, 3, -1, 1, 0},
  };
  struct Reader {
    int result;
    u32 value;
    int calls = 0;
  };
  for (const Case& c : cases) {
    // The frame rate is word 4 and the bit rate word 5 of the 36-byte block.
    u32 block[9] = {c.word0, 0, 0, 0, c.fps, c.rate, 0, 0, 0};
    Reader reader{c.standard_read, c.standard};
    // Stores the value even when it reports failure. The rows with -1 offer standard 1, under
    // which 26 frames would pass, so their ERR_PARAM shows that the value of a failed read is not
    // used.
    auto read = [](void* context, u32* standard) {
      auto* r = static_cast<Reader*>(context);
      ++r->calls;
      *standard = r->value;
      return r->result;
    };
    EXPECT_EQ(c.result, CheckVideoBlock(block, 36, c.device_type, read, &reader))
        << c.word0 << " " << c.rate << " " << c.fps << " " << c.device_type << " " << c.standard;
    // For these device types the result must not depend on the standard, so the reader may not
    // even be called.
    if (c.device_type == 4 || c.device_type == 6) {
      EXPECT_EQ(0, reader.calls);
    }
  }
  u32 block[9] = {1, 0, 0, 0, 25, 0, 0, 0, 0};
  // One byte short has to be refused before the standard is read, as there is no reader to call
  // here.
  EXPECT_EQ(ERR_PARAM, CheckVideoBlock(block, 35, 3, nullptr, nullptr));
}

// The caller's logo block: head, then a BMP file.
std::vector<u8> LogoBlock(const std::vector<u8>& bmp, u32 show = 1) {
  std::vector<u8> block(28 + bmp.size());
  LogoHead head{};
  head.show = show;
  for (int i = 0; i < 12; ++i) head.settings[i] = static_cast<u8>(i + 1);
  // A recognisable filling, so that a test can tell which of these fields the preparation
  // overwrote.
  head.width = head.height = head.pixel_length = 0xDEADBEEF;
  std::memcpy(block.data(), &head, 28);
  std::memcpy(block.data() + 28, bmp.data(), bmp.size());
  return block;
}

// Swaps the first and third byte of each pixel. n should be a multiple of 3; bytes of an
// incomplete last pixel stay 0.
std::vector<u8> RgbOfBgr(const u8* bgr, std::size_t n) {
  std::vector<u8> rgb(n);
  for (std::size_t i = 0; i + 2 < n; i += 3) rgb[i] = bgr[i + 2], rgb[i + 1] = bgr[i + 1], rgb[i + 2] = bgr[i];
  return rgb;
}

TEST(Logo, EveryBitCountAsImageMagickReadsIt) {
  VX_NEED_ORACLE(testing::HaveImageMagick(), "no ImageMagick");
  for (const auto& kind : testing::BmpKinds()) {
    // Side 96 needs no resize, and 100 has to be brought down to 96. One bit count with a colour
    // table and one without are enough for the second.
    for (int side : {96, 100}) {
      if (side == 100 && kind.bits != 8 && kind.bits != 24) continue;
      const std::string path = testing::MakePicture(std::to_string(side) + "_" + kind.name, side, side, kind.options);
      const auto bmp = testing::ReadFileBytes(path);
      const auto block = LogoBlock(bmp);
      std::vector<u8> out;
      ASSERT_EQ(0, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out)) << kind.name;
      // Whatever the bit count, the output is 24-bit: 28 + 27648 = 27676 bytes.
      ASSERT_EQ(28u + 96 * 96 * 3, out.size()) << kind.name;
      LogoHead head;
      std::memcpy(&head, out.data(), 28);
      EXPECT_EQ(1u, head.show);
      EXPECT_EQ(0, std::memcmp(head.settings, block.data() + 4, 12));
      EXPECT_EQ(96u, head.width);
      EXPECT_EQ(96u, head.height);
      EXPECT_EQ(96u * 96 * 3, head.pixel_length);
      // -sample picks existing pixels without blending, so it can be compared byte for byte with a
      // nearest-neighbour resize.
      EXPECT_EQ(testing::MagickRgb(path, side == 96 ? "" : "-sample 96x96!"),
                RgbOfBgr(out.data() + 28, out.size() - 28)) << kind.name << " " << side;
    }
  }
}

TEST(Logo, Refusals) {
  VX_NEED_ORACLE(testing::HaveImageMagick(), "no ImageMagick");
  std::vector<u8> out;
  const auto wide = testing::ReadFileBytes(testing::MakePicture("wide.bmp", 112, 96, "-type truecolor BMP3:"));
  auto block = LogoBlock(wide);
  EXPECT_EQ(ERR_BITMAP_SIZE, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out));
  const auto thin = testing::ReadFileBytes(testing::MakePicture("thin.bmp", 15, 96, "-type truecolor BMP3:"));
  block = LogoBlock(thin);
  EXPECT_EQ(ERR_BITMAP_SIZE, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out));

  // The same 96 x 96 picture stored top-down.
  auto bmp = testing::ReadFileBytes(testing::MakePicture("96_top.bmp", 96, 96, "-alpha off -type truecolor BMP3:"));
  // The flip below relies on this layout: 54 header bytes, then rows of 96 * 3 = 288 bytes, a
  // multiple of 4 and therefore without padding.
  ASSERT_EQ(54u + 96 * 96 * 3, bmp.size());
  std::vector<u8> flipped = bmp;
  for (int y = 0; y < 96; ++y)
    std::memcpy(&flipped[54 + y * 288], &bmp[54 + (95 - y) * 288], 288);
  const i32 negative = -96;
  // File offset 22 is the height, 14 bytes of file header plus 8. A negative height marks the rows
  // as stored from the top.
  std::memcpy(&flipped[22], &negative, 4);
  block = LogoBlock(flipped);
  EXPECT_EQ(ERR_BITMAP_SIZE, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out));

  block = LogoBlock(bmp);
  block[28] = 'X';
  EXPECT_EQ(ERR_PARAM, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out)) << "no BM";
  block = LogoBlock(bmp);
  // The BMP itself is unchanged; the one extra byte at the end is reason enough to refuse it.
  block.push_back(0);
  EXPECT_EQ(ERR_PARAM, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out)) << "size";
  block = LogoBlock(bmp);
  // The first 28 is the logo head, the second the offset of the bit count in the BMP file.
  block[28 + 28] = 7;  // bit count 7
  EXPECT_EQ(ERR_PARAM, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out));
  EXPECT_EQ(ERR_PARAM, PrepareLogoBlock(block.data(), 27, out));

  // No picture: the head alone, with no pixel length.
  block = LogoBlock(bmp, 0);
  ASSERT_EQ(0, PrepareLogoBlock(block.data(), static_cast<u32>(block.size()), out));
  ASSERT_EQ(28u, out.size());
  LogoHead head;
  std::memcpy(&head, out.data(), 28);
  EXPECT_EQ(0u, head.pixel_length);
  // With show 0 the width is passed through as the caller gave it, and only the pixel length is
  // cleared.
  EXPECT_EQ(0xDEADBEEFu, head.width);
  // When no picture is shown, a block that ends after the head is accepted too.
  ASSERT_EQ(0, PrepareLogoBlock(block.data(), 28, out));
  EXPECT_EQ(28u, out.size());
}

TEST(PtzFile, TextModeBlock) {
  const std::string dir = testing::PictureDir();
  const std::string path = dir + "/protocol_with_a_rather_long_file_name.ptz";
  {
    // Binary mode keeps the line ends exactly as written, so the reader alone does the
    // translation.
    std::ofstream f(path, std::ios::binary);
    f << "line one\r\nline two\r\n\rbare\n";
  }
  std::vector<u8> out;
  ASSERT_EQ(0, BuildPtzFileBlock(path, out));
  const std::string contents = "line one\nline two\n\rbare\n";
  // The size stays that of the file, 10 + 10 + 6 = 26 bytes, although dropping the two carriage
  // returns before line feeds leaves 24. The last two bytes must be zero, and the bare carriage
  // return is kept.
  const u32 size = 26;
  ASSERT_EQ(36u + size, out.size());
  PtzFileHead head;
  std::memcpy(&head, out.data(), 36);
  // The directory is dropped and the name cut so that a terminating zero still fits.
  EXPECT_EQ("protocol_with_a_rather_long_fil", std::string(head.name));  // 31 characters
  EXPECT_EQ(size, head.size);
  EXPECT_EQ(contents, std::string(reinterpret_cast<const char*>(out.data() + 36), contents.size()));
  EXPECT_EQ(std::vector<u8>(size - contents.size(), 0), std::vector<u8>(out.begin() + 36 + contents.size(), out.end()));

  const std::string empty = dir + "/empty.ptz";
  { std::ofstream f(empty, std::ios::binary); }
  // An empty file is refused in the same way as a missing one.
  EXPECT_EQ(ERR_PARAM, BuildPtzFileBlock(empty, out));
  EXPECT_EQ(ERR_PARAM, BuildPtzFileBlock(dir + "/missing.ptz", out));
}

}  // namespace
}  // namespace vx
