// Stream links through the exports against the device simulator: what the stream callback
// rebuilds and what the recordings hold are checked with ffmpeg's framemd5 of the clip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexaNetClient.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "net_sdk_library.h"
#include "stream_test_support.h"
#include "net_testing.h"
#include "sim_process.h"
#include "stepped_clock.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"

namespace {
class StreamLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
    ASSERT_TRUE(lib_.loaded()) << dlerror();
    ASSERT_TRUE(x_.complete());
    h264_ = ClipDir() + "/stream.h264";
    mjpeg_ = ClipDir() + "/stream.mjpeg";
    ASSERT_TRUE(Stream("\"clip\":\"" + h264_ + "\""));
    {
      // The login waits its designed time, however slowly a loaded machine lets the device
      // answer; the tests' own waits are scaled again after it.
      vx::testing::ScaledWaits designed(1.0);
      ASSERT_EQ(0, x_.open_server("devsim", "127.0.0.1", uint16_t(sim_.Port()), "admin", "secret",
                                  &server_, 0, 0));
    }
    vx::ScaleDesignedWaitsForTesting(kScale);
    ASSERT_EQ(0, x_.reg(server_, &Messages::Callback, reinterpret_cast<uintptr_t>(&messages_)));
  }
  void TearDown() override {
    if (server_) x_.close_server(server_);
  }
  bool Stream(const std::string& fields) {
    return sim_.Steer("{\"cmd\":\"stream\"," + fields + "}");
  }
  VEXANET_CHANNELREQUEST Request(uint32_t transport, uint32_t stream = 0) {
    VEXANET_CHANNELREQUEST r{};
    r.size = 28;
    r.stream = stream;
    r.transport = transport;
    return r;
  }
  // Opens a channel (1 unless told) and has its fragments rebuilt. The device holds the
  // channel's frames until the callback is set, so none after the hold is missed however late
  // that comes: a TCP link's from the first, a datagram link's (open once they flow) from the
  // second. With let_go false the frames stay held until LetGo.
  int Open(uint32_t transport, Rebuilt& rebuilt, VEXANET_HANDLE* channel, int index = 1,
           uint32_t stream = 0, bool let_go = true) {
    const bool tcp = transport == 0;
    const std::string held = "\"channel\":" + std::to_string(index);
    const std::size_t holds_before = Seen({"\"event\":\"stream_paused\"", held});
    if (!Stream(tcp ? "\"paused\":[" + std::to_string(index) + "]" : "\"hold_at\":1"))
      return -100;
    VEXANET_CHANNELREQUEST r = Request(transport, stream);
    // The open waits its designed time: it ends by the device's answer (a datagram link's by
    // its first datagram), however slowly a loaded machine lets that come; then the
    // fixture's scale again.
    vx::ScaleDesignedWaitsForTesting(1.0);
    int result = x_.open(server_, index, &r, channel);
    vx::ScaleDesignedWaitsForTesting(kScale);
    if (result == 0) {
      rebuilt.channel = *channel;
      result = x_.callback(*channel, &Rebuilt::Callback, reinterpret_cast<uintptr_t>(&rebuilt));
    }
    // A datagram sender holds once it reaches the second frame: let go before, it would hold.
    if (!tcp && result == 0 && !WaitMore({"\"event\":\"stream_paused\"", held}, holds_before, 10000))
      result = -101;
    if (let_go && !LetGo()) return -100;
    return result;
  }
  bool LetGo() { return Stream(R"("paused":[],"hold_at":null)"); }
  std::size_t Seen(const std::vector<std::string>& needles) {
    return sim_.LogWith(needles).size();
  }
  // Waits for one more log line with the needles than `before`.
  bool WaitMore(const std::vector<std::string>& needles, std::size_t before, uint32_t ms) {
    return sim_.WaitForLog(needles, before + 1, ms).size() > before;
  }
  // A clip of `frames` sent twice over datagrams has come to its end: the link counted more than
  // one pass since its open, and the last frame begun is the clip's last, whole.
  bool SecondPassEnded(VEXANET_HANDLE channel, Rebuilt& rebuilt, std::size_t frames) {
    return WaitUntil([&] {
      uint64_t counted = 0;
      return x_.received(channel, nullptr, &counted) == 0 && counted > frames &&
             rebuilt.EndsWith(vx::testing::DevSimStamp(frames - 1));
    }, 5000);
  }


  static constexpr double kScale = 0.05;
  vx::testing::ScaledWaits scale_{kScale};
  vx::sim::PySimulator sim_{"devsim.py"};
  Library lib_;
  StreamExports x_{lib_};
  VEXANET_HANDLE server_ = nullptr;
  Messages messages_;
  std::string h264_, mjpeg_;
};

TEST_F(StreamLinks, EachTransportCarriesTheClipByteExactAndIsClosedOnTheDevice) {
  struct Case {
    const char* name;
    uint32_t transport;
    bool mjpeg;
  } cases[] = {{"tcp h264", 0, false}, {"udp h264", 1, false}, {"tcp mjpeg", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clip = c.mjpeg ? mjpeg_ : h264_;
    // A datagram link is open once the stream flows, so the callback, set after the open, may
    // miss the first frames: the clip comes twice and the last of it is compared.
    const bool datagrams = c.transport != 0;
    ASSERT_TRUE(Stream("\"clip\":\"" + clip + "\",\"codec\":" + (c.mjpeg ? "1" : "0") +
                       ",\"repeat\":" + (datagrams ? "2,\"start_delay_ms\":0" : "1")));
    const auto expected = FrameMd5(clip, c.mjpeg ? "mjpeg" : "h264");
    ASSERT_FALSE(expected.empty());
    const std::string transport = "\"transport\":" + std::to_string(c.transport);
    const std::vector<std::string> closed = {"\"event\":\"stream_close\"", transport,
                                             "\"channel\":1"};
    const std::size_t closed_before = Seen(closed);
    const std::vector<std::string> done = {"\"event\":\"stream_done\""};
    const std::size_t done_before = Seen(done);
    Rebuilt rebuilt;
    VEXANET_HANDLE channel = nullptr;
    ASSERT_EQ(0, Open(c.transport, rebuilt, &channel));
    ASSERT_TRUE(rebuilt.WaitFrames(expected.size(), 10000)) << rebuilt.count();
    EXPECT_TRUE(WaitMore(done, done_before, 5000));
    if (datagrams) { EXPECT_TRUE(SecondPassEnded(channel, rebuilt, expected.size())); }
    const std::string file = rebuilt.Write(Temp(c.mjpeg ? "rebuilt.mjpeg" : "rebuilt.h264"));
    auto got = FrameMd5(file, c.mjpeg ? "mjpeg" : "h264");
    if (datagrams) {
      ASSERT_GE(got.size(), expected.size());
      got.erase(got.begin(), got.end() - expected.size());
    }
    EXPECT_EQ(expected, got);
    EXPECT_FALSE(rebuilt.wrong_channel);
    uint64_t bytes = 0, frames = 0;
    ASSERT_EQ(0, x_.received(channel, &bytes, &frames));
    const auto clip_bytes = std::ifstream(clip, std::ios::binary | std::ios::ate).tellg();
    if (datagrams) {
      // The counters start again when the open completes, after the first datagrams.
      EXPECT_GT(frames, expected.size());
      EXPECT_LE(frames, 2 * expected.size());
    } else {
      EXPECT_EQ(expected.size(), frames);
      EXPECT_EQ(clip_bytes, std::streamoff(bytes));
    }
    VEXA_AVFORMAT format{};
    ASSERT_EQ(0, x_.av(channel, &format));
    EXPECT_EQ(std::string(c.mjpeg ? "MJPG" : "HISI"), std::string(reinterpret_cast<char*>(&format.video_fourcc), 4));
    EXPECT_EQ(0, x_.close(channel));
    EXPECT_EQ(-3, x_.close(channel));
    EXPECT_TRUE(WaitMore(closed, closed_before, 3000));
    std::remove(file.c_str());
  }
}

TEST_F(StreamLinks, OpeningFailsClearly) {
  // The opens wait the designed answer time: each ends by what the device answered, however
  // slowly a loaded machine lets it answer. Only the case without an answer waits it out,
  // scaled.
  vx::testing::ScaledWaits designed(1.0);
  VEXANET_HANDLE channel = reinterpret_cast<VEXANET_HANDLE>(0x1);
  VEXANET_CHANNELREQUEST r = Request(0);
  EXPECT_EQ(-2, x_.open(server_, 4, &r, &channel));  // the device has 4 channels
  EXPECT_EQ(nullptr, channel);
  EXPECT_EQ(-2, x_.open(server_, -1, &r, &channel));
  r = Request(3);
  EXPECT_EQ(-2, x_.open(server_, 0, &r, &channel));
  EXPECT_EQ(-2, x_.open(server_, 0, nullptr, &channel));
  EXPECT_EQ(-2, x_.open(server_, 0, &r, nullptr));
  EXPECT_EQ(-3, x_.open(reinterpret_cast<VEXANET_HANDLE>(0x7777), 0, &r, &channel));
  struct Case {
    const char* name;
    const char* fields;
    bool answered;
  } tcp_cases[] = {
      {"refused", R"("answer_status":5)", true},
      {"refused with a payload", R"("answer_status":5,"answer_payload":"0102030405")", true},
      {"no answer", R"("answer_mode":"hang")", false},
      {"wrong answer", R"("answer_mode":"wrong")", true},
      {"closed at once", R"("answer_mode":"close")", true},
  };
  const std::vector<std::string> tcp_requests = {"\"event\":\"stream_request\"", "\"via\":\"tcp\""};
  for (const Case& c : tcp_cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Stream(c.fields));
    const std::size_t requests_before = Seen(tcp_requests);
    r = Request(0);
    {
      vx::testing::ScaledWaits scaled(c.answered ? 1.0 : kScale);
      EXPECT_EQ(-1, x_.open(server_, 0, &r, &channel));
    }
    EXPECT_EQ(nullptr, channel);
    // The device took this case's settings with the request: only then are they set back.
    ASSERT_TRUE(WaitMore(tcp_requests, requests_before, 10000));
    ASSERT_TRUE(Stream(R"("answer_status":0,"answer_mode":"answer","answer_payload":"")"));
  }
  // An answer with a payload is read past: the link opens.
  ASSERT_TRUE(Stream(R"("answer_payload":"00112233445566778899")"));
  Rebuilt rebuilt;
  ASSERT_EQ(0, Open(0, rebuilt, &channel));
  EXPECT_TRUE(rebuilt.WaitFrames(5, 15000));
  EXPECT_EQ(0, x_.close(channel));
  // No stream was ever opened by the failed links, so only the last one was closed.
  EXPECT_EQ(1u, sim_.WaitForLog({"\"event\":\"stream_close\""}, 1, 10000).size());

  // UDP that answers no request: 40 requests (100 ms apart, scaled), then -1. The device may
  // log the last of them after the open gave up.
  ASSERT_TRUE(Stream(R"("udp_answer_from":1000)"));
  r = Request(1);
  {
    vx::testing::ScaledWaits scaled(kScale);
    EXPECT_EQ(-1, x_.open(server_, 2, &r, &channel));
  }
  const std::vector<std::string> udp_requests = {"\"via\":\"udp\"", "\"channel\":2"};
  EXPECT_EQ(40u, sim_.WaitForLog(udp_requests, 40, 10000).size());
}

TEST_F(StreamLinks, UdpOpensAtTheThirdRequest) {
  // The tries' waits run out only when the test steps them: the first two do, and the third
  // is ended by the stream the third request began, however late a loaded machine lets it come.
  vx::testing::ScaledWaits designed(1.0);
  vx::testing::SteppedClock tries;
  ASSERT_TRUE(Stream(R"("udp_answer_from":3,"start_delay_ms":0)"));
  VEXANET_CHANNELREQUEST r = Request(1);
  r.flags = 1;  // the requests' header value
  VEXANET_HANDLE channel = nullptr;
  const std::vector<std::string> requests = {"\"event\":\"stream_request\"", "\"via\":\"udp\""};
  std::atomic<int> result{-100};
  std::atomic<bool> ended{false};
  vx::SetDesignedClockForTesting(&tries);
  std::thread open([&] {
    result = x_.open(server_, 3, &r, &channel);
    ended = true;
  });
  for (std::size_t n = 1; n <= 2; ++n) {
    EXPECT_EQ(tries.WaitSleeper(10000), 100u) << n;  // a try's designed wait
    EXPECT_EQ(sim_.WaitForLog(requests, n, 10000).size(), n);
    tries.Step();
  }
  EXPECT_TRUE(WaitUntil([&] { return ended.load(); }, 30000)) << "the third wait was not ended";
  while (!ended) {  // lets a hung open run out its tries, so the test ends
    tries.WaitSleeper(100);
    tries.Step();
  }
  open.join();
  vx::SetDesignedClockForTesting(nullptr);
  ASSERT_EQ(0, result.load());
  // Counted once the device has taken the link's close.
  EXPECT_EQ(0, x_.close(channel));
  EXPECT_TRUE(WaitMore({"\"event\":\"stream_close\"", "\"channel\":3"}, 0, 5000));
  const auto sent = sim_.LogWith(requests);
  EXPECT_EQ(sent.size(), 3u);
  for (const auto& line : sent) EXPECT_EQ(1, vx::sim::JsonInt(line, "value"));
}

TEST_F(StreamLinks, DatagramsFromAnotherAddressAreNotTaken) {
  ASSERT_TRUE(
      Stream(R"("foreign_every":1,"foreign_address":"127.0.0.2","repeat":2,"start_delay_ms":0)"));
  const auto expected = FrameMd5(h264_, "h264");
  Rebuilt rebuilt;
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, Open(1, rebuilt, &channel));
  ASSERT_TRUE(sim_.WaitForLog({"\"event\":\"stream_done\""}, 1, 5000).size() == 1);
  EXPECT_TRUE(SecondPassEnded(channel, rebuilt, expected.size()));
  // Every packet came twice, once from 127.0.0.2: each frame was still rebuilt once.
  auto got = FrameMd5(rebuilt.Write(Temp("udp.h264")), "h264");
  ASSERT_GE(got.size(), expected.size());
  EXPECT_EQ(expected, std::vector<std::string>(got.end() - expected.size(), got.end()));
  uint64_t frames = 0;
  x_.received(channel, nullptr, &frames);
  EXPECT_GT(frames, expected.size());
  EXPECT_LE(frames, 2 * expected.size());
  EXPECT_EQ(0, x_.close(channel));
}

TEST_F(StreamLinks, TheFaultTable) {
  const auto expected = FrameMd5(h264_, "h264");
  const std::size_t total = expected.size();
  struct Case {
    const char* fault;
    bool link_ends;          // the receive thread stops: nothing after the fault arrives
    bool closed_message;     // 0x70001 posted
    std::size_t frames;      // whole frames the callback rebuilds
    int at;                  // frame 25 is a key frame of several fragments
  } cases[] = {
      {"wrong_magic", true, false, 3, 3},
      {"length_1325", true, false, 3, 3},
      {"close", true, true, 3, 3},
      {"negative_video", false, false, total - 1, 3},
      {"oversize_video", false, false, total - 1, 3},
      {"beyond_frame", false, false, total, 3},
      {"lost_middle", false, false, total - 1, 25},
  };
  const std::vector<std::string> done = {"\"event\":\"stream_done\""};
  const std::vector<std::string> closed = {"\"event\":\"stream_close\"", "\"channel\":1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_TRUE(Stream(std::string("\"fault\":\"") + c.fault + "\",\"fault_at\":" +
                       std::to_string(c.at)));
    Rebuilt rebuilt;
    VEXANET_HANDLE channel = nullptr;
    const std::size_t closed_before = messages_.Count(VEXANET_MSG_CHANNEL_CLOSED);
    const std::size_t done_before = Seen(done);
    const std::vector<std::string> fault = {"\"event\":\"stream_fault\"", c.fault};
    const std::size_t fault_before = Seen(fault);
    ASSERT_EQ(0, Open(0, rebuilt, &channel));
    rebuilt.WaitFrames(c.frames, 15000);
    EXPECT_TRUE(WaitMore(fault, fault_before, 3000));
    if (c.link_ends) {
      vx::SleepMs(150);  // nothing after the fault arrives: a bound on an absence
    } else {
      EXPECT_TRUE(WaitMore(done, done_before, 5000));
      EXPECT_TRUE(WaitUntil([&] { return rebuilt.EndsWith(vx::testing::DevSimStamp(total - 1)); },
                            5000));
    }
    EXPECT_EQ(c.frames, rebuilt.count());
    if (c.closed_message) {
      EXPECT_TRUE(messages_.WaitFor(VEXANET_MSG_CHANNEL_CLOSED, 2000));
    }
    vx::SleepMs(50);
    EXPECT_EQ(closed_before + (c.closed_message ? 1 : 0),
              messages_.Count(VEXANET_MSG_CHANNEL_CLOSED));
    // The device stops the channel's sender on 0x8005, which comes on the command connection:
    // the next case opens only once it has, or the late stop would end the next sender.
    const std::size_t stops_before = Seen(closed);
    EXPECT_EQ(0, x_.close(channel));
    ASSERT_TRUE(WaitMore(closed, stops_before, 5000));
  }
}

TEST_F(StreamLinks, ACloseDuringAStalledPacketAndFromTheCallback) {
  ASSERT_TRUE(Stream(R"("fault":"stall","fault_at":2)"));
  Rebuilt rebuilt;
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, Open(0, rebuilt, &channel));
  sim_.WaitForLog({"\"event\":\"stream_fault\""}, 1, 3000);
  EXPECT_TRUE(rebuilt.WaitFrames(2, 3000));  // the frames before the stalled one
  // The half packet sent before the stall has been read: the link waits inside it.
  EXPECT_TRUE(WaitUntil([&] { return vx::testing::UnreadBytes(uint16_t(sim_.Port())) == 0; }, 5000, 1));
  const std::vector<std::string> closed = {"\"event\":\"stream_close\"", "\"channel\":1"};
  const std::size_t stops_before = Seen(closed);
  const uint32_t start = vx::TickCount();
  EXPECT_EQ(0, x_.close(channel));
  EXPECT_LT(vx::TickCount() - start, 1000u);
  EXPECT_EQ(2u, rebuilt.count());
  // The device stops the stalled sender on 0x8005, which comes on the command connection: open
  // again only once it has, or that late stop ends the next sender.
  ASSERT_TRUE(WaitMore(closed, stops_before, 5000));

  // From the link's own callback closing the link or its server gives -1 instead of waiting
  // for itself.
  ASSERT_TRUE(Stream(R"("fault":null)"));
  Rebuilt again;
  std::vector<int> results;
  again.also = [&](VEXANET_HANDLE c) {
    if (results.empty()) results = {x_.close(c), x_.close_server(server_)};
  };
  ASSERT_EQ(0, Open(0, again, &channel));
  ASSERT_TRUE(again.WaitFrames(1, 5000));
  EXPECT_EQ((std::vector<int>{-1, -1}), results);
  EXPECT_EQ(0, x_.close(channel));
}

TEST_F(StreamLinks, PictureSizeChangesPostTheirSizeAndNoCodecIsNoChange) {
  ASSERT_TRUE(Stream(R"("codec":255,"size_change_at":10)"));
  Rebuilt rebuilt;
  VEXANET_HANDLE channel = nullptr;
  ASSERT_EQ(0, Open(0, rebuilt, &channel, 2, 1));
  ASSERT_TRUE(rebuilt.WaitFrames(50, 10000));
  // The device's format says 354 x 289 for channel 2's sub stream: the first frame (352 x 288)
  // is one change, frame 10 (368 x 304) another; codec 255 never counts as one.
  const std::vector<uint8_t> last = {368 & 0xFF, 368 >> 8, 304 & 0xFF, 304 >> 8, 1, 0, 0, 0};
  std::vector<std::vector<uint8_t>> sizes;
  // The messages come on their own thread: the wait is for frame 10's.
  WaitUntil([&] {
    std::lock_guard<std::mutex> lock(messages_.mutex);
    sizes.clear();
    for (auto& m : messages_.list)
      if (m.code == VEXANET_MSG_PICTURE_SIZE && m.value == 2) sizes.push_back(m.data);
    return !sizes.empty() && sizes.back() == last;
  }, 5000);
  ASSERT_FALSE(sizes.empty());
  EXPECT_LE(sizes.size(), 2u);
  EXPECT_EQ(last, sizes.back());
  VEXA_AVFORMAT format{};
  ASSERT_EQ(0, x_.av(channel, &format));
  EXPECT_EQ(368u, format.width);
  EXPECT_EQ(std::string("HISI"), std::string(reinterpret_cast<char*>(&format.video_fourcc), 4));
  ASSERT_EQ(0, x_.av_ex(server_, 2, 1, &format));  // the server's table follows
  EXPECT_EQ(304u, format.height);
  EXPECT_EQ(0, x_.close(channel));
}

struct RecordLog {
  int calls = 0;
  int switch_at = -1;    // key frame number (by call) that switches files
  int stop_at = -1;      // call that ends the recording from the callback
  std::string next;
  StreamExports* x = nullptr;
  static int Callback(VEXANET_HANDLE channel, VEXANET_RECORDINFO* info,
                      const VEXANET_FRAMEHEAD* head, uintptr_t user) {
    auto* self = reinterpret_cast<RecordLog*>(user);
    const int call = self->calls++;
    if (call == self->stop_at) self->x->stop_record(channel);
    if (call >= self->switch_at && self->switch_at >= 0 && head->key_frame && self->next.size()) {
      std::strcpy(info->file_name, self->next.c_str());
      info->new_file = 1;
      self->next.clear();
    }
    return 0;
  }
};

TEST_F(StreamLinks, RecordsToFilesFfmpegAndTheEngineRead) {
  const auto expected = FrameMd5(h264_, "h264");
  Rebuilt rebuilt;
  VEXANET_HANDLE channel = nullptr;
  VEXANET_RECORDINFO info{};
  ASSERT_TRUE(Stream(R"("fault":"lost_middle","fault_at":25)"));
  ASSERT_EQ(0, Open(0, rebuilt, &channel, 1, 0, false));
  EXPECT_EQ(-1, x_.record_info(channel, &info));
  EXPECT_EQ(-1, x_.start_record(channel, 1, 3, Temp("kind3").c_str(), nullptr, 0));
  EXPECT_EQ(-1, x_.record_info(channel, &info));
  const std::string asf = Temp("rec.asf");
  ASSERT_EQ(0, x_.start_record(channel, 1, 1, asf.c_str(), nullptr, 0));
  ASSERT_TRUE(LetGo());
  ASSERT_TRUE(rebuilt.WaitFrames(expected.size() - 1, 10000));
  // The recording's last frame is in once the duration reaches it.
  WaitUntil([&] { return x_.record_info(channel, &info) == 0 && info.duration >= 49u * 40; }, 5000);
  ASSERT_EQ(0, x_.record_info(channel, &info));
  EXPECT_STREQ(asf.c_str(), info.file_name);
  EXPECT_EQ(1000u, info.first_timestamp);   // frame 0
  EXPECT_EQ(49u * 40, info.duration);
  EXPECT_NE(0u, info.start_time[0]);
  ASSERT_EQ(0, x_.stop_record(channel));
  EXPECT_EQ(-1, x_.record_info(channel, &info));
  // The frame that lost a fragment is not in the file; all the others are, byte for byte.
  auto without = expected;
  without.erase(without.begin() + 25);
  EXPECT_EQ(without, FrameMd5(asf));
  EXPECT_EQ(0, x_.close(channel));
  std::remove(asf.c_str());
}

TEST_F(StreamLinks, RecordCallbackSwitchesFilesAndEndsTheRecording) {
  const auto expected = FrameMd5(h264_, "h264");  // key frames 0 and 25
  Rebuilt rebuilt;
  VEXANET_HANDLE channel = nullptr;
  ASSERT_TRUE(Stream(R"("repeat":2)"));
  ASSERT_EQ(0, Open(0, rebuilt, &channel, 1, 0, false));
  const std::string first = Temp("a.vxr"), second = Temp("b.vxr");
  RecordLog log;
  log.x = &x_;
  log.switch_at = 10;
  log.next = second;
  log.stop_at = 60;
  ASSERT_EQ(0, x_.start_record(channel, 1, 2, first.c_str(), &RecordLog::Callback,
                               reinterpret_cast<uintptr_t>(&log)));
  ASSERT_TRUE(LetGo());
  ASSERT_TRUE(rebuilt.WaitFrames(70, 10000));
  VEXANET_RECORDINFO info{};
  EXPECT_EQ(-1, x_.record_info(channel, &info));  // ended by the callback at frame 60
  EXPECT_EQ(0, x_.close(channel));

  // Read back by the engine's reader: frames 0-24 in the first file, 25-59 in the second.
  auto read = [](const std::string& name) {
    std::unique_ptr<vx::CMediaFile> reader(
        vx::CreateMediaFile(vx::MediaFileKindForName(name.c_str()), nullptr));
    const char* names[] = {name.c_str()};
    std::vector<vx::FrameHead> heads;
    if (!reader || reader->Open(names, 1) != 0) return heads;
    vx::FrameBlock* block = nullptr;
    while (reader->ReadNextFrame(&block) == 0) heads.push_back(block->head);
    return heads;
  };
  const auto a = read(first), b = read(second);
  ASSERT_EQ(25u, a.size());
  ASSERT_EQ(35u, b.size());
  EXPECT_EQ(1000u, a.front().timestamp);
  EXPECT_EQ(1000u + 25 * 40, b.front().timestamp);
  EXPECT_EQ(1, b.front().key_frame);
  EXPECT_EQ(1000u + 24 * 40, a.back().timestamp);
  std::remove(first.c_str());
  std::remove(second.c_str());
}

}  // namespace
