// Every text of the shell's dialogs (login, exit, about, group, control panel, left panel, preset
// cycle, cycle assign, alarm window, panes) and of the picture dialogs fits its control in the
// built-in English and Chinese files.
#include <gtest/gtest.h>

#include "main_dlg.h"
#include "rt_dialog.h"
#include "shell_language/language.h"
#include "text_fit.h"
#include "ui_picture/picture_file_dlg.h"

namespace shell {
namespace {

TEST(ShellTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterShellTemplates();
  vx::ui::RegisterPictureDialogTemplates();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804}, shell_language::UseBuiltInLanguage,
                                                 vx::ui::CRTDialog::LanguageText, 10);
}

}  // namespace
}  // namespace shell
