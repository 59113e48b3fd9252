// The camera adapter against the camera simulator, over the camera library loaded at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <filesystem>

#include "devices/lumo_device.h"
#include "recording/local_recorder.h"
#include "recording/record_folders.h"
#include "recording_fixture.h"
#include "command_output.h"
#include "devsim_support.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "sim_process.h"
#include "test_device.h"

namespace devices {
namespace {

using testing::Eventually;
using testing::RecordingHost;
using vx::sim::PySimulator;

// Runs a CLumoDevice, bound to the camera library, against a simulator process and checks both
// ends: what the device hands back and what the simulator logged. A test logs in, usually opens a
// display, waits for the simulator's "media_login" entry and only then steers pictures, sound or
// alarms into the connection. Frames come back through OnFrame into a mutex-guarded FrameLog, or
// as painted pictures in a recording presenter, so results that arrive on their own are polled
// with Eventually. The JPEG clip from JpegFiles is the shared reference: the sink, the panes and
// the recorded file are all compared with it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Small JPEG pictures of ffmpeg's test pattern, made once.
const std::vector<std::string>& JpegFiles() {
  static const std::vector<std::string> files = [] {
    // A folder of this process's own: ctest runs the cases as processes at once, and one
    // remaking the clip must not change the files another is reading.
    std::string dir = ::testing::TempDir() + "lumo_live_jpegs_XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so dir is the real folder from
    // here on. The checks in this lambda are EXPECTs because gtest's ASSERT macros need a function
    // returning void.
    EXPECT_NE(::mkdtemp(dir.data()), nullptr) << dir;
    const std::string pattern = dir + "/f%02d.jpg";
    // The single quotes keep the shell from splitting the path, and -nostdin keeps ffmpeg from
    // reading the test's own input. The result is f01.jpg to f06.jpg.
    EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=5 "
                           "-frames:v 6 -q:v 3 -pix_fmt yuvj420p '" + pattern + "'").c_str()),
              0);
    std::vector<std::string> out;
    // ffmpeg numbers an image sequence from 1, so the names do too. They are listed even when
    // ffmpeg failed, in which case the check above has already marked the test.
    for (int i = 1; i <= 6; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%02d.jpg", i);
      out.push_back(dir + name);
    }
    return out;
  }();
  return files;
}

// What one display's sink received. heads gets an entry for each call, while video and audio get
// one only when their part is not empty, so heads[i] belongs to video[i] only up to the first
// audio-only frame.
struct FrameLog {
  std::mutex mutex;
  std::vector<std::string> video, audio;
  std::vector<VEXANET_FRAMEHEAD> heads;
  // Takes the lock itself, so it must not be called while holding mutex, which is not recursive.
  std::size_t VideoCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return video.size();
  }
};

// The sink given to AddChannelDisplay; user carries the FrameLog's address. The bytes are copied,
// so the log does not depend on how long the caller's buffer lives.
void OnFrame(DeviceId, int, const VEXANET_FRAMEHEAD* head, const u8* data, std::uintptr_t,
             std::uintptr_t user) {
  auto* log = reinterpret_cast<FrameLog*>(user);
  std::lock_guard<std::mutex> lock(log->mutex);
  log->heads.push_back(*head);
  // One buffer holds the video bytes and then the audio bytes: with 1000 bytes of video the sound
  // starts at data + 1000, and in an audio-only frame it starts at data itself.
  if (head->video_length > 0)
    log->video.emplace_back(reinterpret_cast<const char*>(data), std::size_t(head->video_length));
  if (head->audio_length > 0)
    log->audio.emplace_back(reinterpret_cast<const char*>(data) + head->video_length,
                            head->audio_length);
}

// djpeg's decode of a JPEG as R, G, B bytes.
std::vector<u8> Djpeg(const std::string& file, int* width, int* height) {
  // -nosmooth selects djpeg's plain chroma upsampling. Errors are dropped here; they show as
  // output that fails the header or length check below, which returns an empty vector.
  const std::string ppm = vx::testing::CommandOutput("djpeg -nosmooth -pnm '" + file + "' 2>/dev/null");
  int w = 0, h = 0, max = 0, used = 0;
  // %n stores the characters read so far and is not counted in sscanf's result, hence 3 and not 4.
  // A maximum of 255 means one byte per sample.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return {};
  // A single whitespace byte ends the header. "P6 320 240 255" is 14 characters, so the pixels
  // start at 15 and 230400 bytes must follow.
  const std::size_t start = std::size_t(used) + 1;
  if (ppm.size() < start + std::size_t(w) * h * 3) return {};
  *width = w, *height = h;
  return std::vector<u8>(ppm.begin() + long(start), ppm.begin() + long(start + std::size_t(w) * h * 3));
}

// The best PSNR of an RGB32 picture against djpeg's pictures, rows from first_row on.
double BestPsnrBelow(const vx::testing::PresentedFrame& frame,
                     const std::vector<std::vector<u8>>& pictures, int width, int height,
                     int first_row) {
  // A wrong surface kind or size scores 0, which fails the 35 dB limit, and the return also keeps
  // the loops below from indexing a picture of another shape.
  if (frame.kind != vx::SurfaceKind::kRgb32 || frame.width != width || frame.height != height)
    return 0;
  double best = 0;
  for (const auto& rgb : pictures) {
    double se = 0;
    for (int y = first_row; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Surface rows lie pitch bytes apart with 4 bytes a pixel; djpeg's rows are packed with 3.
        const u8* a = frame.bytes.data() + std::size_t(y) * std::size_t(frame.pitch) + 4 * x;
        const u8* b = rgb.data() + (std::size_t(y) * width + x) * 3;
        for (int c = 0; c < 3; ++c) {
          // The surface stores blue first and djpeg red first, so c = 0 compares a[0] with b[2].
          // The surface's fourth byte is left out.
          const double d = double(a[c]) - double(b[2 - c]);
          se += d * d;
        }
      }
    // Only the compared rows count: 320x240 from row 40 gives 320 * 200 * 3 = 192000 samples. A
    // mean squared error of about 20.5 comes to 35 dB. An exact match would divide by zero, so it
    // scores 99.
    const double samples = double(width) * (height - first_row) * 3;
    best = std::max(best, se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * samples / se));
  }
  return best;
}

// Blue pixels of the time text: in the rows from 10 on, near the left edge.
bool HasBlueText(const vx::testing::PresentedFrame& frame) {
  // The frame's own size also bounds the scan, so a small picture is not read past its end. One
  // strongly blue pixel is enough, with blue in byte 0.
  for (int y = 10; y < 30 && y < frame.height; ++y)
    for (int x = 10; x < 60 && x < frame.width; ++x) {
      const u8* p = frame.bytes.data() + std::size_t(y) * std::size_t(frame.pitch) + 4 * x;
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) return true;
    }
  return false;
}

// device is declared last and reset in TearDown, so it goes before the host it refers to and
// before the simulator it is connected to.
class CameraLive : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with a null binding or
    // device. TearDown still runs, and resetting an empty pointer does nothing.
    ASSERT_TRUE(sim.running());
    binding = BindLumoNetClient(VX_LUMO_SDK_PATH);
    ASSERT_NE(binding, nullptr);
    device = std::make_unique<CLumoDevice>(*binding, host, u"gate", u"127.0.0.1",
                                           u16(sim.Port()), false);
  }
  void TearDown() override { device.reset(); }
  // Counts the simulator's log entries for one event, narrowed by a second piece of text if given.
  // The needles are spelled as the log's JSON is, with a space after the colon.
  std::size_t Count(const std::string& event, const std::string& with = "") {
    std::vector<std::string> needles = {"\"event\": \"" + event + "\""};
    if (!with.empty()) needles.push_back(with);
    return sim.LogWith(needles).size();
  }
  int Events(int event) {
    int n = 0;
    for (int e : host.LoggedEvents()) n += e == event;
    return n;
  }
  PySimulator sim{"camera_sim.py"};
  RecordingHost host{vx::SystemClock()};
  const LumoNetBinding* binding = nullptr;
  std::unique_ptr<CLumoDevice> device;
};

TEST_F(CameraLive, JpegFramesReachASinkByteForByteAndAudioStartsOnce) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  EXPECT_EQ(device->ChannelCount(), 1);
  EXPECT_EQ(device->GetDeviceKind(), 2);
  // Audio wanted before the open: the open request asks the camera for its sound.
  EXPECT_EQ(device->SetChannelAudio(0, 1), 0);
  FrameLog log;
  DisplayId display = 0;
  ASSERT_EQ(device->AddChannelDisplay(0, 0, 1, nullptr, &OnFrame,
                                      reinterpret_cast<std::uintptr_t>(&log), 0, &display),
            0);
  ASSERT_TRUE(Eventually([&] { return Count("media_login") >= 1; }));
  std::string files;
  for (const std::string& f : JpegFiles()) files += (files.empty() ? "\"" : ", \"") + f + "\"";
  ASSERT_TRUE(sim.Steer(R"({"cmd": "media_video", "ts": 100, "value": 3, "files": [)" + files +
                        "]}"));
  ASSERT_TRUE(Eventually([&] { return log.VideoCount() >= JpegFiles().size(); }, 10000));
  {
    // The sink may still be called, so the log is read under its lock.
    std::lock_guard<std::mutex> lock(log.mutex);
    for (std::size_t i = 0; i < JpegFiles().size(); ++i)
      EXPECT_TRUE(log.video[i] == ReadFile(JpegFiles()[i])) << "frame " << i;
    const VEXANET_FRAMEHEAD& head = log.heads[0];
    EXPECT_EQ(head.codec, 1);
    EXPECT_EQ(head.key_frame, 1);
    EXPECT_EQ(head.audio_length, 0);
    EXPECT_EQ(head.timestamp, 1000u);  // the camera counts in 10 ms
  }

  // Audio on again asks nothing more; the sound arrives as audio-only frames.
  ASSERT_TRUE(Eventually([&] { return Count("ctl", "\"op\": 8") == 1; }, 10000));
  // The wait above makes sure the first audio request has reached the camera, so the final count
  // of 1 speaks about this second call.
  EXPECT_EQ(device->SetChannelAudio(0, 1), 0);
  ASSERT_TRUE(sim.Steer(R"({"cmd": "media_audio", "hex": "0102030405060708", "ts": 7})"));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(log.mutex);
    return !log.audio.empty();
  }, 10000));
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.audio[0], std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  }
  // The close's stop (op 6) follows any second request on the one control connection.
  const std::size_t stops = Count("ctl", "\"op\": 6");
  EXPECT_EQ(device->RemoveChannelDisplay(0, display), 0);
  ASSERT_TRUE(Eventually([&] { return Count("ctl", "\"op\": 6") > stops; }, 10000));
  EXPECT_EQ(Count("ctl", "\"op\": 8"), 1u);
}

TEST_F(CameraLive, TwoPanesShowThePicturesAsDjpegDecodesThemUnderTheTimeText) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  auto a = std::make_shared<vx::testing::RecordingPresenter>();
  auto b = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow pane_a{a}, pane_b{b};
  DisplayId da = 0, db = 0;
  ASSERT_EQ(device->AddChannelDisplay(0, 0, 0, nullptr, nullptr, 0, pane_a.id(), &da), 0);
  // Both panes show channel 0 and pass no sink; they are told apart by window id, and each gets
  // its own display id.
  ASSERT_EQ(device->AddChannelDisplay(0, 0, 0, nullptr, nullptr, 0, pane_b.id(), &db), 0);
  ASSERT_TRUE(Eventually([&] { return Count("media_login") >= 1; }));
  std::vector<std::vector<u8>> decoded;
  int width = 0, height = 0;
  std::string files;
  for (const std::string& f : JpegFiles()) {
    decoded.push_back(Djpeg(f, &width, &height));
    ASSERT_FALSE(decoded.back().empty());
    files += (files.empty() ? "\"" : ", \"") + f + "\"";
  }
  ASSERT_TRUE(sim.Steer(R"({"cmd": "media_video", "ts": 100, "files": [)" + files + "]}"));
  ASSERT_TRUE(Eventually([&] { return a->PresentCount() >= 3 && b->PresentCount() >= 3; }, 20000));
  // The panes settle on a picture under the time text.
  const auto shown = [&](const vx::testing::RecordingPresenter& p) {
    // The frame is fetched once so that both conditions are judged on the same picture.
    const auto frame = p.LastFrame();
    // The comparison starts at row 40 to leave out the time text, which HasBlueText looks for in
    // rows 10 to 29. The 35 dB limit leaves room for small differences between two decoders.
    return BestPsnrBelow(frame, decoded, width, height, 40) >= 35.0 && HasBlueText(frame);
  };
  EXPECT_TRUE(Eventually([&] { return shown(*a) && shown(*b); }, 10000));
  // Checked again pane by pane, because a failed Eventually does not tell which pane or which
  // condition missed.
  for (auto* presenter : {a.get(), b.get()}) {
    const auto frame = presenter->LastFrame();
    EXPECT_GE(BestPsnrBelow(frame, decoded, width, height, 40), 35.0);
    EXPECT_TRUE(HasBlueText(frame));
  }
  EXPECT_EQ(device->RemoveChannelDisplay(0, da), 0);
  EXPECT_EQ(device->RemoveChannelDisplay(0, db), 0);
}

// A camera channel recorded locally: the file's frames, copied out by ffmpeg, are the camera's
// JPEGs byte for byte.
TEST_F(CameraLive, ARecordingHoldsTheCamerasJpegs) {
  recording::testing::DiskFixture fx;
  recording::RecordDisks disks;
  disks.SetSettings("D", false);
  recording::LocalRecorder recorder{host, disks};
  recorder.SetSettings({2, 60, 1, 120, true, 0});
  // The host outlives this test body and the recorder does not, so the pointer is cleared again at
  // the end.
  host.recorder = &recorder;
  // The device stops its recording as it goes: it must go before the recorder does, also when
  // an assertion ends the test early.
  struct DeviceGoesFirst {
    // A reference to the fixture's own pointer, so TearDown later finds it already empty. Declared
    // after the recorder, this object is destroyed before it.
    std::unique_ptr<CLumoDevice>& device;
    ~DeviceGoesFirst() { device.reset(); }
  } device_goes_first{device};
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  FrameLog log;
  DisplayId display = 0;
  ASSERT_EQ(device->AddChannelDisplay(0, 0, 1, nullptr, &OnFrame,
                                      reinterpret_cast<std::uintptr_t>(&log), 0, &display),
            0);
  ASSERT_TRUE(Eventually([&] { return Count("media_login") >= 1; }));
  device->Channel(0).pending = {true, false, false};
  // Recording starts before any picture is steered; a later start could miss the first ones, and
  // the file would then hold fewer than the six sums.
  ASSERT_EQ(recorder.StartRecord(*device, 0), 0);
  std::string files, sums;
  for (const std::string& f : JpegFiles()) {
    files += (files.empty() ? "\"" : ", \"") + f + "\"";
    // Reading from stdin keeps the path out of md5sum's output, and cut leaves the 32 hex digits
    // with their newline: one line for each picture.
    sums += vx::testing::CommandOutput("md5sum < '" + f + "' | cut -c1-32");
  }
  ASSERT_TRUE(sim.Steer(R"({"cmd": "media_video", "ts": 100, "files": [)" + files + "]}"));
  ASSERT_TRUE(Eventually([&] { return log.VideoCount() >= JpegFiles().size(); }, 10000));
  // The name is asked for while the recording still runs. It is checked only after the stop, so an
  // empty name does not leave the recording going.
  const std::string file = recorder.CurrentFile(*device, 0);
  recorder.StopChannelRecord(*device, 0);
  ASSERT_FALSE(file.empty());
  // With -c copy, framemd5 hashes each stored packet without decoding it. grep drops the header
  // lines, and the greedy sed pattern cuts through the last comma, leaving one digest a line as in
  // sums.
  const std::string copied = vx::testing::CommandOutput(
      "ffmpeg -nostdin -v error -i '" + file + "' -map 0:v -c copy -f framemd5 - 2>/dev/null "
      "| grep -v '^#' | sed 's/.*, //'");
  EXPECT_EQ(copied, sums) << file;
  device->RemoveChannelDisplay(0, display);
  device.reset();
  host.recorder = nullptr;
}

TEST_F(CameraLive, PtzAndAlarmOutputAreCameraCommands) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  struct Case {
    u32 command;
    const char* sent;
  };
  // (30 and 31 the library rewrites as its own commands.)
  for (Case c : {Case{12, "command=8"}, Case{8, "command=28"}, Case{25, "command=0"}}) {
    SCOPED_TRACE(c.command);
    const std::size_t before = Count("http", c.sent);
    // The log is counted straight after the call, with no polling, so the request must have been
    // logged by the time PtzControl returns.
    EXPECT_EQ(device->PtzControl(5, c.command, 0), 0);
    EXPECT_EQ(Count("http", std::string("decoder_control.cgi?") + c.sent), before + 1);
  }
  EXPECT_EQ(device->SetAlarmOutput(2, 1), 0);
  EXPECT_EQ(Count("http", "decoder_control.cgi?command=94"), 1u);
  EXPECT_EQ(device->SetAlarmOutput(2, 0), 0);
  EXPECT_EQ(Count("http", "decoder_control.cgi?command=95"), 1u);
  u32 mask = 0;
  EXPECT_EQ(device->GetAlarmOutputMask(&mask), -1);
}

TEST_F(CameraLive, AlarmsAndALostConnection) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  device->Channel(0).alarm_watch = 0;
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_send", "op": 25, "payload": "01"})"));  // unwatched
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_send", "op": 25, "payload": "02"})"));
  // The unwatched motion notice was sent first on the same connection. Had it been logged as well,
  // the motion count awaited below would stand at 2.
  ASSERT_TRUE(Eventually([&] { return Events(kEventAlarmInput) == 1; }, 10000));
  device->Channel(0).alarm_watch = 1;
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_send", "op": 25, "payload": "01"})"));
  ASSERT_TRUE(Eventually([&] { return Events(kEventMotion) == 1; }, 10000));
  for (const auto& entry : host.Logs()) {
    if (entry.event == kEventAlarmInput) {
      EXPECT_EQ(entry.value, 0u);
    }
  }

  // The camera goes away: one event 14, then the device logs in again.
  const std::size_t hellos = Count("ctl", "\"op\": 0,");
  // Set to 1 so that the reset to 0 on a lost connection can be seen.
  device->unsaved_parameters = 1;
  ASSERT_TRUE(sim.Steer(R"({"cmd": "ctl_close"})"));
  ASSERT_TRUE(Eventually([&] { return Events(kEventConnectionLost) >= 1; }, 20000));
  EXPECT_EQ(device->unsaved_parameters.load(), 0);
  // A new op 0 is required as well as LoggedIn, so a login state left from the old connection does
  // not count. The comma in the needle keeps other numbers from matching.
  ASSERT_TRUE(Eventually([&] { return Count("ctl", "\"op\": 0,") > hellos && device->LoggedIn(); },
                         45000));
  EXPECT_EQ(Events(kEventConnectionLost), 1);
}

TEST_F(CameraLive, DescriptionReadsTheNetworkSettingsWhereTheLibraryFillsThem) {
  ASSERT_TRUE(sim.Steer(R"({"cmd": "store", "values": {"ip": "198.18.4.7", "mask": "255.255.252.0", "gateway": "198.18.4.1", "dns": "198.18.4.2", "port": 8081}})"));
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  // The filler shows where writing stops: 435 bytes is one too few and refused, 436 are written,
  // and byte 436 must still be 0xEE.
  std::vector<u8> buffer(600, 0xEE);
  int size = 0;
  EXPECT_EQ(device->GetDeviceDescription(buffer.data(), 435, &size), -1);
  ASSERT_EQ(device->GetDeviceDescription(buffer.data(), int(buffer.size()), &size), 0);
  EXPECT_EQ(size, 436);
  auto text = [&](int at) { return std::string(reinterpret_cast<const char*>(&buffer[at])); };
  EXPECT_EQ(text(0), "gate");
  EXPECT_EQ(text(32), "CAM0123456789");
  u32 dhcp, channels;
  std::memcpy(&dhcp, &buffer[256], 4);
  std::memcpy(&channels, &buffer[108], 4);
  EXPECT_EQ(dhcp, 0u);
  EXPECT_EQ(channels, 1u);
  EXPECT_EQ(text(260), "198.18.4.7");
  EXPECT_EQ(text(276), "255.255.252.0");
  EXPECT_EQ(text(292), "198.18.4.1");
  EXPECT_EQ(text(308), "198.18.4.2");
  u16 port;
  std::memcpy(&port, &buffer[340], 2);
  EXPECT_EQ(port, 8081);
  VEXA_AVFORMAT format{};
  ASSERT_EQ(device->GetAVInfoEx(0, &format), 0);
  // The same 40-byte format record is there twice, at 356 and 396; 396 + 40 = 436 is the end of
  // the description.
  EXPECT_EQ(std::memcmp(&buffer[356], &format, 40), 0);
  EXPECT_EQ(std::memcmp(&buffer[396], &format, 40), 0);
  EXPECT_EQ(buffer[436], 0xEE);  // nothing beyond

  // An empty address is the DHCP word 1.
  ASSERT_TRUE(sim.Steer(R"({"cmd": "store", "values": {"ip": ""}})"));
  // The buffer still holds the first description, so the empty text at 260 shows that the old
  // address was overwritten.
  ASSERT_EQ(device->GetDeviceDescription(buffer.data(), int(buffer.size()), &size), 0);
  std::memcpy(&dhcp, &buffer[256], 4);
  EXPECT_EQ(dhcp, 1u);
  EXPECT_EQ(text(260), "");
}

TEST_F(CameraLive, ParametersOfAnyChannelAreTheCamerasAndUnsupportedSlotsRefuse) {
  ASSERT_EQ(device->Login(u"admin", u"secret"), 0);
  std::vector<u8> a(5132, 0), b(5132, 0);
  ASSERT_EQ(device->GetServerParam(0x1002, 0, a.data(), int(a.size())), 0);
  // The camera has one channel, yet channel 3 is answered with the same block as channel 0.
  ASSERT_EQ(device->GetServerParam(0x1002, 3, b.data(), int(b.size())), 0);
  EXPECT_EQ(a, b);
  VEXANET_HANDLE handle = nullptr;
  EXPECT_EQ(device->ServerFindFile(0, 0, 255, nullptr, nullptr, nullptr, 0, &handle), -1);
  EXPECT_EQ(device->FormatDisk({}, &handle), -1);
  EXPECT_EQ(device->UploadPTZFile("/dev/null", 0), -1);
  // A snapshot is accepted with 1 for the camera's only channel and refused for channel 1.
  EXPECT_EQ(device->RequestSnapshot(0, 1), 1);
  EXPECT_EQ(device->RequestSnapshot(1, 1), -1);
}

}  // namespace
}  // namespace devices
