// The record search over fixture trees on temporary drives (C: the system drive, D:, E:) named by
// the RecordDisks.ini of the test's program folder, written by make_record_tree.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "command_output.h"
#include "player_search/record_search.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace player {
namespace {

// Keeps every result in walk order and never asks for a stop, so a walk into it runs to its end on
// the caller's thread.
class Collect : public SearchSink {
 public:
  bool Stopped() const override { return false; }
  void Found(SearchResult r) override { results.push_back(std::move(r)); }
  std::vector<SearchResult> results;
};

// Each test gets its own temporary home, with three drive folders and the RecordDisks.ini that
// maps their letters to them. VEXA_HOME must point there before a search looks the drives up.
class RecordSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXA_HOME", home_.Path().c_str(), 1);
    std::ofstream ini(home_.Path() + "/RecordDisks.ini");
    ini << "[Disks]\n";
    for (const char* d : {"C", "D", "E"}) {
      std::filesystem::create_directories(Drive(d[0]));
      ini << d << "=" << Drive(d[0]) << "\n";
    }
  }
  void TearDown() override { unsetenv("VEXA_HOME"); }
  std::string Drive(char letter) const { return home_.Path() + "/disk_" + char(std::tolower(letter)); }
  // The date in the path must stay the one Day20100507 gives, or the searches would look in
  // another day folder and find nothing.
  std::string Day(char letter) const { return Drive(letter) + "/VexaFile/2010-05-07/"; }
  void Tree(const std::string& json) {
    const std::string spec = home_.Path() + "/spec.json";
    // The unnamed stream closes at the end of this statement, so the whole text is on disk before
    // the script reads it.
    std::ofstream(spec) << json;
    int status = -1;
    // 2>&1 brings the script's error text into out, which the assertion prints when the status is
    // not 0.
    const std::string out = vx::testing::CommandOutput("python3 " VX_RECORD_TREE " '" + spec + "' 2>&1", &status);
    ASSERT_EQ(0, status) << out;
  }
  // Everything but the date keeps its default: 00:00 to 23:59, local record files, all three kinds
  // ticked.
  static SearchParams Day20100507() {
    SearchParams p;
    p.year = 2010;
    p.month = 5;
    p.day = 7;
    return p;
  }
  // "server|channel|file|size" of each result, in walk order.
  static std::vector<std::string> Rows(const std::vector<SearchResult>& results) {
    std::vector<std::string> rows;
    for (const SearchResult& r : results)
      rows.push_back(vx::WideToUtf8(r.server_name) + "|" + std::to_string(r.channel) + "|" +
                     std::filesystem::path(r.path).filename().string() + "|" + vx::WideToUtf8(r.size_text));
    return rows;
  }
  std::vector<std::string> Search(const SearchParams& p) {
    Collect c;
    SearchAllDrives(p, c);
    return Rows(c.results);
  }

  vx::testing::TempFolder home_;
};

// One entry of an Index as JSON. The size serves both as the Index's byte count and as the "file"
// value; with file false that key is left out, for entries whose recording must be missing.
std::string Entry(const std::string& name, int h, int m, int s, long size, int mask, bool file = true) {
  return "{\"name\":\"" + name + "\",\"time\":[" + std::to_string(h) + "," + std::to_string(m) + "," +
         std::to_string(s) + "],\"size\":" + std::to_string(size) + ",\"mask\":" + std::to_string(mask) +
         (file ? ",\"file\":" + std::to_string(size) : std::string()) + "}";
}

// Seconds of the picture's creation as coreutils reports it, its modification when unknown.
std::time_t PictureSeconds(const std::string& path) {
  // stat prints 0 for %W when the creation time is unknown; the modification time then stands in,
  // the same choice the search makes.
  const long birth = std::atol(vx::testing::CommandOutput("stat -c %W '" + path + "'").c_str());
  return birth > 0 ? birth : std::atol(vx::testing::CommandOutput("stat -c %Y '" + path + "'").c_str());
}

TEST_F(RecordSearchTest, TheWalkAndItsFilters) {
  const std::string d = Day('D'), e = Day('E');
  // Each folder holds something to list or to skip. In the first, 1025 bytes is just large enough
  // and 1024 is not, 11_30_00 is stored as midnight, 23_59_30 has mask 0, and 14_00_00 has no
  // file. The Index directly in CH_01, channel 5 and the device "(3)", whose display name is
  // empty, must give no rows. "Cam" and "Camera" on E: check that names sharing a beginning stay
  // apart.
  Tree("{\"folders\":["
       "{\"path\":\"" + d + "Camera(192.168.1.10:5000)/CH_01/record\",\"index\":[" +
       Entry("10_00_00.asf", 10, 0, 0, 2000000, 4) + "," + Entry("11_30_00.asf", 0, 0, 0, 1025, 2) + "," +
       Entry("12_00_00.asf", 12, 0, 0, 1024, 4) + "," + Entry("23_59_30.asf", 23, 59, 30, 5000, 0) + "," +
       Entry("../x.asf", 9, 0, 0, 5000, 4, false) + "," + Entry("13_00_00.asf", 13, 0, 0, 5000, 1) + "," +
       Entry("14_00_00.asf", 14, 0, 0, 5000, 4, false) + "]},"
       "{\"path\":\"" + d + "Camera(192.168.1.10:5000)/CH_01\",\"index\":[" + Entry("x.asf", 9, 0, 0, 5000, 4) + "]},"
       "{\"path\":\"" + d + "Camera(0)/CH_02/record\",\"index\":[" + Entry("09_00_00.asf", 9, 0, 0, 3000, 4) + "]},"
       "{\"path\":\"" + d + "Camera(0)/CH_05/record\",\"index\":[" + Entry("09_30_00.asf", 9, 30, 0, 3000, 4) + "]},"
       "{\"path\":\"" + d + "Camera(0)/CH_01/download\",\"index\":[" + Entry("15_00_00.asf", 15, 0, 0, 3000, 0) + "]},"
       "{\"path\":\"" + d + "Camera(0)/CH_01/snapshot\",\"pictures\":[{\"name\":\"a.JPG\",\"mtime\":0},"
       "{\"name\":\"b.png\"},{\"name\":\"c.jpeg\",\"mtime\":0}]},"
       "{\"path\":\"" + d + "Camera(0)/CH_01/capture\",\"pictures\":[{\"name\":\"d.jpg\"}]},"
       "{\"path\":\"" + d + "Camera(65536)/CH_01/record\",\"index_name\":\"INDEX\",\"torn\":77,\"index\":[" +
       Entry("09_10_00.asf", 9, 10, 0, 3000, 2) + "]},"
       "{\"path\":\"" + d + "(3)/CH_01/record\",\"index\":[" + Entry("09_20_00.asf", 9, 20, 0, 3000, 4) + "]},"
       "{\"path\":\"" + e + "Cam/CH_03/record\",\"index\":[" + Entry("08_00_00.asf", 8, 0, 0, 3000, 4) + "]},"
       "{\"path\":\"" + e + "Camera/CH_04/record\",\"index\":[" + Entry("08_10_00.asf", 8, 10, 0, 3000, 4) + "]}"
       "]}");
  const std::string camera = "Camera|1|";
  // In the order of the Index, not of time: 13_00_00 stands after 23_59_30 there and must stay so
  // in the results.
  const std::vector<std::string> d_rows = {camera + "10_00_00.asf|1,953KB", camera + "11_30_00.asf|1KB",
                                           camera + "23_59_30.asf|4KB", camera + "13_00_00.asf|4KB"};
  const std::string picture = d + "Camera(0)/CH_01/snapshot/a.JPG";
  // A creation time cannot be chosen by the test, so the picture case takes its window from the
  // file itself. The modification time was set to 0, so where a creation time exists, a search
  // going by modification would use the wrong moment.
  const std::tm made = [&] {
    std::tm t{};
    const std::time_t s = PictureSeconds(picture);
    localtime_r(&s, &t);
    return t;
  }();
  struct Case {
    const char* name;
    std::function<void(SearchParams&)> change;
    std::vector<std::string> rows;  // sorted by device folder within each drive, Index order kept
  };
  // Unticking Alarm hides only 13_00_00, the one entry with mask 1; the mask 0 entry stays. The
  // midnight case narrows the window to the single minute 690, which only the time read from the
  // name can meet. The start after the end runs from 840 to 659, as to_minute keeps its 59.
  const std::vector<Case> cases = {
      {"the whole day, every kind", [](SearchParams&) {},
       {"Camera(0)|2|09_00_00.asf|2KB", d_rows[0], d_rows[1], d_rows[2], d_rows[3], "Camera(65536)|1|09_10_00.asf|2KB",
        "Cam|3|08_00_00.asf|2KB", "Camera|4|08_10_00.asf|2KB"}},
      {"every kind box cleared: mask 0 only",
       [](SearchParams& p) { p.alarm = p.manual = p.schedule = false; }, {d_rows[2]}},
      {"alarm-only hidden without Alarm", [](SearchParams& p) { p.alarm = false; },
       {"Camera(0)|2|09_00_00.asf|2KB", d_rows[0], d_rows[1], d_rows[2], "Camera(65536)|1|09_10_00.asf|2KB",
        "Cam|3|08_00_00.asf|2KB", "Camera|4|08_10_00.asf|2KB"}},
      {"midnight entry timed by its name",
       [](SearchParams& p) { p.from_hour = p.to_hour = 11, p.from_minute = p.to_minute = 30; }, {d_rows[1]}},
      {"23:59 includes 23:59:30", [](SearchParams& p) { p.from_hour = 23, p.from_minute = 59; }, {d_rows[2]}},
      {"a start after the end", [](SearchParams& p) { p.from_hour = 14, p.to_hour = 10; }, {}},
      {"downloaded records", [](SearchParams& p) { p.source = 1; }, {"Camera(0)|1|15_00_00.asf|2KB"}},
      {"pictures by creation time, .JPG and .jpeg but not .png",
       [&](SearchParams& p) {
         // The cleared boxes show that record kinds do not filter pictures.
         p.kind = 1, p.alarm = p.manual = p.schedule = false;
         p.from_hour = p.to_hour = made.tm_hour, p.from_minute = p.to_minute = made.tm_min;
       },
       {"Camera(0)|1|a.JPG|1KB", "Camera(0)|1|c.jpeg|1KB"}},
      {"captures", [](SearchParams& p) { p.kind = 1, p.source = 1; }, {"Camera(0)|1|d.jpg|1KB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that one case's changes do not reach the next.
    SearchParams p = Day20100507();
    c.change(p);
    Collect collect;
    SearchAllDrives(p, collect);
    // Drives in order: every row of D: before those of E:.
    bool on_e = false;
    for (const SearchResult& r : collect.results) {
      const bool e_row = r.path.rfind(Drive('E'), 0) == 0;
      // Once a row of E: has been seen, a later row of D: fails.
      EXPECT_FALSE(on_e && !e_row) << r.path;
      on_e |= e_row;
    }
    // Device folders come in the order the system lists them: sorted here, the Index order kept.
    std::stable_sort(collect.results.begin(), collect.results.end(), [](const SearchResult& a, const SearchResult& b) {
      auto device = [](const SearchResult& r) {
        const std::filesystem::path path(r.path);
        // Three steps up from the file: the kind folder, the channel folder, the device folder.
        return path.parent_path().parent_path().parent_path().string();
      };
      // Whole paths are compared, so disk_d still sorts before disk_e, and a stable sort leaves
      // the rows of one device in Index order.
      return device(a) < device(b);
    });
    std::vector<std::string> rows = Rows(collect.results);
    std::vector<std::string> expected = c.rows;
    EXPECT_EQ(expected, rows);
  }
}

TEST(RecordSearchNames, DisplayNamesSizesAndFilters) {
  // "(3)" is all suffix and leaves nothing; "Cam(x)" has no digits and counts as 0; "a(1)b" does
  // not end in ")", so its number is not looked at.
  const std::pair<const char*, const char*> names[] = {
      {"Camera(192.168.1.10:5000)", "Camera"}, {"Camera(0)", "Camera(0)"}, {"Camera(65536)", "Camera(65536)"},
      {"(3)", ""}, {"Camera", "Camera"}, {"Cam(x)", "Cam(x)"}, {"a(1)b", "a(1)b"}};
  for (const auto& [folder, shown] : names) EXPECT_EQ(shown, DeviceDisplayName(folder)) << folder;
  EXPECT_EQ(u"1KB", SizeText(1025));
  EXPECT_EQ(u"1,953KB", SizeText(2000000));
  // 1234567 / 1024 is 1205.6, shown rounded down.
  EXPECT_EQ(u"1,205KB", SizeText(1234567));
  std::vector<std::u16string> combo;
  EXPECT_TRUE(AddDeviceName(combo, u"Camera"));
  // "Cam" is the beginning of a name already listed and must still be added; only an exact repeat
  // is refused.
  EXPECT_TRUE(AddDeviceName(combo, u"Cam"));
  EXPECT_FALSE(AddDeviceName(combo, u"Cam"));
  const SearchResult cam{u"Cam", u"1KB", "/x", 3};
  EXPECT_TRUE(PassesFilter(cam, u"Cam", 0));
  EXPECT_FALSE(PassesFilter(cam, u"Camera", 0));
  EXPECT_FALSE(PassesFilter(cam, u"cam", 0));
  EXPECT_TRUE(PassesFilter(cam, u"", 3));
  EXPECT_FALSE(PassesFilter(cam, u"", 2));
}

// The thread's notices as the panel receives them.
struct Notices {
  // Guards all the fields below, which the search thread writes and the test thread reads.
  // hold_first has to be set before the search starts.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<vx::u32, std::size_t>> announced;
  std::vector<vx::u32> done;
  bool hold_first = false, released = false;  // the walk waits in its first notice until released
  RecordSearch::Announce Announce() {
    return [this](vx::u32 g, std::size_t end) {
      std::unique_lock<std::mutex> hold(lock);
      announced.emplace_back(g, end);
      changed.notify_all();
      // Waiting gives the lock back, so the test can look at the notices and call Release
      // meanwhile. Only the first notice of all is held, so a second search with the same Notices
      // runs through.
      if (hold_first && announced.size() == 1) changed.wait(hold, [&] { return released; });
    };
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
  }
  RecordSearch::Done Done() {
    return [this](vx::u32 g) {
      std::lock_guard<std::mutex> hold(lock);
      done.push_back(g);
      changed.notify_all();
    };
  }
  template <typename F>
  void WaitFor(F ready) {
    std::unique_lock<std::mutex> hold(lock);
    // The condition is evaluated with the lock held, so it must read the fields directly and not
    // lock again. There is no time limit: a notice that never comes hangs the test.
    changed.wait(hold, ready);
  }
};

// 100,000 entries of one day: all listed, in batches far fewer than the results.
TEST_F(RecordSearchTest, AHundredThousandEntriesAreAllListedInBatches) {
  const std::string folder = Day('D') + "Camera/CH_01/record";
  std::filesystem::create_directories(folder);
  // One real file of 2000 bytes serves all the entries, as each names it; the walk still checks it
  // once per entry.
  std::ofstream(folder + "/10_00_00.asf") << std::string(2000, 'x');
  int status = -1;
  // Each entry is packed without padding into 64 + 32 + 4 + 16 + 16 = 132 bytes. The eight 16-bit
  // values are the start time: 2010, month 5, weekday 5, day 7, 10 o'clock.
  vx::testing::CommandOutput(
      "python3 -c \"import struct,sys\nE=struct.Struct('<64s32sI8HIIII')\n"
      "open(sys.argv[1],'wb').write(b''.join(E.pack(b'10_00_00.asf',b'Camera',0,2010,5,5,7,10,0,0,0,0,2000,1,4)"
      " for i in range(100000)))\" '" + folder + "/Index'", &status);
  ASSERT_EQ(0, status);
  Notices notices;
  // Declared after notices so that it is destroyed first: its destructor joins the thread that
  // still calls into them.
  RecordSearch search(notices.Announce(), notices.Done());
  const vx::u32 generation = search.Start(Day20100507());
  ASSERT_NE(0u, generation);
  notices.WaitFor([&] { return !notices.done.empty(); });
  // Holds without further waiting because the walk clears the flag before it calls done.
  EXPECT_FALSE(search.Searching());
  EXPECT_EQ(100000u, search.Count());
  std::lock_guard<std::mutex> hold(notices.lock);
  ASSERT_FALSE(notices.announced.empty());
  EXPECT_EQ(100000u, notices.announced.back().second);
  // Full batches make 100000 / 256 = 390 notices. The 400 more allow for batches cut short by the
  // 50 ms limit, enough for a walk of about 20 seconds.
  EXPECT_LE(notices.announced.size(), 100000u / RecordSearch::kBatchResults + 400);
  // No step may pass 256, since the count is tested at every single result.
  for (std::size_t i = 1; i < notices.announced.size(); ++i)
    EXPECT_LE(notices.announced[i].second - notices.announced[i - 1].second, RecordSearch::kBatchResults);
  EXPECT_EQ(std::vector<vx::u32>{generation}, notices.done);
}

// A stop inside a folder of 50,000 pictures returns at once and keeps what was found; the next
// search starts afresh under a new generation.
TEST_F(RecordSearchTest, AStopInsideALargeFolderKeepsTheRowsFound) {
  const std::string folder = Day('D') + "Camera/CH_01/snapshot";
  std::filesystem::create_directories(folder);
  int status = -1;
  // Ten bytes are enough here: the 1024 byte limit applies to recordings, not to pictures.
  vx::testing::CommandOutput("cd '" + folder + "' && python3 -c \"[open('%05d.jpg' % i, 'wb').write(b'x' * 10) for i in range(50000)]\"",
                             &status);
  ASSERT_EQ(0, status);
  Notices notices;
  // Holds the walk inside its first announcement, so the stop surely comes while most of the
  // folder is still unread.
  notices.hold_first = true;
  RecordSearch search(notices.Announce(), notices.Done());
  SearchParams p = Day20100507();
  p.kind = 1;
  const vx::u32 first = search.Start(p);
  notices.WaitFor([&] { return !notices.announced.empty(); });
  // Asked before the release: the other way round, the walk could run on and list the whole folder
  // before seeing the flag.
  search.RequestStop();
  notices.Release();
  const auto before = std::chrono::steady_clock::now();
  search.Stop();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::milliseconds(100));
  EXPECT_FALSE(search.Searching());
  const std::size_t kept = search.Count();
  // The first announcement came with at least one result, and stopping must not drop it.
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 50000u);
  {
    std::lock_guard<std::mutex> hold(notices.lock);
    // A stopped walk reports done too, and once. The block gives the lock back before the next
    // search, whose notices need it.
    EXPECT_EQ(std::vector<vx::u32>{first}, notices.done);
  }
  const vx::u32 second = search.Start(p);
  EXPECT_NE(first, second);
  // The list of done calls still holds the first walk's, so the second one is awaited by count.
  notices.WaitFor([&] { return notices.done.size() == 2; });
  // Exactly 50000, not 50000 plus the rows kept: Start forgot the earlier ones. The window is the
  // whole day, so the pictures pass whenever they were made.
  EXPECT_EQ(50000u, search.Count());
  std::lock_guard<std::mutex> hold(notices.lock);
  EXPECT_EQ(second, notices.done.back());
  EXPECT_EQ(50000u, notices.announced.back().second);
  EXPECT_EQ(second, notices.announced.back().first);
}

}  // namespace
}  // namespace player
