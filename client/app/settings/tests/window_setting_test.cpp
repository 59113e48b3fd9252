/*
 * Checks the window setting parser on inputs cut at chosen lengths, then a write and read back
 * through a temporary folder. Both tests build their expected bytes with one helper, which fixes
 * the 36-byte record: 32 id bytes, then the channel. Only whole records count, and panes without
 * one must stay empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/window_setting.h"
#include "temp_folder.h"
#include "vx/file.h"

namespace settings {
namespace {

std::string Record(const char* id, vx::u32 channel) {
  std::string r(36, '\0');
  std::memcpy(r.data(), id, std::min<std::size_t>(32, std::strlen(id)));
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) r[32 + i] = static_cast<char>((channel >> (8 * i)) & 0xFF);
  return r;
}

TEST(WindowSetting, WholeRecordsOnly) {
  const std::string a = Record("0123456789ABCDEF0123456789ABCDEF", 7);
  const std::string b = Record("FEDCBA9876543210FEDCBA9876543210", 0x01020304);
  struct Case {
    std::string bytes;
    std::size_t records;
  } cases[] = {
      {"", 0},
      {a.substr(0, 35), 0},            // a cut-off first record gives nothing
      {a + b.substr(0, 20), 1},        // the cut-off second one is left out
      {a + b, 2},
      {std::string(1296, '\0') + a, 36},  // past the 36th record: ignored
  };
  for (const Case& c : cases) {
    WindowSetting s = ParseWindowSetting(c.bytes);
    EXPECT_EQ(c.records, s.records_read) << c.bytes.size();
    // The 1296-byte case fills all 36 panes with zero records, so pane 0 does not hold a's values
    // there.
    if (c.records >= 1 && c.bytes.size() < 1296) {
      EXPECT_EQ(0, std::memcmp(s.panes[0].server_id, a.data(), 32));
      EXPECT_EQ(7u, s.panes[0].channel);
    }
    if (c.records >= 2 && c.bytes.size() < 1296) {
      EXPECT_EQ(0x01020304u, s.panes[1].channel);
    }
    for (std::size_t i = c.records; i < kWallPanes; ++i) EXPECT_TRUE(IsEmptyPane(s.panes[i]));
  }
}

TEST(WindowSetting, WritesTheWholeWall) {
  vx::testing::TempFolder dir;
  const std::string path = dir.File(kWindowSettingFile);
  EXPECT_EQ(0u, ReadWindowSetting(path).records_read);  // missing: empty wall
  WindowSetting s;
  std::memcpy(s.panes[3].server_id, "0123456789ABCDEF0123456789ABCDEF", 32);
  s.panes[3].channel = 2;
  ASSERT_TRUE(WriteWindowSetting(path, s));
  std::string bytes;
  ASSERT_TRUE(vx::ReadWholeFile(path, bytes));
  ASSERT_EQ(1296u, bytes.size());
  // Pane 3 starts at byte 3 * 36 = 108.
  EXPECT_EQ(Record("0123456789ABCDEF0123456789ABCDEF", 2), bytes.substr(3 * 36, 36));
  EXPECT_EQ(std::string(36, '\0'), bytes.substr(0, 36));
  WindowSetting back = ReadWindowSetting(path);
  // Empty panes are written as zero records and count when read back, so this is 36, not 1.
  EXPECT_EQ(36u, back.records_read);
  EXPECT_EQ(2u, back.panes[3].channel);
}

}  // namespace
}  // namespace settings
