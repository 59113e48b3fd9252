// The map settings dialog: what it shows from MapSet.ini, its arrows and typed values, the
// quality controls following the conversion switch, OK writing the five keys and Cancel nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "client_base/ini_file.h"
#include "client_base/lang_file.h"
#include "elec_map/register.h"
#include "grab_window.h"
#include "map_set_dlg.h"
#include "temp_folder.h"
#include "vx/resource.h"
#include "ui_resources/client_resources.h"

namespace elec_map {
namespace {

using vx::ui::CDialog;

// Each test gets its own temporary folder as VEXA_HOME, so a file saved by one test is not there
// for the next. The settings held by MapSet() are not reset here; a test that needs them fresh has
// to do that itself.
class MapSetDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vx::RegisterResources(vx::ui::ClientResources());
    RegisterElecMap();
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no dialog runs with an empty home
  // path. The last argument of setenv replaces a value that is already set.
  void SetUp() override {
    ASSERT_FALSE(home_.Path().empty());
    setenv("VEXA_HOME", home_.Path().c_str(), 1);
  }
  void TearDown() override {
    CDialog::SetModalHook(nullptr);
    unsetenv("VEXA_HOME");
  }
  // The hook stands in for the modal loop: DoModal hands the dialog to play, and the number play
  // returns becomes the result. A dialog of another class is cancelled. The hook holds play by
  // reference, so it may be called only while Run is active; the next Run replaces it and TearDown
  // removes it.
  intptr_t Run(const std::function<intptr_t(CMapSetDlg&)>& play) {
    CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
      auto* dlg = dynamic_cast<CMapSetDlg*>(&d);
      return dlg ? play(*dlg) : vx::ui::IDCANCEL;
    });
    CMapSetDlg dlg;
    return dlg.DoModal();
  }
  static std::u16string Text(CMapSetDlg& d, int id) { return d.GetDlgItemText(id); }
  static bool Enabled(CMapSetDlg& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }

  vx::testing::TempFolder home_{"vxmapset"};
};

TEST_F(MapSetDialog, ShowsTheDefaultsAndCancelWritesNothing) {
  const intptr_t result = Run([](CMapSetDlg& d) {
    EXPECT_EQ(Text(d, CMapSetDlg::kAlarmTime), u"60");
    EXPECT_EQ(Text(d, CMapSetDlg::kQuality), u"75");
    EXPECT_FALSE(d.IsDlgButtonChecked(CMapSetDlg::kSwitchMap));
    EXPECT_TRUE(d.IsDlgButtonChecked(CMapSetDlg::kShowDevName));
    EXPECT_TRUE(d.IsDlgButtonChecked(CMapSetDlg::kTransToJpg));
    EXPECT_TRUE(Enabled(d, CMapSetDlg::kQuality));
    // An edit before Cancel, so the checks after Run show that a changed value is dropped, both
    // from the file and from MapSet().
    d.SetDlgItemText(CMapSetDlg::kAlarmTime, u"5");
    return intptr_t(vx::ui::IDCANCEL);
  });
  EXPECT_EQ(result, vx::ui::IDCANCEL);
  EXPECT_FALSE(std::filesystem::exists(MapSetPath()));
  EXPECT_EQ(MapSet().alarm_time, 60);
}

// The arrows work between 1 and 3600. A value already outside is left alone, not pulled back to
// the limit: 5000 stepped up stays 5000, and 0 stepped down stays 0.
TEST_F(MapSetDialog, ArrowsStopAtTheLimitsAndTypedValuesAreKept) {
  const struct {
    const char16_t* start;
    bool up;
    int steps;
    const char16_t* shown;
  } cases[] = {{u"3600", true, 2, u"3600"}, {u"1", false, 2, u"1"}, {u"59", true, 1, u"60"},
               {u"59", false, 1, u"58"}, {u"5000", true, 1, u"5000"}, {u"0", false, 1, u"0"}};
  for (const auto& c : cases) {
    // Leaving with Cancel keeps one case's value out of the file, so the cases do not depend on
    // their order.
    Run([&](CMapSetDlg& d) {
      d.SetDlgItemText(CMapSetDlg::kAlarmTime, c.start);
      for (int i = 0; i < c.steps; ++i) d.Spin().Step(c.up);
      EXPECT_EQ(Text(d, CMapSetDlg::kAlarmTime), c.shown);
      return intptr_t(vx::ui::IDCANCEL);
    });
  }
  // Typed values past the arrows' range are stored as typed.
  for (const char16_t* typed : {u"0", u"5000"}) {
    Run([&](CMapSetDlg& d) {
      d.SetDlgItemText(CMapSetDlg::kAlarmTime, typed);
      d.OnOK();
      return intptr_t(vx::ui::IDOK);
    });
    // The default of -1 tells a missing key from a stored 0. The typed digits are plain ASCII, so
    // copying them unit by unit into a narrow string for stoi loses nothing.
    EXPECT_EQ(vx::ui::CIniFile(MapSetPath().c_str()).ReadInt("GENERIC", "AlarmTime", -1),
              std::stoi(std::string(typed, typed + std::char_traits<char16_t>::length(typed))));
  }
}

TEST_F(MapSetDialog, QualityFollowsTheConversionSwitchAndOkSavesAll) {
  const intptr_t result = Run([](CMapSetDlg& d) {
    d.SendMessage(vx::ui::WM_COMMAND, CMapSetDlg::kTransToJpg, 0);  // unchanged: still on
    EXPECT_TRUE(Enabled(d, CMapSetDlg::kQualityLabel));
    d.CheckDlgButton(CMapSetDlg::kTransToJpg, 0);
    // The message is sent by hand because setting the check mark from code does not count as a
    // click. It is what makes the dialog read the switch again and grey the quality controls.
    d.SendMessage(vx::ui::WM_COMMAND, CMapSetDlg::kTransToJpg, 0);
    EXPECT_FALSE(Enabled(d, CMapSetDlg::kQualityLabel));
    EXPECT_FALSE(Enabled(d, CMapSetDlg::kQuality));
    // The greyed edit still takes a text from code, and OK saves it: 40 is stored although the
    // conversion is off.
    d.SetDlgItemText(CMapSetDlg::kQuality, u"40");
    d.CheckDlgButton(CMapSetDlg::kSwitchMap, 1);
    d.OnOK();
    return intptr_t(vx::ui::IDOK);
  });
  EXPECT_EQ(result, vx::ui::IDOK);
  EXPECT_EQ(MapSet(), (MapSettings{60, 1, 1, 0, 40}));
  // Puts the defaults back in memory, so the values expected from LoadMapSet can only have come
  // from the file.
  MapSet() = MapSettings{};
  EXPECT_EQ(LoadMapSet(), (MapSettings{60, 1, 1, 0, 40}));
}

TEST_F(MapSetDialog, ATextThatIsNoNumberStopsOk) {
  std::vector<std::u16string> messages;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string&, vx::ui::UINT) {
    messages.push_back(text);
    return int(vx::ui::IDOK);
  });
  // OnOK meets a text that is not a number, shows one message and saves nothing. Cancel then ends
  // the run.
  Run([](CMapSetDlg& d) {
    d.SetDlgItemText(CMapSetDlg::kQuality, u"high");
    d.OnOK();
    return intptr_t(vx::ui::IDCANCEL);
  });
  // The hook refers to the local messages vector and TearDown clears only the modal hook, so it
  // has to go before the test returns.
  CDialog::SetMessageBoxHook(nullptr);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(MapSetPath()));
}

// The dialog as the window system draws it, in the session's built-in language: its texts whole
// and the quality greyed with the conversion off.
TEST_F(MapSetDialog, AGrabShowsTheSettingsWithTheQualityGreyed) {
  ASSERT_EQ(vx::ui::GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str()), 1);
  QImage shot;
  Run([&](CMapSetDlg& d) {
    d.CheckDlgButton(CMapSetDlg::kTransToJpg, 0);
    d.SendMessage(vx::ui::WM_COMMAND, CMapSetDlg::kTransToJpg, 0);
    d.GetDlgItem(vx::ui::IDOK)->SetFocus();  // no caret blinking in an edit
    EXPECT_FALSE(d.IsDlgButtonChecked(CMapSetDlg::kTransToJpg));
    EXPECT_FALSE(Enabled(d, CMapSetDlg::kQuality));
    // The picture is taken inside the hook because the dialog is gone once Run returns.
    shot = vx::ui::testing::GrabWindow(d.GetWidget(), "map_settings");
    return intptr_t(vx::ui::IDCANCEL);
  });
  // The language file is shared by the whole process. It is cleared before the assertion, since a
  // fatal failure would leave the test at once and later tests would see the loaded texts.
  vx::ui::GlobalLangFile().Clear();
  ASSERT_FALSE(shot.isNull());
}

}  // namespace
}  // namespace elec_map
