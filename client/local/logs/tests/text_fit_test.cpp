// Every text of the log review fits its control in its template's font (check boxes and radio
// buttons less their mark).
#include <gtest/gtest.h>

#include "log_view_dlg.h"
#include "text_fit.h"

namespace local_logs {
namespace {

TEST(LogReviewTextFit, EveryTemplateTextFits) {
  RegisterLogViewTemplate();
  EXPECT_GE(vx::ui::testing::ExpectEveryTemplateTextFits(), 1);
}

}  // namespace
}  // namespace local_logs
