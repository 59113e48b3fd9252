// The camera blocks against camera_sim's tables (tests/sim/camblocks.py): every field the camera
// names lies at the offset and width of its member here, every block has its size, and a
// golden block read into its record and written out again is the same bytes; fields a reply
// left out are found.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "devparams/cam_fields.h"
#include "oracle_tool.h"

namespace devparams {
namespace {

struct PyField {
  int code;
  std::string name;
  std::size_t offset, width;
};

TEST(CamRecords, EveryFieldOfTheCamerasTablesLiesOnItsMember) {
  FILE* p = ::popen((std::string("python3 ") + VX_CAMBLOCKS).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::map<int, std::string> blocks;
  std::vector<PyField> fields;
  std::string text;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  ::pclose(p);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string what;
    w >> what;
    if (what == "block") {
      int code = 0;
      std::size_t size = 0;
      std::string hex, bytes;
      w >> code >> size >> hex;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
      EXPECT_EQ(bytes.size(), size) << code;
      blocks[code] = bytes;
    } else if (what == "field") {
      PyField f;
      w >> f.code >> f.name >> f.offset >> f.width;
      fields.push_back(f);
    }
  }
  VX_NEED_ORACLE(!blocks.empty(), "python3 and tests/sim/camblocks.py");
  for (const auto& [code, bytes] : blocks) EXPECT_EQ(bytes.size(), CamBlockSize(vx::u32(code))) << code;
  std::map<int, std::size_t> seen;
  auto place = [](int code, const std::string& name) -> const CamField* {
    for (const CamField& f : CamFields(vx::u32(code)))
      if (f.name == name) return &f;
    return nullptr;
  };
  for (const PyField& f : fields) {
    const CamField* here = place(f.code, f.name);
    ASSERT_NE(here, nullptr) << f.code << " " << f.name;
    EXPECT_EQ(here->offset, f.offset) << f.code << " " << f.name;
    EXPECT_EQ(here->width, f.width) << f.code << " " << f.name;
    ++seen[f.code];
  }
  // Nothing here that the camera's tables do not name.
  for (const auto& [code, bytes] : blocks) EXPECT_EQ(seen[code], CamFields(vx::u32(code)).size()) << code;

  // A golden block through its record: the text the camera's table put at an offset is the
  // member's.
  CamParamsBlock all;
  ASSERT_EQ(blocks[kCamAllParams].size(), sizeof all);
  std::memcpy(&all, blocks[kCamAllParams].data(), sizeof all);
  const std::string& raw = blocks[kCamAllParams];
  EXPECT_STREQ(all.pppoe.user, raw.c_str() + place(kCamAllParams, "pppoe_user")->offset);
  EXPECT_STREQ(all.users[7].password, raw.c_str() + place(kCamAllParams, "user8_pwd")->offset);
  std::string back(reinterpret_cast<const char*>(&all), sizeof all);
  EXPECT_EQ(back, raw);
}

TEST(CamRecords, FieldsAReplyLeftOutAreZeroedAndNamed) {
  CamMiscBlock m;
  std::memset(&m, kCamUnfilled, sizeof m);
  m.patrol_rate = 6;
  m.right_rate = 0xA5A5A500;  // partly the unfilled byte: a value
  const auto absent = TakeAbsentFields(kCamMisc, &m, sizeof m);
  EXPECT_EQ(absent, (std::vector<std::string>{"ptz_center_onstart", "ptz_patrol_down_rate",
                                              "ptz_patrol_left_rate", "ptz_patrol_up_rate"}));
  EXPECT_EQ(m.center_onstart, 0u);
  EXPECT_EQ(m.patrol_rate, 6u);
  EXPECT_EQ(m.right_rate, 0xA5A5A500u);
}

}  // namespace
}  // namespace devparams
