// A page grabbed and compared with its reference PNG in client/devparams/tests/reference
// (ImageMagick's compare -metric AE 0; VX_UPDATE_REFERENCES=1 writes the references).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image_compare.h"
#include "oracle_tool.h"
#include "rt_dialog.h"
#include "skin_home.h"

namespace devparams::testing {

inline void ExpectLikeReference(vx::ui::CWnd& page, const std::string& name) {
  const char* bin = std::getenv("VX_BINARY_DIR");
  const std::string now = std::string(bin ? bin : "/tmp") + "/devparams_" + name;
  ASSERT_TRUE(vx::ui::testing::Grab(page).save(QString::fromStdString(now), "PNG"));
  const std::string reference = std::string(VX_REFERENCE_DIR) + "/" + name;
  if (std::getenv("VX_UPDATE_REFERENCES")) {
    std::filesystem::copy_file(now, reference, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(reference)) << reference << " (VX_UPDATE_REFERENCES=1 writes it)";
  const long differing = vx::ui::testing::CompareAE(reference, now);
  VX_NEED_ORACLE(differing >= 0, "ImageMagick's compare");
  EXPECT_EQ(differing, 0) << name << ": the new picture is " << now;
}

}  // namespace devparams::testing
