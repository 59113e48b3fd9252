/*
 * Registers small tables and looks resources up by type with an id or a name. The registered
 * tables form one process-wide list searched in registration order, so each test unregisters its
 * own before it ends.
 */
#include <gtest/gtest.h>

#include "vx/resource.h"

namespace vx {
namespace {

const u8 kBytes[] = {1, 2, 3};
const char kText[] = "Zoom \xE4\xB8\xAD";
const ResourceEntry kFirst[] = {
    {"IMAGE", 7, kBytes, sizeof kBytes},
    {"STRING", 32851, reinterpret_cast<const u8*>(kText), sizeof kText - 1},
};
// Shares IMAGE 7 with kFirst but points one byte further, so the returned pointer tells which
// table answered.
const ResourceEntry kSecond[] = {{"IMAGE", 7, kBytes + 1, 2}, {"IMAGE", 8, kBytes, 0}};

TEST(Resources, ByTypeAndIdInRegistrationOrder) {
  const ResourceTable first{kFirst, 2}, second{kSecond, 2};
  EXPECT_EQ(nullptr, FindResource("IMAGE", 7));
  RegisterResources(first);
  RegisterResources(second);
  // Registering the same table again adds nothing: one unregistration below is enough to uncover
  // the second table.
  RegisterResources(first);
  const ResourceEntry* e = FindResource("IMAGE", 7);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(kBytes, e->data);
  EXPECT_EQ(3u, e->size);
  ASSERT_NE(nullptr, FindResource("IMAGE", 8));  // empty, yet present
  EXPECT_EQ(nullptr, FindResource("BITMAP", 7));
  EXPECT_EQ(u"Zoom 中", LoadString(32851));
  EXPECT_EQ(u"", LoadString(1));
  UnregisterResources(first);
  EXPECT_EQ(kBytes + 1, FindResource("IMAGE", 7)->data);
  UnregisterResources(second);
  EXPECT_EQ(nullptr, FindResource("IMAGE", 7));
}

TEST(Resources, ByTypeAndName) {
  const ResourceEntry named[] = {{"WAVE", 0, kBytes, 3, "Alarm"}, {"WAV", 5, kBytes + 1, 2}};
  const ResourceTable table{named, 2};
  RegisterResources(table);
  // A name match ignores case but needs the full length. "#5" means id 5 in decimal; trailing
  // characters, no digits or a number too large find nothing.
  struct Case {
    const char* type;
    const char* name;
    const u8* data;
  } cases[] = {
      {"WAVE", "Alarm", kBytes}, {"WAVE", "ALARM", kBytes}, {"WAV", "Alarm", nullptr},
      {"WAVE", "Alar", nullptr}, {"WAVE", "Alarms", nullptr}, {"WAV", "#5", kBytes + 1},
      {"WAV", "#05", kBytes + 1}, {"WAV", "#5x", nullptr}, {"WAV", "#", nullptr},
      {"WAV", "#99999999999", nullptr},
  };
  for (const Case& c : cases) {
    const ResourceEntry* e = FindNamedResource(c.type, c.name);
    EXPECT_EQ(c.data, e ? e->data : nullptr) << c.type << " " << c.name;
  }
  EXPECT_EQ(nullptr, FindResource("WAVE", 0));  // a named resource has no id
  UnregisterResources(table);
}

}  // namespace
}  // namespace vx
