// Every text of both settings sheets and their pages fits its control in the built-in English and
// Chinese files: each template's labels, buttons, check boxes and radio buttons (less their mark)
// in the template's font, and each page title on its page-bar button.
#include <gtest/gtest.h>

#include "lumo_set_dlg.h"
#include "app_language/language.h"
#include "text_fit.h"
#include "vexa_set_dlg.h"

namespace devparams {
namespace {

using namespace vx::ui;

TEST(SettingsSheetTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterSheetTemplates();
  RegisterCameraSheetTemplates();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                 CRTDialog::LanguageText, 38);
  vx::ui::testing::ExpectEveryTemplateTextInTheFile({0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                   CRTDialog::HasLanguageText);
}

}  // namespace
}  // namespace devparams
