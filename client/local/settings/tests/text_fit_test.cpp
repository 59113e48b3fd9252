// Every text of LOCAL SETTINGS and its eight pages fits its control: each template's labels,
// buttons, check boxes and radio buttons (less their mark), drawn in the template's font, in
// the built-in language files (their dialog texts are the templates' own: the Chinese file carries
// the English texts until translations exist).
#include <gtest/gtest.h>

#include "local_set_dlg.h"
#include "text_fit.h"

namespace local_settings {
namespace {

using namespace vx::ui;

TEST(LocalSettingsTextFit, EveryTemplateTextFits) {
  RegisterLocalSetTemplates();
  EXPECT_GE(vx::ui::testing::ExpectEveryTemplateTextFits(), 9);
}

}  // namespace
}  // namespace local_settings
