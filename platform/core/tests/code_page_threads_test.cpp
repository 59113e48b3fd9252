#include <gtest/gtest.h>
#include <link.h>

#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "vx/code_page.h"

namespace vx {
namespace {

// The converter modules iconv has loaded now, by path.
std::set<std::string> LoadedConverterModules() {
  std::set<std::string> modules;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        if (path.find("/gconv/") != std::string_view::npos)
          static_cast<std::set<std::string>*>(data)->emplace(path);
        return 0;
      },
      &modules);
  return modules;
}

void ConvertOnAThreadThatEnds(int code_page) {
  std::thread([code_page] {
    EXPECT_TRUE(EncodeText(u"a\u4e2d", code_page));
    EXPECT_TRUE(DecodeText("a", code_page));
  }).join();
}

// A module unloaded while another thread loads a library or unwinds races inside the dynamic
// loader, so a code page's module, once loaded, stays however many threads converted and ended.
TEST(CodePageThreads, AModuleStaysLoadedAfterTheThreadsThatUsedItEnded) {
  ConvertOnAThreadThatEnds(932);
  const std::set<std::string> first = LoadedConverterModules();
  ASSERT_FALSE(first.empty());
  for (int round = 0; round < 3; ++round)
    for (int code_page : {936, 949, 950, 1251, 1253}) ConvertOnAThreadThatEnds(code_page);
  const std::set<std::string> after = LoadedConverterModules();
  for (const std::string& module : first) EXPECT_EQ(1u, after.count(module)) << module << " was unloaded";
}

}  // namespace
}  // namespace vx
