// The library as a host sees it: loaded with dlopen, called through its exports only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <atomic>
#include <string>

#include "VexaPlayerSDK.h"
#include "recording_presenter.h"
#include "recording_window.h"

#include "library_testing.h"

namespace {

// Loads the library once per test; the tests check loaded() before they look up exports through
// SDK_FN.
struct Sdk : vx::testing::LoadedLibrary {
  Sdk() : LoadedLibrary(VX_PLAYER_SDK_PATH) {}
};

// Compares the names the library really exports with the list in VX_PLAYER_SDK_EXPORTS. Equality
// works both ways: a missing export fails, and so does an internal symbol that became visible.
TEST(PlayerSdk, ExportsExactlyTheDocumentedFunctions) {
  // Starts at a failure value, so the assert passes only if DefinedExports has written 0.
  int status = -1;
  const auto exported = vx::testing::DefinedExports(VX_PLAYER_SDK_PATH, &status);
  ASSERT_EQ(0, status);
  const auto expected = vx::testing::NamesInFile(VX_PLAYER_SDK_EXPORTS);
  EXPECT_EQ(expected, exported);
  // A function added to both the library and the list would pass the comparison above; the count
  // catches it, and ties the list to the 48 functions the header promises.
  EXPECT_EQ(48u, expected.size());
}

// Takes one player through three states: no stream buffer and no file, stream open, released. The
// order matters, because the -23 cases hold only before OpenStream and the -3 cases only after
// release.
TEST(PlayerSdk, ResultCodes) {
  Sdk sdk;
  ASSERT_TRUE(sdk.loaded()) << dlerror();
  auto create = SDK_FN(sdk, VEXAPLAYER_CreateInstance);
  auto release = SDK_FN(sdk, VEXAPLAYER_ReleaseInstance);
  auto set_volume = SDK_FN(sdk, VEXAPLAYER_SetVolume);
  auto get_volume = SDK_FN(sdk, VEXAPLAYER_GetVolume);
  auto input_packet = SDK_FN(sdk, VEXAPLAYER_InputOnePacket);
  auto input_frame = SDK_FN(sdk, VEXAPLAYER_InputOneFrame);
  auto open_file = SDK_FN(sdk, VEXAPLAYER_OpenFile);
  auto play_pos = SDK_FN(sdk, VEXAPLAYER_GetPlayPos);
  auto capture = SDK_FN(sdk, VEXAPLAYER_CaptureImage);
  auto get_flip = SDK_FN(sdk, VEXAPLAYER_GetVerticalFlip);
  auto set_speed = SDK_FN(sdk, VEXAPLAYER_SetSpeed);
  auto get_speed = SDK_FN(sdk, VEXAPLAYER_GetSpeed);
  auto set_buffer = SDK_FN(sdk, VEXAPLAYER_SetBuffer);
  auto get_buffer = SDK_FN(sdk, VEXAPLAYER_GetBuffer);
  auto open_stream = SDK_FN(sdk, VEXAPLAYER_OpenStream);
  auto pause = SDK_FN(sdk, VEXAPLAYER_Pause);
  auto file_time = SDK_FN(sdk, VEXAPLAYER_GetFileTime);
  // A failed lookup would leave a null function pointer, so the test stops here instead of calling
  // through it.
  ASSERT_TRUE(create && release && set_volume && get_volume && input_packet && input_frame &&
              open_file && play_pos && capture && get_flip && set_speed && get_speed &&
              set_buffer && get_buffer && open_stream && pause && file_time);

  EXPECT_EQ(-2, create(0, nullptr));
  EXPECT_EQ(-2, release(nullptr));
  VEXAPLAYER_HANDLE player = nullptr;
  // Window 0 gives a player without a main display, which the -20 capture case below depends on.
  ASSERT_EQ(0, create(0, &player));
  ASSERT_NE(nullptr, player);

  // A 24-byte packet header plus 10 data bytes. Only the first byte, first_fragment, is set; the
  // rest is zero. The frame case reuses the start of it as 4 video bytes.
  char packet[24 + 10] = {1};
  uint8_t image[64];
  uint32_t size = sizeof image;
  uint32_t seconds;
  int volume = 0;
  const char* avi[] = {"/tmp/clip.avi"};
  // The call is held as a function so that it runs in the loop below, where a mismatch is reported
  // under its name.
  struct Case {
    const char* name;
    std::function<int()> call;
    int expected;
  };
  // Every case expects a refusal, so the cases can share one player without disturbing each other.
  // 10001 is one above the volume a new player reports. NaN has its own case because it compares
  // false with everything: a plain "speed <= 0" test would let it through.
  const Case cases[] = {
      {"packet before OpenStream", [&] { return input_packet(player, packet, 0); }, -23},
      {"frame before OpenStream", [&] { return input_frame(player, 1, packet, 4, nullptr, 0, 352, 288, 0, 0); }, -23},
      {"play position without a file", [&] { return play_pos(player, &seconds); }, -22},
      {"file time without a file", [&] { return file_time(player, &seconds); }, -22},
      {"an .avi name", [&] { return open_file(player, avi, 1); }, -21},
      {"no names", [&] { return open_file(player, nullptr, 1); }, -2},
      {"volume 10001", [&] { return set_volume(player, 10001); }, -2},
      {"volume -1", [&] { return set_volume(player, -1); }, -2},
      {"capture without a display", [&] { return capture(player, 1, 80, image, &size); }, -20},
      {"null out pointer before the handle", [&] { return get_flip(nullptr, nullptr, nullptr); }, -2},
      {"speed 0", [&] { return set_speed(player, 0.0); }, -2},
      {"speed NaN", [&] { return set_speed(player, 0.0 / 0.0); }, -2},
      {"pause without a thread", [&] { return pause(player); }, -1},
      {"null volume out", [&] { return get_volume(player, nullptr); }, -2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.name;

  ASSERT_EQ(0, get_volume(player, &volume));
  EXPECT_EQ(10000, volume);  // unchanged by the refused values
  double speed = 0;
  ASSERT_EQ(0, get_speed(player, &speed));
  // Still the speed of a new player, so neither 0 nor NaN was stored. 1.0 is exact in binary,
  // which makes plain equality fine here.
  EXPECT_EQ(1.0, speed);

  // The minimum is kept within 0..maximum.
  ASSERT_EQ(0, open_stream(player));
  // None of the values expected below is -1, so a value the call failed to write shows up.
  int queued = -1, minimum = -1, maximum = -1;
  // A minimum above the maximum is not an error: the call gives 0 and 500 is lowered to 100.
  ASSERT_EQ(0, set_buffer(player, 500, 100));
  ASSERT_EQ(0, get_buffer(player, &queued, &minimum, &maximum));
  // Nothing is queued, since the packet and the frame offered earlier were refused with -23.
  EXPECT_EQ(0, queued);
  EXPECT_EQ(100, minimum);
  EXPECT_EQ(100, maximum);
  ASSERT_EQ(0, set_buffer(player, -4, 100));
  // GetBuffer accepts null for values the caller does not want, unlike GetVolume, which gives -2
  // for a null out pointer.
  ASSERT_EQ(0, get_buffer(player, nullptr, &minimum, nullptr));
  EXPECT_EQ(0, minimum);

  ASSERT_EQ(0, release(player));
  // A released handle is refused by every export, not followed.
  EXPECT_EQ(-3, set_volume(player, 5));
  EXPECT_EQ(-3, input_packet(player, packet, 0));
  // A second release is an ordinary error result, not a crash.
  EXPECT_EQ(-3, release(player));
  // A valid address that was never handed out as a handle. The -3 therefore has to come from
  // knowing which handles are live, not from the look of the pointer.
  int on_stack;
  EXPECT_EQ(-3, set_volume(reinterpret_cast<VEXAPLAYER_HANDLE>(&on_stack), 5));
  // Null is told apart from an unknown handle: -2, not -3.
  EXPECT_EQ(-2, set_volume(nullptr, 5));
}

// Every export but the two instance functions refuses a null handle with -2.
// Two host threads release one handle at once: exactly one of them succeeds.
TEST(PlayerSdk, ConcurrentReleasesOfOneHandle) {
  Sdk sdk;
  ASSERT_TRUE(sdk.loaded()) << dlerror();
  auto create = SDK_FN(sdk, VEXAPLAYER_CreateInstance);
  auto release = SDK_FN(sdk, VEXAPLAYER_ReleaseInstance);
  // Whether the two calls overlap depends on scheduling, so one round proves little; each round
  // uses a fresh player.
  for (int round = 0; round < 50; ++round) {
    VEXAPLAYER_HANDLE player = nullptr;
    ASSERT_EQ(0, create(0, &player));
    // Holds both threads in a spin until both have been created, so that their releases start as
    // close together as possible.
    std::atomic<bool> go{false};
    // 1 is not a result code, so a slot that was never written fails the comparison.
    int results[2] = {1, 1};
    auto body = [&](int i) {
      while (!go) std::this_thread::yield();
      // Each thread writes only its own slot, and the slots are read after both joins, so no lock
      // is needed.
      results[i] = release(player);
    };
    std::thread a(body, 0), b(body, 1);
    go = true;
    a.join();
    b.join();
    // Either thread may win, so the order is dropped but duplicates are kept: two successes {0, 0}
    // fail, and so do two refusals {-3, -3}.
    std::multiset<int> got(results, results + 2);
    EXPECT_EQ(got, (std::multiset<int>{-3, 0})) << "round " << round;
  }
}

// Calls the exports with a null player and otherwise usable arguments where the export needs them,
// so that the -2 is owed to the handle.
TEST(PlayerSdk, NullHandleEverywhere) {
  Sdk sdk;
  ASSERT_TRUE(sdk.loaded());
  int i = 0;
  uint32_t u = 0;
  double d = 0;
  VEXA_AVFORMAT f{};
  VEXA_RECT r{};
  // 260 bytes is the smallest name buffer GetCurFile allows.
  char name[260];
  // Shorter than the 24-byte header of a packet, so InputOnePacket has to refuse the handle before
  // it reads the data.
  uint8_t buf[8];
  VEXAPLAYER_DISPLAY disp = nullptr;
  // An accepted extension, so that OpenFile has no cause to answer -21 for the name.
  const char* names[] = {"x.asf"};
  const std::function<int()> calls[] = {
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetAvFormat)(nullptr, &f); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetAvFormat)(nullptr, &f); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetDisplayWnd)(nullptr, 0, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_RefreshWnd)(nullptr, 0, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetDisplayRect)(nullptr, 1, &r, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetVerticalFlip)(nullptr, 1, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetVerticalFlip)(nullptr, &i, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetHorizontalMirror)(nullptr, 1, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetHorizontalMirror)(nullptr, &i, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetEnhance)(nullptr, 1); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetEnhance)(nullptr, &i); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_StartAudio)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_StopAudio)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetVolume)(nullptr, 1); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetVolume)(nullptr, &i); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetSpeed)(nullptr, 1.0); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetSpeed)(nullptr, &d); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_OpenStream)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_CloseStream)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetBuffer)(nullptr, 3, 100); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetBuffer)(nullptr, &i, &i, &i); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_InputOnePacket)(nullptr, buf, 0); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_InputOneFrame)(nullptr, 1, buf, 1, nullptr, 0, 8, 8, 0, 0); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetMsgHWnd)(nullptr, 0x400, 0); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_OpenFile)(nullptr, names, 1); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_CloseFile)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_Start)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_Stop)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_Pause)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_Resume)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SeekSecond)(nullptr, 1); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetPlayPos)(nullptr, &u); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetCurFile)(nullptr, name, &u); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_FrameFront)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_FrameBack)(nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_FastBack)(nullptr, 500); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetFileTime)(nullptr, &u); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetFileAVFormat)(nullptr, &f); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetLoop)(nullptr, 1); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_GetLoop)(nullptr, &i); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_CaptureImage)(nullptr, 1, 80, buf, &u); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetDrawCallBack)(nullptr, nullptr, 0, nullptr); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetYUVCallBack)(nullptr, nullptr, 0); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_SetSizeChangeCallback)(nullptr, nullptr, 0); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_AddDisplayWnd)(nullptr, 0, &disp); },
      [&] { return SDK_FN(sdk, VEXAPLAYER_RemoveDisplayWnd)(nullptr, nullptr); },
  };
  // Serves as the index in the failure message, counted from 0 in table order, and then as the
  // table's size.
  int n = 0;
  for (const auto& call : calls) {
    EXPECT_EQ(-2, call()) << "export #" << n;
    ++n;
  }
  // 48 exports less CreateInstance and ReleaseInstance, whose null arguments ResultCodes covers. A
  // new export needs an entry in the table and a higher count here.
  EXPECT_EQ(46, n);
}

// Follows one added display from creation to removal on a player that has no main display,
// checking how the result codes change on the way.
TEST(PlayerSdk, DisplaysAndCaptureThroughExports) {
  Sdk sdk;
  ASSERT_TRUE(sdk.loaded());
  VEXAPLAYER_HANDLE player = nullptr;
  ASSERT_EQ(0, SDK_FN(sdk, VEXAPLAYER_CreateInstance)(0, &player));
  // Shared with the window below, which needs a presenter before a display can be created on it.
  auto presenter = std::make_shared<vx::testing::RecordingPresenter>();
  vx::testing::RecordingWindow window(presenter);
  vx::testing::RecordingWindow no_video;  // a window without a presenter
  VEXAPLAYER_DISPLAY display = nullptr;
  EXPECT_EQ(-2, SDK_FN(sdk, VEXAPLAYER_AddDisplayWnd)(player, window.id(), nullptr));
  // The arguments are in order but the display cannot be created, hence -4 and not -2.
  EXPECT_EQ(-4, SDK_FN(sdk, VEXAPLAYER_AddDisplayWnd)(player, no_video.id(), &display));
  ASSERT_EQ(0, SDK_FN(sdk, VEXAPLAYER_AddDisplayWnd)(player, window.id(), &display));
  ASSERT_NE(nullptr, display);
  int on = -1;
  EXPECT_EQ(0, SDK_FN(sdk, VEXAPLAYER_SetVerticalFlip)(player, 1, display));
  EXPECT_EQ(0, SDK_FN(sdk, VEXAPLAYER_GetVerticalFlip)(player, &on, display));
  EXPECT_EQ(1, on);
  // Used only for its address, which is no display of this player. An unknown display gives -1,
  // while an unknown player gives -3.
  int not_a_display;
  EXPECT_EQ(-1, SDK_FN(sdk, VEXAPLAYER_SetVerticalFlip)(player, 1, &not_a_display));
  EXPECT_EQ(-1, SDK_FN(sdk, VEXAPLAYER_SetVerticalFlip)(player, 1, nullptr));  // no main display
  // Nothing drawn yet: the display has no picture to capture.
  uint8_t buffer[1024];
  // Goes in as the buffer's capacity.
  uint32_t size = sizeof buffer;
  EXPECT_EQ(-1, SDK_FN(sdk, VEXAPLAYER_CaptureImage)(player, 1, 80, buffer, &size));
  EXPECT_EQ(0, SDK_FN(sdk, VEXAPLAYER_RemoveDisplayWnd)(player, display));
  // The first removal made the handle unknown, so repeating it fails.
  EXPECT_EQ(-1, SDK_FN(sdk, VEXAPLAYER_RemoveDisplayWnd)(player, display));
  // The same call gave -1 while a display without a picture existed; with the last display gone it
  // gives -20.
  EXPECT_EQ(-20, SDK_FN(sdk, VEXAPLAYER_CaptureImage)(player, 1, 80, buffer, &size));
  // Comes before the end of the scope, so the player is released while the window and its
  // presenter still exist.
  EXPECT_EQ(0, SDK_FN(sdk, VEXAPLAYER_ReleaseInstance)(player));
}

}  // namespace
