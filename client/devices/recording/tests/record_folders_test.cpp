/*
 * Checks where record and snapshot files are placed, which day folders are deleted when disks fill
 * up, and how the Index beside the files is written, updated and searched. The fixture supplies
 * free space and the time, so a test sets both, calls RecordDisks and then looks at real folders.
 * SearchTest builds on that: one helper takes a path from RecordDisks and adds its Index entry,
 * the other reads the result back through FindLocalFiles. Tests that wake the recycler wait until
 * it is idle before they look at folders or events.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "command_output.h"
#include "oracle_tool.h"
#include "recording/local_search.h"
#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "recording_fixture.h"
#include "vx/code_page.h"

namespace recording {
namespace {

using testing::Day;
using testing::DiskFixture;

class FoldersTest : public ::testing::Test {
 protected:
  // Returns a copy made under the lock, so a test can compare it while the callback may still be
  // adding events.
  std::vector<int> Events() {
    std::lock_guard<std::mutex> guard(events_lock);
    return events;
  }
  // The members disks uses through its two callbacks are declared before it. Destruction runs in
  // reverse, so disks goes first and a late event still finds the lock and the vector alive.
  DiskFixture fx;
  std::mutex events_lock;
  std::vector<int> events;
  // The second callback is the clock: it reads fx.now at each call, so a test moves to another day
  // or second by assigning fx.now.
  RecordDisks disks{[this](int event) {
                      std::lock_guard<std::mutex> guard(events_lock);
                      events.push_back(event);
                    },
                    [this] { return fx.now; }};
};

// Only a name that is nothing but dots, or empty, collapses to one underscore. "../x" keeps its
// dots and loses the slash, giving ".._x", which is an ordinary folder name.
TEST(DeviceFolderName, RefusedCharactersAndDotNamesBecomeUnderscores) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"Gate 1", "Gate 1"}, {u"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {u"..", "_"},          {u".", "_"},
      {u"../x", ".._x"},     {u"", "_"},
      {u"t\x01\x7F", "t__"}, {u"\u95e8", "\xe9\x97\xa8"},
      // A pair beside a refused character stays one character; a lone half becomes U+FFFD.
      {u"/\U0001F4F7/", "_\xf0\x9f\x93\xb7_"}, {u"\xD83D:", "\xef\xbf\xbd_"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(DeviceFolderName(in), out);
}

TEST_F(FoldersTest, FullDiskMovesRecordsToTheNextAndTheyStayThere) {
  disks.SetSettings("de", false);
  fx.SetFree('D', 200);  // 200 MB is not more than the threshold
  const std::string path = disks.GetRecordFilePath(u"dev", 0);
  EXPECT_EQ(path, fx.Root('E') + "/2026-12-15/dev/CH_01/record/10_00_00.asf");
  EXPECT_EQ(disks.CurrentDisk(), 'E');
  EXPECT_TRUE(std::filesystem::is_directory(fx.Root('E') + "/2026-12-15/dev/CH_01/record"));
  fx.SetFree('D', 5000);
  // D has 5000 MB again, yet the choice stays on E: a disk is left when it runs short, not when an
  // earlier one recovers.
  EXPECT_EQ(disks.SelectRecordDisk(kRecordThresholdMB), 'E');
  // Snapshots need 10 MB, records more than 200.
  fx.SetFree('D', 11);
  // With 11 MB on both disks the two limits part: 11 is not above 200, so the record path is
  // empty, but it is above 10, so a snapshot still gets one.
  fx.SetFree('E', 11);
  EXPECT_EQ(disks.GetRecordFilePath(u"dev", 0), "");
  EXPECT_NE(disks.GetSnapshotFilePath(u"dev", 0, true).find("/CH_01/snapshot/10_00_00.jpg"),
            std::string::npos);
}

TEST_F(FoldersTest, TakenNamesGetANumberAfterTheSeconds) {
  disks.SetSettings("D", false);
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    made.push_back(disks.GetRecordFilePath(u"dev", 2));
    // A name counts as taken once its file exists, so each path is written to before the next is
    // asked for. The clock stands still, which makes all three start from 10_00_00.
    std::ofstream(made.back()) << "x";
  }
  const std::string folder = fx.Root('D') + "/2026-12-15/dev/CH_03/record/";
  EXPECT_EQ(made, (std::vector<std::string>{folder + "10_00_00.asf", folder + "10_00_00_1.asf",
                                            folder + "10_00_00_2.asf"}));
}

// A day stays protected while any of its files is still being written, however many writers
// a path had and however often the slots the paths are kept in are reused.
TEST_F(FoldersTest, ADayIsOpenWhileAnyWriterOfItsFilesIs) {
  disks.SetSettings("E", false);
  fx.MakeDay('E', "2026-12-09");
  fx.MakeDay('E', "2026-12-10");
  fx.SetFree('E', 100);
  const std::string nine = fx.Root('E') + "/2026-12-09/dev/CH_01/record/09_00_00.asf";
  const std::string ten = fx.Root('E') + "/2026-12-10/dev/CH_01/record/09_00_00.asf";
  disks.NoteWriterOpen(nine);
  disks.NoteWriterOpen(nine);
  // Two opens and one close leave one writer on this path, so its day must still be held.
  disks.NoteWriterClosed(nine);
  disks.NoteWriterClosed(ten);  // never opened: changes nothing
  EXPECT_EQ(disks.RecycleOldestDay(false), 'E');  // 12-10 goes: 12-09 still has a writer
  EXPECT_TRUE(fx.Has('E', "2026-12-09"));
  EXPECT_FALSE(fx.Has('E', "2026-12-10"));
  // The last writer leaves, so 12-09 may now go. It is the older day, and 12-10 gets a writer
  // below to show that the protection follows the path and not the slot.
  disks.NoteWriterClosed(nine);
  fx.MakeDay('E', "2026-12-10");
  disks.NoteWriterOpen(ten);  // into the slot the first path left
  EXPECT_EQ(disks.RecycleOldestDay(false), 'E');
  EXPECT_FALSE(fx.Has('E', "2026-12-09"));
  EXPECT_TRUE(fx.Has('E', "2026-12-10"));
}

TEST_F(FoldersTest, RecyclingDeletesTheOldestDayOverAllDisksNeverTodayOrAnOpenOne) {
  disks.SetSettings("DE", false);
  fx.MakeDay('D', "2026-12-10");
  fx.MakeDay('E', "2026-12-09");
  fx.MakeDay('E', "2026-12-11");
  fx.MakeDay('D', "2026-12-15");  // today
  fx.MakeDay('D', "2026-1-05");   // not 10 characters
  fx.MakeDay('D', "0000-12-01");  // a zero year
  std::ofstream(fx.Root('E') + "/2026-12-01") << "a file named like a date";
  // The link's name would make it the oldest day on E. It must be passed over, or the recycler
  // would delete through it or remove the link itself.
  std::filesystem::create_directory_symlink(fx.Root('D') + "/2026-12-10", fx.Root('E') + "/2026-12-02");
  fx.SetFree('D', 350);  // both under 200 MB free with their day folders counted
  fx.SetFree('E', 300);

  // Leaves 12-11 as a day that is neither today nor deletable, so E cannot gain more room once
  // 12-09 is gone.
  disks.NoteWriterOpen(fx.Root('E') + "/2026-12-11/dev/CH_01/record/09_00_00.asf");
  EXPECT_EQ(disks.GetRecordFilePath(u"dev", 0), "");  // no room: empty, the recycler woken
  disks.StartRecycler();
  disks.WakeRecycler();
  disks.WaitRecyclerIdle();
  // 12-09 (E) first, then 12-10 (D) through the link's target, never the link itself.
  EXPECT_FALSE(fx.Has('E', "2026-12-09"));
  EXPECT_FALSE(fx.Has('D', "2026-12-10"));
  EXPECT_TRUE(fx.Has('E', "2026-12-11"));
  EXPECT_TRUE(fx.Has('D', "2026-12-15"));
  EXPECT_TRUE(fx.Has('D', "2026-1-05"));
  EXPECT_TRUE(fx.Has('D', "0000-12-01"));
  EXPECT_TRUE(std::filesystem::is_regular_file(fx.Root('E') + "/2026-12-01"));
  // is_symlink does not follow the link, so this holds although the folder it points to was
  // deleted above.
  EXPECT_TRUE(std::filesystem::is_symlink(fx.Root('E') + "/2026-12-02"));
  // D has room again (250 MB), if not twice the threshold: no event for that.
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(disks.GetRecordFilePath(u"dev", 0).rfind(fx.Root('D'), 0), 0u);
  // Short again with nothing left to delete: event 9.
  disks.WaitRecyclerIdle();
  // What remains is today, the day with an open writer and names that are not valid dates, so the
  // recycler finds nothing to delete.
  fx.SetFree('D', 250);
  EXPECT_EQ(disks.GetRecordFilePath(u"dev", 0), "");
  disks.WaitRecyclerIdle();
  EXPECT_EQ(Events(), std::vector<int>{9});
  // Writers asking again and again while it stays full: still the one event.
  for (int i = 0; i < 400; ++i) EXPECT_EQ(disks.GetRecordFilePath(u"dev", 0), "");
  disks.WaitRecyclerIdle();
  EXPECT_EQ(Events(), std::vector<int>{9});
  // Room again, then full again: a new event.
  fx.SetFree('D', 5000);
  // A path given out again ends the full spell. Without this success in between, the next shortage
  // would count as the same one and raise no second event.
  EXPECT_NE(disks.GetRecordFilePath(u"dev", 0), "");
  disks.WaitRecyclerIdle();
  fx.SetFree('D', 250);
  EXPECT_EQ(disks.GetRecordFilePath(u"dev", 0), "");
  disks.WaitRecyclerIdle();
  EXPECT_EQ(Events(), (std::vector<int>{9, 9}));
}

// With the second setting true a full disk is only refused: no path, no deletion, no event.
// RecycleOldestDay answers 0 where it otherwise gives the letter of the disk it deleted from.
TEST_F(FoldersTest, NoDiskProcDeletesNothingAndOpensNoFile) {
  disks.SetSettings("D", true);
  fx.MakeDay('D', "2026-12-01");
  fx.SetFree('D', 100);
  EXPECT_EQ(disks.GetRecordFilePath(u"dev", 0), "");
  disks.RecycleUntilRoom();
  EXPECT_EQ(disks.RecycleOldestDay(), 0);
  EXPECT_TRUE(fx.Has('D', "2026-12-01"));
  // The refused request must not leave an empty folder for today behind.
  EXPECT_FALSE(fx.Has('D', "2026-12-15"));
  EXPECT_TRUE(Events().empty());
}

// Reads an Index with Python's struct module: the layout as another program sees it.
std::string PythonIndex(const std::string& path) {
  // The format adds up to 64 + 32 + 4 + 8 * 2 + 4 * 4 = 132 bytes, little-endian without padding.
  // The loop stops at the last whole entry, so a torn tail is not decoded. The device name is
  // printed as hex because its bytes depend on the code page, and the weekday and milliseconds are
  // read but not printed.
  return vx::testing::CommandOutput(
      "python3 -c \"import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "for i in range(0,len(d)-len(d)%132,132):\n"
      " n,dev,ch,y,mo,dw,da,h,mi,s,ms,f,b,du,k=struct.unpack('<64s32sI8HIIII',d[i:i+132])\n"
      " print(n.rstrip(b'\\0').decode(),dev.rstrip(b'\\0').hex(),ch,y,mo,da,h,mi,s,f,b,du,k)\n"
      "\" " + path);
}

TEST(RecordIndex, EntriesAsAStructReaderSeesThemWithATornTailRepaired) {
  vx::testing::TempFolder dir;
  const std::string file = dir.File("10_00_00.asf");
  const vx::SystemTime start = Day(2026, 12, 15, 10, 0, 7);
  ASSERT_TRUE(WriteRecordIndex(u"\u95e8 1", file, 3, start, 0xFFFFFFFFu, 0, 0, kKindManual));
  // A write cut off mid-entry: the next entry starts at a whole entry.
  {
    std::ofstream(dir.File("Index"), std::ios::app) << "torn";
  }
  ASSERT_TRUE(WriteRecordIndex(u"dev", dir.File("11_00_00_1.asf"), 15, start, 5000, 8193, 60000,
                               kKindAlarm | kKindSchedule));
  // Two entries of 132 bytes. Had the second been appended after the four torn bytes, the size
  // would be 268 and every later entry would be read out of step.
  EXPECT_EQ(std::filesystem::file_size(dir.File("Index")), 264u);
  // The expected bytes come from the same narrow code page the Index uses, so the test does not
  // depend on which one is set.
  const std::string gate = vx::EncodeText(u"\u95e8 1", vx::NarrowCodePage()).value();
  std::string hex;
  for (unsigned char c : gate) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  // The last column is the kind as bits: manual is 2, alarm together with schedule is 5. The hex
  // 646576 is "dev".
  EXPECT_EQ(PythonIndex(dir.File("Index")),
            "10_00_00.asf " + hex + " 3 2026 12 15 10 0 7 4294967295 0 0 2\n"
            "11_00_00_1.asf 646576 15 2026 12 15 10 0 7 5000 8193 60000 5\n");
  // A copied disk's index in another case is still found.
  std::filesystem::rename(dir.File("Index"), dir.File("INDEX"));
  int n = 0;
  EXPECT_TRUE(ReadIndexEntries(dir.Path(), [&](const RecordIndexEntry&) { ++n; }));
  EXPECT_EQ(n, 2);
}

// An entry written again where it stands, and only over the same file's entry.
TEST(RecordIndex, AnEntryIsUpdatedInPlaceOnlyWhileItIsThere) {
  vx::testing::TempFolder dir;
  const vx::SystemTime start = Day(2026, 12, 15, 10, 0, 7);
  RecordIndexSlot first, second;
  // The slot filled in here remembers where the entry was written, and UpdateRecordIndex later
  // needs it to find the entry again.
  ASSERT_TRUE(WriteRecordIndex(u"dev", dir.File("10_00_00.asf"), 0, start, 0xFFFFFFFFu, 0, 0,
                               kKindManual, &first));
  ASSERT_TRUE(WriteRecordIndex(u"dev", dir.File("10_01_00.asf"), 0, start, 0xFFFFFFFFu, 0, 0,
                               kKindManual, &second));
  EXPECT_EQ(first.offset, 0);
  EXPECT_EQ(second.offset, 132);
  EXPECT_TRUE(UpdateRecordIndex(first, u"dev", dir.File("10_00_00.asf"), 0, start, 100, 9000,
                                5000, kKindManual));
  EXPECT_EQ(PythonIndex(dir.File("Index")),
            "10_00_00.asf 646576 0 2026 12 15 10 0 7 100 9000 5000 2\n"
            "10_01_00.asf 646576 0 2026 12 15 10 0 7 4294967295 0 0 2\n");
  // Another file's slot, an Index cut short or gone: nothing is written.
  EXPECT_FALSE(UpdateRecordIndex(second, u"dev", dir.File("10_00_00.asf"), 0, start, 1, 1, 1,
                                 kKindManual));
  // Cut to 132 bytes, the file ends exactly where the second entry began. The update must fail and
  // not grow the file again.
  std::filesystem::resize_file(dir.File("Index"), 132);
  EXPECT_FALSE(UpdateRecordIndex(second, u"dev", dir.File("10_01_00.asf"), 0, start, 1, 1, 1,
                                 kKindManual));
  EXPECT_EQ(std::filesystem::file_size(dir.File("Index")), 132u);
  std::filesystem::remove(dir.File("Index"));
  EXPECT_FALSE(UpdateRecordIndex(first, u"dev", dir.File("10_00_00.asf"), 0, start, 1, 1, 1,
                                 kKindManual));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Index")));
}

class SearchTest : public FoldersTest {
 protected:
  // A record file with its Index entry on a disk.
  void Record(char letter, const vx::SystemTime& at, u32 bytes, const std::u16string& device = u"dev") {
    // The path's day folder and file name come from the clock, so it is set to the record's start
    // before the path is asked for.
    fx.now = at;
    disks.SetSettings(std::string(1, letter), false);
    const std::string path = disks.GetRecordFilePath(device, 0);
    ASSERT_FALSE(path.empty());
    // The file holds three bytes whatever size is passed in. The size the search filters on is the
    // one in the Index entry.
    std::ofstream(path) << "asf";
    ASSERT_TRUE(WriteRecordIndex(device, path, 0, at, 1000, bytes, 60000, kKindManual));
  }
  // Reduces the entries found to bare file names, in the order the search gave them.
  std::vector<std::string> Find(char letter, LocalFileQuery q, const std::u16string& device = u"dev",
                                bool other = false) {
    std::vector<vx::RecordFileEntry> out;
    FindLocalFiles(letter, device, 0, q, other, out);
    std::vector<std::string> names;
    for (auto& e : out) names.push_back(std::filesystem::path(e.name).filename().string());
    return names;
  }
};

TEST_F(SearchTest, IndexSearchByDayDeviceAndMinutes) {
  Record('D', Day(2026, 12, 14, 10, 0, 5), 9000);
  Record('D', Day(2026, 12, 15, 9, 59, 0), 9000);
  Record('D', Day(2026, 12, 15, 10, 0, 30), 9000);
  Record('D', Day(2026, 12, 15, 10, 0, 50), 8192);  // too small to list
  Record('D', Day(2026, 12, 15, 10, 1, 0), 9000);
  Record('E', Day(2026, 12, 15, 10, 0, 0), 9000);
  Record('D', Day(2026, 12, 16, 10, 0, 0), 9000);
  // From 10:00 to 10:00 means that whole minute: 10:00:30 is inside, 9:59:00 and 10:01:00 are not.
  // The last field is 0 for records and 1 for pictures.
  const LocalFileQuery ten{2026, 12, 15, 10, 0, 10, 0, 0};
  EXPECT_EQ(Find('D', ten), std::vector<std::string>{"10_00_30.asf"});
  EXPECT_EQ(Find('E', ten), std::vector<std::string>{"10_00_00.asf"});
  // The three are 9:59:00, 10:00:30 and 10:01:00. The entry of 8192 bytes, the other days and the
  // file on E stay out.
  EXPECT_EQ(Find('D', {2026, 12, 15, 0, 0, 23, 59, 0}).size(), 3u);
  // A deleted file is not listed.
  std::filesystem::remove(fx.Root('D') + "/2026-12-15/dev/CH_01/record/10_00_30.asf");
  EXPECT_TRUE(Find('D', ten).empty());
  // A name that climbs out finds nothing.
  EXPECT_TRUE(Find('D', {2026, 12, 15, 0, 0, 23, 59, 0}, u"../x").empty());
  EXPECT_TRUE(Find('D', {2026, 12, 15, 0, 0, 23, 59, 0}, u"..").empty());
}

TEST_F(SearchTest, EntriesNamingOtherFoldersAreSkipped) {
  Record('D', Day(2026, 12, 15, 10, 0, 0), 9000);
  const std::string folder = fx.Root('D') + "/2026-12-15/dev/CH_01/record";
  // The file really exists where "../secret" leads from the record folder, so leaving it out of
  // the result is due to its name and not to a missing file.
  std::ofstream(fx.Root('D') + "/2026-12-15/dev/CH_01/secret") << "x";
  RecordIndexEntry bad{};
  std::snprintf(bad.file_name, sizeof bad.file_name, "../secret");
  // Size and start time would both pass the search, which leaves the name as the sole reason to
  // skip the entry.
  bad.byte_count = 9000;
  bad.start = Day(2026, 12, 15, 10, 0, 0);
  std::ofstream(folder + "/Index", std::ios::app).write(reinterpret_cast<char*>(&bad), sizeof bad);
  EXPECT_EQ(Find('D', {2026, 12, 15, 0, 0, 23, 59, 0}), std::vector<std::string>{"10_00_00.asf"});
}

TEST_F(SearchTest, PictureScanListsLoadablePicturesWithTheirSize) {
  int status = 0;
  fx.now = Day(2026, 12, 15);
  disks.SetSettings("D", false);
  // Asked for to get the snapshot folder made and its path known; no picture is written under the
  // returned name, so it is not in the result.
  const std::string jpg = disks.GetSnapshotFilePath(u"dev", 0, true);
  ASSERT_FALSE(jpg.empty());
  const std::string folder = std::filesystem::path(jpg).parent_path().string();
  vx::testing::CommandOutput("convert -size 64x48 xc:red " + folder + "/A.JPG && convert -size 32x16 "
                             "xc:blue " + folder + "/b.bmp && convert -size 8x8 xc:red " + folder +
                             "/c.png 2>&1", &status);
  VX_NEED_ORACLE(status == 0, "ImageMagick cannot write pictures here");
  std::ofstream(folder + "/broken.jpg") << "not a picture";
  std::vector<vx::RecordFileEntry> out;
  FindLocalFiles('D', u"dev", 0, {2026, 12, 15, 0, 0, 23, 59, 1}, false, out);
  std::map<std::string, u32> sizes;
  for (auto& e : out) sizes[std::filesystem::path(e.name).filename().string()] = e.duration;
  // For pictures the duration field carries the size, width in the upper 16 bits and height in the
  // lower: 64 x 48 gives 4194352. The upper-case extension is accepted, while the PNG and the
  // unreadable JPEG are not listed.
  EXPECT_EQ(sizes, (std::map<std::string, u32>{{"A.JPG", 64u * 65536 + 48}, {"b.bmp", 32u * 65536 + 16}}));
}

}  // namespace
}  // namespace recording
