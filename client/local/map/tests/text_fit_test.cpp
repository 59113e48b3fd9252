// Every text of the electronic map's windows fits its control in the built-in English and Chinese
// files (check boxes and radio buttons less their mark).
#include <gtest/gtest.h>

#include "elec_map_dlg.h"
#include "map_set_device_dlg.h"
#include "map_set_dlg.h"
#include "app_language/language.h"
#include "text_fit.h"

namespace elec_map {
namespace {

TEST(MapTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterElecMapTemplates();
  RegisterMapSetTemplate();
  RegisterMapSetDeviceTemplate();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                 vx::ui::CRTDialog::LanguageText, 3);
  vx::ui::testing::ExpectEveryTemplateTextInTheFile({0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                   vx::ui::CRTDialog::HasLanguageText);
}

}  // namespace
}  // namespace elec_map
