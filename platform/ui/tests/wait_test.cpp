// Waiting for another thread's work on the UI thread: events are served meanwhile, progress
// arrives in order on the UI thread, and the UI thread sleeps rather than spins.
#include <gtest/gtest.h>
#include <time.h>

#include <QTimer>
#include <future>
#include <thread>
#include <vector>

#include "vx/ui/wait.h"

namespace vx::ui {
namespace {

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

TEST(RunServingEvents, ServesEventsDeliversProgressInOrderAndSleeps) {
  const std::thread::id ui = std::this_thread::get_id();
  std::promise<void> released;
  std::future<void> release = released.get_future();
  // Only the UI thread's timer lets the work end: it must fire during the wait.
  QTimer::singleShot(300, [&] { released.set_value(); });
  std::vector<int> seen;
  int reported = 0;
  bool on_ui = true;
  const double cpu = ThreadCpuMs();
  RunServingEvents(
      [&](const std::function<void()>& progress) {
        for (int i = 0; i < 3; ++i) {
          reported = i + 1;
          progress();
        }
        release.wait();
        reported = 4;
        progress();
      },
      [&] {
        on_ui = on_ui && std::this_thread::get_id() == ui;
        seen.push_back(int(seen.size()) + 1);
      });
  const double used = ThreadCpuMs() - cpu;
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(reported, 4);
  EXPECT_TRUE(on_ui);
  // A 300 ms wait that polled the event queue would keep the UI thread busy most of it.
  EXPECT_LT(used, 100.0);

  // Work that ends at once returns at once, with nothing to report.
  int calls = 0;
  RunServingEvents([](const std::function<void()>&) {}, [&] { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vx::ui
