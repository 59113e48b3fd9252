/*
 * Drives an OperationLog in a temporary folder under a test-controlled clock, then judges the
 * files it leaves. Control usually runs from SetDay to WriteLog, a purge or a restart, and on to
 * an outside Python reader whose printed lines Lines and Summary pick out for comparison. The
 * reader looks in folder_, so a test that moves the log to another folder has to move folder_ with
 * it. The last test starts this same program again under strace, to see the order of system calls.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "command_output.h"
#include "oracle_tool.h"
#include "app_log/operation_log.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/mutex.h"

namespace app_log {
namespace {

// A clock that moves 1 ms per reading; tests set the day.
class TestClock {
 public:
  // Clears the whole time first, so the next reading is exactly the given hour, as in
  // 09:00:00.000. The day of the week stays 0.
  void SetDay(int year, int month, int day, int hour = 9) {
    vx::MutexGuard g(lock_);
    t_ = LogTime{};
    t_.wYear = static_cast<u16>(year);
    t_.wMonth = static_cast<u16>(month);
    t_.wDay = static_cast<u16>(day);
    t_.wHour = static_cast<u16>(hour);
  }
  // Hands out the time before the step, so the first reading after SetDay is the set one. The
  // carry ends at the minutes, which holds for fewer than 3,600,000 readings after a SetDay.
  LogTime Now() {
    vx::MutexGuard g(lock_);
    LogTime now = t_;
    if (++t_.wMilliseconds == 1000) {
      t_.wMilliseconds = 0;
      if (++t_.wSecond == 60) t_.wSecond = 0, ++t_.wMinute;
    }
    return now;
  }

 private:
  // Guards t_, as the tests with eight writers log through this one clock.
  vx::Mutex lock_;
  LogTime t_{};
};

// Stops at the array's end too, so a field filled without a terminator is not read past.
template <std::size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::u16string(field, n);
}

class OperationLogTest : public ::testing::Test {
 protected:
  // The folder name ends in a slash because file names are appended to it directly. The log reads
  // its time through the fixture's clock, so a later SetDay takes effect on the next record.
  void SetUp() override {
    folder_ = dir_.Path() + "/Log/";
    clock_.SetDay(2026, 3, 1);
    log_ = std::make_unique<OperationLog>(folder_, [this] { return clock_.Now(); });
    log_->SetUser(u"admin");
  }
  // What the log reader makes of the folder; its last line is the summary.
  std::string Read(int* status = nullptr) {
    // The variable makes Python print UTF-8 whatever the locale, so the texts compare the same on
    // every machine.
    return vx::testing::CommandOutput(
        "PYTHONIOENCODING=utf-8 python3 " VX_VEXALOG " " + folder_, status);
  }
  // Runs the reader anew on each call, so the lines show the files as they are at that moment. A
  // prefix counts only at the start of a line.
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(Read());
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  // An absent summary gives an empty text, so the comparison fails with a message instead of
  // calling back() on an empty vector.
  std::string Summary() {
    auto lines = Lines("records ");
    return lines.empty() ? std::string() : lines.back();
  }
  // One record a day from the first of March, n days.
  void WriteDays(int first_day, int days, int per_day = 1) {
    for (int d = 0; d < days; ++d) {
      // SetDay carries nothing into the next month, so first_day + days - 1 must stay within
      // March's 31 days.
      clock_.SetDay(2026, 3, first_day + d);
      for (int i = 0; i < per_day; ++i) log_->WriteLog(kConnectLog, kVideoConnected, u"Gate", 0, d);
    }
  }

  // Members go in reverse order: the log first, then the clock its callback uses, and the folder
  // last.
  vx::testing::TempFolder dir_;
  std::string folder_;
  TestClock clock_;
  std::unique_ptr<OperationLog> log_;
};

TEST_F(OperationLogTest, OneIndexEntryPerDay) {
  log_->WriteLog(kLoginLog, kLoginSystem, u"", 0, 0);
  ASSERT_TRUE(vx::FileExists(log_->IndexPath()));
  // Further records of the day leave the index file alone.
  vx::RemoveFile(log_->IndexPath());
  // The removed file is the probe: had this second record of the day written the index, the file
  // would be back.
  log_->WriteLog(kConnectLog, kVideoConnected, u"Gate", 0, 0);
  EXPECT_FALSE(vx::FileExists(log_->IndexPath()));
  // A new day writes the index again, and the entry of 1 March must be in it although its file was
  // deleted. Each entry carries the time of its day's first record, here 23:00:00.000.
  clock_.SetDay(2026, 3, 2, 23);
  log_->WriteLog(kConnectLog, kVideoDisconnected, u"Gate", 0, 0);
  log_->WriteLog(kLoginLog, kLogoutSystem, u"", 0, 0);
  clock_.SetDay(2026, 4, 2, 0);  // same day number, next month
  log_->WriteLog(kLoginLog, kLoginSystem, u"", 0, 0);
  EXPECT_EQ((std::vector<std::string>{"idx 2026-03-01 09:00:00.000", "idx 2026-03-02 23:00:00.000",
                                      "idx 2026-04-02 00:00:00.000"}),
            Lines("idx "));
  EXPECT_EQ("records 5 index 3 problems 0", Summary());
}

TEST_F(OperationLogTest, RecordTexts) {
  log_->ChannelNames().SetServer(u"Gate", {u"Door", u"Yard"});
  std::vector<std::pair<LogRecord, std::u16string>> alarms;
  log_->SetAlarmSink([&](const LogRecord& r, const std::u16string& t) { alarms.push_back({r, t}); });
  const std::u16string long_name(70, u'x');
  // The stored name is cut to 17 characters, "an-operator-name-", which each expected line below
  // shows.
  log_->SetUser(u"an-operator-name-longer-than-17");
  struct Case {
    int type, event, channel;
    std::u16string text;
    const char* line;
  } cases[] = {
      {kAlarmLog, kMotionAlarm, 1, u"Gate", "type=2 event=10 channel=1 param=7 user=an-operator-name- text=Gate->Door"},
      {kAlarmLog, kProbeAlarm, 3, u"Gate", "type=2 event=11 channel=3 param=7 user=an-operator-name- text=Gate->Probe03"},
      {kConnectLog, kVideoConnected, 2, u"Gate", "type=3 event=7 channel=2 param=7 user=an-operator-name- text=Gate->Yard"},
      {kConnectLog, kConnectionLost, 0, u"Gate", "type=3 event=14 channel=0 param=7 user=an-operator-name- text=Gate"},
      {kAlarmLog, kVideoLost, 9, u"Gate", "type=2 event=12 channel=9 param=7 user=an-operator-name- text=Gate->"},
      {kAlarmLog, kVideoLost, 1, u"Elsewhere", "type=2 event=12 channel=1 param=7 user=an-operator-name- text=Elsewhere->"},
      {kAlarmLog, kRecordDeleteError, 0, long_name, nullptr},
  };
  for (const Case& c : cases) log_->WriteLog(c.type, c.event, c.text, c.channel, 7);
  auto lines = Lines("rec ");
  ASSERT_EQ(std::size(cases), lines.size());
  // The last case has no expected line; its cut text is checked after the loop. The 28 characters
  // skipped are "rec ", a stamp like 2026-03-01 09:00:00.000 and a space, so the comparison starts
  // at "type=".
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
    EXPECT_EQ(cases[i].line, lines[i].substr(28)) << i;
  // Of the 70 characters 63 are kept.
  EXPECT_EQ("text=" + std::string(63, 'x'), lines.back().substr(lines.back().find("text=")));
  // The alarm window gets the alarm codes of types 2 and 3 only, with the caller's text.
  ASSERT_EQ(5u, alarms.size());
  // The sink gets the bare server name beside a record whose own text already has the channel name
  // added.
  EXPECT_EQ(u"Gate", alarms[0].second);
  EXPECT_EQ(u"Gate->Door", FieldText(alarms[0].first.text));
  EXPECT_EQ(kProbeAlarm, alarms[1].first.event);
  EXPECT_EQ(u"Elsewhere", alarms[3].second);
  EXPECT_EQ(kRecordDeleteError, alarms[4].first.event);
  log_->WriteLog(kLoginLog, kDeviceBadUser, u"", 0, 0);
  EXPECT_EQ(5u, alarms.size());
}

TEST_F(OperationLogTest, Purges) {
  // 450 records over three days (more than one chunk moved), then a purge cut-off before,
  // inside and after them.
  struct Case {
    // The cut-off day itself is purged: 1 March takes that day's 150 records and leaves 300.
    int month, day;
    const char* summary;
    const char* first_index;
  } cases[] = {
      {2, 28, "records 450 index 3 problems 0", "idx 2026-03-01"},
      {3, 1, "records 300 index 2 problems 0", "idx 2026-03-02"},
      {3, 2, "records 150 index 1 problems 0", "idx 2026-03-03"},
      {3, 3, "records 0 index 0 problems 0", nullptr},
  };
  for (const Case& c : cases) {
    vx::RemoveFile(log_->LogPath());
    vx::RemoveFile(log_->IndexPath());
    // A fresh log for each case, since the previous one still holds its index in memory after the
    // files are removed.
    log_ = std::make_unique<OperationLog>(folder_, [this] { return clock_.Now(); });
    WriteDays(1, 3, 150);
    std::string before;
    vx::ReadWholeFile(log_->LogPath(), before);
    log_->PurgeLog(2026, c.month, c.day);
    EXPECT_EQ(c.summary, Summary()) << c.day;
    auto index = Lines("idx ");
    // The last cut-off empties the log, so there is no first entry to compare.
    if (c.first_index) {
      ASSERT_FALSE(index.empty());
      EXPECT_EQ(c.first_index, index[0].substr(0, 14));
    }
    // The index in memory must have been cut along with the one in the file.
    EXPECT_EQ(index.size(), log_->Index().size());
    std::string after;
    vx::ReadWholeFile(log_->LogPath(), after);
    // What remains is the old file's tail, byte for byte.
    EXPECT_EQ(before.substr(before.size() - after.size()), after);
  }
}

TEST_F(OperationLogTest, RebuildWhenTheIndexIsGone) {
  WriteDays(1, 4, 2);
  // The reader's whole output is kept, so the rebuilt index has to match the lost one in every
  // entry, not just in number.
  const std::string expected = Read();
  vx::RemoveFile(log_->IndexPath());
  OperationLog restarted(folder_, [this] { return clock_.Now(); });
  restarted.StartUp(-1);
  EXPECT_EQ(expected, Read());
  EXPECT_EQ(4u, restarted.Index().size());
  // A loaded index is not rewritten, and a later record of a known day adds nothing.
  OperationLog again(folder_, [this] { return clock_.Now(); });
  again.StartUp(-1);
  EXPECT_EQ(4u, again.Index().size());
  // 2 March is neither the first nor the last of the four days, so the log has to find a known day
  // anywhere in its index.
  clock_.SetDay(2026, 3, 2, 20);
  again.WriteLog(kLoginLog, kLoginSystem, u"", 0, 0);
  EXPECT_EQ(4u, again.Index().size());
}

// A damaged index loads at once: its dates once each in its order, what is no date left out;
// one longer than any real index is rebuilt from the log.
TEST_F(OperationLogTest, ADamagedIndexKeepsItsDatesOnceAndALongOneIsRebuilt) {
  WriteDays(1, 3);
  auto date = [](int year, int month, int day) {
    LogTime t{};
    t.wYear = u16(year);
    t.wMonth = u16(month);
    t.wDay = u16(day);
    return t;
  };
  // Month 13 and month 0, day 0, 31 April, and 29 February in years without one: 2026, and 1900, a
  // century year not divisible by 400.
  const LogTime not_dates[] = {date(2026, 13, 1), date(2026, 0, 5),  date(2026, 2, 29),
                               date(1900, 2, 29), date(2026, 4, 31), date(0, 1, 1),
                               date(65535, 65535, 65535), date(2026, 3, 0)};
  std::vector<LogTime> file, want;
  // The size is tested only between years. At 336 dates a year the loop ends after 90 years with
  // 30240 dates.
  for (int year = 1900; want.size() < 30000; ++year)
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= 28; ++day) {
        want.push_back(date(year, month, day));
        file.push_back(want.back());
        file.push_back(not_dates[want.size() % std::size(not_dates)]);
        // After every third date an earlier one is repeated, for example want[1] once three are
        // in. It must keep its first place and not appear twice.
        if (want.size() % 3 == 0) file.push_back(want[want.size() / 2]);  // a day again
      }
  for (const LogTime& leap : {date(2000, 2, 29), date(2024, 2, 29)}) {
    want.push_back(leap);
    file.push_back(leap);
  }
  // Above this limit the load would rebuild from the log, and the filtering of single entries
  // would go untested.
  ASSERT_LE(file.size(), OperationLog::kMaxIndexEntries);
  ASSERT_TRUE(vx::WriteFileAtomic(log_->IndexPath(), file.data(), file.size() * sizeof(LogTime)));
  OperationLog damaged(folder_, [this] { return clock_.Now(); });
  damaged.StartUp(-1);
  const std::vector<LogIndexEntry> index = damaged.Index();
  ASSERT_EQ(index.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(DayKey(index[i]), DayKey(want[i])) << i;

  // 16 MiB of noise: the log's three days.
  std::string noise(16u << 20, '\0');
  // A fixed start value gives the same noise in each run. The top byte is taken because the low
  // bits of such a generator repeat after short periods. The 16 MiB make 1,048,576 entries of 16
  // bytes.
  vx::u32 x = 12345;
  for (char& c : noise) c = char((x = x * 1103515245 + 12345) >> 24);
  ASSERT_TRUE(vx::WriteFileAtomic(log_->IndexPath(), noise.data(), noise.size()));
  OperationLog noisy(folder_, [this] { return clock_.Now(); });
  noisy.StartUp(-1);
  EXPECT_EQ(noisy.Index().size(), 3u);
  EXPECT_EQ("records 3 index 3 problems 0", Summary());
}

TEST_F(OperationLogTest, SavedDaysOverADateChange) {
  struct Case {
    int saved_days;
    // With 30 saved days the check on 31 March keeps 2 to 31 March, that day included. On 1 April
    // 2 March goes too: 31 records become 30, and 29 days remain because 1 April has no record
    // yet.
    const char* first_check;   // on 2026-03-31, records of 40 days from 2026-02-20
    const char* same_day;      // a new record, then a second check that day
    const char* next_day;      // a check on 2026-04-01
  } cases[] = {
      {-1, "records 40 index 40", "records 41 index 40", "records 41 index 40"},
      {30, "records 30 index 30", "records 31 index 30", "records 30 index 29"},
      {0, "records 0 index 0", "records 1 index 1", "records 0 index 0"},
  };
  for (const Case& c : cases) {
    vx::RemoveFile(log_->LogPath());
    vx::RemoveFile(log_->IndexPath());
    log_ = std::make_unique<OperationLog>(folder_, [this] { return clock_.Now(); });
    for (int d = 0; d < 40; ++d) {
      // A negative count steps forward: d = 9 gives 1 March and d = 39 gives 31 March, the day of
      // the first check.
      LogTime t = DaysBefore(LogTime{2026, 2, 0, 20, 0, 0, 0, 0}, -d);
      clock_.SetDay(t.wYear, t.wMonth, t.wDay);
      log_->WriteLog(kLoginLog, kLoginSystem, u"", 0, d);
    }
    clock_.SetDay(2026, 3, 31, 10);
    log_->CheckLogPurge(c.saved_days);
    EXPECT_EQ(std::string(c.first_check) + " problems 0", Summary()) << c.saved_days;
    // With 0 saved days this record outlives the second check only because that date was already
    // checked; the check on the next day removes it.
    log_->WriteLog(kLoginLog, kLoginSystem, u"", 0, 99);
    log_->CheckLogPurge(c.saved_days);  // the same date: no second purge
    EXPECT_EQ(std::string(c.same_day) + " problems 0", Summary()) << c.saved_days;
    clock_.SetDay(2026, 4, 1, 0);
    log_->CheckLogPurge(c.saved_days);
    EXPECT_EQ(std::string(c.next_day) + " problems 0", Summary()) << c.saved_days;
  }
}

TEST_F(OperationLogTest, EightWritingThreads) {
  log_->ChannelNames().SetServer(u"Gate", {u"Door"});
  // Holds the threads until all eight exist, so that their writes overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 100; ++i) {
        // Sets the same names again while the others look them up, so a lookup that met a
        // half-replaced list would show as a text other than Gate->Door.
        if (t == 0 && i % 10 == 0) log_->ChannelNames().SetServer(u"Gate", {u"Door"});
        log_->WriteLog(kAlarmLog, kMotionAlarm, u"Gate", 1, t * 1000 + i);
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  int status = -1;
  const std::string out = Read(&status);
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("records 800 index 1 problems 0")) << out;
  // Each thread's records in its own order, each whole.
  std::vector<int> next(8, 0);
  for (const std::string& line : Lines("rec ")) {
    // The parameter holds thread and sequence number: 3042 is record 42 of thread 3, and next[3]
    // must stand at 42 when it is read.
    int param = std::stoi(line.substr(line.find("param=") + 6));
    EXPECT_EQ(next[param / 1000]++, param % 1000);
    EXPECT_NE(std::string::npos, line.find("text=Gate->Door"));
  }
}

TEST_F(OperationLogTest, ANewFolderTakesTheNextRecordAndKeepsItsOwnIndex) {
  WriteDays(1, 2);
  std::string old_bytes, old_index;
  ASSERT_TRUE(vx::ReadWholeFile(log_->LogPath(), old_bytes));
  ASSERT_TRUE(vx::ReadWholeFile(log_->IndexPath(), old_index));
  const std::string old_folder = folder_;
  // The new folder already holds a log of 3 March without an index: it is rebuilt.
  folder_ = dir_.Path() + "/Other/";
  {
    OperationLog other(folder_, [this] { return clock_.Now(); });
    clock_.SetDay(2026, 3, 3);
    // Leaves the other folder with one record; its index file is then removed, so that SetFolder
    // has to rebuild it.
    other.WriteLog(kLoginLog, kLoginSystem, u"", 0, 0);
  }
  ASSERT_TRUE(vx::RemoveFile(folder_ + "VexaLogIndex.dat"));
  // Given without the closing slash, which the paths checked below must have all the same.
  log_->SetFolder(dir_.Path() + "/Other");
  EXPECT_EQ(log_->LogPath(), folder_ + "VexaLog.dat");
  // One entry, the new folder's 3 March: the two days of the old folder must not be carried over.
  EXPECT_EQ(log_->Index().size(), 1u);
  clock_.SetDay(2026, 3, 4);
  log_->WriteLog(kConnectLog, kVideoConnected, u"Gate", 0, 42);
  EXPECT_EQ("records 2 index 2 problems 0", Summary());
  EXPECT_EQ(Lines("rec ").back().find("param=42") != std::string::npos, true) << Lines("rec ").back();
  std::string bytes, index;
  ASSERT_TRUE(vx::ReadWholeFile(old_folder + "VexaLog.dat", bytes));
  ASSERT_TRUE(vx::ReadWholeFile(old_folder + "VexaLogIndex.dat", index));
  // The folder left behind must not change by a single byte, neither through the switch nor
  // through the later record.
  EXPECT_EQ(bytes, old_bytes);
  EXPECT_EQ(index, old_index);
}

TEST_F(OperationLogTest, EightThreadsLogWhileTheFolderChanges) {
  const std::string a = folder_, b = dir_.Path() + "/B/";
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) log_->WriteLog(kAlarmLog, kMotionAlarm, u"Gate", 1, t * 1000 + i);
    });
  }
  go = true;
  // Switches between B and the first folder while the threads write. A record may land in either,
  // so only the sum is fixed: 8 threads times 50 records.
  for (int i = 0; i < 20; ++i) log_->SetFolder(i % 2 ? a : b);
  for (auto& th : threads) th.join();
  int total = 0;
  for (const std::string& f : {a, b}) {
    folder_ = f;
    const auto summary = Summary();
    ASSERT_NE(summary.find(" problems 0"), std::string::npos) << f << ": " << summary;
    // Skips "records "; stoi stops at the space after the number.
    total += std::stoi(summary.substr(8));
  }
  EXPECT_EQ(total, 400);
}

TEST_F(OperationLogTest, ACutOffRecordIsOverwritten) {
  WriteDays(1, 1, 3);
  std::string bytes;
  ASSERT_TRUE(vx::ReadWholeFile(log_->LogPath(), bytes));
  // 672 bytes become 572, which is two whole records and 124 bytes of a third. The next record
  // must start at byte 448, or the reader would find the records out of step.
  bytes.resize(bytes.size() - 100);  // the last record cut by a crash
  ASSERT_TRUE(vx::WriteFileAtomic(log_->LogPath(), bytes.data(), bytes.size()));
  log_->WriteLog(kLoginLog, kLoginSystem, u"", 0, 5);
  EXPECT_EQ("records 3 index 1 problems 0", Summary());
  EXPECT_NE(std::string::npos, Lines("rec ").back().find("event=100 channel=0 param=5"));
}

TEST_F(OperationLogTest, ReadersTakeWholeRecordsOnly) {
  // 671 bytes, one short of a third record. In the same way 63 bytes hold three index entries of
  // 16 and a rest that is dropped.
  std::string bytes(224 * 2 + 223, '\0');
  EXPECT_EQ(2u, ParseLogRecords(bytes).size());
  EXPECT_EQ(0u, ParseLogRecords(bytes.substr(0, 223)).size());
  EXPECT_EQ(3u, ParseLogIndex(bytes.substr(0, 63)).size());
  EXPECT_EQ(kMotionAlarm == 10 && IsAlarmEvent(kMotionAlarm) && !IsAlarmEvent(kVideoConnected), true);
  for (int code : {2, 3, 4, 6, 9, 10, 11, 12, 13, 21}) EXPECT_TRUE(IsAlarmEvent(code)) << code;
  for (int code : {1, 5, 7, 8, 14, 15, 16, 17, 100, 101}) EXPECT_FALSE(IsAlarmEvent(code)) << code;
}

// The purged log takes the log's name in its folder, and the folder is synced after that, so a
// power cut keeps the old log or the purged one (strace sees the fsync of the folder).
TEST_F(OperationLogTest, APurgeSyncsTheLogFolderAfterItsRename) {
  // This branch runs in the child process started below. It reports through its exit status: six
  // records less the two of 1 March leave four.
  if (std::getenv("VX_PURGE_TRACED")) {  // the traced run
    WriteDays(1, 3, 2);
    log_->PurgeLog(2026, 3, 1);
    std::_Exit(Summary() == "records 4 index 2 problems 0" ? 0 : 1);
  }
  VX_NEED_ORACLE(std::system("command -v strace > /dev/null") == 0, "no strace");
  const std::string trace = dir_.Path() + "/trace.txt";
  // With -y strace prints the path beside each descriptor, which the search for the folder needs.
  // The process number is spelled out because /proc/self would name the process that opens it, not
  // this test.
  const std::string command =
      "VX_PURGE_TRACED=1 strace -f -y -e trace=rename,renameat,renameat2,fsync -o " + trace + " /proc/" +
      std::to_string(getpid()) + "/exe --gtest_filter=OperationLogTest.APurgeSyncsTheLogFolderAfterItsRename > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  VX_NEED_ORACLE(WIFEXITED(status) && WEXITSTATUS(status) == 0, "strace cannot trace the purge here");
  std::ifstream in(trace);
  // rename(".../Log/VexaLog.dat.purge", ".../Log/VexaLog.dat"), then at once (before the index
  // is written again) fsync(N<.../Log>).
  bool renamed = false, synced = false;
  std::string folder;
  for (std::string line; std::getline(in, line) && !synced;) {
    const bool rename = line.find("rename") != std::string::npos, fsync = line.find("fsync(") != std::string::npos;
    if (!rename && !fsync) continue;
    // The first rename or fsync after the purge's rename decides: if it is not the fsync of the
    // log's folder, synced stays false.
    if (renamed) {
      synced = fsync && line.find("<" + folder + ">") != std::string::npos;
      break;
    }
    const std::size_t purge = line.find(".purge\", \"");
    if (rename && purge != std::string::npos) {
      // The searched text is 10 characters long, so target is the first character of the new name.
      // Cutting at its last slash gives the folder without a closing slash, as strace prints it.
      const std::size_t target = purge + 10, slash = line.rfind('/', line.find('"', target));
      folder = line.substr(target, slash - target);
      renamed = true;
    }
  }
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(synced);
}

}  // namespace
}  // namespace app_log
