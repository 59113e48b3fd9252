/*
 * Checks alarm sounds against sox, which makes the input files and also decodes them to raw
 * samples for comparison. In the fixture tests a fake backend stands in for the sound device, and
 * its Advance returns the bytes played, so output can be compared byte by byte. The last test uses
 * the default backend with SDL's disk driver and looks for the samples in the file it writes.
 */
#include "alarm_sound/alarm_sound.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_sound_backend.h"
#include "oracle_tool.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/code_page.h"
#include "vx/resource.h"

namespace vx {
namespace {

std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Exit status 0 from the shell means sox was found and ran; its output is thrown away.
bool HaveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

class AlarmSoundTest : public ::testing::Test {
 protected:
  // A sox-made WAVE file and its samples as sox decodes them (raw, same format).
  std::string Make(const std::string& name, const std::string& sox_format,
                   const std::string& length = "0.5") {
    // With -n sox reads no input and synth makes the tone; -D turns dither off, so no random noise
    // gets into the samples.
    const std::string wav = folder_.File(name + ".wav");
    const std::string command = "sox -n -D " + sox_format + " '" + wav + "' synth " + length +
                                " sine 440 >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return wav;
  }
  std::vector<u8> Raw(const std::string& wav) {
    // No format options are given for the raw output, so sox keeps the file's own rate, channels
    // and sample size and just leaves out the header.
    const std::string raw = wav + ".raw";
    const std::string command = "sox -D '" + wav + "' -t raw '" + raw + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadBytes(raw);
  }
  int Load(const std::string& path, u32* duration) {
    return sound_.Load(Utf8ToWide(path).c_str(), duration);
  }

  // Members are destroyed in reverse order: sound_ goes before the backend_ it holds a reference
  // to, and the folder goes last.
  testing::TempFolder folder_{"alarm-sound"};
  FakeSoundBackend backend_;
  CAlarmSound sound_{backend_};
};

TEST_F(AlarmSoundTest, LoadsFilesAndPlaysTheirSamples) {
  VX_NEED_ORACLE(HaveSox(), "sox is missing");
  ASSERT_EQ(sound_.Create(0), 0);
  // For stereo16, 0.4 s at 11025 Hz is 4410 frames of 4 bytes, or 17640 bytes; at 44100 bytes a
  // second that is 400 ms.
  struct Case {
    const char* name;
    const char* format;
    const char* length;
    u32 duration;
  } cases[] = {
      {"mono8", "-r 8000 -c 1 -b 8 -e unsigned-integer", "2", 2000},  // 16000 bytes
      {"stereo16", "-r 11025 -c 2 -b 16 -e signed-integer", "0.4", 400},
      {"mono16", "-r 22050 -c 1 -b 16 -e signed-integer", "0.2", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = Make(c.name, c.format, c.length);
    const std::vector<u8> pcm = Raw(wav);
    u32 duration = 0;
    ASSERT_EQ(Load(wav, &duration), 0);
    EXPECT_EQ(duration, c.duration);
    ASSERT_TRUE(sound_.ring());
    EXPECT_EQ(sound_.ring()->size(), pcm.size());

    // Once: the samples, then silence, and the sound stops by itself.
    ASSERT_EQ(sound_.Play(0), 0);
    // Silence depends on the format: unsigned 8-bit samples rest at 128, signed 16-bit ones at 0.
    const u8 silence = sound_.ring()->format().SilenceByte();
    // Runs 64 bytes past the end, so the tail shows what follows a sound played once.
    std::vector<u8> played = backend_.Advance(u32(pcm.size()) + 64);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.end() - 64, played.end(), [&](u8 b) { return b == silence; }));
    EXPECT_FALSE(sound_.ring()->IsPlaying());

    // Looping after the end starts again from the beginning and goes round.
    ASSERT_EQ(sound_.Play(1), 0);
    // The extra 100 bytes pass the end of the ring, so they have to equal its first 100.
    played = backend_.Advance(u32(pcm.size()) + 100);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 100, played.end() - 100));
    EXPECT_TRUE(sound_.ring()->IsPlaying());
    EXPECT_EQ(sound_.Stop(), 0);
    EXPECT_FALSE(sound_.ring()->IsPlaying());
  }
}

TEST_F(AlarmSoundTest, RefusedFilesLeaveNoSound) {
  VX_NEED_ORACLE(HaveSox(), "sox is missing");
  u32 duration = 77;
  // The file is good, so -1 here comes from the missing Create alone.
  EXPECT_EQ(Load(Make("early", "-r 8000 -c 1 -b 16"), &duration), -1);  // no Create
  EXPECT_EQ(sound_.Play(0), -1);
  ASSERT_EQ(sound_.Create(0), 0);

  const std::string alaw = Make("alaw", "-r 8000 -c 1 -e a-law");
  const std::string empty = Make("empty", "-r 8000 -c 1 -b 16", "0.01");
  // 0.01 s at 8000 Hz is 80 samples, 160 bytes after a 44-byte header; the cut leaves the header
  // alone.
  std::filesystem::resize_file(empty, 44);  // a data chunk of no bytes
  const std::string not_wave = folder_.File("text.wav");
  std::ofstream(not_wave) << "not a sound";
  struct Case {
    std::string path;
    int result;
  } cases[] = {{alaw, -3}, {empty, -2}, {not_wave, -2}, {folder_.File("missing.wav"), -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A good sound is loaded before each refused one. The null ring afterwards therefore shows
    // that the failed load dropped it, not that there was none to begin with.
    ASSERT_EQ(Load(Make("good", "-r 8000 -c 1 -b 16"), nullptr), 0);
    EXPECT_EQ(Load(c.path, &duration), c.result);
    EXPECT_FALSE(sound_.ring());
    EXPECT_EQ(sound_.Play(1), -1);
  }
  EXPECT_EQ(sound_.Load(nullptr, nullptr), -2);
}

TEST_F(AlarmSoundTest, ACutFileLoadsTheBytesItHolds) {
  VX_NEED_ORACLE(HaveSox(), "sox is missing");
  ASSERT_EQ(sound_.Create(0), 0);
  const std::string wav = Make("cut", "-r 8000 -c 1 -b 16 -e signed-integer", "1");
  const std::vector<u8> pcm = Raw(wav);
  const auto size = std::filesystem::file_size(wav);
  // Taking an odd number of bytes leaves 9999 of 16000, which ends in the middle of a 16-bit
  // sample.
  std::filesystem::resize_file(wav, size - 6001);  // the data chunk still claims 16000
  u32 duration = 0;
  ASSERT_EQ(Load(wav, &duration), 0);
  // The duration counts all 9999 bytes, giving 624 ms, while the ring below holds the 9998 that
  // form whole samples.
  EXPECT_EQ(duration, (16000 - 6001) * 1000 / 16000);
  ASSERT_TRUE(sound_.ring());
  EXPECT_EQ(sound_.ring()->size(), 16000u - 6002);  // whole samples only
  ASSERT_EQ(sound_.Play(0), 0);
  const std::vector<u8> played = backend_.Advance(16000 - 6002);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), pcm.begin()));
}

TEST_F(AlarmSoundTest, ANameOnlyBuiltInPlaysItsResource) {
  VX_NEED_ORACLE(HaveSox(), "sox is missing");
  const std::string wav = Make("siren", "-r 8000 -c 1 -b 8 -e unsigned-integer", "0.1");
  const std::vector<u8> image = ReadBytes(wav);
  const std::vector<u8> pcm = Raw(wav);
  // The entry points into image, so image and the entries stay in scope until the table is
  // unregistered at the end of the test.
  const ResourceEntry entries[] = {{"WAVE", 0, image.data(), image.size(), "AlarmSiren"}};
  const ResourceTable table{entries, 1};
  RegisterResources(table);
  ASSERT_EQ(sound_.Create(0), 0);
  u32 duration = 0;
  EXPECT_EQ(sound_.Load(u"alarmsiren", &duration), 0);  // resource names ignore case
  // 0.1 s at 8000 one-byte samples a second is 800 bytes, or 100 ms.
  EXPECT_EQ(duration, 100u);
  ASSERT_EQ(sound_.Play(0), 0);
  EXPECT_EQ(backend_.Advance(u32(pcm.size())), pcm);
  UnregisterResources(table);
}

TEST_F(AlarmSoundTest, WithoutASoundDeviceCreateFails) {
  backend_.set_available(false);
  EXPECT_EQ(sound_.Create(0), -1);
  // The result is -1 rather than -2 because Load checks for a successful Create before it looks
  // for the file.
  EXPECT_EQ(sound_.Load(u"x.wav", nullptr), -1);
}

// The real output path once: SDL's disk driver writes what the device played.
TEST(AlarmSoundDevice, PlaysOnTheSoundDevice) {
  VX_NEED_ORACLE(HaveSox(), "sox is missing");
  testing::TempFolder folder{"alarm-sdl"};
  const std::string wav = folder.File("tone.wav");
  ASSERT_EQ(std::system(("sox -n -D -r 8000 -c 1 -b 16 -e signed-integer '" + wav +
                         "' synth 0.3 sine 300 >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("sox -D '" + wav + "' -t raw '" + wav + ".raw'").c_str()), 0);
  const std::vector<u8> pcm = ReadBytes(wav + ".raw");
  const std::string out = folder.File("played.raw");
  // SDL reads these variables when its audio starts, so they are set before Create opens the
  // device.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  {
    // The inner scope destroys the sound before the output file is read back.
    CAlarmSound sound;
    ASSERT_EQ(sound.Create(0), 0) << "SDL has no disk audio driver";
    ASSERT_EQ(sound.Load(Utf8ToWide(wav).c_str(), nullptr), 0);
    ASSERT_EQ(sound.Play(0), 0);
    // The tone lasts 0.3 s; the 10 s limit keeps a device that never finishes from hanging the
    // test.
    const u32 start = TickCount();
    while (sound.ring()->IsPlaying() && TickCount() - start < 10000) SleepMs(10);
    EXPECT_FALSE(sound.ring()->IsPlaying()) << "played once, the sound stops";
  }
  const std::vector<u8> played = ReadBytes(out);
  // The position of the tone in the output is not fixed, as the device may write silence around
  // it, so the samples are searched for anywhere.
  EXPECT_NE(std::search(played.begin(), played.end(), pcm.begin(), pcm.end()), played.end())
      << "the sound's samples are not among the " << played.size() << " bytes played";
}

}  // namespace
}  // namespace vx
