/*
 * Drives CTalk against a simulated device process and a fake sound backend, covering the
 * handshake, the audio sent and received, playback, and recording to wave files. A test first
 * steers the simulator with JSON settings, then starts a CTalk, then feeds audio from one side or
 * the other. What the client sent is read back from the simulator's log; what it received shows in
 * a data callback, in the sound output's state or in the recorded files. Settings must be steered
 * before StartTalk, since the format is agreed in the handshake. Audio moves on other threads, so
 * the tests poll with a time limit before they check.
 */
#include "talk/talk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "fake_sound_backend.h"
#include "net_testing.h"
#include "talk_test_util.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx {
namespace {

using namespace talk_test;

// On a little-endian machine the bytes lie in memory as 7F 00 00 01, the order an IPv4 address has
// on the wire.
constexpr u32 kLoopback = 0x0100007F;  // 127.0.0.1 in network byte order

// gtest builds a new fixture for each test, so each one has its own simulator, log and connection
// numbers. The CTalk objects are locals of the test bodies and are therefore destroyed before the
// simulator and the sound backend they use.
class TalkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.running()); }
  // The wait scale is not part of the fixture object; left shortened, it would carry over into the
  // next test run in the same process.
  void TearDown() override { ScaleDesignedWaitsForTesting(1.0); }
  u16 port() const { return static_cast<u16>(sim_.Port()); }
  // fields are bare JSON pairs joined by commas, without braces, so the result of FormatSetting
  // can be passed as it is or with more pairs appended.
  void Set(const std::string& fields) { ASSERT_TRUE(sim_.Steer("{\"cmd\": \"set\", " + fields + "}")); }
  // Capture is the argument fixed to false: the only audio sent is what a test hands to SendAudio,
  // which keeps packet counts exact.
  int StartTalk(CTalk& talk, bool play = false, u32 login_id = 0) {
    return talk.Start(kLoopback, port(), false, play, login_id);
  }
  // Command and magic can be replaced to forge packets the client must not take as talk audio. A
  // failed ASSERT in here returns from this helper only, though the test is still marked as
  // failed.
  void DeviceSends(const std::vector<u8>& body, int count = 1, u32 command = CMD_TALK_DATA,
                   const char* magic = "QVEX") {
    ASSERT_TRUE(sim_.Steer("{\"cmd\": \"talk_send\", \"payload\": \"" + Hex(body) +
                           "\", \"count\": " + std::to_string(count) + ", \"command\": " +
                           std::to_string(command) + ", \"magic\": \"" + magic + "\"}"));
  }

  sim::PySimulator sim_{"devsim.py"};
  FakeSoundBackend sound_;
};

// Each row changes one thing in an otherwise good answer, so a failing row names its own cause. In
// the bad rows the start must both return the error and leave the object unconnected.
TEST_F(TalkTest, HandshakeTable) {
  ScaleDesignedWaitsForTesting(0.1);  // the 10 s answer wait in one
  struct Case {
    const char* what;
    std::string settings;
    int result;
  } cases[] = {
      {"32-byte format", "\"talk_body\": 32", 0},
      {"40 bytes, the last 8 ignored", "\"talk_body\": 40", 0},
      {"31 bytes", "\"talk_body\": 31", ERR_NO_REPLY},
      {"status not 0", "\"talk_status\": 5", ERR_NO_REPLY},
      {"no answer", "\"talk_mode\": \"silent\"", ERR_NO_REPLY},
      {"device closes", "\"talk_mode\": \"close\"", ERR_NO_REPLY},
      {"wrong magic", "\"talk_magic\": \"QVEY\"", ERR_NO_REPLY},
      {"answer to another command", "\"talk_command\": 32769", ERR_NO_REPLY},
  };
  for (const Case& c : cases) {
    // All the settings go back to a good answer first, because the simulator keeps them between
    // rows; without this the 31-byte body of one row would also spoil the rows after it.
    Set("\"talk_body\": 32, \"talk_status\": 0, \"talk_mode\": \"answer\", \"talk_magic\": "
        "\"QVEX\", \"talk_command\": 32776, " +
        FormatSetting(100, 1, 16000));
    Set(c.settings);
    CTalk talk(0, sound_);
    EXPECT_EQ(StartTalk(talk, false, 0x4321), c.result) << c.what;
    EXPECT_EQ(talk.connected(), c.result == 0) << c.what;
    if (c.result == 0) {
      TalkAudioFormat f;
      ASSERT_EQ(talk.GetAudioFormat(&f), 0);
      // Receive tag 100 has to come out as G.726 and send tag 1 as PCM, so a swap of the two
      // halves of the format would show here.
      EXPECT_EQ(f.recv_format, kTalkG726);
      EXPECT_EQ(f.recv_rate, 16000u);
      EXPECT_EQ(f.send_format, kTalkPcm);
      EXPECT_EQ(f.send_channels, 1u);
      EXPECT_EQ(f.send_bits, 16u);
      EXPECT_EQ(f.send_rate, 16000u);
      EXPECT_TRUE(talk.receiving());
    }
  }
  // Every request carried the login id.
  const auto requests = sim_.LogWith({"talk_request"});
  // The failing rows count too: the request goes out before the answer is judged, so eight rows
  // leave eight requests in the log.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (const auto& line : requests) EXPECT_EQ(sim::JsonInt(line, "value"), 0x4321);

  CTalk talk(0, sound_);
  EXPECT_EQ(talk.Open("no-such-host.invalid", port(), false, false), ERR_PARAM);
  EXPECT_EQ(talk.GetAudioFormat(nullptr), ERR_PARAM);
  // A port nobody listens on.
  const u16 closed = vx::testing::ReservedPort();
  // ERR_SOCKET sets a refused connection apart from a device that accepts but does not answer
  // properly, which gives ERR_NO_REPLY in the table above.
  EXPECT_EQ(talk.Open("127.0.0.1", closed, false, false), ERR_SOCKET);
  // By name the login id is 0.
  Set("\"talk_command\": 32776");
  // The last row left talk_command at 32769, which the handshake refuses, so this Open succeeds
  // only with 32776 put back.
  EXPECT_EQ(talk.Open("127.0.0.1", port(), false, false), 0);
  // The two failed Opens never reached the simulator, so the ninth request, the last one in the
  // list, belongs to the Open by address just made.
  EXPECT_EQ(sim::JsonInt(sim_.WaitForLog({"talk_request"}, std::size(cases) + 1, 2000).back(), "value"),
            0);
}

// Checks that PCM passes unchanged and that a short rest is sent at once: 1000 bytes are 3 * 320 +
// 40, hence four packets.
TEST_F(TalkTest, PcmGoesInPiecesOf320EachItsOwnPacket) {
  Set(FormatSetting(1, 1));
  CTalk talk(0, sound_);
  ASSERT_EQ(StartTalk(talk), 0);
  // Without capture nothing goes out on its own.
  SleepMs(100);
  EXPECT_TRUE(sim_.LogWith({"talk_data"}).empty());

  const std::vector<u8> pcm = Tone(500, 440);  // 1000 bytes
  EXPECT_EQ(talk.SendAudio(pcm.data(), static_cast<u32>(pcm.size())), 0);
  const auto bodies = WaitBodies(sim_, 1, 4);
  ASSERT_EQ(bodies.size(), 4u);
  const std::size_t sizes[] = {320, 320, 320, 40};
  std::vector<u8> joined;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bodies[i].size(), sizes[i]);
    joined.insert(joined.end(), bodies[i].begin(), bodies[i].end());
  }
  // Equal bytes after joining prove that the pieces keep their order and that nothing is added to
  // the last, shorter one.
  EXPECT_EQ(joined, pcm);
  for (const auto& line : sim_.LogWith({"talk_data"})) EXPECT_EQ(sim::JsonInt(line, "value"), 0);
}

TEST_F(TalkTest, G726BodiesDecodeInFfmpegToTheTone) {
  Set(FormatSetting(1, 100));
  CTalk talk(0, sound_);
  ASSERT_EQ(StartTalk(talk), 0);
  const std::vector<u8> pcm = Tone(8000, 440);  // one second, 50 pieces of 160 samples
  // Fed in uneven parts, as an application would.
  for (std::size_t at = 0; at < pcm.size(); at += 1000) {
    // Each 1000-byte part holds three pieces of 320 bytes and 40 bytes over. Fifty bodies of equal
    // size can come out only if the rest of one call is joined to the start of the next, unlike
    // PCM, whose rest goes out directly.
    talk.SendAudio(pcm.data() + at, static_cast<u32>(std::min<std::size_t>(1000, pcm.size() - at)));
  }
  const auto bodies = WaitBodies(sim_, 1, 50);
  ASSERT_EQ(bodies.size(), 50u);
  // Each body is one voice frame: a 4-byte head {0x0100, 20 words} and 40 bytes of codes.
  std::vector<u8> codes;
  for (const auto& b : bodies) {
    // 160 samples at 2 bits each are 40 bytes, and the head adds 4.
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[2], 20);
    codes.insert(codes.end(), b.begin() + 4, b.end());
  }
  const std::string in = BuildPath("talk_g726.bin"), out = BuildPath("talk_g726.raw");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // ffmpeg opens the file. The codes have no container, which is why rate and code size are given
  // on the command line.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(codes.data()),
                                            static_cast<std::streamsize>(codes.size()));
  RunCommand("ffmpeg -v error -y -f g726 -code_size 2 -sample_rate 8000 -i " + in +
             " -f s16le -ac 1 " + out);
  std::ifstream f(out, std::ios::binary);
  const std::vector<u8> decoded(std::istreambuf_iterator<char>(f), {});
  // Up to 160 samples may be missing at the end. The length needs its own check because SnrDb
  // compares only the part where both signals overlap.
  ASSERT_GE(decoded.size(), pcm.size() - 320);
  EXPECT_GT(SnrDb(Samples(pcm), Samples(decoded)), 10.0);
}

// Covers a full cycle: playback starts once enough is buffered, stops when the device goes quiet,
// and can start again from the beginning of the ring.
TEST_F(TalkTest, SilenceStopsAndRewindsTheOutput) {
  ScaleDesignedWaitsForTesting(0.2);  // 500 ms of silence in 100
  Set(FormatSetting(1, 1));
  CTalk talk(0, sound_);
  ASSERT_EQ(StartTalk(talk, true), 0);
  CDSoundOutput* out = talk.sound_output();
  ASSERT_NE(out, nullptr);
  // A tenth of the 3-second ring starts playing: 4800 bytes.
  DeviceSends(Tone(160, 300), 20);
  // Twenty bodies of 320 bytes are 6400, safely past the 4800 needed; one body alone would leave
  // the output stopped.
  for (u32 start = TickCount(); !out->IsPlaying() && TickCount() - start < 2000;) SleepMs(2);
  EXPECT_TRUE(out->IsPlaying());
  for (u32 start = TickCount(); out->IsPlaying() && TickCount() - start < 2000;) SleepMs(2);
  EXPECT_FALSE(out->IsPlaying());
  // After the rewind the next audio is written at the start of the ring, so nothing of the first
  // burst is left ahead of it.
  EXPECT_EQ(out->GetWritePosition(), 0u);
  // The second burst has the size of the first, so it can start playback only if the stop left the
  // output ready to fill and start again.
  DeviceSends(Tone(160, 300), 20);
  for (u32 start = TickCount(); !out->IsPlaying() && TickCount() - start < 2000;) SleepMs(2);
  EXPECT_TRUE(out->IsPlaying());
}

// Collects what the data callback delivers. The members are atomic because the callback arrives on
// another thread while the test sleeps in WaitFor.
struct Counter {
  std::atomic<int> bodies{0};
  std::atomic<u32> bytes{0};
  static void Take(CTalk*, const u8*, u32 length, std::uintptr_t user) {
    auto* self = reinterpret_cast<Counter*>(user);
    // Bytes are added before the body is counted: a test that sees n bodies in WaitFor can rely on
    // the bytes of all n being included.
    self->bytes += length;
    ++self->bodies;
  }
  bool WaitFor(int n) {
    for (u32 start = TickCount(); bodies < n && TickCount() - start < 3000;) SleepMs(2);
    return bodies >= n;
  }
};

TEST_F(TalkTest, UnknownReceiveTagPlaysNothingButTheCallbackGetsEveryBody) {
  Set(FormatSetting(7, 1));
  CTalk talk(0, sound_);
  ASSERT_EQ(StartTalk(talk, true), 0);
  Counter counter;
  talk.SetDataCallback(&Counter::Take, reinterpret_cast<std::uintptr_t>(&counter));
  // Thirty bodies are 9600 bytes, twice what starts playback at this rate, so a silent output
  // cannot be put down to too little data.
  DeviceSends(Tone(160, 300), 30);
  ASSERT_TRUE(counter.WaitFor(30));
  EXPECT_EQ(counter.bytes, 30u * 320);
  EXPECT_EQ(talk.sound_output()->GetWritePosition(), 0u);
  EXPECT_FALSE(talk.sound_output()->IsPlaying());
}

TEST_F(TalkTest, OnlyTalkPacketsReachTheDecoderAndStrangersEndTheConnection) {
  Set(FormatSetting(1, 1));
  struct Case {
    const char* what;
    u32 command;
    const char* magic;
    std::size_t body;
    bool goes_on;
  } cases[] = {
      {"another command is skipped", CMD_HEARTBEAT, "QVEX", 100, true},
      {"a wrong magic ends it", CMD_TALK_DATA, "QVEY", 100, false},
      {"a body over 64 KiB ends it", CMD_TALK_DATA, "QVEX", 64 * 1024 + 2, false},
  };
  // Each row sends one odd packet filled with 1 and then a good 10-byte body filled with 2. The
  // fate of the second body tells whether the connection outlived the first.
  for (const Case& c : cases) {
    CTalk talk(0, sound_);
    ASSERT_EQ(StartTalk(talk), 0) << c.what;
    Counter counter;
    talk.SetDataCallback(&Counter::Take, reinterpret_cast<std::uintptr_t>(&counter));
    DeviceSends(std::vector<u8>(c.body, 1), 1, c.command, c.magic);
    DeviceSends(std::vector<u8>(10, 2));
    if (c.goes_on) {
      // The connection keeps its order: had the skipped packet reached the callback, it would
      // have before the body sent after it.
      ASSERT_TRUE(counter.WaitFor(1)) << c.what;
      // If the skipped packet had been delivered as well, the count would be 110.
      EXPECT_EQ(counter.bytes, 10u) << c.what;
      EXPECT_TRUE(talk.receiving()) << c.what;
    } else {
      for (u32 start = TickCount(); talk.receiving() && TickCount() - start < 2000;) SleepMs(2);
      EXPECT_FALSE(talk.receiving()) << c.what;
      // The good body was sent as well, so a count of 0 shows that nothing is read after the
      // connection has ended.
      EXPECT_EQ(counter.bodies, 0) << c.what;
    }
    talk.Close();
  }
}

// Describes a wave file through two independent readers, so that an error in the project's own
// wave code cannot hide itself. Python gives rate, channels, bytes per sample and frames; soxi
// gives rate, channels and samples after the slash.
std::string WaveFacts(const std::string& path) {
  return RunCommand(VX_PYTHON3 " -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                    "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())\" " +
                    path) +
         " / " +
         RunCommand("printf '%s %s %s' $(soxi -r " + path + ") $(soxi -c " + path + ") $(soxi -s " +
                    path + ")");
}

// With the device echoing each packet, the microphone file and the device file must hold the same
// samples, so one tone checks both directions.
TEST_F(TalkTest, RecordingsOfBothDirections) {
  Set(FormatSetting(1, 1, 16000) + ", \"talk_audio\": \"echo\"");
  CTalk talk(0, sound_);
  ASSERT_EQ(StartTalk(talk, true), 0);
  const std::string device = BuildPath("talk_device.wav"), mic = BuildPath("talk_mic.wav");
  const std::string other = BuildPath("talk_other.wav");
  // Files of an earlier run are removed first, or the later checks could pass on old content.
  RemoveFile(device);
  RemoveFile(mic);
  RemoveFile(other);
  EXPECT_EQ(talk.StopRecord(3), 0);  // nothing recording: nothing happens
  // The mask 3 asks for both directions: bit 0 is the device with the first path, bit 1 the
  // microphone with the second.
  ASSERT_EQ(talk.StartRecord(device.c_str(), mic.c_str(), 3), 0);
  EXPECT_TRUE(talk.Recording(CTalk::kRecordDevice));
  EXPECT_TRUE(talk.Recording(CTalk::kRecordMicrophone));
  // A second start keeps the first files.
  EXPECT_EQ(talk.StartRecord(other.c_str(), other.c_str(), 3), 0);
  EXPECT_FALSE(FileExists(other));

  Counter counter;
  talk.SetDataCallback(&Counter::Take, reinterpret_cast<std::uintptr_t>(&counter));
  const std::vector<u8> pcm = Tone(1000, 500, 16000);  // 2000 bytes: 7 pieces, all echoed
  talk.SendAudio(pcm.data(), static_cast<u32>(pcm.size()));
  // 2000 bytes make six pieces of 320 and one of 80; the seventh callback means that the whole
  // tone has come back.
  ASSERT_TRUE(counter.WaitFor(7));
  EXPECT_EQ(talk.StopRecord(3), 0);
  EXPECT_FALSE(talk.Recording(CTalk::kRecordDevice));

  EXPECT_EQ(WaveFacts(mic), "16000 1 2 1000 / 16000 1 1000");
  EXPECT_EQ(WaveFacts(device), "16000 1 2 1000 / 16000 1 1000");
  CWaveRiffFile wave;
  for (const std::string& path : {mic, device}) {
    ASSERT_EQ(wave.Open(path.c_str(), nullptr, CWaveRiffFile::kRead), kWaveOk);
    // The buffer is twice the expected 2000 bytes, so surplus data in the file would be read too
    // and make the comparison fail.
    std::vector<u8> got(4000);
    u32 read = 0;
    wave.Read(4000, got.data(), &read);
    got.resize(read);
    EXPECT_EQ(got, pcm) << path;
    wave.Close();
  }
}

TEST_F(TalkTest, RecordingPathsAndFailures) {
  CTalk talk(0, sound_);
  ASSERT_EQ(StartTalk(talk), 0);
  const std::string long_path = BuildPath(std::string(300, 'a') + ".wav");
  const std::string fine = BuildPath("talk_fine.wav");
  RemoveFile(fine);
  EXPECT_EQ(talk.StartRecord(long_path.c_str(), fine.c_str(), 3), ERR_PARAM);
  EXPECT_FALSE(FileExists(fine));  // refused before anything started
  // A missing folder shows only when the file is opened, hence a different code from the over-long
  // path, which is refused up front.
  EXPECT_EQ(talk.StartRecord(BuildPath("no/such/folder/x.wav").c_str(), nullptr, 3), ERR_OPEN_FILE);
  EXPECT_FALSE(talk.Recording(CTalk::kRecordDevice));
  // The microphone path is valid but bit 1 is not set, so it must be ignored and no file created.
  EXPECT_EQ(talk.StartRecord(nullptr, fine.c_str(), 1), 0);  // bit 0 without a path: nothing
  EXPECT_FALSE(FileExists(fine));
}

// Starts and stops recording thirty times while one thread sends and the echo comes back, so that
// stops fall in the middle of writes in both directions.
TEST_F(TalkTest, StopRecordWhileAudioFlows) {
  Set(FormatSetting(1, 1) + ", \"talk_audio\": \"echo\"");
  CTalk talk(0, sound_);
  ASSERT_EQ(StartTalk(talk, true), 0);
  const std::string device = BuildPath("talk_race_device.wav"), mic = BuildPath("talk_race_mic.wav");
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    const std::vector<u8> pcm = Tone(800, 300);
    while (!done) {
      talk.SendAudio(pcm.data(), static_cast<u32>(pcm.size()));
      SleepMs(1);
    }
  });
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(talk.StartRecord(device.c_str(), mic.c_str(), 3), 0);
    SleepMs(3);
    talk.StopRecord(3);
  }
  // The feeder loops until it sees this flag, so it has to be set before the join, which would
  // otherwise never return.
  done = true;
  feeder.join();
  // soxi can read the rate only from a valid header, so the last of the thirty stops must have
  // left a proper wave file.
  EXPECT_EQ(RunCommand("soxi -r " + device), "8000");
}

}  // namespace
}  // namespace vx
