// The log review's rules: what a load keeps, the row texts, the pages, the sort.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "command_output.h"
#include "local_logs/log_review.h"
#include "local_logs/log_sort.h"
#include "app_logview/log_compare.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace local_logs {
namespace {

using app_log::LogRecord;

// Builds a record stamped with the given day and hour. The memset leaves the text fields empty,
// flag 1 makes FormatRow read them as wide texts, and param serves as a mark to recognise the
// record by.
LogRecord Make(int year, int month, int day, int type, int hour = 8, int param = 0) {
  LogRecord r;
  std::memset(&r, 0, sizeof r);
  // The day comes fourth, after the weekday, which stays 0 here.
  r.time = vx::SystemTime{vx::u16(year), vx::u16(month), 0, vx::u16(day), vx::u16(hour), 0, 0, 0};
  r.type = type;
  r.flag = 1;
  r.param = param;
  return r;
}

// Lays the records end to end as they lie in memory, which is the form LoadRecords reads.
std::string Bytes(const std::vector<LogRecord>& records) {
  return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(LogRecord));
}

// Counts what the loader asked for, to show that it stops once the range has passed.
class CountingSource final : public RecordSource {
 public:
  explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::size_t at_ = 0;

 private:
  std::string bytes_;
};

TEST(LogLoad, DaysKindsAndRanges) {
  // Two days in December, two in January of the next year, each with all three kinds.
  std::vector<LogRecord> log;
  int n = 0;
  // param counts up over days and kinds, so day d (from 0) and kind k hold 3 * d + k - 1: kind 2
  // of 2027-01-01, the third day, is 3 * 2 + 2 - 1 = 7.
  for (auto [y, m, d] : {std::tuple{2026, 12, 30}, {2026, 12, 31}, {2027, 1, 1}, {2027, 1, 2}})
    for (int type = 1; type <= 3; ++type) log.push_back(Make(y, m, d, type, 8, n++));
  const std::string bytes = Bytes(log);
  struct Case {
    const char* what;
    LogFilter filter;
    std::vector<int> params;
  };
  const Case cases[] = {
      {"a whole day", LogFilter::Day({2026, 12, 31}, -1), {3, 4, 5}},
      {"the alarm log of a day", LogFilter::Day({2027, 1, 1}, 2), {7}},
      {"a day not logged", LogFilter::Day({2026, 11, 1}, -1), {}},
      {"December to January", LogFilter::Range({2026, 12, 31}, {2027, 1, 1}, -1), {3, 4, 5, 6, 7, 8}},
      {"connections of the range", LogFilter::Range({2026, 12, 1}, {2027, 1, 31}, 3), {2, 5, 8, 11}},
      {"start after end", LogFilter::Range({2027, 1, 2}, {2026, 12, 30}, -1), {}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    for (const LogRecord& r : LoadRecords(bytes, c.filter)) got.push_back(r.param);
    EXPECT_EQ(c.params, got) << c.what;
  }
  // A cut-off record at the end is left out; the day keeps what was whole.
  EXPECT_EQ(2u, LoadRecords(bytes.substr(0, 3 * sizeof(LogRecord) + 2 * sizeof(LogRecord) + 100),
                            LogFilter::Day({2026, 12, 31}, -1)).size());
}

TEST(LogLoad, StopsReadingAfterTheDay) {
  std::vector<LogRecord> log;
  for (int d = 1; d <= 28; ++d)
    for (int n = 0; n < 1000; ++n) log.push_back(Make(2026, 2, d, 1));
  // Day 2 fills records 1000 to 1999, and record 2000 ends the load. At 256 records a read, that
  // one arrives with the eighth, so 2048 of the 28000 records are taken, well under the bound of
  // 4000.
  CountingSource source(Bytes(log));
  EXPECT_EQ(1000u, LoadRecords(source, LogFilter::Day({2026, 2, 2}, -1)).size());
  EXPECT_LT(source.at_, 4000 * sizeof(LogRecord));
  // A file that cannot be opened gives no value, as distinct from an empty list of records.
  EXPECT_FALSE(LoadLogFile("/nonexistent/VexaLog.dat", LogFilter::Day({2026, 2, 2}, -1)));
}

TEST(LogRows, TextsStayInsideTheirFields) {
  auto event_text = [](int e) { return e == 7 ? std::u16string(u"ok") : std::u16string(u"?"); };
  LogRecord wide = Make(2026, 1, 2, 3, 4);
  wide.time.wMinute = 5, wide.time.wSecond = 6;
  for (auto& c : wide.text) c = u'n';  // no terminator: the field bounds it
  for (auto& c : wide.user) c = u'u';
  wide.channel = 3, wide.event = 7;
  const LogRow w = FormatRow(wide, event_text);
  EXPECT_EQ(u"2026-01-02 04:05:06", w.time);
  EXPECT_EQ(std::u16string(64, u'n'), w.name);
  EXPECT_EQ(std::u16string(18, u'u'), w.user);
  EXPECT_EQ(u"3", w.channel);
  EXPECT_EQ(u"ok", w.event);

  LogRecord old = Make(2026, 1, 2, 1);
  old.flag = 0;
  const std::string name = *vx::EncodeText(u"\u8bbe\u5907", 936);  // GBK
  // Make zeroed the field, so the copied name is followed by the zero that ends it.
  std::memcpy(old.text, name.data(), name.size());
  std::memset(old.user, 'a', sizeof old.user);  // 36 bytes without an end: 35 are read
  old.channel = 0;
  const LogRow o = FormatRow(old, event_text);
  EXPECT_EQ(u"\u8bbe\u5907", o.name);
  EXPECT_EQ(std::u16string(35, u'a'), o.user);
  EXPECT_EQ(u"", o.channel);
}

TEST(LogPagesTest, CountsPagesAndKeepsThePageOnResize) {
  struct Case {
    int records, pages;
    bool back, forward, turn;
  };
  // A fresh LogPages has 30 rows a page, so 31 is the first count to need a second page.
  for (const Case& c : {Case{0, 0, false, false, false}, Case{30, 1, false, false, false},
                        Case{31, 2, false, true, true}}) {
    LogPages pages;
    pages.SetRecords(std::vector<LogRecord>(std::size_t(c.records), Make(2026, 1, 1, 1)));
    EXPECT_EQ(c.pages, pages.PageCount()) << c.records;
    EXPECT_EQ(0, pages.Page());
    EXPECT_EQ(c.back, pages.CanGoBack());
    EXPECT_EQ(c.forward, pages.CanGoForward());
    EXPECT_EQ(c.turn, pages.CanTurn());
    pages.Last();
    // The last page holds what the full ones before it leave: 31 - 30 * 1 = 1 record.
    EXPECT_EQ(std::size_t(c.records ? c.records - 30 * (c.pages - 1) : 0), pages.PageRecords().size());
  }
  LogPages pages;
  std::vector<LogRecord> records;
  for (int n = 0; n < 100; ++n) records.push_back(Make(2026, 1, 1, 1, 0, n));
  pages.SetRecords(records);
  // 100 records make 4 pages of 30, and TurnTo counts from 1, so 5 and 0 both fall outside.
  EXPECT_FALSE(pages.TurnTo(5));
  EXPECT_FALSE(pages.TurnTo(0));
  EXPECT_TRUE(pages.TurnTo(3));  // rows 60..89
  EXPECT_FALSE(pages.SetRowsPerPage(0));
  EXPECT_TRUE(pages.SetRowsPerPage(25));  // 60 / 25 rounded up
  EXPECT_EQ(4, pages.PageCount());
  EXPECT_EQ(3, pages.Page());
  EXPECT_EQ(75, pages.PageRecords().front()->param);
  // Page 3 of 25 rows starts at row 75; (75 + 9) / 10 = 8 is the page that starts at row 80.
  EXPECT_TRUE(pages.SetRowsPerPage(10));
  EXPECT_EQ(8, pages.Page());
  pages.Last();
  EXPECT_TRUE(pages.SetRowsPerPage(40));  // 90 / 40 rounded up is past the last page
  EXPECT_EQ(2, pages.Page());
  EXPECT_EQ(20u, pages.PageRecords().size());
}

std::vector<LogRecord> SortInput(std::size_t count, unsigned seed) {
  // Few distinct keys: equal keys are most of the comparisons.
  std::mt19937 random(seed);
  std::vector<LogRecord> records;
  for (std::size_t n = 0; n < count; ++n) {
    // param holds the position before sorting, which tells records with equal keys apart.
    LogRecord r = Make(2026, 1, 1 + int(random() % 28), 1, int(random() % 3), int(n));
    r.time.wMinute = vx::u16(random() % 2);
    r.channel = int(random() % 5) - 1;
    r.event = int(random() % 4);
    records.push_back(r);
  }
  return records;
}

// Compares the sorted orders with what a Python script prints for the same records and keys. Ties
// are frequent and the quicksort is not stable, so the result depends on the choice of pivots and
// swaps: a change to QuickSortRecords that still sorts correctly can fail here.
TEST(LogSort, EqualsTheTranscribedQuicksort) {
  vx::testing::TempFolder folder;
  for (std::size_t count : {std::size_t(2), std::size_t(3), std::size_t(17), std::size_t(600)}) {
    const std::vector<LogRecord> records = SortInput(count, unsigned(count));
    const std::string path = folder.File("records.dat");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script opens it.
    std::ofstream(path, std::ios::binary) << Bytes(records);
    const int keys[] = {0, 100, 2, 102, 4, 104};
    std::string ours;
    for (int key : keys) {
      std::vector<const LogRecord*> order;
      for (const LogRecord& r : records) order.push_back(&r);
      std::atomic<bool> stop{false};
      ASSERT_TRUE(QuickSortRecords(order, &app_logview::CompareLogRecords, key, stop));
      for (const LogRecord* r : order) ours += std::to_string(r->param) + "\n";
      ours += "--\n";
    }
    // The keys on the command line repeat the keys array in the same order; both must change
    // together.
    const std::string reference = vx::testing::CommandOutputIfOk(
        "python3 " VX_LOG_QUICKSORT " '" + path + "' 0 100 2 102 4 104");
    EXPECT_EQ(reference, ours) << count << " records";
  }
}

// Atomic because the sort thread counts while the test thread reads.
std::atomic<long> compared{0};
int CountingCompare(const LogRecord& a, const LogRecord& b, int key) {
  compared.fetch_add(1, std::memory_order_relaxed);
  return app_logview::CompareLogRecords(a, b, key);
}

TEST(LogSort, AStopEndsAMillionRecordSortAtOnce) {
  const std::vector<LogRecord> records = SortInput(1000000, 7);
  std::vector<const LogRecord*> order;
  for (const LogRecord& r : records) order.push_back(&r);
  LogSorter sorter;
  std::atomic<int> done{0};
  // done tells the outcomes apart: 1 for a finished sort, 2 for a stopped one, 0 if the callback
  // has not run.
  ASSERT_TRUE(sorter.Start(&order, &CountingCompare, 1, [&](bool finished) { done = finished ? 1 : 2; }));
  EXPECT_FALSE(sorter.Start(&order, &CountingCompare, 1, {}));  // one at a time
  // By the text (the locale's order) a million records take seconds: stopped well inside.
  while (compared.load(std::memory_order_relaxed) < 10000 && sorter.Running()) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  sorter.Stop();
  const auto took = std::chrono::steady_clock::now() - start;
  // At most two comparisons run between looks at the stop flag, so Stop returns soon even in a
  // long sort.
  EXPECT_LT(took, std::chrono::milliseconds(100));
  // Stop joins the worker, so the callback has run by now.
  EXPECT_EQ(2, done.load());
  EXPECT_FALSE(sorter.Running());
}

}  // namespace
}  // namespace local_logs
