// Record disks D and E over temporary folders, with free space the test decides: a disk's free
// megabytes less 100 for every day folder on it, so deleting a day frees room as on a real disk.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "recording/record_folders.h"
#include "temp_folder.h"
#include "vx/record_disks.h"

namespace recording::testing {

// Fields not given here stay zero through t{}, so two calls with the same arguments give the same
// time.
inline vx::SystemTime Day(int year, int month, int day, int hour = 10, int minute = 0,
                          int second = 0) {
  vx::SystemTime t{};
  t.wYear = vx::u16(year);
  t.wMonth = vx::u16(month);
  t.wDay = vx::u16(day);
  t.wHour = vx::u16(hour);
  t.wMinute = vx::u16(minute);
  t.wSecond = vx::u16(second);
  return t;
}

class DiskFixture {
 public:
  // The redirect of VEXA_HOME, the disk map and the space hook are all in place before a test body
  // runs. The stream is a temporary, so the map file is closed before the hook is set.
  DiskFixture() {
    if (const char* saved = std::getenv("VEXA_HOME")) saved_ = saved, had_ = true;
    setenv("VEXA_HOME", home.Path().c_str(), 1);
    std::ofstream(home.File(vx::kRecordDiskMapFile))
        << "[Disks]\nD=" << d.Path() << "\nE=" << e.Path() << "\n";
    vx::SetRecordDriveSpaceHookForTesting(
        [this](char letter, const std::string& mount, vx::u64& f, vx::u64& t) {
          // The hook takes the same lock as SetFree, so a test may change the space while another
          // thread asks for it.
          std::lock_guard<std::mutex> guard(lock);
          long mb = free_mb[letter];
          std::error_code ec;
          // A missing VexaFile folder sets ec and the loop ends at once, so nothing is taken off.
          // With 10000 MB set and three day folders the disk reports 9700 MB, shifted by 20 into
          // bytes; the result stops at 0.
          for (std::filesystem::directory_iterator it(mount + "/VexaFile", ec), end;
               !ec && it != end; it.increment(ec))
            if (IsDayFolderName(it->path().filename().string())) mb -= 100;
          f = vx::u64(std::max(mb, 0L)) << 20;
          t = 1ull << 40;
          return true;
        });
  }
  // The hook holds this, so it is cleared before the members go. had_ tells an unset variable from
  // one set to an empty string.
  ~DiskFixture() {
    vx::SetRecordDriveSpaceHookForTesting({});
    if (had_) setenv("VEXA_HOME", saved_.c_str(), 1);
    else unsetenv("VEXA_HOME");
  }
  void SetFree(char letter, long mb) {
    std::lock_guard<std::mutex> guard(lock);
    free_mb[letter] = mb;
  }
  std::string Root(char letter) { return (letter == 'D' ? d.Path() : e.Path()) + "/VexaFile"; }
  // Only a name that IsDayFolderName accepts costs the disk 100 MB; the folders below it are not
  // counted.
  void MakeDay(char letter, const std::string& name) {
    std::filesystem::create_directories(Root(letter) + "/" + name + "/dev/CH_01/record");
  }
  bool Has(char letter, const std::string& name) {
    return std::filesystem::exists(Root(letter) + "/" + name);
  }

  vx::testing::TempFolder home, d, e;
  std::mutex lock;
  std::map<char, long> free_mb{{'D', 10000}, {'E', 10000}};
  vx::SystemTime now = Day(2026, 12, 15);

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace recording::testing
