/*
 * Checks the zone codes on fixed offsets, then the whole list against a Python script that is
 * given the same instant and IANA names. The two sides exchange text files in the test's temporary
 * directory. Four named zones pin down the display text and the whole-hours rule.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "devparams/zones.h"
#include "oracle_tool.h"

namespace devparams {
namespace {

constexpr std::int64_t kJanuary2024 = 1705276800;  // 2024-01-15 00:00 UTC

// The pointer leads into `zones` and holds only while that vector is unchanged; null when the id
// is absent.
const ZoneEntry* Find(const std::vector<ZoneEntry>& zones, const std::string& id) {
  for (const ZoneEntry& z : zones)
    if (z.windows_id == id) return &z;
  return nullptr;
}

TEST(Zones, CodesRoundHalfAwayAndClamp) {
  // Halves move away from zero: -150 minutes is -2.5 hours, so -3 and code 10, while 29 minutes
  // stays at 13.
  struct {
    int minutes, code;
  } cases[] = {{0, 13}, {330, 19}, {-210, 9}, {-150, 10}, {345, 19}, {840, 25}, {-720, 1},
               {-660, 2}, {780, 25}, {29, 13}, {-30, 12}};
  for (auto c : cases) EXPECT_EQ(ZoneCode(c.minutes), c.code) << c.minutes;
}

TEST(Zones, OffsetsOrderAndCodesAgreeWithPythonsZoneinfo) {
  const std::vector<ZoneEntry> zones = BuildZoneList(kJanuary2024);
  ASSERT_GT(zones.size(), 100u);
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/zones_in.txt", out = dir + "/zones_out.txt";
  {
    // The inner block closes the file, so its lines are flushed before the script reads it.
    std::ofstream f(in);
    for (const ZoneEntry& z : zones) f << kJanuary2024 << " " << z.iana_id << "\n";
  }
  const std::string cmd = std::string("python3 ") + VX_ZONES_REFERENCE + " < " + in + " > " + out;
  const bool ran = std::system(cmd.c_str()) == 0;
  VX_NEED_ORACLE(ran, "python3 with zoneinfo");
  std::ifstream f(out);
  std::map<std::string, int> python;
  std::string name;
  int minutes;
  while (f >> name >> minutes) python[name] = minutes;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const ZoneEntry& z = zones[i];
    // Checked first because operator[] below would insert a missing name with offset 0.
    ASSERT_TRUE(python.count(z.iana_id)) << z.iana_id;
    EXPECT_EQ(z.offset_minutes, python[z.iana_id]) << z.windows_id;
    EXPECT_EQ(z.code, ZoneCode(z.offset_minutes));
    if (i > 0) {
      const ZoneEntry& p = zones[i - 1];
      // The order is strict, so a repeated Windows id fails as well.
      EXPECT_TRUE(p.offset_minutes < z.offset_minutes ||
                  (p.offset_minutes == z.offset_minutes && p.windows_id < z.windows_id))
          << p.windows_id << " before " << z.windows_id;
    }
  }
  struct {
    const char* id;
    const char16_t* display;
    int code;
    bool whole;
  } named[] = {{"India Standard Time", u"(UTC+05:30) India Standard Time", 19, false},
               {"Line Islands Standard Time", u"(UTC+14:00) Line Islands Standard Time", 25, false},
               {"Dateline Standard Time", u"(UTC-12:00) Dateline Standard Time", 1, true},
               {"UTC", u"(UTC+00:00) UTC", 13, true}};
  for (auto n : named) {
    const ZoneEntry* z = Find(zones, n.id);
    ASSERT_NE(z, nullptr) << n.id;
    EXPECT_EQ(z->display, n.display);
    EXPECT_EQ(z->code, n.code);
    EXPECT_EQ(z->WholeHours(), n.whole);
  }
  EXPECT_EQ(zones.front().offset_minutes, -720);
}

}  // namespace
}  // namespace devparams
