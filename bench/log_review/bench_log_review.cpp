// The log review over a log of 1,000,000 records on 30 days: loading the last day against a plain
// read of the file in 224-byte records, and the sort of every record by the time of day against
// std::sort with the same comparison, in the same run on a warm cache.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "local_logs/log_review.h"
#include "local_logs/log_sort.h"
#include "app_logview/log_compare.h"
#include "temp_folder.h"
#include "timing/paired.h"

namespace {

using app_log::LogRecord;
using Clock = std::chrono::steady_clock;

// Fills the log with records spread evenly over the days, the same in each run because the seed is
// fixed. With 30,000 records over 30 days a day holds 1,000, so n = 1500 gives day 1 + 45000 /
// 30000 = 2 and second 500 * 86400 / 1000 = 43200, which is 12:00:00. count must be at least days,
// or count / days is zero and the modulo divides by it.
std::vector<LogRecord> MakeLog(std::size_t count, int days) {
  std::vector<LogRecord> log(count);
  std::mt19937 random(1);
  for (std::size_t n = 0; n < count; ++n) {
    LogRecord& r = log[n];
    // Clears the padding as well as the fields, since main writes the records to disk as raw
    // bytes.
    std::memset(&r, 0, sizeof r);
    const int day = 1 + int(n * std::size_t(days) / count);
    const long second = long(n % (count / std::size_t(days))) * 86400L / long(count / std::size_t(days));
    r.time = vx::SystemTime{2026, 11, 0, vx::u16(day), vx::u16(second / 3600), vx::u16(second / 60 % 60),
                            vx::u16(second % 60), vx::u16(random() % 1000)};
    r.type = 1 + int(random() % 3);
    r.event = 1 + int(random() % 17);
    r.channel = int(random() % 17);
    r.flag = 1;
  }
  return log;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  const std::size_t count = vx::bench::Smoke() ? 30000 : 1000000;
  constexpr int kDays = 30;
  vx::testing::TempFolder folder;
  const std::string path = folder.File("VexaLog.dat");
  // Must not be resized later: the file is written from it and the sorts work on pointers into it.
  const std::vector<LogRecord> log = MakeLog(count, kDays);
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before a load is timed.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(log.data()), std::streamsize(log.size() * sizeof(LogRecord)));
  const local_logs::LogFilter last_day = local_logs::LogFilter::Day({2026, 11, kDays}, -1);

  bool complete = true;
  std::size_t day_records = 0;
  // Times the load alone: s is taken before the records are counted and freed. A result that tests
  // false counts as zero records and clears complete.
  auto load = [&] {
    const auto start = Clock::now();
    const auto records = local_logs::LoadLogFile(path, last_day);
    const double s = Seconds(start);
    day_records = records ? records->size() : 0;
    complete &= day_records > 0;
    return s;
  };
  // Makes one read call a record, with open and close inside the timed span. If open fails, the
  // first read fails too, n stays 0 and the check against count catches it.
  auto plain_read = [&] {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LogRecord r;
    std::size_t n = 0;
    while (::read(fd, &r, sizeof r) == ssize_t(sizeof r)) ++n;
    ::close(fd);
    complete &= n == count;
    return Seconds(start);
  };
  const double load_before = vx::bench::LoadAverage();
  std::vector<double> load_times, read_times;
  const std::vector<double> load_ratios = vx::bench::AlternatedRatios(
      vx::bench::Pairs(), [&] { load_times.push_back(load()); return load_times.back(); },
      [&] { read_times.push_back(plain_read()); return read_times.back(); });

  std::vector<const LogRecord*> base;
  for (const LogRecord& r : log) base.push_back(&r);
  // The fixed seed gives both sorts the same shuffled input in each run.
  std::shuffle(base.begin(), base.end(), std::mt19937(2));
  std::vector<const LogRecord*> order;
  auto ours = [&] {
    // Copying restores the shuffled order before the clock starts; otherwise later runs would sort
    // a list already in order.
    order = base;
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    complete &= local_logs::QuickSortRecords(order, &app_logview::CompareLogRecords, 0, stop);
    return Seconds(start);
  };
  auto std_sort = [&] {
    order = base;
    const auto start = Clock::now();
    // std::sort needs a strict less-than, so the three-way result is tested with < 0; with <= 0
    // equal records would each come before the other.
    std::sort(order.begin(), order.end(), [](const LogRecord* a, const LogRecord* b) {
      return app_logview::CompareLogRecords(*a, *b, 0) < 0;
    });
    return Seconds(start);
  };
  std::vector<double> sort_times, std_times;
  const std::vector<double> sort_ratios = vx::bench::AlternatedRatios(
      vx::bench::Pairs(), [&] { sort_times.push_back(ours()); return sort_times.back(); },
      [&] { std_times.push_back(std_sort()); return std_times.back(); });

  // Leaves each side's first run out of the printed spreads; the ratios are already computed and
  // keep theirs. erase needs a non-empty vector, so each side must have run at least once.
  for (auto* v : {&load_times, &read_times, &sort_times, &std_times}) v->erase(v->begin());
  const auto a = vx::bench::SpreadOf(load_times), b = vx::bench::SpreadOf(read_times);
  const auto c = vx::bench::SpreadOf(sort_times), d = vx::bench::SpreadOf(std_times);
  std::printf("%zu records on %d days, the last day %zu; load %.2f before, %.2f after\n", count, kDays,
              day_records, load_before, vx::bench::LoadAverage());
  std::printf("last day: median %.1f ms (min %.1f, max %.1f); plain 224-byte reads: median %.1f ms (min %.1f, max %.1f)\n",
              a.median * 1e3, a.min * 1e3, a.max * 1e3, b.median * 1e3, b.min * 1e3, b.max * 1e3);
  std::printf("sort by time of day: median %.1f ms (min %.1f, max %.1f); std::sort: median %.1f ms (min %.1f, max %.1f)\n",
              c.median * 1e3, c.min * 1e3, c.max * 1e3, d.median * 1e3, d.min * 1e3, d.max * 1e3);
  vx::bench::PrintRatio("log review last day / plain read in 224-byte records (<1: ours faster)", load_ratios);
  vx::bench::PrintRatio("log review quicksort / std::sort, 1M records by time of day (<1: ours faster)", sort_ratios);
  if (!complete) {
    std::fprintf(stderr, "a load found no records, the plain read was short, or a sort stopped\n");
    return 1;
  }
  return 0;
}
