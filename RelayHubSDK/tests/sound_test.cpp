// What the library plays: talk without the microphone sends nothing and plays the device's
// audio; a remote record file's MP3 sound is heard (this library's engine build has the MP3
// decoder). SDL's disk driver writes what the sound device played to a file, in real time;
// this program is alone in its process with that driver.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RelayHubSDK.h"
#include "command_output.h"
#include "eventually.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "net_testing.h"
#include "sim_process.h"
#include "stream_clips.h"

namespace {

TEST(RelayTalk, WithoutCaptureSendsNothingAndPlaysTheDevicesAudio) {
  const std::string played_path = "/tmp/vx_relaytalk_" + std::to_string(getpid()) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played_path.c_str(), 1);
  vx::sim::PySimulator device{"devsim.py"};
  ASSERT_TRUE(device.running());
  RELAYHUB_HANDLE server = nullptr;
  ASSERT_EQ(0, RELAYHUB_OpenServer("devsim", "127.0.0.1", uint16_t(device.Port()), "admin",
                                   "secret", &server, 0, 0));
  RELAYHUB_HANDLE talk = nullptr;
  ASSERT_EQ(0, RELAYHUB_TalkOpen(server, 0, &talk));
  ASSERT_FALSE(device.WaitForLog({"\"event\":\"talk_request\""}, 1, 3000).empty());
  // One second of PCM (8000 Hz, 16 bits, mono) in 25 bodies of a pattern no silence holds.
  std::vector<uint8_t> pcm(640);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 37 + 11);
  std::string hex;
  for (uint8_t b : pcm) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  ASSERT_TRUE(device.Steer("{\"cmd\":\"talk_send\",\"payload\":\"" + hex + "\",\"count\":25}"));
  // The driver writes what it plays as it plays it: wait until the device's audio is there.
  const std::vector<uint8_t> heard(pcm.begin(), pcm.begin() + 320);
  std::vector<uint8_t> played;
  const bool was_heard = vx::testing::WaitUntil([&] {
    std::ifstream in(played_path, std::ios::binary);
    played.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return std::search(played.begin(), played.end(), heard.begin(), heard.end()) != played.end();
  }, 20000, 20);
  EXPECT_EQ(0, RELAYHUB_TalkClose(talk));
  EXPECT_EQ(0, RELAYHUB_CloseServer(server));
  // Without a microphone nothing went the other way while the device's audio played.
  EXPECT_TRUE(device.LogWith({"\"event\":\"talk_data\""}).empty());
  EXPECT_TRUE(was_heard) << "the device's audio is not among " << played.size() << " bytes played";
  std::remove(played_path.c_str());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The samples of a played file (16-bit) well away from silence: ffmpeg's sine is an eighth of
// full scale.
std::size_t LoudSamples(const std::string& path) {
  const auto played = ReadFile(path);
  std::size_t loud = 0;
  for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
    const int16_t v = int16_t(played[i] | (played[i + 1] << 8));
    loud += v > 1500 || v < -1500;
  }
  return loud;
}

// A remote record file with a 440 Hz tone in MP3 (audio tag 85), played with sound on by this
// library and by the device client library, whose engine build has no MP3 decoder.
TEST(RelaySound, ARemoteRecordFilesMp3SoundIsHeardHereAndNotByTheDeviceClient) {
  const std::string stem = "/tmp/vx_relaymp3_" + std::to_string(getpid());
  const std::string mp3 = stem + ".mp3", vxr = stem + ".vxr";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  // 16 kHz mono, one MP3 frame with each picture of the clip.
  ASSERT_EQ(0, std::system(("ffmpeg -nostdin -v error -y -f lavfi -i "
                            "sine=frequency=440:sample_rate=16000 -t 3 -ac 1 -c:a libmp3lame "
                            "-b:a 32k " + mp3).c_str()));
  const std::string clips = vx::sim::ClipDir();
  ASSERT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip " + clips +
                            "/stream.h264 --mp3 " + mp3 + " --out " + vxr + " > /dev/null").c_str()));
  vx::sim::PySimulator device{"devsim.py"};
  ASSERT_TRUE(device.running());
  ASSERT_TRUE(device.Steer("{\"cmd\":\"files\",\"files\":{\"ch01/10-00-00.vxr\":\"" + vxr + "\"}}"));
  const uint16_t port = uint16_t(device.Port());

  // Both libraries' calls with the same arguments (their records differ only in name).
  struct Calls {
    const char* name;
    int (*open)(const char*, const char*, uint16_t, const char*, const char*, void**, uint16_t, int);
    int (*play)(void*, const char*, int, uintptr_t, void**);
    int (*control)(void*, int, int, int*);
    int (*close_play)(void*);
    int (*close)(void*);
    bool heard;
  };
  void* net = dlopen(VX_NET_SDK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, net) << dlerror();
  auto sym = [&](const char* name) { return dlsym(net, name); };
  const Calls libraries[] = {
      {"RelayHubSDK", &RELAYHUB_OpenServer, &RELAYHUB_PlayFileByName, &RELAYHUB_ControlPlayFile,
       &RELAYHUB_ClosePlayFile, &RELAYHUB_CloseServer, true},
      {"VexaNetClient",
       reinterpret_cast<decltype(Calls::open)>(sym("VEXANET_OpenServer")),
       reinterpret_cast<decltype(Calls::play)>(sym("VEXANET_PlayFileByName")),
       reinterpret_cast<decltype(Calls::control)>(sym("VEXANET_ControlPlayFile")),
       reinterpret_cast<decltype(Calls::close_play)>(sym("VEXANET_ClosePlayFile")),
       reinterpret_cast<decltype(Calls::close)>(sym("VEXANET_CloseServer")), false},
  };
  for (const Calls& c : libraries) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.open && c.play && c.control && c.close_play && c.close);
    const std::string played = stem + "_" + c.name + ".raw";
    setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    void* server = nullptr;
    ASSERT_EQ(0, c.open("devsim", "127.0.0.1", port, "admin", "secret", &server, 0, 0));
    vx::testing::RecordingWindow window(std::make_shared<vx::testing::RecordingPresenter>());
    void* play = nullptr;
    ASSERT_EQ(0, c.play(server, "ch01/10-00-00.vxr", 1, window.id(), &play));
    ASSERT_EQ(0, c.control(play, 9, 0, nullptr));  // sound on
    ASSERT_EQ(0, c.control(play, 1, 0, nullptr));  // play
    if (c.heard) {
      // A second of the sine, written as it plays.
      EXPECT_TRUE(vx::testing::WaitUntil([&] { return LoudSamples(played) > 8000u; }, 20000, 20))
          << LoudSamples(played) << " loud samples";
    } else {
      // A bound on an absence: as long as the other library takes to play its second.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    EXPECT_EQ(0, c.close_play(play));  // its sound device closes, which completes the file
    EXPECT_EQ(0, c.close(server));
    if (c.heard)
      EXPECT_GT(LoudSamples(played), 8000u);
    else
      EXPECT_EQ(0u, LoudSamples(played));
    std::remove(played.c_str());
  }
  dlclose(net);
  for (const std::string& f : {mp3, vxr}) std::remove(f.c_str());
}

}  // namespace
