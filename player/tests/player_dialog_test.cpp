// The player's dialog base: texts from the player's language store and the keys it adds, the
// language change over every live dialog, and the client's dialogs keeping their skins.
#include "player/player_dialog.h"

#include <gtest/gtest.h>

#include "player/app.h"
#include "rt_button.h"
#include "temp_folder.h"
#include "client_base/text.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace player {
namespace {

using namespace vx::ui;

// One template for all the tests, mixing items whose texts belong in the language file (1001,
// 1004, 1006) with ones that must leave no key there: the dots, the icon, the edit box and the
// label with id -1.
DialogTemplate Template(const char* name) {
  DialogTemplate t;
  t.id = 0;
  t.name = name;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Template caption";
  t.cx = 200, t.cy = 100;
  t.items = {
      LTEXT(u"Name:", 1001, 4, 4, 40, 8),
      LTEXT(u"...", 1002, 4, 14, 40, 8),
      CONTROL(u"Icon", 1003, u"Static", SS_ICON | WS_CHILD | WS_VISIBLE, 4, 24, 20, 20),
      PUSHBUTTON(u"Open", 1004, 4, 80, 40, 14),
      AUTOCHECKBOX(u"Loop", 1006, 50, 80, 40, 10),
      EDITTEXT(1005, 50, 4, 60, 12),
      LTEXT(u"Unnamed", -1, 50, 20, 40, 8),
  };
  return t;
}

// Answers with its template's name, which the tests then use as the section and key prefix:
// "IDD_A" gives section IDD_A and keys such as IDD_A_1004.
class TestDialog : public CPlayerDialog {
 public:
  TestDialog(const DialogTemplate& t) : CPlayerDialog(t), name_(t.name) {}
  std::string GetTemplateName() const override { return name_; }
  std::string name_;
};

// Derives from CRTDialog directly, so it shows what the same template becomes without
// CPlayerDialog.
class ClientDialog : public CRTDialog {
 public:
  ClientDialog(const DialogTemplate& t) : CRTDialog(t) {}
  std::string GetTemplateName() const override { return "IDD_CLIENT"; }
};

class PlayerDialogTest : public ::testing::Test {
 protected:
  // The order matters: the language is selected inside the program folder just set, and only then
  // is the file's path read. file_ is a copy, so it keeps naming this first file if a test selects
  // another language.
  void SetUp() override {
    InitProgramFolder(home_.Path());
    vx::SetSystemLanguage(0x0409);
    SelectPlayerLanguage();
    file_ = Globals().language_file_path;
  }
  // Both settings outlive the fixture, so they go back to 0 before the next test.
  void TearDown() override {
    vx::SetSystemLanguage(0);
    SetChosenLanguage(0);
  }
  std::string Stored(const char* section, const char* key) {
    return vx::ReadProfileString(file_, section, key, "<none>");
  }
  vx::testing::TempFolder home_;
  std::string file_;
};

TEST_F(PlayerDialogTest, MissingSectionIsCompletedWithTheTemplatesTexts) {
  TestDialog dialog(Template("IDD_TEST_PLAYER"));
  ASSERT_TRUE(dialog.Create(nullptr));
  EXPECT_EQ(1, dialog.InList());
  EXPECT_EQ("Template caption", Stored("IDD_TEST_PLAYER", "Title"));
  EXPECT_EQ("Name:", Stored("IDD_TEST_PLAYER", "IDD_TEST_PLAYER_1001"));
  EXPECT_EQ("Open", Stored("IDD_TEST_PLAYER", "IDD_TEST_PLAYER_1004"));
  EXPECT_EQ("Loop", Stored("IDD_TEST_PLAYER", "IDD_TEST_PLAYER_1006"));
  // The id -1 is looked for in both spellings, since -1 as a 16-bit number is 65535.
  for (const char* key : {"IDD_TEST_PLAYER_1002", "IDD_TEST_PLAYER_1003", "IDD_TEST_PLAYER_1005",
                          "IDD_TEST_PLAYER_-1", "IDD_TEST_PLAYER_65535"})
    EXPECT_EQ("<none>", Stored("IDD_TEST_PLAYER", key)) << key;
  // An empty value leaves the template's text and is filled.
  vx::WriteProfileString(file_, "IDD_TEST_PLAYER", "IDD_TEST_PLAYER_1001", "");
  dialog.ApplyLanguage();
  EXPECT_EQ(u"Name:", dialog.GetDlgItem(1001)->GetWindowText());
  EXPECT_EQ("Name:", Stored("IDD_TEST_PLAYER", "IDD_TEST_PLAYER_1001"));
  dialog.DestroyWindow();
}

TEST_F(PlayerDialogTest, LanguageChangeReappliesEveryLiveDialog) {
  TestDialog a(Template("IDD_A")), b(Template("IDD_B")), later(Template("IDD_C"));
  ASSERT_TRUE(a.Create(nullptr));
  ASSERT_TRUE(b.Create(nullptr));
  // Constructing a dialog does not list it; only a created one is reached by the language change.
  EXPECT_EQ(0, later.InList());
  // A second language file (CP936) with other texts, chosen as a change of the language would.
  const std::string zh = home_.Path() + "/Language/zh.ini";
  vx::RemoveFile(home_.Path() + "/Language/Multi_ch.ini");
  vx::WriteProfileString(zh, "Language", "LangID", "0x0804");
  // Each dialog gets just one text here, IDD_A its title and IDD_B its button, so the rest must
  // come from the template.
  vx::WriteProfileString(zh, "IDD_A", "Title", "\xb2\xa5\xb7\xc5");          // 播放
  vx::WriteProfileString(zh, "IDD_B", "IDD_B_1004", "\xb4\xf2\xbf\xaa\\n");  // 打开\n
  // The system language is still 0x0409, so selecting zh.ini shows that this stored choice wins.
  vx::WriteProfileString(Globals().local_set_path, "PlayerLanguage", "LangID", "0x0804");
  SelectPlayerLanguage();
  ASSERT_EQ(zh, Globals().language_file_path);
  CRTDialog::ApplyLanguageToAll();
  EXPECT_EQ(u"\u64ad\u653e", a.GetWindowText());
  // The backslash and the n stay two characters; they are not turned into a line break.
  EXPECT_EQ(u"\u6253\u5f00\\n", b.GetDlgItem(1004)->GetWindowText());
  EXPECT_EQ(u"Template caption", b.GetWindowText());
  // The new file was completed with what it lacked, in its own code page.
  EXPECT_EQ("Template caption", vx::ReadProfileString(zh, "IDD_B", "Title", ""));
  b.DestroyWindow();
  // Differs from the title b last had, so a reapplied b would show it.
  vx::WriteProfileString(zh, "IDD_B", "Title", "changed");
  CRTDialog::ApplyLanguageToAll();
  EXPECT_EQ(u"Template caption", b.GetWindowText());  // destroyed: not touched
  a.DestroyWindow();
}

TEST_F(PlayerDialogTest, ClientDialogsKeepTheirFrameAndSkins) {
  ClientDialog client(Template("IDD_CLIENT"));
  TestDialog mine(Template("IDD_MINE"));
  ASSERT_TRUE(client.Create(nullptr));
  ASSERT_TRUE(mine.Create(nullptr));
  EXPECT_TRUE(client.HasFrameHost());
  EXPECT_FALSE(mine.HasFrameHost());
  EXPECT_NE(nullptr, dynamic_cast<CRTButton*>(client.GetDlgItem(1004)));
  EXPECT_EQ(nullptr, dynamic_cast<CRTButton*>(mine.GetDlgItem(1004)));
  // Proves the button exists: the null cast above would also pass for a missing item.
  EXPECT_NE(nullptr, dynamic_cast<CButton*>(mine.GetDlgItem(1004)));
  client.DestroyWindow();
  mine.DestroyWindow();
}

}  // namespace
}  // namespace player
