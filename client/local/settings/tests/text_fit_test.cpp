// Every text of LOCAL SETTINGS and its eight pages fits its control: each template's labels,
// buttons, check boxes and radio buttons (less their mark), drawn in the template's font, in
// the built-in language files (their dialog texts are the templates' own: the Chinese file carries
// the English texts until translations exist).
#include <gtest/gtest.h>

#include "local_set_dlg.h"
#include "vx/code_page.h"
#include "vx/ui/dialog.h"

namespace local_settings {
namespace {

using namespace vx::ui;

TEST(LocalSettingsTextFit, EveryTemplateTextFits) {
  RegisterLocalSetTemplates();
  int walked = 0;
  for (const DialogTemplate* t : RegisteredDialogTemplates()) {
    ++walked;
    for (const TextMisfit& m : FindTextMisfits(*t))
      ADD_FAILURE() << t->name << " control " << m.id << " \"" << vx::WideToUtf8(m.text) << "\" needs " << m.needed
                    << " pixels, has " << m.room;
  }
  EXPECT_GE(walked, 9);
}

}  // namespace
}  // namespace local_settings
