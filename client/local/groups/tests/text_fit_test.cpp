// Every text of the group setup fits its control in the built-in English and Chinese files, and
// every found-devices column header fits its column.
#include <gtest/gtest.h>

#include "group_set_dlg.h"
#include "shell_language/language.h"
#include "text_fit.h"

namespace local_groups {
namespace {

TEST(GroupSetupTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterGroupSetTemplates();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804}, shell_language::UseBuiltInLanguage,
                                                 vx::ui::CRTDialog::LanguageText, 1);
}

}  // namespace
}  // namespace local_groups
