#include "vx/record_disks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "temp_folder.h"

namespace {

using vx::u64;

// VEXA_HOME points at a temporary program folder for the test's life.
class ProgramHome {
 public:
  ProgramHome() {
    const char* saved = std::getenv("VEXA_HOME");
    if (saved) saved_ = saved, had_ = true;
    setenv("VEXA_HOME", home.Path().c_str(), 1);
  }
  ~ProgramHome() {
    if (had_) setenv("VEXA_HOME", saved_.c_str(), 1);
    else unsetenv("VEXA_HOME");
    vx::SetRecordDriveSpaceHookForTesting({});
  }
  void WriteMap(const std::string& text) {
    std::ofstream(home.File(vx::kRecordDiskMapFile)) << text;
  }
  vx::testing::TempFolder home;

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(RecordDisks, WithoutAMapRootIsCAndLettersFollowInOrder) {
  ProgramHome home;
  const auto drives = vx::RecordDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].mount, "/");
  for (std::size_t i = 1; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].letter, char('C' + i));
    EXPECT_LT(drives[i - 1].mount, drives[i].mount);
  }
  EXPECT_EQ(vx::RecordDriveOfPath("/"), 'C');
  u64 free_space = 0, total = 0;
  ASSERT_TRUE(vx::RecordDriveSpace('c', &free_space, &total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_space, total);
}

TEST(RecordDisks, MapFileNamesTheLettersAndTheHookAnswersSpace) {
  ProgramHome home;
  vx::testing::TempFolder d, e;
  // Letters in any order and case; the first of a letter holds; other keys are no letters.
  home.WriteMap("[Disks]\ne=" + e.Path() + "\nF=relative\nD=" + d.Path() + "/\nd=/elsewhere\n"
                "DD=/x\n1=/y\n");
  const auto drives = vx::RecordDrives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'D');
  EXPECT_EQ(drives[0].mount, d.Path());
  EXPECT_EQ(vx::RecordDriveRoot('e'), e.Path());
  EXPECT_EQ(vx::RecordDriveRoot('C'), "");
  EXPECT_EQ(vx::RecordDriveOfPath(e.Path() + "/VexaFile/x"), 'E');
  EXPECT_EQ(vx::RecordDriveOfPath(e.Path() + "x"), 0);

  vx::SetRecordDriveSpaceHookForTesting([](char letter, const std::string&, u64& f, u64& t) {
    if (letter == 'E') return false;
    f = 300ull << 20;
    t = 1ull << 40;
    return true;
  });
  EXPECT_EQ(vx::GetDiskFreeMB('D'), 300u);
  EXPECT_EQ(vx::GetDiskFreeMB('E'), 0u);  // a failed query
  EXPECT_EQ(vx::GetDiskFreeMB(0), 0u);
  EXPECT_EQ(vx::GetDiskFreeMB('Q'), 0u);

  char letters[8];
  EXPECT_EQ(vx::ListRecordDrives(letters, 7, true, ""), 2);
  EXPECT_STREQ(letters, "DE");
  EXPECT_EQ(vx::ListRecordDrives(letters, 7, false, "e"), 1);
  EXPECT_STREQ(letters, "E");
  EXPECT_EQ(vx::ListRecordDrives(letters, 1, true, ""), 0);  // more than the maximum
}

// The table is kept between calls: each change of the map is still seen at once, one of the
// same length written in the same instant, the map's removal, and another program folder.
TEST(RecordDisks, EveryChangeOfTheMapIsSeenAtOnce) {
  ProgramHome home;
  vx::testing::TempFolder a, b;
  ASSERT_EQ(a.Path().size(), b.Path().size());
  home.WriteMap("[Disks]\nD=" + a.Path() + "\n");
  EXPECT_EQ(vx::RecordDriveRoot('D'), a.Path());
  home.WriteMap("[Disks]\nD=" + b.Path() + "\n");
  EXPECT_EQ(vx::RecordDriveRoot('D'), b.Path());
  home.WriteMap("[Disks]\nE=" + b.Path() + "\n");
  EXPECT_EQ(vx::RecordDriveRoot('D'), "");
  EXPECT_EQ(vx::RecordDriveOfPath(b.Path()), 'E');
  {
    ProgramHome other;
    other.WriteMap("[Disks]\nG=" + a.Path() + "\n");
    EXPECT_EQ(vx::RecordDriveRoot('G'), a.Path());
    EXPECT_EQ(vx::RecordDriveRoot('E'), "");
  }
  EXPECT_EQ(vx::RecordDriveRoot('E'), b.Path());
  std::remove(home.home.File(vx::kRecordDiskMapFile).c_str());
  const auto drives = vx::RecordDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].mount, "/");
}

}  // namespace
