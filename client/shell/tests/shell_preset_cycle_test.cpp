// PresetCycle.cfg through the preset cycle dialog and its loader: section names, shrinking
// lists, rows that are not added, Cancel, and Python's configparser as the file's reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <fstream>

#include "command_output.h"
#include "preset_cycle_dlg.h"
#include "shell_fixture.h"
#include "vx/code_page.h"
#include "vx/ui/dialog.h"

namespace shell::testing {
namespace {

constexpr char kId[33] = "0123456789ABCDEF0123456789ABCDEF";

class ShellPresetCycle : public ShellFixture {
 protected:
  // Runs the dialog for the channel; edit plays the operator, the result ends it.
  intptr_t RunDialog(int channel, const std::function<void(CPresetCycleDlg&)>& edit) {
    vx::ui::CDialog::SetModalHook([&](vx::ui::CDialog& d) -> intptr_t {
      auto* dlg = dynamic_cast<CPresetCycleDlg*>(&d);
      if (!dlg) return vx::ui::IDCANCEL;
      edit(*dlg);
      return vx::ui::IDCANCEL;
    });
    CPresetCycleDlg dlg(nullptr, folder_);
    dlg.SetChannel(kId, channel);
    const intptr_t result = dlg.DoModal();
    vx::ui::CDialog::SetModalHook(nullptr);
    return result;
  }
  static void Type(CPresetCycleDlg& dlg, int preset, int stay) {
    dlg.SetDlgItemText(CPresetCycleDlg::kPresetEdit, vx::Utf8ToWide(std::to_string(preset)));
    dlg.SetDlgItemText(CPresetCycleDlg::kStayEdit, vx::Utf8ToWide(std::to_string(stay)));
  }
  // configparser's view of a section: "key=value" lines in file order.
  std::string Python(const std::string& section) {
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1])\n"
        "print(' '.join(k+'='+v for k,v in c[sys.argv[2]].items()) if c.has_section(sys.argv[2]) else '-')\n";
    std::ofstream(folder_ + "read.py") << script;
    return vx::testing::CommandOutputIfOk("python3 '" + folder_ + "read.py' '" + folder_ +
                                          kPresetCycleFile + "' '" + section + "'");
  }
  std::vector<PresetCycleEntry> Load(int channel) {
    std::vector<PresetCycleEntry> list{{9, 9}};
    LoadPresetCycle(folder_, list, kId, channel);
    return list;
  }
};

TEST_F(ShellPresetCycle, SectionNamesCountChannelsFromOne) {
  EXPECT_EQ(PresetCycleSection(kId, 0), std::string(kId) + ":01");
  EXPECT_EQ(PresetCycleSection(kId, 11), std::string(kId) + ":12");
  EXPECT_EQ(PresetCycleSection("ABC\0DEF", 2), "ABC:03");
}

TEST_F(ShellPresetCycle, OkWritesTheRowsAndAShorterListDropsTheRest) {
  // An empty list written: the section with a count of 0.
  EXPECT_EQ(RunDialog(0, [](CPresetCycleDlg& d) {
    EXPECT_EQ(d.List().GetItemCount(), 0);
    // Grid lines and whole-row selection, no check boxes.
    EXPECT_EQ(d.List().GetExtendedStyle() & 0x25u, vx::ui::LVS_EX_GRIDLINES | vx::ui::LVS_EX_FULLROWSELECT);
    d.OnOK();
  }), vx::ui::IDOK);
  EXPECT_EQ(Python(std::string(kId) + ":01"), "PresetCount=0\n");
  RunDialog(0, [](CPresetCycleDlg& d) {
    for (int i = 1; i <= 5; ++i) {
      Type(d, i, 10 * i);
      d.Add();
    }
    Type(d, 0, 5);  // a zero adds nothing
    d.Add();
    Type(d, 6, 0);
    d.Add();
    EXPECT_EQ(d.List().GetItemCount(), 5);
    EXPECT_EQ(d.List().GetSelectedItem(), 4);
    d.OnOK();
  });
  EXPECT_EQ(Load(0), (std::vector<PresetCycleEntry>{{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}));
  RunDialog(0, [](CPresetCycleDlg& d) {
    ASSERT_EQ(d.List().GetItemCount(), 5);
    d.List().SelectItem(4);  // the last row: the new last row is selected after it goes
    d.Delete();
    EXPECT_EQ(d.List().GetSelectedItem(), 3);
    d.Delete();
    d.List().SelectItem(0);
    EXPECT_EQ(d.GetDlgItemText(CPresetCycleDlg::kStayEdit), u"10");
    d.Delete();  // the row now at the same place is selected
    EXPECT_EQ(d.List().GetSelectedItem(), 0);
    Type(d, 7, 70);
    d.Modify();
    d.OnOK();
  });
  EXPECT_EQ(Python(std::string(kId) + ":01"), "PresetCount=2 Preset001=7 StaySecond001=70 Preset002=3 StaySecond002=30\n");
  EXPECT_EQ(Load(0), (std::vector<PresetCycleEntry>{{7, 70}, {3, 30}}));
  EXPECT_TRUE(Load(11).empty());  // another channel: no section
}

// The dialog as the window system draws it, with three rows in its list.
TEST_F(ShellPresetCycle, AGrabShowsTheRowsAndTheEdits) {
  RunDialog(2, [](CPresetCycleDlg& d) {
    for (int i = 1; i <= 3; ++i) {
      Type(d, i, 5 * i);
      d.Add();
    }
    d.List().SelectItem(1);
    // The focus on a button: an edit's caret blinks on its own clock.
    d.GetDlgItem(CPresetCycleDlg::kAdd)->SetFocus();
    QApplication::processEvents();
    QWidget* root = d.GetWidget();
    const QImage shot = GrabWindow(root, "preset_cycle");
    ASSERT_EQ(shot.size(), root->size());
    EXPECT_TRUE(ShowsWidget(shot, root, d.List().GetWidget()));
    EXPECT_EQ(d.List().GetItemCount(), 3);
  });
}

TEST_F(ShellPresetCycle, CancelLeavesTheFileByteForByte) {
  RunDialog(11, [](CPresetCycleDlg& d) {
    Type(d, 4, 10);
    d.Add();
    d.OnOK();
  });
  const std::string before = ReadFile(kPresetCycleFile);
  ASSERT_NE(before.find(":12]"), std::string::npos);
  EXPECT_EQ(RunDialog(11, [](CPresetCycleDlg& d) {
    Type(d, 5, 5);
    d.Add();
    d.List().SelectItem(0);
    d.Delete();
  }), vx::ui::IDCANCEL);
  EXPECT_EQ(ReadFile(kPresetCycleFile), before);
  // No id or no channel: nothing is written on OK either.
  CPresetCycleDlg none(nullptr, folder_);
  vx::ui::CDialog::SetModalHook([](vx::ui::CDialog& d) -> intptr_t {
    d.OnOK();
    return vx::ui::IDOK;
  });
  none.SetChannel(kId, -1);
  none.DoModal();
  vx::ui::CDialog::SetModalHook(nullptr);
  EXPECT_EQ(ReadFile(kPresetCycleFile), before);
}

// A count the file claims beyond the three-digit keys is bounded, never allocated as given.
TEST_F(ShellPresetCycle, AHugeCountIsBounded) {
  std::ofstream(folder_ + kPresetCycleFile) << "[" << kId << ":01]\r\nPresetCount=2000000000\r\nPreset001=3\r\nStaySecond001=4\r\n";
  const auto list = Load(0);
  ASSERT_EQ(list.size(), std::size_t(kMaxPresetEntries));
  EXPECT_EQ(list[0], (PresetCycleEntry{3, 4}));
}

}  // namespace
}  // namespace shell::testing
