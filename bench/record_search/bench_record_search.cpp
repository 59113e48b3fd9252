// The player's record search over one day of 16 devices x 4 channels x 1440 files on two record
// drives (92,160 results): the time from the start to the last listed row, against cat reading
// every Index file of the tree, in the same run on a warm cache.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "player_search/record_search.h"
#include "temp_folder.h"
#include "timing/paired.h"

namespace {

// Builds a synthetic recording tree in a temporary folder, then times two ways of going through it
// and prints their spreads and ratios. MakeTree writes the tree and returns the Index paths, which
// become cat's argument list. The search reports through two callbacks that share a mutex, a row
// count, a timestamp and a done flag with the timing lambda. A search that ends on the wrong row
// count or a cat that fails clears one flag, which turns the exit code to 1 after the figures are
// printed.
constexpr int kDevices = 16, kChannels = 4, kEntries = 1440;

#pragma pack(push, 1)
// Written to disk as raw memory, so field order and widths are the file format: 64 + 32 + 4 + 16 +
// 16 = 132. The assert below catches a changed size but not two swapped fields.
struct Entry {  // the Index's 132-byte entry
  char file_name[64];
  char device_name[32];
  unsigned channel;
  unsigned short time[8];
  unsigned first, bytes, duration, kind;
};
#pragma pack(pop)
static_assert(sizeof(Entry) == 132);

std::vector<std::string> MakeTree(const std::string& home, int entries) {
  std::vector<std::string> indexes;
  std::ofstream ini(home + "/RecordDisks.ini");
  ini << "[Disks]\nC=" << home << "/c\nD=" << home << "/d\nE=" << home << "/e\n";
  std::filesystem::create_directories(home + "/c");
  for (int device = 0; device < kDevices; ++device) {
    // Odd devices go to e and even ones to d, so device 3 lands on e; c is listed in the ini but
    // gets no recordings.
    const std::string drive = home + (device % 2 ? "/e" : "/d");
    const std::string name = "Camera" + std::to_string(device);
    for (int channel = 1; channel <= kChannels; ++channel) {
      // The date in this path has to match the day set in the search parameters in main, or the
      // search would look for another day.
      const std::string folder = drive + "/VexaFile/2010-05-07/" + name + "/CH_0" + std::to_string(channel) + "/record";
      std::filesystem::create_directories(folder);
      std::vector<Entry> all(static_cast<std::size_t>(entries));
      for (int i = 0; i < entries; ++i) {
        Entry& e = all[std::size_t(i)];
        std::memset(&e, 0, sizeof e);
        // One name a minute: i = 61 gives 01_01_00.asf, and the last of 1440 gives 23_59_00.asf.
        std::snprintf(e.file_name, sizeof e.file_name, "%02d_%02d_00.asf", i / 60, i % 60);
        std::snprintf(e.device_name, sizeof e.device_name, "%s", name.c_str());
        const unsigned short t[8] = {2010, 5, 5, 7, (unsigned short)(i / 60), (unsigned short)(i % 60), 0, 0};
        std::memcpy(e.time, t, sizeof t);
        e.bytes = 1000000;
        e.kind = 4;
        const int fd = ::open((folder + "/" + e.file_name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
      // The temporary stream closes at the end of this statement, so the Index is flushed before
      // its path is handed on.
      std::ofstream(folder + "/Index", std::ios::binary)
          .write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size() * sizeof(Entry)));
      indexes.push_back(folder + "/Index");
    }
  }
  return indexes;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  vx::testing::TempFolder home;
  setenv("VEXA_HOME", home.Path().c_str(), 1);
  const int entries = vx::bench::Smoke() ? 20 : kEntries;
  const std::vector<std::string> indexes = MakeTree(home.Path(), entries);
  const std::size_t expected = std::size_t(kDevices) * kChannels * std::size_t(entries);

  // Guards the four variables below. They are declared before the search, so they outlive it and
  // its callbacks' references stay valid.
  std::mutex lock;
  std::condition_variable changed;
  std::size_t last_end = 0;
  Clock::time_point last_row{};
  bool done = false;
  player::RecordSearch search(
      [&](vx::u32, std::size_t end) {
        std::lock_guard<std::mutex> hold(lock);
        last_end = end;
        last_row = Clock::now();
      },
      [&](vx::u32) {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        changed.notify_all();
      });
  player::SearchParams params;
  params.year = 2010, params.month = 5, params.day = 7;
  bool complete = true;
  auto ours = [&] {
    {
      // A done left true by the previous run would end the wait at once. The inner block frees the
      // lock before Start, so callbacks can take it.
      std::lock_guard<std::mutex> hold(lock);
      done = false;
      last_end = 0;
    }
    const auto start = Clock::now();
    search.Start(params);
    std::unique_lock<std::mutex> hold(lock);
    // The predicate also covers a search that finishes before this wait begins.
    changed.wait(hold, [&] { return done; });
    complete &= last_end == expected;
    // Ends at the last row's timestamp, not at the done callback, so any time between the two is
    // not counted.
    return std::chrono::duration<double>(last_row - start).count();
  };
  std::vector<std::string> args = {"cat"};
  args.insert(args.end(), indexes.begin(), indexes.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change or grow from here on.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto peer = [&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    int status = 0;
    // waitpid runs only if the spawn succeeded; a nonzero status covers both an error exit and a
    // death by signal. The time includes starting the process.
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0)
      complete = false;
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const double load_before = vx::bench::LoadAverage();
  std::vector<double> our_times, peer_times;
  const std::vector<double> ratios = vx::bench::AlternatedRatios(
      vx::bench::Pairs(), [&] { our_times.push_back(ours()); return our_times.back(); },
      [&] { peer_times.push_back(peer()); return peer_times.back(); });
  // Without the warm-up run of each side.
  our_times.erase(our_times.begin());
  peer_times.erase(peer_times.begin());
  const vx::bench::Spread a = vx::bench::SpreadOf(our_times), b = vx::bench::SpreadOf(peer_times);
  std::printf("%zu results a search; load %.2f before, %.2f after\n", expected, load_before,
              vx::bench::LoadAverage());
  std::printf("search to the last row: median %.1f ms (min %.1f, max %.1f); cat: median %.1f ms (min %.1f, max %.1f)\n",
              a.median * 1e3, a.min * 1e3, a.max * 1e3, b.median * 1e3, b.min * 1e3, b.max * 1e3);
  vx::bench::PrintRatio("record search to the last row / cat of every Index (<1: ours faster)", ratios);
  if (!complete) {
    std::fprintf(stderr, "a search listed fewer rows than the tree holds, or cat failed\n");
    return 1;
  }
  return 0;
}
