// Every text of the remote files window and its server list fits its control in the built-in
// English and Chinese files.
#include <gtest/gtest.h>

#include "remote_play_dlg.h"
#include "servers_dlg.h"
#include "app_language/language.h"
#include "text_fit.h"

namespace local_files {
namespace {

TEST(RemoteFilesTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterRemotePlayTemplate();
  RegisterServersTemplate();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                 vx::ui::CRTDialog::LanguageText, 2);
  vx::ui::testing::ExpectEveryTemplateTextInTheFile({0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                   vx::ui::CRTDialog::HasLanguageText);
}

}  // namespace
}  // namespace local_files
