// The service pages' address list inside the test network namespace, whose only addresses are
// its loopback and the two ends of its veth pair: "Any" and those two, loopback left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "local_settings/local_pages.h"
#include "net_testing.h"

namespace local_settings {
namespace {

TEST(ServiceAddresses, AreAnyAndThisComputersOwnButLoopback) {
  ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: runs only in the test namespace";
  const auto list = ListAddresses();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().text, u"Any(0.0.0.0)");
  EXPECT_EQ(list.front().address, "0.0.0.0");
  // The rest in the system's order.
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < list.size(); ++i) rest.push_back(list[i].address);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"198.18.0.1", "198.18.0.2"}));
  EXPECT_GT(AddressEntryOf(list, "198.18.0.2"), 0);
  EXPECT_EQ(AddressEntryOf(list, "127.0.0.1"), 0);  // not listed: the first entry
}

}  // namespace
}  // namespace local_settings
