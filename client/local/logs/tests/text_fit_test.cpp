// Every text of the log review fits its control in its template's font (check boxes and radio
// buttons less their mark), in the built-in English and Chinese files.
#include <gtest/gtest.h>

#include "log_view_dlg.h"
#include "app_language/language.h"
#include "text_fit.h"

namespace local_logs {
namespace {

TEST(LogReviewTextFit, EveryTemplateTextFitsInBothBuiltInLanguages) {
  RegisterLogViewTemplate();
  vx::ui::testing::ExpectEveryTemplateTextFitsIn({0x0409, 0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                 vx::ui::CRTDialog::LanguageText, 1);
  vx::ui::testing::ExpectEveryTemplateTextInTheFile({0x0804, 0x0404}, app_language::UseBuiltInLanguage,
                                                   vx::ui::CRTDialog::HasLanguageText);
}

}  // namespace
}  // namespace local_logs
