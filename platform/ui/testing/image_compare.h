// Pictures checked against references made with ImageMagick: running its command lines and
// counting the pixels that differ, and against the reference pictures of the source tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vx::ui::testing {

// Runs a shell command line (stopping at its first failing command); its exit status.
inline int Shell(const std::string& command) { return std::system(("set -e; " + command).c_str()); }

// Pixels differing between two pictures by ImageMagick's compare; -1 when it cannot compare.
inline long CompareAE(const std::string& a, const std::string& b) {
  FILE* pipe = popen(("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").c_str(), "r");
  if (!pipe) return -1;
  long value = -1;
  if (std::fscanf(pipe, "%ld", &value) != 1) value = -1;
  pclose(pipe);
  return value;
}

// The picture file `now` against its reference tests/fixtures/screens/<name> of the source tree:
// with VX_UPDATE_SCREENS set the new picture becomes the reference; otherwise a change leaves the
// difference picture in the build folder and the failure names it.
inline void ExpectMatchesScreenReference(const std::string& now, const std::string& name) {
  const char* source = std::getenv("VX_SOURCE_DIR");
  ASSERT_TRUE(source);
  const std::filesystem::path reference = std::filesystem::path(source) / "tests/fixtures/screens" / name;
  if (std::getenv("VX_UPDATE_SCREENS")) {
    std::filesystem::copy_file(now, reference, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(reference)) << reference << " (VX_UPDATE_SCREENS=1 writes it)";
  const char* binary = std::getenv("VX_BINARY_DIR");
  const std::string diff = (std::filesystem::path(binary ? binary : "/tmp") / ("screen_diff_" + name)).string();
  const long differing = CompareAE(reference.string(), now);
  if (differing != 0) Shell("compare '" + reference.string() + "' '" + now + "' '" + diff + "' || true");
  EXPECT_EQ(0, differing) << name << " changed: the difference is in " << diff << ", the new picture in "
                          << now << " (VX_UPDATE_SCREENS=1 takes it)";
}

}  // namespace vx::ui::testing
