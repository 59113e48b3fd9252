// Every text of the player's windows fits its control in both built-in languages: each
// registered template's labels, buttons, check boxes and radio buttons (less their mark), drawn
// in the template's font, and the search bar's list headers in their columns.
#include <gtest/gtest.h>

#include <cstdio>

#include "player/app.h"
#include "player/main_dlg.h"
#include "player/player_dialog.h"
#include "player/search_dlg.h"
#include "player/texts.h"
#include "temp_folder.h"
#include "text_fit.h"
#include "vx/code_page.h"
#include "vx/ui/dialog.h"
#include "vx/ui/system.h"

namespace player {
namespace {

using namespace vx::ui;

TEST(PlayerTextFit, EveryTemplateTextFitsInEnglishAndChinese) {
  UsePlayerResources();
  RegisterPlayerTemplates();
  RegisterSearchTemplate();
  vx::testing::TempFolder home;
  InitProgramFolder(home.Path());
  for (const vx::u16 language : {vx::u16(0x0409), vx::u16(0x0804), vx::u16(0x0404)}) {
    SCOPED_TRACE(language);
    vx::SetSystemLanguage(language);
    SelectPlayerLanguage();
    auto text_of = [](const DialogTemplate& t, const DialogItem& item) {
      char key[160];
      std::snprintf(key, sizeof key, "%s_%d", t.name.c_str(), item.id);
      const auto value = PlayerDialogTexts().Read(t.name, key);
      return value && !value->empty() ? *value : item.text;
    };
    EXPECT_GE(vx::ui::testing::ExpectEveryTemplateTextFits(text_of), 3);
    // The result list's headers in their columns (the header's 6-pixel margins each side).
    const std::pair<int, int> columns[] = {{21, 100}, {22, 80}, {30, 70}};
    for (const auto& [text, width] : columns)
      EXPECT_TRUE(TextFits(DefaultGuiFont(), GetPlayerText(text), width - 12)) << vx::WideToUtf8(GetPlayerText(text));
  }
  vx::SetSystemLanguage(0);
}

}  // namespace
}  // namespace player
