// Every text of the shell's dialogs (login, exit, about, group, control panel, left panel, preset
// cycle, cycle assign, alarm window, panes) and of the picture dialogs fits its control in the
// built-in English and both Chinese files, each text from the file.
#include <gtest/gtest.h>

#include "main_dlg.h"
#include "rt_dialog.h"
#include "app_language/language.h"
#include "text_fit.h"
#include "ui_picture/picture_file_dlg.h"

namespace shell {
namespace {

TEST(ShellTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterShellTemplates();
  vx::ui::RegisterPictureDialogTemplates();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                 vx::ui::CRTDialog::LanguageText, 10);
  vx::ui::testing::ExpectEveryTemplateTextInTheFile({0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                   vx::ui::CRTDialog::HasLanguageText);
}

}  // namespace
}  // namespace shell
