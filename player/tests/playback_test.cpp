// The player's main window playing recordings whose every second has its own colour (one
// picture a second), written by vxrgen.py and by the engine's own writer (.asf): seeking with the
// slider, the end of a recording, the sound of the current window. The players run on their own clock: the tests wait for states, with a hang
// guard, never for a time.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "command_output.h"
#include "oracle_tool.h"
#include "player/app.h"
#include "player/main_dlg.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/record_disks.h"
#include "popup_menu.h"
#include <QMenu>

// The program's calls of the sound exports reach these first; they note the player and pass
// the call on to the library.
namespace {
std::map<VEXAPLAYER_HANDLE, int>& SoundOn() {
  static std::map<VEXAPLAYER_HANDLE, int> on;
  return on;
}
template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" VEXAPLAYER_API VEXAPLAYER_StartAudio(VEXAPLAYER_HANDLE player) {
  SoundOn()[player] = 1;
  static const auto next = Next<int (*)(VEXAPLAYER_HANDLE)>("VEXAPLAYER_StartAudio");
  return next(player);
}
extern "C" VEXAPLAYER_API VEXAPLAYER_StopAudio(VEXAPLAYER_HANDLE player) {
  SoundOn()[player] = 0;
  static const auto next = Next<int (*)(VEXAPLAYER_HANDLE)>("VEXAPLAYER_StopAudio");
  return next(player);
}

// The transport calls as they reach the library: "name(argument)" by player, in order.
namespace {
std::map<VEXAPLAYER_HANDLE, std::vector<std::string>>& Transport() {
  static std::map<VEXAPLAYER_HANDLE, std::vector<std::string>> calls;
  return calls;
}
}  // namespace

extern "C" VEXAPLAYER_API VEXAPLAYER_FastBack(VEXAPLAYER_HANDLE player, uint32_t interval_ms) {
  Transport()[player].push_back("FastBack(" + std::to_string(interval_ms) + ")");
  static const auto next = Next<int (*)(VEXAPLAYER_HANDLE, uint32_t)>("VEXAPLAYER_FastBack");
  return next(player, interval_ms);
}
extern "C" VEXAPLAYER_API VEXAPLAYER_FrameBack(VEXAPLAYER_HANDLE player) {
  Transport()[player].push_back("FrameBack");
  static const auto next = Next<int (*)(VEXAPLAYER_HANDLE)>("VEXAPLAYER_FrameBack");
  return next(player);
}
extern "C" VEXAPLAYER_API VEXAPLAYER_FrameFront(VEXAPLAYER_HANDLE player) {
  Transport()[player].push_back("FrameFront");
  static const auto next = Next<int (*)(VEXAPLAYER_HANDLE)>("VEXAPLAYER_FrameFront");
  return next(player);
}
extern "C" VEXAPLAYER_API VEXAPLAYER_SetLoop(VEXAPLAYER_HANDLE player, int on) {
  Transport()[player].push_back("SetLoop(" + std::to_string(on) + ")");
  static const auto next = Next<int (*)(VEXAPLAYER_HANDLE, int)>("VEXAPLAYER_SetLoop");
  return next(player, on);
}

namespace player {
namespace {

using namespace vx::ui;

constexpr int kSeconds = 120;

// The colour of second n of the fixtures.
QRgb SecondColour(int n) { return qRgb((n * 37) % 200 + 40, (n * 91) % 200 + 40, (n * 53) % 200 + 40); }

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 && std::abs(qBlue(a) - qBlue(b)) < 24;
}

class PlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UsePlayerResources();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void SetUp() override {
    InitProgramFolder(home_.Path());
    vx::SetSystemLanguage(0x0409);
    SelectPlayerLanguage();
    CVexaPlayerDlg::key_down = [this](int key) { return key == VK_CONTROL && ctrl_; };
    ASSERT_TRUE(dlg_.Create(nullptr));
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    // The keys must not reach this fixture once it is gone.
    CVexaPlayerDlg::key_down = [](int) { return false; };
    vx::SetSystemLanguage(0);
  }
  std::string Dir() const { return home_.Path() + "/"; }
  static std::u16string Wide(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

  // A 176 x 144 (or w x h) MJPEG clip of seconds pictures, picture n in SecondColour(n).
  std::string Clip(int seconds, const std::string& size = "176x144") {
    const std::string clip = Dir() + "seconds" + std::to_string(seconds) + "_" + size + ".mjpeg";
    const std::string source = "color=c=black:s=" + size + ":r=1:d=" + std::to_string(seconds) +
                               ",format=rgb24,geq=r='mod(N*37\\,200)+40':g='mod(N*91\\,200)+40':b='mod(N*53\\,200)+40'";
    EXPECT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i \"" + source + "\" -q:v 3 -c:v mjpeg -f mjpeg '" + clip + "'")
                                 .c_str()));
    return clip;
  }
  std::string Vxr(const std::string& name, int seconds) {
    const std::string out = Dir() + name;
    EXPECT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip '" + Clip(seconds) + "' --out '" + out +
                              "' --width 176 --height 144 --step 1000 >/dev/null").c_str()));
    return out;
  }
  std::string Asf(const std::string& name, int seconds) {
    const std::string out = Dir() + name;
    EXPECT_EQ(0, std::system(("'" VX_RECORD_WRITER "' '" + Clip(seconds) + "' '" + out + "' 176 144 1000").c_str()));
    return out;
  }

  // Runs the event loop until done, or fails after the hang guard.
  template <typename F>
  bool WaitFor(F done) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
      if (guard.elapsed() > 60000) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  // The picture the window's player shows.
  QImage Shown(int i) {
    std::vector<std::uint8_t> bmp(8 << 20);
    vx::u32 size = vx::u32(bmp.size());
    if (VEXAPLAYER_CaptureImage(dlg_.Video(i)->Player(), 0, 0, bmp.data(), &size) != 0) return {};
    return QImage::fromData(bmp.data(), int(size), "BMP");
  }
  QRgb Centre(int i) {
    const QImage image = Shown(i);
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
  }
  // The thumb pressed, moved to the pixel that reads seconds (it moves by pixels) and released.
  bool DragSliderTo(vx::u32 seconds) {
    dlg_.SendMessage(kBitmapButtonDown, 901, 0);
    vx::u32 at = 0;
    for (vx::u32 v = seconds; v < seconds + 3 && at != seconds; ++v) {
      dlg_.PositionSlider().SetPos(v);
      dlg_.PositionSlider().GetPos(&at);
    }
    dlg_.SendMessage(kBitmapButtonUp, 901, 0);
    return at == seconds;
  }
  void Choose(int i, bool ctrl) {
    ctrl_ = ctrl;
    dlg_.OnButton(i == 3 ? 705 : 701 + i);
    ctrl_ = false;
  }

  vx::testing::TempFolder home_;
  CVexaPlayerDlg dlg_;
  bool ctrl_ = false;
};

bool HaveFfmpeg() { return vx::testing::CommandOutput("command -v ffmpeg") != ""; }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The engine's writer in a process of its own, holding its recording open after `hold` frames
// until released.
class HeldWriter {
 public:
  HeldWriter(const std::string& clip, const std::string& out, int hold) {
    int in[2], from[2];
    if (pipe(in) != 0 || pipe(from) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    const std::string hold_text = std::to_string(hold);
    const char* argv[] = {VX_RECORD_WRITER, clip.c_str(), out.c_str(), "176", "144", "1000", hold_text.c_str(), nullptr};
    if (posix_spawn(&pid_, VX_RECORD_WRITER, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(from[1]);
    release_ = in[1];
    char line[8] = {};
    held_ = pid_ > 0 && read(from[0], line, 5) == 5 && std::string(line) == "held\n";
    close(from[0]);
  }
  ~HeldWriter() { Finish(); }
  bool Held() const { return held_; }
  // The rest written and the file closed: the writer's exit code.
  int Finish() {
    if (release_ >= 0) {
      (void)!write(release_, "\n", 1);
      close(release_);
      release_ = -1;
    }
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST_F(PlaybackTest, SliderReleasedAt90SecondsSeeksBothOnlyThePlayingOneRuns) {
  VX_NEED_ORACLE(HaveFfmpeg(), "ffmpeg");
  const std::string vxr = Vxr("seconds.vxr", kSeconds), asf = Asf("seconds.asf", kSeconds);
  Choose(0, false);
  dlg_.OpenFiles({Wide(vxr)});
  Choose(1, false);
  dlg_.OpenFiles({Wide(asf)});
  for (int i : {0, 1}) {
    ASSERT_TRUE(dlg_.State(i).opened) << i;
    EXPECT_EQ(vx::u32(kSeconds - 1), dlg_.State(i).length) << i;
  }
  EXPECT_EQ(u"00:01:59", dlg_.LengthText());
  dlg_.OnButton(803);  // window 1 paused
  ASSERT_TRUE(dlg_.State(1).paused);
  Choose(0, true);
  ASSERT_TRUE(DragSliderTo(90));
  ASSERT_TRUE(WaitFor([&] { return dlg_.State(0).position >= 91; }));
  EXPECT_TRUE(dlg_.State(0).playing && !dlg_.State(0).paused);
  EXPECT_TRUE(dlg_.State(1).paused);
  // The paused window shows second 90 and stays there.
  ASSERT_TRUE(WaitFor([&] { return Near(Centre(1), SecondColour(90)); })) << std::hex << Centre(1);
  const vx::u32 seen = dlg_.State(0).position;
  ASSERT_TRUE(WaitFor([&] { return dlg_.State(0).position >= seen + 1; }));
  EXPECT_TRUE(Near(Centre(1), SecondColour(90)));
  EXPECT_LE(dlg_.State(1).position, 90u);
}

TEST_F(PlaybackTest, EndOfARecordingStopsAndRewindsItsWindow) {
  VX_NEED_ORACLE(HaveFfmpeg(), "ffmpeg");
  const std::string shorter = Asf("short.asf", 3), longer = Vxr("long.vxr", kSeconds);
  Choose(0, false);
  dlg_.OpenFiles({Wide(longer)});
  Choose(1, false);
  dlg_.OpenFiles({Wide(shorter)});
  Choose(0, false);  // window 1 is not the current one
  ASSERT_TRUE(dlg_.State(1).playing);
  ASSERT_TRUE(WaitFor([&] { return !dlg_.State(1).playing; }));
  EXPECT_EQ(u"\u3017", dlg_.InfoBar(1)->Status());
  EXPECT_EQ(0u, dlg_.State(1).position);
  EXPECT_TRUE(dlg_.State(1).opened);
  EXPECT_TRUE(dlg_.State(0).playing);
  Choose(1, false);
  EXPECT_EQ(u"00:00:00", dlg_.TimeText());
  // Play starts it again from its beginning.
  dlg_.OnButton(802);
  EXPECT_TRUE(dlg_.State(1).playing);
  ASSERT_TRUE(WaitFor([&] { return Near(Centre(1), SecondColour(0)) || dlg_.State(1).position >= 1; }));
}

TEST_F(PlaybackTest, SoundFollowsTheCurrentWindow) {
  VX_NEED_ORACLE(HaveFfmpeg(), "ffmpeg");
  const std::string vxr = Vxr("sound.vxr", 10);
  dlg_.OnButton(853);  // all four windows
  dlg_.OpenFiles({Wide(vxr)});
  auto on = [&](int i) { return SoundOn()[dlg_.Video(i)->Player()]; };
  EXPECT_EQ(1, on(0));
  for (int i : {1, 2, 3}) EXPECT_EQ(0, on(i)) << i;
  Choose(2, false);
  EXPECT_EQ(0, on(0));
  EXPECT_EQ(1, on(2));
  Choose(3, true);  // Ctrl adds a window; the current one keeps the sound
  EXPECT_EQ(1, on(2));
  EXPECT_EQ(0, on(3));
  dlg_.OnButton(809);  // sound off
  EXPECT_EQ(0, on(2));
  Choose(1, false);  // with the sound off a new current window gets none
  EXPECT_EQ(0, on(1));
  dlg_.OnButton(809);
  EXPECT_EQ(1, on(1));
  EXPECT_EQ(0, on(2));
}

// Recordings another process is still writing (.asf and .vxr, held after 20 of 40 seconds)
// play in two windows without being changed, and play on past what was there at the opening once
// the writer adds the rest; closed, they read whole.
TEST_F(PlaybackTest, RecordingsAnotherProcessWritesPlayUnchangedAndGrow) {
  VX_NEED_ORACLE(HaveFfmpeg(), "ffmpeg");
  const std::string clip = Clip(40);
  const std::string names[] = {Dir() + "live.asf", Dir() + "live.vxr"};
  HeldWriter asf(clip, names[0], 20), vxr(clip, names[1], 20);
  ASSERT_TRUE(asf.Held() && vxr.Held());
  const std::string before[] = {Bytes(names[0]), Bytes(names[1])};
  for (int i : {0, 1}) {
    Choose(i, false);
    dlg_.OpenFiles({Wide(names[i])});
    ASSERT_TRUE(dlg_.State(i).opened) << i;
    EXPECT_LT(dlg_.State(i).length, 20u) << i;
    EXPECT_GE(dlg_.State(i).length, 10u) << i;
  }
  ASSERT_TRUE(WaitFor([&] { return Centre(0) != 0 && Centre(1) != 0; }));
  Choose(0, false);
  Choose(1, true);
  dlg_.OnButton(803);  // both paused while the files are compared and the writers go on
  ASSERT_TRUE(dlg_.State(0).paused && dlg_.State(1).paused);
  for (int i : {0, 1}) EXPECT_TRUE(Bytes(names[i]) == before[i]) << names[i];
  EXPECT_EQ(0, asf.Finish());
  EXPECT_EQ(0, vxr.Finish());
  for (int i : {0, 1}) VEXAPLAYER_SetSpeed(dlg_.Video(i)->Player(), 8.0);
  dlg_.OnButton(802);
  ASSERT_TRUE(WaitFor([&] { return dlg_.State(0).position >= 30 && dlg_.State(1).position >= 30; }));
  for (int i : {0, 1}) {
    EXPECT_GE(dlg_.State(i).length, 30u) << i;
    // A picture of what the writer added after the opening.
    const QRgb shown = Centre(i);
    bool later = false;
    for (int n = 20; n < 40; ++n) later |= Near(shown, SecondColour(n));
    EXPECT_TRUE(later) << i << " " << std::hex << shown;
  }
  // Closed by their writer: whole, of all 40 seconds.
  Choose(2, false);
  dlg_.OpenFiles({Wide(names[0])});
  Choose(3, false);
  dlg_.OpenFiles({Wide(names[1])});
  EXPECT_EQ(39u, dlg_.State(2).length);
  EXPECT_EQ(39u, dlg_.State(3).length);
}

// Snapshots on the injected clock go to the first data disk with more than 10 MB: the day's
// snapshot folder of "Local Snapshot" and the window's channel, named by the time; only windows
// playing a recording give one, a full HD one as well.
TEST_F(PlaybackTest, SnapshotsIntoTheFirstDataDiskWithRoom) {
  VX_NEED_ORACLE(HaveFfmpeg(), "ffmpeg");
  VX_NEED_ORACLE(vx::testing::CommandOutput("command -v identify") != "", "ImageMagick");
  // The drive table is the program folder's: this test's.
  setenv("VEXA_HOME", home_.Path().c_str(), 1);
  const std::string root = Dir() + "disks/";
  for (const char* d : {"c", "d", "e"}) std::filesystem::create_directories(root + d);
  {
    std::ofstream ini(Dir() + vx::kRecordDiskMapFile);
    ini << "[Disks]\nC=" << root << "c\nD=" << root << "d\nE=" << root << "e\n";
  }
  std::map<char, vx::u64> free_mb = {{'C', 5000}, {'D', 5000}, {'E', 5000}};
  vx::SetRecordDriveSpaceHookForTesting([&](char letter, const std::string&, vx::u64& free, vx::u64& total) {
    free = free_mb[letter] << 20;
    total = free * 2;
    return true;
  });
  CVexaPlayerDlg::clock = [] { return vx::SystemTime{2010, 5, 5, 7, 14, 3, 9, 0}; };
  const std::string vxr = Vxr("snap.vxr", 20);
  const std::string clip = Dir() + "seconds20_176x144.mjpeg";
  const std::string big = Dir() + "big.vxr";
  ASSERT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip '" + Clip(3, "1920x1080") + "' --out '" + big +
                            "' --width 1920 --height 1080 --step 1000 >/dev/null").c_str()));
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(qRgb(10, 200, 10));
  ASSERT_TRUE(picture.save(QString::fromStdString(Dir() + "p.bmp"), "BMP"));
  Choose(0, false);
  Choose(1, true);
  dlg_.OpenFiles({Wide(vxr)});
  dlg_.OnButton(803);
  ASSERT_TRUE(DragSliderTo(5));  // both paused at second 5
  ASSERT_TRUE(WaitFor([&] { return Near(Centre(0), SecondColour(5)) && Near(Centre(1), SecondColour(5)); }));
  Choose(2, false);
  dlg_.OpenFiles({Wide(big)});
  ASSERT_TRUE(WaitFor([&] { return Centre(2) != 0; }));
  dlg_.OnButton(803);
  Choose(3, false);
  dlg_.OpenFiles({Wide(Dir() + "p.bmp")});
  dlg_.OnButton(853);
  dlg_.OnButton(811);
  auto shot = [&](const char* disk, int channel) {
    return root + disk + "/VexaFile/2010-05-07/Local Snapshot/CH_0" + std::to_string(channel) + "/snapshot/14_03_09.jpg";
  };
  for (int channel : {1, 2}) {
    SCOPED_TRACE(channel);
    const std::string jpg = shot("d", channel);
    ASSERT_TRUE(std::filesystem::exists(jpg));
    EXPECT_EQ("176 144", vx::testing::CommandOutput("identify -format '%w %h' '" + jpg + "'"));
    const std::string psnr = vx::testing::CommandOutput(
        "ffmpeg -nostdin -v error -i '" + jpg + "' -i '" + clip +
        "' -lavfi \"[1:v]select=eq(n\\,5)[b];[0:v][b]psnr=stats_file=-\" -f null - | sed -n 's/.*psnr_avg:\\([0-9.inf]*\\).*/\\1/p'");
    EXPECT_TRUE(psnr == "inf" || std::atof(psnr.c_str()) >= 30.0) << psnr;
  }
  EXPECT_EQ("1920 1080", vx::testing::CommandOutput("identify -format '%w %h' '" + shot("d", 3) + "'"));
  EXPECT_FALSE(std::filesystem::exists(shot("d", 4)));  // a picture, not a recording
  EXPECT_FALSE(std::filesystem::exists(root + "c/VexaFile"));
  // D: down to 10 MB: E: takes them; only the system drive with room: none.
  CVexaPlayerDlg::clock = [] { return vx::SystemTime{2010, 5, 5, 7, 14, 3, 10, 0}; };
  free_mb['D'] = 10;
  dlg_.OnButton(811);
  EXPECT_TRUE(std::filesystem::exists(root + "e/VexaFile/2010-05-07/Local Snapshot/CH_01/snapshot/14_03_10.jpg"));
  CVexaPlayerDlg::clock = [] { return vx::SystemTime{2010, 5, 5, 7, 14, 3, 11, 0}; };
  free_mb['E'] = 3;
  dlg_.OnButton(811);
  EXPECT_EQ("", vx::testing::CommandOutput("find '" + root + "' -name '14_03_11.jpg'"));
  vx::SetRecordDriveSpaceHookForTesting(nullptr);
  CVexaPlayerDlg::clock = vx::LocalTimeNow;
  unsetenv("VEXA_HOME");
}

// The transport buttons over two playing windows and a third selected without a recording:
// fast back, the frame steps and the speed menu reach the players of the playing ones (each with
// its status text), loop and keep-ratio every selected window, and the view mode every bar.
TEST_F(PlaybackTest, TransportButtonsReachTheWindowsTheyNameWithTheirTexts) {
  VX_NEED_ORACLE(HaveFfmpeg(), "ffmpeg");
  const std::string vxr = Vxr("transport.vxr", kSeconds);
  Choose(0, false);
  Choose(1, true);
  dlg_.OpenFiles({Wide(vxr)});
  ASSERT_TRUE(dlg_.State(0).opened && dlg_.State(1).opened);
  Choose(2, true);  // selected, nothing open
  ASSERT_FALSE(dlg_.State(2).opened);
  VEXAPLAYER_HANDLE players[3] = {dlg_.Video(0)->Player(), dlg_.Video(1)->Player(), dlg_.Video(2)->Player()};
  Transport().clear();
  const struct {
    int button;
    const char* call;
    const char16_t* status;
  } steps[] = {{805, "FastBack(1000)", u"<<"}, {807, "FrameBack", u"< |"}, {808, "FrameFront", u"| >"}};
  for (const auto& step : steps) {
    dlg_.OnButton(step.button);
    for (int i : {0, 1}) {
      ASSERT_FALSE(Transport()[players[i]].empty()) << step.button;
      EXPECT_EQ(step.call, Transport()[players[i]].back()) << step.button << " " << i;
      EXPECT_EQ(step.status, dlg_.InfoBar(i)->Status()) << step.button << " " << i;
    }
    EXPECT_TRUE(Transport()[players[2]].empty()) << step.button;
    EXPECT_EQ(u"", dlg_.InfoBar(2)->Status()) << step.button;
  }

  // The speed menu: its eight speeds, the common one checked; a choice sets every selected
  // window's speed and text, closing it without one changes nothing.
  struct Shown {
    std::vector<std::u16string> items;
    int checked = -1;
  } shown;
  vx::u32 choice = 32773;  // "4 X"
  SetPopupMenuHook([&](QMenu& menu) -> vx::u32 {
    shown = {};
    for (QAction* a : menu.actions()) {
      if (a->isSeparator()) continue;
      if (a->isChecked()) shown.checked = int(shown.items.size());
      shown.items.push_back(a->text().toStdU16String());
    }
    return choice;
  });
  dlg_.OnButton(806);
  EXPECT_EQ((std::vector<std::u16string>{u"2 X", u"4 X", u"8 X", u"16 X", u"1/2 X", u"1/4 X", u"1/8 X", u"1/16 X"}),
            shown.items);
  EXPECT_EQ(-1, shown.checked) << "normal speed has no item";
  for (int i : {0, 1}) {
    double speed = 0;
    ASSERT_EQ(0, VEXAPLAYER_GetSpeed(players[i], &speed));
    EXPECT_EQ(4.0, speed) << i;
    EXPECT_EQ(u"X4", dlg_.InfoBar(i)->Status()) << i;
  }
  choice = 0;
  dlg_.OnButton(806);
  EXPECT_EQ(1, shown.checked) << "the common speed is checked";
  choice = 32779;  // "1/16 X"
  dlg_.OnButton(806);
  double slow = 0;
  VEXAPLAYER_GetSpeed(players[1], &slow);
  EXPECT_EQ(0.0625, slow);
  EXPECT_EQ(u"X1/16", dlg_.InfoBar(1)->Status());
  SetPopupMenuHook({});

  // Loop: on, then off, for every selected window.
  for (int on : {1, 0}) {
    Transport().clear();
    dlg_.OnButton(810);
    EXPECT_EQ(BOOL(on), dlg_.Button(810)->GetCheck());
    for (int i : {0, 1, 2}) {
      EXPECT_EQ(std::vector<std::string>{"SetLoop(" + std::to_string(on) + ")"}, Transport()[players[i]]) << i;
      EXPECT_EQ(BOOL(on), dlg_.State(i).loop) << i;
    }
    EXPECT_TRUE(Transport()[dlg_.Video(3)->Player()].empty());
  }

  // Keep ratio: on while some selected window has it off, then off for all.
  dlg_.MutableState(1).keep_ratio = TRUE;
  for (BOOL on : {TRUE, FALSE}) {
    dlg_.OnButton(854);
    EXPECT_EQ(on, dlg_.Button(854)->GetCheck());
    for (int i : {0, 1, 2}) {
      EXPECT_EQ(on, dlg_.State(i).keep_ratio) << i;
      EXPECT_EQ(on, dlg_.Video(i)->KeepAspect()) << i;
    }
  }

  // View mode: every bar hidden and taken off its window, then back.
  dlg_.ShowWindow(SW_SHOW);
  dlg_.OnButton(852);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(nullptr, dlg_.Video(i)->InfoBar()) << i;
    EXPECT_FALSE(dlg_.InfoBar(i)->GetWidget()->isVisible()) << i;
  }
  dlg_.OnButton(852);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dlg_.InfoBar(i), dlg_.Video(i)->InfoBar()) << i;
    EXPECT_TRUE(dlg_.InfoBar(i)->GetWidget()->isVisible()) << i;
  }
}

}  // namespace
}  // namespace player
