// The log review window over log folders written by the reference writer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>

#include "client_base/lang_file.h"
#include "grab_window.h"
#include "local_logs/log_view.h"
#include "command_output.h"
#include "log_view_dlg.h"
#include "process_events_until.h"
#include "skin_home.h"
#include "stub_main_window.h"
#include "temp_folder.h"
#include "ui_resources/client_resources.h"
#include "vx/code_page.h"
#include "vx/ui/system.h"

namespace local_logs {
namespace {

using namespace vx::ui;

// One JSON line of the writer's input.
std::string Line(int y, int mo, int d, int h, int type, int event, const std::string& text,
                 bool wide = true, int channel = 0) {
  char line[256];
  std::snprintf(line, sizeof line,
                R"({"time":[%d,%d,%d,%d,0,0,0],"type":%d,"event":%d,"channel":%d,"user":"admin","text":"%s","wide":%s})",
                y, mo, d, h, type, event, channel, text.c_str(), wide ? "true" : "false");
  return std::string(line) + "\n";
}

class LogViewTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = vx::ui::testing::MakeSkinHome("client/local/logs");
    vx::RegisterResources(vx::ui::ClientResources());  // the built-in skin, as the client has it
    // The status lines, tree labels and event descriptions expected below are the English ones, so
    // this file has to be loaded before a dialog is created.
    GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str());
    RegisterLogViewTemplate();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }
  // The window goes while the log it points to is still alive. A test may have reset the dialog
  // itself, hence the null check.
  void TearDown() override {
    if (dialog) dialog->DestroyWindow();
    dialog.reset();
  }

  // Writes the lines as the log's records and opens the window over the folder.
  void Open(const std::string& lines) {
    // With no lines the writer is not run, and the window opens over a folder without records.
    if (!lines.empty()) {
      // The temporary stream is closed at the end of this statement, so the input is complete on
      // disk before the writer reads it.
      std::ofstream(folder.File("input.jsonl")) << lines;
      // A failed ASSERT leaves only Open, not the calling test, which would then go on without a
      // dialog. The paths stand in single quotes for the shell, so they must not contain one.
      ASSERT_EQ(0, std::system(("python3 " VX_VEXALOG " write '" + folder.Path() + "' < '" +
                                folder.File("input.jsonl") + "' > /dev/null").c_str()));
    }
    log = std::make_unique<app_log::OperationLog>(folder.Path());
    log->LoadLogIndex();
    // The dialog gets a plain pointer; the fixture keeps owning the log.
    dialog = std::make_unique<CLogViewDlg>(log.get());
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->ShowWindow(SW_SHOW);
    QApplication::processEvents();
  }
  // Sends the command straight to the dialog and returns once it is handled. The button itself is
  // bypassed, so its enabled state has to be checked separately with Enabled.
  void Click(int id) { dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  bool Enabled(int id) { return dialog->GetDlgItem(id)->IsWindowEnabled(); }
  std::u16string Status() { return dialog->GetDlgItemText(CLogViewDlg::kStatus); }
  // Reads only the rows now in the list, that is one page and not the whole result.
  std::vector<std::u16string> Column(int column) {
    std::vector<std::u16string> out;
    for (int n = 0; n < dialog->List().GetItemCount(); ++n) out.push_back(dialog->List().GetItemText(n, column));
    return out;
  }
  // Kind entry 3 takes in records of all three types, while entry 0 gives the login records, type
  // 1. The fields are filled before the click because the click is what runs the query with them.
  void Query(const vx::SystemTime& start, const vx::SystemTime& end, int kind_entry = 3) {
    dialog->StartDate().SetTime(start);
    dialog->EndDate().SetTime(end);
    dialog->KindList().SetCurSel(kind_entry);
    // In by-date mode the search button is disabled, and switching to by-result runs the query by
    // itself. Once in by-result mode, a further query needs the search button.
    if (IsByDate()) Click(CLogViewDlg::kByResult);
    else Click(CLogViewDlg::kSearch);
  }
  bool IsByDate() { return dialog->IsDlgButtonChecked(CLogViewDlg::kByDate) != 0; }
  // Looks at the direct children only and compares the whole label, so a kind under a day takes
  // two calls: first the day under the root, then the kind under that day. Returns 0 when nothing
  // matches.
  HTREEITEM Find(HTREEITEM parent, const std::u16string& text) {
    for (HTREEITEM i = dialog->Tree().GetChildItem(parent); i; i = dialog->Tree().GetNextSiblingItem(i))
      if (dialog->Tree().GetItemText(i) == text) return i;
    return 0;
  }

  // Members are destroyed in reverse order: the dialog before the log it points to, and both
  // before the folder.
  vx::testing::TempFolder folder;
  std::unique_ptr<app_log::OperationLog> log;
  std::unique_ptr<CLogViewDlg> dialog;
};

// The time is noon, yet the queries below count records from any hour of their first and last day,
// so a range is expected to cover whole days.
vx::SystemTime Date(int y, int m, int d) { return {vx::u16(y), vx::u16(m), 0, vx::u16(d), 12, 0, 0, 0}; }

TEST_F(LogViewTest, DaysNewestFirstAndEachKindOfADay) {
  // The records straddle a year's end, so ordering the days by month and day alone would put
  // December first.
  Open(Line(2026, 12, 31, 22, 2, 10, "cam", true, 1) + Line(2026, 12, 31, 23, 3, 7, "cam", true, 2) +
       Line(2027, 1, 1, 1, 1, 100, "\\u8bbe\\u5907", false) + Line(2027, 1, 1, 2, 2, 99, "dvr") +
       Line(2027, 1, 2, 3, 1, 101, ""));
  CTreeCtrl& tree = dialog->Tree();
  const HTREEITEM root = tree.GetRootItem();
  EXPECT_EQ(u"log", tree.GetItemText(root));
  std::vector<std::u16string> days;
  for (HTREEITEM i = tree.GetChildItem(root); i; i = tree.GetNextSiblingItem(i)) days.push_back(tree.GetItemText(i));
  EXPECT_EQ((std::vector<std::u16string>{u"2027-01-02", u"2027-01-01", u"2026-12-31"}), days);

  const HTREEITEM day = Find(root, u"2027-01-01");
  tree.SelectItem(day);
  // Days run newest first, but the records within a day run oldest first.
  EXPECT_EQ((std::vector<std::u16string>{u"2027-01-01 01:00:00", u"2027-01-01 02:00:00"}), Column(0));
  EXPECT_EQ((std::vector<std::u16string>{u"\u8bbe\u5907", u"dvr"}), Column(1));  // GBK, then wide
  EXPECT_EQ((std::vector<std::u16string>{u"Login system", u"unknown log mark"}), Column(4));
  // A kind's node narrows the day to one type: of the two records of 2027-01-01 only the type 2
  // one, "dvr", stays.
  tree.SelectItem(Find(day, u"Alarm log"));
  EXPECT_EQ((std::vector<std::u16string>{u"dvr"}), Column(1));
  tree.SelectItem(Find(Find(root, u"2026-12-31"), u"Alarm log"));
  EXPECT_EQ((std::vector<std::u16string>{u"1"}), Column(2));
  EXPECT_EQ((std::vector<std::u16string>{u"Video motion alarm"}), Column(4));
  tree.SelectItem(root);
  EXPECT_EQ(0, dialog->List().GetItemCount());
}

// Every event code's text in the description column, and the column wide enough for the widest
// of them: the list scrolls sideways until its right end is in view.
TEST_F(LogViewTest, EveryEventCodeHasItsTextAndTheDescriptionColumnShowsItWhole) {
  // Besides the known codes, the table takes codes next to the gaps (0, 18, 20, 22, 99, 102) and
  // 255, which must all fall back to the same text.
  const std::pair<int, std::u16string> texts[] = {
      {1, u"login success!"}, {2, u"login failed!"}, {3, u"User or password error"}, {4, u"User is full"},
      {5, u"Logout server"}, {6, u"Connect video fail"}, {7, u"Connect video ok"}, {8, u"Disconnect Image"},
      {9, u"Delete record file error"}, {10, u"Video motion alarm"}, {11, u"Probe alarm"}, {12, u"Video lost"},
      {13, u"Video cover"}, {14, u"Connect interrupt"}, {15, u"Server reset"}, {16, u"Video Interrupt"},
      {17, u"Video Restore"}, {21, u"Channel not exist"}, {100, u"Login system"}, {101, u"Logout system"},
      {0, u"unknown log mark"}, {18, u"unknown log mark"}, {20, u"unknown log mark"}, {22, u"unknown log mark"},
      {99, u"unknown log mark"}, {102, u"unknown log mark"}, {255, u"unknown log mark"},
  };
  std::string lines;
  std::vector<std::u16string> want;
  int minute = 0;
  for (const auto& [code, text] : texts) {
    char line[256];
    // Each record gets its own minute, so the time order equals the table order and the shown
    // texts can be compared one to one. The table must stay within 60 entries for the minutes to
    // be valid.
    std::snprintf(line, sizeof line,
                  R"({"time":[2026,12,30,10,%d,0,0],"type":2,"event":%d,"channel":1,"user":"admin","text":"cam","wide":true})",
                  minute++, code);
    lines += std::string(line) + "\n";
    want.push_back(text);
  }
  Open(lines);
  dialog->Tree().SelectItem(Find(dialog->Tree().GetRootItem(), u"2026-12-30"));
  std::vector<std::u16string> shown = Column(4);
  // Next is disabled on the last page, which ends the loop.
  while (Enabled(CLogViewDlg::kNext)) {  // page by page
    Click(CLogViewDlg::kNext);
    const auto page = Column(4);
    shown.insert(shown.end(), page.begin(), page.end());
  }
  ASSERT_EQ(want, shown);

  // Narrow enough that the columns do not all fit and the horizontal bar appears.
  dialog->MoveWindow(0, 0, 640, 460);
  QApplication::processEvents();
  CListCtrl& list = dialog->List();
  CRect description;
  ASSERT_TRUE(list.GetHeaderCtrl()->GetItemRect(4, &description));
  const QFontMetrics metrics(list.GetFont() ? list.GetFont()->ToQFont() : DefaultGuiFont());
  int widest = 0;
  for (const auto& text : want) widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdU16String(text)));
  EXPECT_GE(description.Width(), widest + 12);
  EXPECT_GE(description.Width(), 160);
  ASSERT_TRUE(list.HorizontalBar()->isVisibleTo(list.GetWidget()));
  const_cast<QScrollBar*>(list.HorizontalBar())->setValue(list.HorizontalBar()->maximum());
  CRect view;
  list.GetClientRect(&view);
  // The rectangle was taken before scrolling, so the bar's value is subtracted: a right edge at
  // 900 scrolled by 300 lies at 600 in the view.
  const int shown_right = description.right - list.HorizontalBar()->value();
  EXPECT_LE(shown_right, view.Width());
  EXPECT_GE(shown_right, view.Width() - 30) << "scrolled to the column's end, not past it";
}

TEST_F(LogViewTest, PagesOfAQueryAndTheirButtons) {
  Open("");
  EXPECT_EQ(u"page 1 of 0, 0 items total", Status());
  for (int id : {CLogViewDlg::kFirst, CLogViewDlg::kPrevious, CLogViewDlg::kNext, CLogViewDlg::kLast,
                 CLogViewDlg::kPageField, CLogViewDlg::kTurnTo, CLogViewDlg::kSearch})
    EXPECT_FALSE(Enabled(id)) << id;
  // The page size depends on the window, so the record count is derived from it: one more than a
  // page gives exactly two pages, the second with a single row.
  const int rows = dialog->Pages().RowsPerPage();
  ASSERT_GT(rows, 1);
  std::string lines;
  // In time order, as the log is written: the 30th, then the 31st.
  auto day = [rows](int n) { return n <= rows / 2 ? 30 : 31; };
  for (int n = 0; n <= rows; ++n) lines += Line(2026, 12, day(n), n % 24, 1 + n % 3, 1, "d");
  // Written after Open loaded the index, so the query has to find records that came later.
  std::ofstream(folder.File("input.jsonl")) << lines;
  ASSERT_EQ(0, std::system(("python3 " VX_VEXALOG " write '" + folder.Path() + "' < '" +
                            folder.File("input.jsonl") + "' > /dev/null").c_str()));
  Query(Date(2026, 12, 30), Date(2026, 12, 31));
  EXPECT_FALSE(IsByDate());
  EXPECT_TRUE(Enabled(CLogViewDlg::kSearch));
  const std::u16string two = u"page 1 of 2, " + vx::Utf8ToWide(std::to_string(rows + 1)) + u" items total";
  EXPECT_EQ(two, Status());
  EXPECT_EQ(rows, dialog->List().GetItemCount());
  EXPECT_FALSE(Enabled(CLogViewDlg::kPrevious));
  EXPECT_TRUE(Enabled(CLogViewDlg::kNext));
  EXPECT_TRUE(Enabled(CLogViewDlg::kTurnTo));
  Click(CLogViewDlg::kLast);
  EXPECT_EQ(1, dialog->List().GetItemCount());
  EXPECT_TRUE(Enabled(CLogViewDlg::kFirst));
  EXPECT_FALSE(Enabled(CLogViewDlg::kNext));
  // The field counts pages from 1 while Page() counts from 0: "3" is past the two pages and leaves
  // index 1, "1" leads to index 0.
  dialog->SetDlgItemText(CLogViewDlg::kPageField, u"3");
  Click(CLogViewDlg::kTurnTo);  // outside: nothing
  EXPECT_EQ(1, dialog->Pages().Page());
  dialog->SetDlgItemText(CLogViewDlg::kPageField, u"1");
  Click(CLogViewDlg::kTurnTo);
  EXPECT_EQ(0, dialog->Pages().Page());

  Query(Date(2026, 12, 31), Date(2026, 12, 31), 0);  // the login records of one day
  int logins = 0;
  // Repeats the rule that made the records: type 1 is n % 3 == 0. With 20 rows, n from 11 to 20
  // falls on the 31st and 12, 15 and 18 are logins, so 3.
  for (int n = 0; n <= rows; ++n) logins += day(n) == 31 && n % 3 == 0;
  EXPECT_GT(logins, 0);
  EXPECT_EQ(logins, dialog->Pages().Count());
  for (const auto& text : Column(0)) EXPECT_EQ(u"2026-12-31", text.substr(0, 10));
  Query(Date(2026, 12, 31), Date(2026, 12, 30));  // start after end
  EXPECT_EQ(u"page 1 of 0, 0 items total", Status());
}

TEST_F(LogViewTest, AYearChangeRangeAndAResize) {
  std::string lines;
  for (int n = 0; n < 90; ++n) lines += Line(n < 45 ? 2026 : 2027, n < 45 ? 12 : 1, n < 45 ? 31 : 1, n % 24, 2, 10, "c");
  // One day past the query's end, so it must not be counted among the 90.
  lines += Line(2027, 1, 3, 1, 2, 10, "late");
  Open(lines);
  Query(Date(2026, 12, 20), Date(2027, 1, 2));
  EXPECT_EQ(90, dialog->Pages().Count());
  const int before = dialog->Pages().RowsPerPage();
  Click(CLogViewDlg::kNext);
  CRect r;
  dialog->GetWindowRect(&r);
  dialog->MoveWindow(r.left, r.top, r.Width(), r.Height() + 200);
  QApplication::processEvents();
  const int after = dialog->Pages().RowsPerPage();
  EXPECT_GT(after, before);
  EXPECT_EQ(dialog->List().GetCountPerPage(), after);
  EXPECT_EQ((90 + after - 1) / after, dialog->Pages().PageCount());
  // The row that headed the old page decides the new page, rounded up and held to the last one.
  // With 15 rows before and 25 after, (15 + 24) / 25 = 1, within the 4 pages that 90 records fill.
  EXPECT_EQ(std::min((before + after - 1) / after, dialog->Pages().PageCount() - 1), dialog->Pages().Page());
  EXPECT_EQ(dialog->Pages().PageRecords().size(), std::size_t(dialog->List().GetItemCount()));
}

TEST_F(LogViewTest, ASortDisablesTheFiltersAndShowsTheFirstPage) {
  std::string lines;
  // Multiplying by 7 scatters the hours, so the rows do not already stand in the order the sort
  // must produce.
  for (int n = 0; n < 40; ++n) lines += Line(2026, 12, 1 + n % 3, (n * 7) % 24, 1, 1, "x");
  Open(lines);
  Query(Date(2026, 12, 1), Date(2026, 12, 3));
  Click(CLogViewDlg::kNext);
  dialog->SortRowsAsync(0);
  // No events are processed between starting the sort and these checks, so they see the window in
  // its sorting state.
  EXPECT_TRUE(dialog->Sorting());
  for (int id : {CLogViewDlg::kByDate, CLogViewDlg::kByResult, CLogViewDlg::kSearch, CLogViewDlg::kKindList,
                 CLogViewDlg::kStartDate, CLogViewDlg::kNext, CLogViewDlg::kTurnTo})
    EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(dialog->Tree().IsWindowEnabled());
  ASSERT_TRUE(vx::ui::testing::ProcessEventsUntil([&] { return !dialog->Sorting(); }, 30000));
  EXPECT_EQ(0, dialog->Pages().Page());
  EXPECT_TRUE(Enabled(CLogViewDlg::kSearch));
  const auto times = Column(0);
  ASSERT_FALSE(times.empty());
  // Position 11 is where the time of day starts in "2026-12-01 07:00:00": the sort goes by the
  // time and ignores the date. Equal times are allowed, as hours repeat among the 40 records.
  for (std::size_t n = 1; n < times.size(); ++n) EXPECT_LE(times[n - 1].substr(11), times[n].substr(11));
}

TEST_F(LogViewTest, ClosingDuringAMillionRecordSortReturnsAtOnce) {
  Open("");
  app_log::LogRecord r;
  // Zeroing the record also terminates its text, so setting the first character below gives a
  // one-letter string.
  std::memset(&r, 0, sizeof r);
  r.time = Date(2026, 12, 1);
  r.flag = 1;
  std::vector<app_log::LogRecord> records(1000000, r);
  for (std::size_t n = 0; n < records.size(); ++n) records[n].text[0] = char16_t(u'a' + n % 26);
  // The records go straight into the pages, without writing or reading a log folder.
  dialog->Pages().SetRecords(std::move(records));
  dialog->SortRowsAsync(1);  // by the text in the locale's order: seconds
  ASSERT_TRUE(dialog->Sorting());
  const auto start = std::chrono::steady_clock::now();
  // Closing must not wait for the running sort to finish. Only this call is timed; the dialog
  // object is destroyed after the measurement.
  dialog->DestroyWindow();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  dialog.reset();
}

// The main window as the launcher sees it: only its log matters here.
class Calls final : public app_windows::testing::StubMainWindow {
 public:
  explicit Calls(app_log::OperationLog* log) : log_(log) {}
  app_log::OperationLog* ShellLog() override { return log_; }

 private:
  // Not owned; the fixture's log outlives the call.
  app_log::OperationLog* log_;
};

TEST_F(LogViewTest, TheRegisteredLauncherOpensTheWindowOverTheShellsLog) {
  Open(Line(2026, 12, 30, 9, 2, 12, "gate", true, 4) + Line(2026, 12, 31, 10, 3, 14, "gate"));
  RegisterLogView();
  ASSERT_TRUE(app_windows::Windows().Has(app_windows::Launcher::kLogView));
  std::vector<std::u16string> days;
  // The hook receives the modal dialog and its return value ends it, so the test needs no user
  // input. It captures local variables by reference and therefore has to be removed before the
  // test returns.
  CDialog::SetModalHook([&](CDialog& d) {
    auto& view = dynamic_cast<CLogViewDlg&>(d);
    for (HTREEITEM i = view.Tree().GetChildItem(view.Tree().GetRootItem()); i;
         i = view.Tree().GetNextSiblingItem(i))
      days.push_back(view.Tree().GetItemText(i));
    return IDCANCEL;
  });
  Calls calls(log.get());
  app_windows::Windows().log_view(calls);
  CDialog::SetModalHook(nullptr);
  // The launcher table is shared, so the entry is cleared again and does not carry over into other
  // tests.
  app_windows::Windows().log_view = nullptr;
  EXPECT_EQ((std::vector<std::u16string>{u"2026-12-31", u"2026-12-30"}), days);
}

TEST_F(LogViewTest, GrabOfADay) {
  Open(Line(2026, 12, 30, 9, 2, 12, "gate", true, 4) + Line(2026, 12, 30, 10, 3, 14, "gate") +
       Line(2026, 12, 30, 11, 1, 100, ""));
  dialog->Tree().SelectItem(Find(dialog->Tree().GetRootItem(), u"2026-12-30"));
  dialog->MoveWindow(0, 0, 760, 460);
  // The focus frame of the first radio is drawn only in an active window: the list takes it.
  dialog->List().SetFocus();
  const QImage shot = vx::ui::testing::GrabWindow(dialog->GetWidget(), "log_view");
  // The picture is checked for its size only; its content is not compared.
  EXPECT_EQ(dialog->GetWidget()->size(), shot.size());
  EXPECT_EQ(3, dialog->List().GetItemCount());
}

}  // namespace
}  // namespace local_logs
