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
const ResourceEntry kSecond[] = {{"IMAGE", 7, kBytes + 1, 2}, {"IMAGE", 8, kBytes, 0}};

TEST(Resources, ByTypeAndIdInRegistrationOrder) {
  const ResourceTable first{kFirst, 2}, second{kSecond, 2};
  EXPECT_EQ(nullptr, FindResource("IMAGE", 7));
  RegisterResources(first);
  RegisterResources(second);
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

}  // namespace
}  // namespace vx
