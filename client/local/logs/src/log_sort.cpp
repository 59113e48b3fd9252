/*
 * Sorts an array of record pointers in place, on a worker thread that can be stopped midway.
 * LogSorter runs one QuickSortRecords at a time and ends it early through the shared stop flag;
 * the caller must leave the array alone while the sort runs. The done callback runs on the worker,
 * before running_ clears.
 */
#include "local_logs/log_sort.h"

#include <utility>

namespace local_logs {

using app_log::LogRecord;

bool QuickSortRecords(std::vector<const LogRecord*>& a, LogCompare compare, int key,
                      const std::atomic<bool>& stop) {
  auto stopped = [&stop] { return stop.load(std::memory_order_relaxed); };
  // Ranges still to sort, inclusive; the larger part of each pass waits here.
  struct Range {
    long lo, hi;
  };
  std::vector<Range> pending;
  if (a.size() > 1) pending.push_back({0, long(a.size()) - 1});
  while (!pending.empty()) {
    long lo = pending.back().lo, hi = pending.back().hi;
    pending.pop_back();
    while (lo < hi) {
      if (stopped()) return false;
      long i = lo, j = hi, p = lo + (hi - lo) / 2;
      while (i <= j) {
        if (stopped()) return false;
        while (i < hi && compare(*a[std::size_t(i)], *a[std::size_t(p)], key) < 0) {
          if (stopped()) return false;
          ++i;
        }
        while (j > lo && compare(*a[std::size_t(j)], *a[std::size_t(p)], key) > 0) {
          if (stopped()) return false;
          --j;
        }
        if (i > j) break;
        std::swap(a[std::size_t(i)], a[std::size_t(j)]);
        // p is the pivot's index, not a copy of it: when a swap moves the pivot p must follow, or
        // the scans would compare with another record.
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i, --j;
      }
      // [lo, j] and [i, hi] remain; the smaller one first.
      if (j - lo < hi - i) {
        // Going on with the smaller part at least halves the range whenever something is pushed,
        // so a million records leave about 20 ranges waiting at most.
        if (lo < j) pending.push_back({i, hi}), hi = j;
        else lo = i;
      } else {
        if (i < hi) pending.push_back({lo, j}), lo = i;
        else hi = j;
      }
    }
  }
  return !stopped();
}

bool LogSorter::Start(std::vector<const LogRecord*>* order, LogCompare compare, int key,
                      std::function<void(bool)> done) {
  if (running_.load(std::memory_order_acquire)) return false;
  // Assigning over a joinable std::thread would terminate the program.
  if (thread_.joinable()) thread_.join();  // a finished sort's thread
  running_.store(true, std::memory_order_release);
  stop_.store(false, std::memory_order_relaxed);
  thread_ = std::thread([this, order, compare, key, done = std::move(done)] {
    const bool finished = QuickSortRecords(*order, compare, key, stop_);
    if (done) done(finished);
    running_.store(false, std::memory_order_release);
  });
  return true;
}

void LogSorter::Finish() {
  // A thread cannot join itself, as it would if done called this.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LogSorter::Stop() {
  stop_.store(true, std::memory_order_relaxed);
  Finish();
}

}  // namespace local_logs
