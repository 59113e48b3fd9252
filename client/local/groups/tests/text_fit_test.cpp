// Every text of the group setup fits its control in the built-in English and Chinese files, and
// every found-devices column header fits its column.
#include <gtest/gtest.h>

#include "group_set_dlg.h"
#include "app_language/language.h"
#include "text_fit.h"

namespace local_groups {
namespace {

TEST(GroupSetupTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterGroupSetTemplates();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                 vx::ui::CRTDialog::LanguageText, 1);
  vx::ui::testing::ExpectEveryTemplateTextInTheFile({0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                   vx::ui::CRTDialog::HasLanguageText);
}

}  // namespace
}  // namespace local_groups
