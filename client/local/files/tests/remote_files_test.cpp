// The remote files window's rules: rows checked and shown, search states, speed codes.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "local_files/remote_files.h"

namespace local_files {
namespace {

// The third field is the day of the week: Wednesday 16 December 2026, 08:30.
const vx::SystemTime kStart{2026, 12, 3, 16, 8, 30, 0, 0};

TEST(RemoteFiles, RowsAreCheckedWithinTheirFields) {
  const std::string long_name(260, 'n');  // no end within the 260-byte field
  const std::string longest(259, 'n');
  vx::SystemTime bad = kStart;
  bad.wMonth = 13;
  struct Case {
    const char* what;
    int channel;
    const char* name;
    const vx::SystemTime* time;
    bool kept;
  };
  const Case cases[] = {
      {"a row", 3, "CH01_0830.asf", &kStart, true},
      {"259 bytes", 0, longest.c_str(), &kStart, true},
      {"no end in 260 bytes", 0, long_name.c_str(), &kStart, false},
      {"no name", 0, "", &kStart, false},
      {"channel 15", 15, "a", &kStart, true},
      {"channel 16", 16, "a", &kStart, false},
      {"channel -1", -1, "a", &kStart, false},
      {"month 13", 0, "a", &bad, false},
  };
  // Each limit is tried from both sides: 259 bytes leave room for the terminator and 260 do not,
  // channel 15 is the last one taken and 16 the first refused.
  for (const Case& c : cases) {
    const auto row = MakeRemoteFileRow(c.channel, c.name, 1, 2, c.time);
    EXPECT_EQ(c.kept, row.has_value()) << c.what;
    if (row) { EXPECT_EQ(std::string(c.name), row->name) << c.what; }
  }
}

TEST(RemoteFiles, Columns) {
  RemoteFileRow r;
  r.size = 1572864;  // 1.5 MB
  // Lengths of recordings are in milliseconds and the rest below a second is dropped, so 3723500
  // shows as 01:02:03.
  r.length = 3723500;  // 1 h 2 min 3.5 s
  EXPECT_EQ(u"1.50", SizeText(r));
  EXPECT_EQ(u"01:02:03", LengthText(r, kRecordFiles));
  r.length = 360000000;  // 100 hours: not wrapped
  EXPECT_EQ(u"100:00:00", LengthText(r, kRecordFiles));
  // For pictures the same field holds the width in its high 16 bits and the height in its low 16
  // bits.
  r.length = 704u << 16 | 576u;
  EXPECT_EQ(u"704*576", LengthText(r, kPictures));
  // State 0 gives no text at all, 1 gives the first text, and another state such as 5 gives the
  // second text with the number after a colon.
  EXPECT_EQ(std::nullopt, SearchStateText(0, u"search completed", u"search failed!"));
  EXPECT_EQ(u"search completed", SearchStateText(1, u"search completed", u"search failed!"));
  EXPECT_EQ(u"search failed!:5", SearchStateText(5, u"search completed", u"search failed!"));
}

TEST(RemoteFiles, SpeedCodesStayWithinBounds) {
  PlaySpeed speed;
  auto same = [](PlaySpeed::Code c, int code, int value) { return c.code == code && c.value == value; };
  EXPECT_TRUE(same(speed.Faster(), 5, 2));
  EXPECT_TRUE(same(speed.Faster(), 5, 4));
  EXPECT_TRUE(same(speed.Slower(), 5, 2));
  // Normal speed is reached from above here and is reported as code 6 with value 1; the next step
  // down keeps code 6 and doubles the value.
  EXPECT_TRUE(same(speed.Slower(), 6, 1));
  EXPECT_TRUE(same(speed.Slower(), 6, 2));
  // A hundred steps go far past the range, so the call after them shows that the value stays at 64
  // instead of growing on.
  for (int n = 0; n < 100; ++n) speed.Slower();
  EXPECT_TRUE(same(speed.Slower(), 6, 64));
  for (int n = 0; n < 100; ++n) speed.Faster();
  EXPECT_TRUE(same(speed.Faster(), 5, 64));
}

TEST(RemoteFiles, RowsPassInOrderFromTheSearchThread) {
  RemoteRowQueue queue;
  std::thread search([&] {
    for (int n = 0; n < 500; ++n) {
      RemoteFileRow row;
      row.size = u32(n);
      queue.Push(row);
    }
  });
  std::vector<RemoteFileRow> rows;
  // TakeAll may come back empty while the other thread is still pushing, so the loop yields and
  // asks again until 500 rows are in.
  while (rows.size() < 500) {
    auto more = queue.TakeAll();
    rows.insert(rows.end(), more.begin(), more.end());
    if (more.empty()) std::this_thread::yield();
  }
  search.join();
  // Each row carries its push number as its size, so a match at every index rules out lost,
  // repeated and swapped rows.
  for (std::size_t n = 0; n < rows.size(); ++n) EXPECT_EQ(n, rows[n].size);
}

}  // namespace
}  // namespace local_files
