// The log review's sort: a quicksort over the loaded records' order that a stop request ends at
// once, and the one sort thread of a window.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "app_log/log_record.h"

namespace local_logs {

using LogCompare = int (*)(const app_log::LogRecord& a, const app_log::LogRecord& b, int key);

// The middle element is the pivot, followed when it is swapped; the scans stop at elements not
// below (left) and not above (right) it; the smaller part is sorted by recursion and the larger
// one in the loop, so the depth stays within log2 of the count. False when stopped.
bool QuickSortRecords(std::vector<const app_log::LogRecord*>& order, LogCompare compare, int key,
                      const std::atomic<bool>& stop);

// One sort at a time on its own thread. done(finished) runs on the sort thread as its last
// step (finished false when stopped); it must not wait for the thread that owns the sorter.
class LogSorter {
 public:
  LogSorter() = default;
  ~LogSorter() { Stop(); }
  LogSorter(const LogSorter&) = delete;
  LogSorter& operator=(const LogSorter&) = delete;

  // False (and nothing started) while a sort runs. The order must stay untouched until done.
  bool Start(std::vector<const app_log::LogRecord*>* order, LogCompare compare, int key,
             std::function<void(bool finished)> done);
  bool Running() const { return running_.load(std::memory_order_acquire); }
  // Joins a sort that has ended (after its done).
  void Finish();
  // Stops a running sort and waits for its thread without limit.
  void Stop();

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};

}  // namespace local_logs
