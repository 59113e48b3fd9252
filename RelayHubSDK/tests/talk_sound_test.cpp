// Talk without the microphone: nothing goes to the device, and what the device sends is played.
// SDL's disk driver writes what the sound device played to a file, in real time; this program
// is alone in its process with that driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "RelayHubSDK.h"
#include "net_testing.h"
#include "sim_process.h"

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
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(0, RELAYHUB_TalkClose(talk));
  EXPECT_EQ(0, RELAYHUB_CloseServer(server));
  EXPECT_TRUE(device.LogWith({"\"event\":\"talk_data\""}).empty());

  std::ifstream in(played_path, std::ios::binary);
  const std::vector<uint8_t> played{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
  const std::vector<uint8_t> heard(pcm.begin(), pcm.begin() + 320);
  EXPECT_NE(played.end(), std::search(played.begin(), played.end(), heard.begin(), heard.end()))
      << "the device's audio is not among " << played.size() << " bytes played";
  std::remove(played_path.c_str());
}

}  // namespace
