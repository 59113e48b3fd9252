// Every text of LOCAL SETTINGS and its eight pages fits its control: each template's labels,
// buttons, check boxes and radio buttons (less their mark), drawn in the template's font, in
// the built-in English and Chinese files.
#include <gtest/gtest.h>

#include "local_set_dlg.h"
#include "app_language/language.h"
#include "text_fit.h"

namespace local_settings {
namespace {

using namespace vx::ui;

TEST(LocalSettingsTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterLocalSetTemplates();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                 CRTDialog::LanguageText, 9);
  vx::ui::testing::ExpectEveryTemplateTextInTheFile({0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                   CRTDialog::HasLanguageText);
}

}  // namespace
}  // namespace local_settings
