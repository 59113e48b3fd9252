// The search bar offscreen over record trees on temporary drives (C: the system drive, D:, E:)
// named by the RecordDisks.ini of the test's program folder; Index files written with Python's
// struct, recordings by vxrgen.py from an ffmpeg clip, the language file by Python's codecs.
#include "player/search_dlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "command_output.h"
#include "oracle_tool.h"
#include "player/app.h"
#include "player/main_dlg.h"
#include "player/texts.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "client_base/text.h"
#include "vx/profile.h"

namespace player {
namespace {

using namespace vx::ui;

// Records each list of names the search bar hands to the main window and by default stops there,
// so a test can check a selection whose files are only 2000 filler bytes.
class Dialog : public CVexaPlayerDlg {
 public:
  // The names are stored before the base class runs, so a call is counted whether or not its files
  // then open.
  void OpenFiles(const std::vector<std::u16string>& names) override {
    opened.push_back(names);
    if (play) CVexaPlayerDlg::OpenFiles(names);
  }
  std::vector<std::vector<std::u16string>> opened;
  // Set only by PlayingTheSelection, whose files are real recordings.
  bool play = false;
};

// Each test gets its own program folder and drives and a freshly created main dialog. The searches
// run over Index files written by the tests, and nothing reaches the list until the test pumps the
// event queue or sends a notice itself.
class SearchDlgTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UsePlayerResources(); }
  void SetUp() override {
    setenv("VEXA_HOME", home_.Path().c_str(), 1);
    std::ofstream ini(home_.Path() + "/RecordDisks.ini");
    ini << "[Disks]\n";
    for (const char* d : {"C", "D", "E"}) {
      std::filesystem::create_directories(Drive(d[0]));
      ini << d << "=" << Drive(d[0]) << "\n";
    }
    // Closing flushes the drive list to disk before InitProgramFolder runs; left open, the text
    // could still sit in the stream's buffer.
    ini.close();
    InitProgramFolder(home_.Path());
    // A fixed US English system language makes the texts compared below independent of the
    // machine's locale. It has to be set before SelectPlayerLanguage, which picks the file by it.
    vx::SetSystemLanguage(0x0409);
    SelectPlayerLanguage();
    ASSERT_TRUE(dlg_.Create(nullptr));
    // The fields run year, month, day of week, day: 5 is Friday and 7 the day, so this is
    // 2010-05-07, the date in Folder's path and in the Index entries.
    bar().Date().SetTime({2010, 5, 5, 7, 12, 0, 0, 0});
  }
  // Both languages and the environment variable belong to the process, so they are put back for
  // the tests that follow.
  void TearDown() override {
    dlg_.DestroyWindow();
    vx::SetSystemLanguage(0);
    vx::ui::SetChosenLanguage(0);
    unsetenv("VEXA_HOME");
  }
  CSearchFileDlg& bar() { return dlg_.SearchBar(); }
  std::string Drive(char letter) const { return home_.Path() + "/disk_" + char(std::tolower(letter)); }
  // Folder('D', "Camera", 1) gives disk_d/VexaFile/2010-05-07/Camera/CH_01/record under the home
  // folder.
  std::string Folder(char drive, const std::string& device, int channel) const {
    char ch[8];
    std::snprintf(ch, sizeof ch, "CH_%02d", channel);
    return Drive(drive) + "/VexaFile/2010-05-07/" + device + "/" + ch + "/record";
  }
  // An Index of count entries at 10:00 naming one file of 2000 bytes (or, with names, those).
  void Index(const std::string& folder, int count, const std::string& file = "10_00_00.asf") {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + file) << std::string(2000, 'x');
    int status = -1;
    // Each entry packs to 132 bytes, little-endian and unpadded (64 + 32 + 4 + 16 + 16). The eight
    // H fields are the start time in the same order as the date set in SetUp. Python's errors are
    // sent to standard output so that the assertion can print them.
    const std::string out = vx::testing::CommandOutput(
        "python3 -c \"import struct,sys\nE=struct.Struct('<64s32sI8HIIII')\n"
        "open(sys.argv[1],'wb').write(b''.join(E.pack(sys.argv[2].encode(),b'dev',0,2010,5,5,7,10,0,0,0,0,2000,1,4)"
        " for i in range(int(sys.argv[3]))))\" '" + folder + "/Index' '" + file + "' " + std::to_string(count) + " 2>&1",
        &status);
    ASSERT_EQ(0, status) << out;
  }
  // Runs the UI until the search's end has reached the buttons.
  void RunToEnd() {
    // Wait returns when the walk is over, but its notices are still queued for the UI thread. The
    // loop delivers them, and the Start button coming back on marks the last one;
    // WaitForMoreEvents sleeps between events instead of spinning.
    bar().Search().Wait();
    while (!bar().Button(CSearchFileDlg::kStartButton)->IsWindowEnabled())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    CListCtrl& list = bar().List();
    for (int i = 0; i < list.GetItemCount(); ++i) {
      // A filtered list skips results, so a row number is no index into Results; the item's data
      // holds that index.
      const SearchResult& r = bar().Results()[std::size_t(list.GetItemData(i))];
      rows.push_back(vx::WideToUtf8(r.server_name) + "|" + std::to_string(r.channel) + "|" +
                     vx::WideToUtf8(list.GetItemText(i, 0)) + "|" + vx::WideToUtf8(list.GetItemText(i, 1)));
    }
    return rows;
  }
  // Selecting from code does not tell the parent, so the message a user's pick would cause is sent
  // by hand. SendMessage returns after the handler has run, so callers can check the list at once.
  void Choose(CComboBox& combo, int index) {
    combo.SetCurSel(index);
    bar().SendMessage(WM_COMMAND, MAKEWPARAM(combo.GetDlgCtrlID(), CBN_SELCHANGE), LPARAM(combo.GetSafeHwnd()));
  }

  // Members are destroyed in reverse order, so the folder object outlives the dialog that uses it.
  vx::testing::TempFolder home_;
  Dialog dlg_;
};

TEST_F(SearchDlgTest, TemplateButtonsAndControls) {
  CSearchFileDlg& b = bar();
  // 133 dialog units wide: the background's 200 x 577; the list ends 5 pixels above the bottom.
  CRect client;
  b.GetClientRect(&client);
  EXPECT_EQ(CRect(0, 0, 200, 577), client);
  CRect list;
  b.List().GetWindowRect(&list);
  b.ScreenToClient(&list);
  EXPECT_EQ(572, list.bottom);
  // The three buttons 43 pixels apart, centred over the placeholders.
  CRect start, stop;
  b.Button(CSearchFileDlg::kStartButton)->GetWindowRect(&start);
  b.Button(CSearchFileDlg::kStopButton)->GetWindowRect(&stop);
  EXPECT_EQ(43, stop.left - start.left);
  EXPECT_TRUE(b.Button(CSearchFileDlg::kStartButton)->IsWindowEnabled());
  EXPECT_FALSE(b.Button(CSearchFileDlg::kStopButton)->IsWindowEnabled());
  EXPECT_FALSE(b.Button(CSearchFileDlg::kPlayButton)->IsWindowEnabled());
  EXPECT_TRUE(b.Button(CSearchFileDlg::kHideButton)->GetCheck());
  EXPECT_EQ(u"Hide Search Bar", b.Tips()->Tools().at(b.Button(CSearchFileDlg::kHideButton)->GetSafeHwnd()).text);
  // "All Channels" and four channels, so an item's index is also its channel number, which the
  // filter test relies on.
  EXPECT_EQ(5, b.Channels().GetCount());
  EXPECT_EQ(u"All Channels", b.Channels().GetLBText(0));
  EXPECT_EQ(u"channel 4", b.Channels().GetLBText(4));
  EXPECT_EQ(u"All Servers", b.Servers().GetLBText(0));
  EXPECT_EQ(u"Downloaded", b.Sources().GetLBText(1));
  EXPECT_EQ(0, b.Sources().GetCurSel());
  EXPECT_EQ(u"Auto select", b.Languages().GetLBText(0));
  EXPECT_EQ(0, b.Languages().GetCurSel());
  vx::SystemTime from{}, to{};
  b.TimeFrom().GetTime(&from);
  b.TimeTo().GetTime(&to);
  EXPECT_EQ(0, from.wHour * 60 + from.wMinute);
  // The default range spans the whole day, so the entries at 10:00 fall inside it without a test
  // setting the times.
  EXPECT_EQ(23 * 60 + 59, to.wHour * 60 + to.wMinute);
  EXPECT_TRUE(b.RecordRadio().GetCheck());
  // "Picture" disables the kind boxes, "Record" enables them again.
  b.SendMessage(WM_COMMAND, MAKEWPARAM(1008, BN_CLICKED), 0);
  EXPECT_FALSE(b.KindBox(1018).IsWindowEnabled());
  b.SendMessage(WM_COMMAND, MAKEWPARAM(1007, BN_CLICKED), 0);
  EXPECT_TRUE(b.KindBox(1020).IsWindowEnabled());
  // Enter and Escape never close the panel; the hide button asks the main window.
  for (UINT key : {VK_RETURN, VK_ESCAPE}) {
    MSG m{b.GetSafeHwnd(), WM_KEYDOWN, key, 0, {}};
    // A true result means the key was consumed, so the dialog's default handling of Enter and
    // Escape does not see it.
    EXPECT_TRUE(b.PreTranslateMessage(&m));
  }
  // A child window counts as visible only while its parent is shown too.
  dlg_.ShowWindow(SW_SHOW);
  ASSERT_TRUE(b.IsWindowVisible());
  b.SendMessage(kBitmapButtonUp, CSearchFileDlg::kHideButton, 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(b.IsWindowVisible());
}

// A device or channel chosen while results still arrive filters the rows listed and those that
// come after; "Cam" after "Camera" gets an item of its own.
TEST_F(SearchDlgTest, AFilterChosenDuringASearch) {
  // Nine results in all: 3 on Camera's channel 1, 2 on its channel 2 and 4 on Cam's channel 2.
  // Channel 2 alone therefore lists 2 + 4 = 6.
  Index(Folder('D', "Camera(192.168.1.10:5000)", 1), 3);
  Index(Folder('D', "Camera(192.168.1.10:5000)", 2), 2);
  Index(Folder('E', "Cam", 2), 4);
  bar().StartSearch();
  EXPECT_FALSE(bar().Button(CSearchFileDlg::kStartButton)->IsWindowEnabled());
  EXPECT_TRUE(bar().Button(CSearchFileDlg::kStopButton)->IsWindowEnabled());
  bar().Search().Wait();
  // The walk's notices wait in the queue; the first three results arrive now.
  bar().SendMessage(CSearchFileDlg::kResultsFound, bar().Search().Generation(), 3);
  EXPECT_EQ(3, bar().List().GetItemCount());
  Choose(bar().Channels(), 2);
  // The first three results are all from channel 1, so choosing channel 2 empties the list.
  EXPECT_EQ(0, bar().List().GetItemCount());
  RunToEnd();
  EXPECT_EQ(6, bar().List().GetItemCount());
  // "All Servers" plus one item per device, in the order found. "Cam" is a prefix of "Camera", so
  // a match on the beginning of the name would have merged the two.
  ASSERT_EQ(3, bar().Servers().GetCount());
  EXPECT_EQ(u"Camera", bar().Servers().GetLBText(1));
  EXPECT_EQ(u"Cam", bar().Servers().GetLBText(2));
  Choose(bar().Servers(), 2);
  const std::vector<std::string> cam(4, "Cam|2|10_00_00.asf|1KB");
  EXPECT_EQ(cam, Rows());
  // Channel 2 is still chosen and both filters apply together, so Camera shows 2 rows, not 5.
  Choose(bar().Servers(), 1);
  EXPECT_EQ(std::vector<std::string>(2, "Camera|2|10_00_00.asf|1KB"), Rows());
  Choose(bar().Channels(), 0);
  Choose(bar().Servers(), 0);
  // The notice sent by hand added no row twice: 3 + 2 + 4 = 9.
  EXPECT_EQ(9, bar().List().GetItemCount());
  EXPECT_EQ(u"1KB", bar().List().GetItemText(0, 1));
  // The device's item drops the part in parentheses, while the folder column keeps the full path.
  EXPECT_EQ(vx::Utf8ToWide(Folder('D', "Camera(192.168.1.10:5000)", 1)), bar().List().GetItemText(0, 2));
  // A new search empties the device list again.
  bar().StartSearch();
  // Checked before any event is pumped, because arriving results would add the devices again.
  EXPECT_EQ(1, bar().Servers().GetCount());
  // Lets this search finish before TearDown destroys the window.
  RunToEnd();
}

// Notices of an earlier search are ignored: its rows never reach the list of the next one.
TEST_F(SearchDlgTest, StaleNoticesAreIgnored) {
  Index(Folder('D', "Camera", 1), 50);
  bar().StartSearch();
  // Waiting without pumping leaves the notices of the 50 records queued, so they are still pending
  // when the next search starts.
  bar().Search().Wait();
  const vx::u32 first = bar().Search().Generation();
  // Setting one radio button from code does not clear the other, so both are set.
  bar().PictureRadio().SetCheck(BST_CHECKED);
  bar().RecordRadio().SetCheck(BST_UNCHECKED);
  bar().StartSearch();  // pictures: none
  EXPECT_NE(first, bar().Search().Generation());
  RunToEnd();
  // The queued notices went through RunToEnd; this one comes after the new search has ended, so
  // both early and late arrivals are covered.
  bar().SendMessage(CSearchFileDlg::kResultsFound, first, 50);
  QCoreApplication::processEvents();
  EXPECT_EQ(0, bar().List().GetItemCount());
  EXPECT_TRUE(bar().Results().empty());
  // A stop idles the buttons and keeps what was found.
  bar().RecordRadio().SetCheck(BST_CHECKED);
  bar().PictureRadio().SetCheck(BST_UNCHECKED);
  bar().StartSearch();
  bar().Search().Wait();
  // The walk is over but its notices are still queued when Stop arrives. The buttons go idle at
  // once, and the 50 rows are counted after the queue has run.
  bar().SendMessage(kBitmapButtonUp, CSearchFileDlg::kStopButton, 0);
  EXPECT_TRUE(bar().Button(CSearchFileDlg::kStartButton)->IsWindowEnabled());
  EXPECT_FALSE(bar().Button(CSearchFileDlg::kStopButton)->IsWindowEnabled());
  QCoreApplication::processEvents();
  EXPECT_EQ(50, bar().List().GetItemCount());
}

// 100,000 results all listed, in walk order, while a timer of the UI keeps firing.
TEST_F(SearchDlgTest, AHundredThousandRowsWhileATimerFires) {
  Index(Folder('D', "Camera", 1), 100000);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(1);
  bar().SendMessage(kBitmapButtonUp, CSearchFileDlg::kStartButton, 0);
  RunToEnd();
  timer.stop();
  ASSERT_EQ(100000, bar().List().GetItemCount());
  // Item data is the index into Results, so data equal to the row number shows that walk order was
  // kept.
  for (int i : {0, 1, 50000, 99999}) EXPECT_EQ(LPARAM(i), bar().List().GetItemData(i));
  // The timer can fire only while events are processed, so a tick shows that filling the list did
  // not shut out other events.
  EXPECT_GT(ticks, 0);
}

// Three selected rows reach OpenFiles in row order and play as one recording; more than 1440
// selected rows open nothing.
TEST_F(SearchDlgTest, PlayingTheSelection) {
  VX_NEED_ORACLE(vx::testing::CommandOutput("command -v ffmpeg") != "", "ffmpeg");
  const std::string folder = Folder('D', "Camera", 1);
  std::filesystem::create_directories(folder);
  const std::string clip = home_.Path() + "/clip.mjpeg";
  ASSERT_EQ(0, std::system(("ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mjpeg -f mjpeg '" +
                            clip + "'").c_str()));
  std::string entries;
  const char* names[3] = {"10_00_00.vxr", "10_01_00.vxr", "10_02_00.vxr"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, std::system(("python3 " VX_SIM_SCRIPTS "/vxrgen.py --clip '" + clip + "' --out '" + folder + "/" +
                              names[i] + "' --width 352 --height 288 >/dev/null").c_str()));
    // Builds the body of a Python list, (b'10_00_00.vxr',0),(b'10_01_00.vxr',1) and so on; the
    // number becomes the minute of the entry's start time.
    entries += std::string(entries.empty() ? "" : ",") + "(b'" + names[i] + "'," + std::to_string(i) + ")";
  }
  int status = -1;
  vx::testing::CommandOutput("python3 -c \"import struct,sys\nE=struct.Struct('<64s32sI8HIIII')\n"
                             "open(sys.argv[1],'wb').write(b''.join(E.pack(n,b'Camera',0,2010,5,5,7,10,m,0,0,0,5000,2,4)"
                             " for n,m in [" + entries + "]))\" '" + folder + "/Index'", &status);
  ASSERT_EQ(0, status);
  bar().StartSearch();
  RunToEnd();
  ASSERT_EQ(3, bar().List().GetItemCount());
  dlg_.play = true;
  bar().List().SelectItem(0);
  bar().PlaySelected();
  ASSERT_TRUE(dlg_.State(0).opened);
  // One file's length, measured alone, is the yardstick for the three joined below.
  const vx::u32 one = dlg_.State(0).length;
  EXPECT_TRUE(bar().Button(CSearchFileDlg::kPlayButton)->IsWindowEnabled());
  // Row 0 is still selected, so this makes three.
  for (int row : {1, 2}) bar().List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  // Forgets the call made by PlaySelected above, so the count below covers the button alone.
  dlg_.opened.clear();
  bar().SendMessage(kBitmapButtonUp, CSearchFileDlg::kPlayButton, 0);
  ASSERT_EQ(1u, dlg_.opened.size());
  std::vector<std::u16string> expected;
  for (const char* n : names) expected.push_back(vx::Utf8ToWide(folder + "/" + n));
  EXPECT_EQ(expected, dlg_.opened[0]);
  ASSERT_TRUE(dlg_.State(0).opened);
  EXPECT_GE(dlg_.State(0).length, 3 * one);
  // Item -1 stands for all rows, so this clears the whole selection.
  bar().List().SetItemState(-1, 0, LVIS_SELECTED);
  EXPECT_FALSE(bar().Button(CSearchFileDlg::kPlayButton)->IsWindowEnabled());
}

TEST_F(SearchDlgTest, MoreThan1440SelectedRowsOpenNothing) {
  Index(Folder('D', "Camera", 1), 1441);
  bar().StartSearch();
  RunToEnd();
  ASSERT_EQ(1441, bar().List().GetItemCount());
  bar().List().SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  bar().PlaySelected();
  EXPECT_TRUE(dlg_.opened.empty());
  // Dropping one row leaves 1440, the largest selection that still opens. The names are only
  // recorded here, since play is off.
  bar().List().SetItemState(7, 0, LVIS_SELECTED);
  NMHDR dbl{bar().List().GetSafeHwnd(), 1009, NM_DBLCLK};
  bar().SendMessage(WM_NOTIFY, 1009, reinterpret_cast<LPARAM>(&dbl));
  ASSERT_EQ(1u, dlg_.opened.size());
  EXPECT_EQ(1440u, dlg_.opened[0].size());
}

// A language file made in CP949 for 0x0412: choosing it writes LangID=0x0412 and both dialogs
// show its texts; "Auto select" writes 0x0000.
TEST_F(SearchDlgTest, ChoosingALanguage) {
  // The Language folder already exists: SetUp's SelectPlayerLanguage wrote the built-in files into
  // it.
  const std::string file = home_.Path() + "/Language/Korean.ini";
  int status = -1;
  const std::string out = vx::testing::CommandOutput(
      "python3 -c \"import sys\nt='[Language]\\r\\nLanguage=\\ud55c\\uad6d\\uc5b4\\r\\nLangID=0x0412\\r\\n"
      "[StringTablePlayer]\\r\\n23=\\ubaa8\\ub4e0 \\uc11c\\ubc84\\r\\n5=\\ud30c\\uc77c \\uc5f4\\uae30\\r\\n"
      "[IDD_DIALOG_SEARCHFILE]\\r\\nIDD_DIALOG_SEARCHFILE_1007=\\ub179\\ud654\\r\\n'\n"
      "open(sys.argv[1],'wb').write(t.encode('cp949'))\" '" + file + "' 2>&1",
      &status);
  ASSERT_EQ(0, status) << out;
  // The list was filled before this file existed, so it is read again.
  bar().FillLanguageCombo();
  int korean = -1;
  for (int i = 0; i < bar().Languages().GetCount(); ++i)
    if (bar().Languages().GetLBText(i) == u"\ud55c\uad6d\uc5b4") korean = i;
  ASSERT_GT(korean, 0);
  EXPECT_EQ(LPARAM(0x0412), bar().Languages().GetItemData(korean));
  Choose(bar().Languages(), korean);
  EXPECT_EQ("0x0412", vx::ReadProfileString(Globals().local_set_path, "PlayerLanguage", "LangID", ""));
  EXPECT_EQ(0x0412, Globals().ui_lang_id);
  EXPECT_EQ(u"\ubaa8\ub4e0 \uc11c\ubc84", bar().Servers().GetLBText(0));
  EXPECT_EQ(u"\ub179\ud654", bar().GetDlgItemText(1007));
  EXPECT_EQ(korean, bar().Languages().GetCurSel());
  // String 5 of the new file is the tip of the main window's button 801, so the choice reached
  // both dialogs.
  EXPECT_EQ(u"\ud30c\uc77c \uc5f4\uae30", dlg_.Tips()->Tools().at(dlg_.Button(801)->GetSafeHwnd()).text);
  Choose(bar().Languages(), 0);
  EXPECT_EQ("0x0000", vx::ReadProfileString(Globals().local_set_path, "PlayerLanguage", "LangID", ""));
  // With no language configured the system language set in SetUp decides again, which brings the
  // English texts back.
  EXPECT_EQ(u"All Servers", bar().Servers().GetLBText(0));
}

}  // namespace
}  // namespace player
