// The library plays a live stream and a recording through its exports alone, as a host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "VexaPlayerSDK.h"
#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "player_test_support.h"
#include "recording_presenter.h"
#include "recording_window.h"
#include "video_test_support.h"

namespace {

using vx::u32;

// Sound goes to a file, never to a device, whichever test opens it first.
class DiskSound : public testing::Environment {
 public:
  // The last argument 1 replaces a value the shell may have set. SDL reads the variable when its
  // audio starts, and gtest runs SetUp before the first test, so no player can open sound earlier.
  void SetUp() override { setenv("SDL_AUDIODRIVER", "disk", 1); }
};
// Registering in a static initializer gets the environment in place before main runs the tests.
// gtest takes ownership of the object and deletes it itself.
const auto* const kDiskSound = testing::AddGlobalTestEnvironment(new DiskSound);

using vx::u8;

// A failed load leaves lib null, so a test checks it before the first Get. RTLD_LOCAL keeps the
// library's symbols apart from the copies linked into the test, and RTLD_NODELETE keeps its code
// mapped for threads that might outlast a handle.
struct Exports {
  void* lib = dlopen(VX_PLAYER_SDK_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  template <class F>
  F* Get(const char* name) {
    return reinterpret_cast<F*>(dlsym(lib, name));
  }
};
// Expects a local variable called sdk. decltype takes the signature from the header without using
// the symbol, so the test calls what dlsym found and not something it was linked with.
#define EXPORT(name) sdk.Get<decltype(name)>(#name)

// Shared by the tests because OnPicture is registered with the user value 0; a test that counts
// pictures resets it before it creates its player.
std::atomic<int> g_pictures{0};
void OnPicture(const uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t,
               uintptr_t) {
  ++g_pictures;
}

// Written by OnDraw while the test thread reads, hence the atomics. Apart from calls, the fields
// keep what the latest draw reported.
struct Drawn {
  std::atomic<int> calls{0};
  std::atomic<int> width{0}, height{0}, kind{0};
  std::atomic<uintptr_t> frame_user{0};
};

void OnDraw(const VEXA_CANVAS* canvas, uintptr_t frame_user, const VEXA_PICTURE_SIZE* size,
            uintptr_t user) {
  auto* d = reinterpret_cast<Drawn*>(user);
  d->width = int(size->width);
  d->height = int(size->height);
  d->kind = canvas->kind;
  d->frame_user = frame_user;
  // Counted last, so a reader that sees the new count also sees the sizes and values stored by
  // that draw. A draw without pixels, or with a canvas of another width than the picture, is not
  // counted.
  if (canvas->pixels && canvas->width == int(size->width)) ++d->calls;
}

// Sleeps about 1 ms between checks, so the default gives up after 20 s or a little more. done is
// asked once more after the loop, so its condition has to stay true once it is reached.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  for (int i = 0; i < ms && !done(); ++i) vx::SleepMs(1);
  return done();
}

TEST(PlayerSdkPlayback, LiveStreamPacketByPacket) {
  Exports sdk;
  ASSERT_NE(nullptr, sdk.lib);
  const auto units = vx::test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  g_pictures = 0;

  // The calling order of the monitoring client.
  VEXAPLAYER_HANDLE player = nullptr;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_CreateInstance)(0, &player));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_SetYUVCallBack)(player, OnPicture, 0));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_OpenStream)(player));
  // Playing waits for 3 queued frames, one of them a key frame, so the first picture comes no
  // earlier than the third frame, fed some 80 ms after the first.
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_SetBuffer)(player, 3, 100));
  VEXA_AVFORMAT format{};
  format.video_fourcc = vx::kFourCC_HISI;
  format.width = 352;
  format.height = 288;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_SetAvFormat)(player, &format));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_Start)(player));
  VEXAPLAYER_DISPLAY display = nullptr;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_AddDisplayWnd)(player, window.id(), &display));
  Drawn drawn;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_SetDrawCallBack)(player, OnDraw,
                                                   reinterpret_cast<uintptr_t>(&drawn), display));

  auto input = EXPORT(VEXAPLAYER_InputOnePacket);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto& unit = units[i];
    // Each fragment repeats this head. It gives the length of the whole frame, not of the
    // fragment, and a time in ms: frame 3 has 120.
    vx::FrameHead head{u32(i * 40), int32_t(unit.size()), 0, 352, 288,
                       u8(vx::test::HasIdr(unit)), vx::kCodecH264};
    // A frame of two and a half fragments goes out as indexes 0, 1 and 2, the last one half full.
    // A length that is an exact multiple makes no empty fragment at the end.
    for (u32 index = 0; index * vx::kFragmentSize < unit.size(); ++index) {
      const u32 start = index * vx::kFragmentSize;
      const u32 length = std::min<u32>(vx::kFragmentSize, u32(unit.size()) - start);
      std::vector<u8> packet(sizeof(vx::StreamPacketHeader) + length);
      vx::StreamPacketHeader h{u8(index == 0), 0, uint16_t(length), index, head};
      std::memcpy(packet.data(), &h, sizeof h);
      std::memcpy(packet.data() + sizeof h, unit.data() + start, length);
      // The frame's index travels as the packet's value and comes back as frame_user in OnDraw.
      ASSERT_EQ(0, input(player, packet.data(), i));
    }
    vx::SleepMs(40);  // live: one frame every 40 ms
  }
  // The YUV callback sees a picture just before the displays draw it.
  ASSERT_TRUE(WaitFor([&] { return presenter->PresentCount() >= int(units.size()) - 1; }));
  // No end is marked on a live stream, so the newest frame stays queued: of 10 units 9 are shown,
  // and the last index drawn is 8.
  EXPECT_EQ(int(units.size()) - 1, g_pictures.load());
  // The draw callback got an RGB canvas of the picture, and the frame's value (its index here).
  EXPECT_EQ(int(units.size()) - 1, drawn.calls.load());
  EXPECT_EQ(352, drawn.width.load());
  EXPECT_EQ(288, drawn.height.load());
  EXPECT_EQ(4, drawn.kind.load());  // the recording presenter's RGB32 screen
  EXPECT_EQ(units.size() - 2, drawn.frame_user.load());
  // Exactly one 24-bit BMP: 352 * 288 * 3 = 304128 bytes of pixels and 54 of headers make 304182.
  // A row of 1056 bytes is a multiple of 4 and needs no padding.
  uint8_t bmp[352 * 288 * 3 + 54];
  uint32_t size = sizeof bmp;
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_CaptureImage)(player, 0, 0, bmp, &size));
  EXPECT_EQ(304182u, size);
  // drawn lives on this stack frame, so drawing into it has to end before the test returns.
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_RemoveDisplayWnd)(player, display));
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_ReleaseInstance)(player));
}

// The CIF clip as a .vxr recording, with 40 ms of G.711 sound a frame when sound is given;
// name receives the file's name.
void WriteRecording(const std::string& file, const vx::test::AlawSound* sound, char* name) {
  const auto units = vx::test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  const std::string dir = vx::test::FixtureDir() + "/sdk";
  std::filesystem::create_directories(dir);
  std::unique_ptr<vx::CMediaFile> made(vx::CreateMediaFile(vx::MediaFileKind::kVxr, nullptr));
  vx::CMediaFile& writer = *made;
  // Zeroed first, so a recording without sound keeps zero in its audio fields.
  vx::AvFormat f{};
  f.video_fourcc = vx::kFourCC_HISI;
  f.width = 352;
  f.height = 288;
  if (sound) {
    f.audio_format = vx::kAudioG711;
    f.audio_channels = 1;
    f.audio_sample_rate = 8000;
  }
  ASSERT_EQ(0, writer.SetStreams(&f));
  ASSERT_EQ(0, writer.OpenWrite(1, (dir + "/" + file).c_str(), name));
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Sound is taken by the frame's index, so it needs at least as many blocks as there are units.
    // At 8000 Hz, 40 ms of G.711 is 320 bytes.
    const u8* audio = sound ? sound->frames[i].data() : nullptr;
    const u32 audio_length = sound ? u32(sound->frames[i].size()) : 0;
    ASSERT_EQ(0, writer.WriteFrame(units[i].data(), u32(units[i].size()), audio, audio_length,
                                   u32(i * 40), vx::test::HasIdr(units[i]), 352, 288));
  }
  ASSERT_EQ(0, writer.CloseWrite());
}

TEST(PlayerSdkPlayback, RecordingToItsEnd) {
  Exports sdk;
  ASSERT_NE(nullptr, sdk.lib);
  const auto units = vx::test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  char name[260] = {};
  // An ASSERT inside WriteRecording returns only from that function; this wrapper makes its
  // failure end the test too.
  ASSERT_NO_FATAL_FAILURE(WriteRecording("clip.vxr", nullptr, name));
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow video(presenter), host;
  g_pictures = 0;

  // The calling order of the stand-alone player.
  VEXAPLAYER_HANDLE player = nullptr;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_CreateInstance)(video.id(), &player));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_SetYUVCallBack)(player, OnPicture, 0));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_SetMsgHWnd)(player, 0x0500, host.id()));
  const char* names[] = {name};
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_OpenFile)(player, names, 1));
  // Starts at a value other than the expected 1, so a call that leaves it alone fails the check.
  uint32_t seconds = 9;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_GetFileTime)(player, &seconds));
  EXPECT_EQ(1u, seconds);
  VEXA_AVFORMAT format{};
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_GetFileAVFormat)(player, &format));
  EXPECT_EQ(352u, format.width);
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_Start)(player));
  ASSERT_TRUE(WaitFor([&] {
    // auto takes a copy, so the emptiness check and back() look at the same messages while the
    // player may post more. An lparam of -1 marks the end of playing.
    auto m = host.poster().Messages();
    return !m.empty() && m.back().lparam == -1;
  }));
  // The end of a file releases the newest frame as well, so here the count is the full number of
  // units.
  EXPECT_EQ(int(units.size()), g_pictures.load());
  // Displays draw after the YUV callback and may still be busy when the end is announced, so their
  // count is waited for.
  ASSERT_TRUE(WaitFor([&] { return presenter->PresentCount() == int(units.size()); }));
  for (const auto& m : host.poster().Messages()) {
    if (m.wparam != 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(player), m.wparam);  // the handle
    }
  }
  char current[260] = {};
  uint32_t offset = 0;
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_GetCurFile)(player, current, &offset));
  EXPECT_STREQ(name, current);
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_Stop)(player));
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_CloseFile)(player));
  // The player is still valid here; only its file is closed, which the position query answers with
  // -22.
  EXPECT_EQ(-22, EXPORT(VEXAPLAYER_GetPlayPos)(player, &seconds));
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_ReleaseInstance)(player));
}

// SDL's disk driver writes what the device played to a file, in real time.
TEST(PlayerSdkPlayback, RecordingWithSoundIsHeard) {
  Exports sdk;
  ASSERT_NE(nullptr, sdk.lib);
  const auto units = vx::test::ReadUnits("h264_cif.h264", "h264_cif.sizes");
  const vx::test::AlawSound sound = vx::test::ReadAlawSound(units.size());
  char name[260] = {};
  ASSERT_NO_FATAL_FAILURE(WriteRecording("sound.vxr", &sound, name));
  const std::string played_path = vx::test::FixtureDir() + "/sdk/sound_played.raw";
  // Removes the output of an earlier run, which could otherwise pass for sound played now.
  std::remove(played_path.c_str());
  // The disk driver looks this up when the device opens, so it is set before any sound is started.
  setenv("SDL_DISKAUDIOFILE", played_path.c_str(), 1);

  vx::testing::RecordingWindow host;
  VEXAPLAYER_HANDLE player = nullptr;
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_CreateInstance)(0, &player));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_SetMsgHWnd)(player, 0x0500, host.id()));
  const char* names[] = {name};
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_OpenFile)(player, names, 1));
  VEXA_AVFORMAT format{};
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_GetFileAVFormat)(player, &format));
  EXPECT_EQ(uint32_t(vx::kAudioG711), format.audio_format);
  EXPECT_EQ(8000u, format.audio_sample_rate);
  // Sound is switched on before playing starts, because the search below needs the very first
  // blocks.
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_StartAudio)(player));
  ASSERT_EQ(0, EXPORT(VEXAPLAYER_Start)(player));
  ASSERT_TRUE(WaitFor([&] {
    auto m = host.poster().Messages();
    return !m.empty() && m.back().lparam == -1;
  }));
  // Releasing closes the sound device, which completes the file.
  EXPECT_EQ(0, EXPORT(VEXAPLAYER_ReleaseInstance)(player));

  std::ifstream in(played_path, std::ios::binary);
  const std::vector<u8> played{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The ring plays once 0.3 s are written and stops at the end of the file, so the first
  // 0.32 s are heard whole, in order, after the silence the device began with.
  std::vector<u8> heard;
  for (std::size_t i = 0; i < 8; ++i) heard.insert(heard.end(), sound.pcm[i].begin(), sound.pcm[i].end());
  // Finds only an unbroken run: a gap or two swapped blocks within the 8 * 40 ms would give no
  // match.
  const auto at = std::search(played.begin(), played.end(), heard.begin(), heard.end());
  ASSERT_NE(played.end(), at) << "the recording's sound is not among " << played.size() << " bytes";
  // Zero bytes are silence; anything else here would be sound played ahead of the recording's
  // beginning.
  EXPECT_TRUE(std::all_of(played.begin(), at, [](u8 b) { return b == 0; }));
}

}  // namespace
