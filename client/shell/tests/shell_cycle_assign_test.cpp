// The cycle pages' editor: page names, the cameras a layout change gives back, the stay time's
// bounds and spin, Cancel, and OK's CycleSet.cfg as a Python reader of its record layout sees it;
// from the main window, the editor refused while cycling and its pages reloaded after it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <fstream>

#include "command_output.h"
#include "cycle_assign_dlg.h"
#include "devices/secret.h"
#include "shell_fixture.h"
#include "skin_buttons.h"
#include "vx/code_page.h"
#include "vx/ui/dialog.h"

namespace shell::testing {
namespace {

using vx::ui::CDialog;

// Table order: Site:srvA:Camera 01..10, then Site:srvB:Camera 01..10.
std::u16string CameraName(int server, int camera) {
  char text[40];
  std::snprintf(text, sizeof text, "Site:srv%c:Camera %02d", 'A' + server, camera);
  return vx::Utf8ToWide(text);
}

class ShellCycleAssign : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    TestHome home;
    for (const char* name : {"srvA", "srvB"}) {
      TestServer s;
      s.name = name;
      s.port = 9;
      s.channels = 10;
      home.servers.push_back(s);
    }
    home.login_on_start = home.connect_on_start = false;
    MakeHome(home);
    std::string error;
    stores_ = std::make_unique<devices::ClientStores>(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    CDialog::SetMessageBoxHook([this](const std::u16string& text, const std::u16string&, vx::ui::UINT type) {
      messages_.push_back(vx::WideToUtf8(text));
      return type == vx::ui::MB_YESNO ? answer_ : vx::ui::IDOK;
    });
  }
  void TearDown() override {
    CDialog::SetMessageBoxHook(nullptr);
    ShellFixture::TearDown();
  }
  // Runs the dialog; edit plays the operator, Cancel ends it unless edit ended it.
  intptr_t Run(const std::function<void(CCycleAssignDlg&)>& edit) {
    CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
      if (auto* dlg = dynamic_cast<CCycleAssignDlg*>(&d)) edit(*dlg);
      return vx::ui::IDCANCEL;
    });
    CCycleAssignDlg dlg(nullptr, *stores_);
    const intptr_t result = dlg.DoModal();
    CDialog::SetModalHook(nullptr);
    return result;
  }
  static void Add(CCycleAssignDlg& d, const char16_t* name, int view) {
    // The radio button alone: a click on it would change the selected page's layout.
    d.SetDlgItemText(CCycleAssignDlg::kName, name);
    for (int id : CCycleAssignDlg::kViewIds) d.CheckDlgButton(id, id == view ? 1 : 0);
    d.AddPage();
  }
  // Pane `pane` takes the camera listed at `row`.
  static void Assign(CCycleAssignDlg& d, int pane, int row) {
    d.PaneList().SelectItem(pane);
    d.CameraList().SelectItem(row);
    d.SetCamera();
  }
  // The Python reader's lines: "name count dwell" then "pane channel-name channel" per camera.
  std::string Python() {
    const std::string script = R"(import struct,sys
data=open(sys.argv[1],'rb').read()
assert len(data)%14140==0, len(data)
for r in range(len(data)//14140):
    rec=data[r*14140:(r+1)*14140]
    one,=struct.unpack_from('<I',rec,0)
    name=rec[4:132].decode('utf-16-le').split('\0')[0]
    count,dwell=struct.unpack_from('<II',rec,132)
    enc,=struct.unpack_from('<I',rec,14108)
    print(one,name,count,dwell,enc)
    for p in range(36):
        e=rec[140+p*388:140+(p+1)*388]
        cam=e[168:204].decode('utf-16-le').split('\0')[0]
        ch,=struct.unpack_from('<I',e,204)
        if cam: print(' ',p,cam,ch,e[68:100].decode('ascii'))
        elif any(e): print(' ',p,'stray bytes')
)";
    std::ofstream(folder_ + "read_cycles.py") << script;
    return vx::testing::CommandOutputIfOk("python3 '" + folder_ + "read_cycles.py' '" + folder_ + "CycleSet.cfg'");
  }
  std::unique_ptr<devices::ClientStores> stores_;
  std::vector<std::string> messages_;
  int answer_ = vx::ui::IDYES;
};

// Grid lines and whole-row selection on the three lists; check boxes on the pages only, and a
// click on a page's box ticks it.
TEST_F(ShellCycleAssign, TheListsHaveGridLinesRowSelectionAndThePagesCheckBoxes) {
  using vx::ui::LVS_EX_CHECKBOXES, vx::ui::LVS_EX_FULLROWSELECT, vx::ui::LVS_EX_GRIDLINES;
  Run([&](CCycleAssignDlg& d) {
    EXPECT_EQ(d.PageList().GetExtendedStyle() & 0x25u, LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(d.PaneList().GetExtendedStyle() & 0x25u, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(d.CameraList().GetExtendedStyle() & 0x25u, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    Add(d, u"Gate", 1246);
    const vx::ui::CRect box = d.PageList().CheckBoxRect(0);
    ASSERT_FALSE(box.IsRectEmpty());
    QTest::mouseClick(d.PageList().GetWidget(), Qt::LeftButton, {}, QPoint(box.CenterPoint().x, box.CenterPoint().y));
    EXPECT_TRUE(d.PageList().GetCheck(0));
  });
}

// Selecting another page gives the focus back to the control that had it, though the page's
// loading turns that control off and on again on the way.
TEST_F(ShellCycleAssign, APageSelectionLeavesTheFocusWhereItWas) {
  Run([&](CCycleAssignDlg& d) {
    Add(d, u"One", 1246);
    Assign(d, 0, 0);
    Add(d, u"Two", 1246);
    Assign(d, 0, 0);
    d.PageList().SelectItem(0);
    d.PaneList().SelectItem(0);
    vx::ui::CWnd* del = d.GetDlgItem(CCycleAssignDlg::kDelCamera);
    ASSERT_TRUE(del->IsWindowEnabled());
    d.ShowWindow(vx::ui::SW_SHOW);
    d.GetWidget()->activateWindow();
    del->SetFocus();
    QApplication::processEvents();
    ASSERT_EQ(vx::ui::CWnd::GetFocus(), del);
    d.PageList().SelectItem(1);
    QApplication::processEvents();
    EXPECT_TRUE(del->IsWindowEnabled());
    EXPECT_EQ(vx::ui::CWnd::GetFocus(), del);
  });
}

TEST_F(ShellCycleAssign, EmptyAndTakenNamesAreRefusedAndCaseMakesADifferentName) {
  Run([&](CCycleAssignDlg& d) {
    EXPECT_FALSE(d.GetDlgItem(CCycleAssignDlg::kModify)->IsWindowEnabled());
    EXPECT_EQ(d.ListedCameras().size(), 20u);
    Add(d, u"", 1246);
    EXPECT_EQ(messages_, std::vector<std::string>{"Page name can't be empty!"});
    Add(d, u"Gate", 1246);
    Add(d, u"Gate", 1246);
    EXPECT_EQ(messages_.back(), "Page name already exist!");
    Add(d, u"gate", 1246);
    ASSERT_EQ(d.Pages().size(), 2u);
    EXPECT_EQ(d.PageList().GetSelectedItem(), 1);
    EXPECT_EQ(d.PageList().GetItemText(1, 0), u"2");
    // Modify: a page keeps its own name; another page's name is refused.
    d.ModifyPage();
    EXPECT_EQ(messages_.size(), 2u);
    d.SetDlgItemText(CCycleAssignDlg::kName, u"Gate");
    d.ModifyPage();
    EXPECT_EQ(messages_.size(), 3u);
    d.SetDlgItemText(CCycleAssignDlg::kName, u"Yard");
    d.ModifyPage();
    EXPECT_EQ(d.PageList().GetItemText(1, 1), u"Yard");
    EXPECT_EQ(devices::FieldText(d.Pages()[1]->name, 64), u"Yard");
  });
}

// A 16-pane page whose panes took cameras out of order gives back those of panes 5 to 16 in
// table order when it becomes a 4-pane page; another page lists the first page's cameras.
TEST_F(ShellCycleAssign, ShrinkingALayoutListsItsCamerasAgainInTableOrder) {
  Run([&](CCycleAssignDlg& d) {
    Add(d, u"Big", 1246);
    ASSERT_EQ(d.PaneList().GetItemCount(), 16);
    // Each pane takes the last camera listed: srvB's 10..1, then srvA's 10..5.
    for (int pane = 0; pane < 16; ++pane) Assign(d, pane, int(d.ListedCameras().size()) - 1);
    EXPECT_EQ(d.PaneList().GetItemText(0, 1), CameraName(1, 10));
    EXPECT_EQ(d.PaneList().GetItemText(15, 1), CameraName(0, 5));
    EXPECT_EQ(d.ListedCameras().size(), 4u);
    d.SendMessage(vx::ui::WM_COMMAND, 1244, 0);  // 4 Pics
    EXPECT_EQ(d.PaneList().GetItemCount(), 4);
    EXPECT_EQ(d.Pages()[0]->pane_count, 4u);
    std::vector<std::u16string> want;
    for (int c = 1; c <= 10; ++c) want.push_back(CameraName(0, c));
    for (int c = 1; c <= 6; ++c) want.push_back(CameraName(1, c));
    EXPECT_EQ(d.ListedCameras(), want);
    // Del Camera on pane 2 gives srvB's 8 back, in its place.
    d.PaneList().SelectItem(2);
    d.DelCamera();
    EXPECT_EQ(d.PaneList().GetItemText(2, 1), u"");
    EXPECT_EQ(d.PaneList().GetSelectedItem(), 1);
    EXPECT_EQ(d.ListedCameras()[16], CameraName(1, 8));
    // A double-click on a camera sets it in the selected pane, on a pane takes its camera out.
    QWidget* cameras = d.CameraList().GetWidget();
    d.PaneList().SelectItem(2);
    d.CameraList().SelectItem(0);
    QTest::mouseDClick(cameras, Qt::LeftButton, {}, QPoint(10, 20 + d.CameraList().RowHeight() / 2));
    EXPECT_EQ(d.PaneList().GetItemText(2, 1), CameraName(0, 1));
    QWidget* panes = d.PaneList().GetWidget();
    QTest::mouseDClick(panes, Qt::LeftButton, {}, QPoint(10, 20 + d.PaneList().RowHeight() * 2 + 2));
    EXPECT_EQ(d.PaneList().GetItemText(2, 1), u"");
    // A click that leaves no pane selected takes the last one.
    d.PaneList().SelectItem(-1);
    QTest::mouseClick(panes, Qt::LeftButton, {}, QPoint(10, panes->height() - 3));
    EXPECT_EQ(d.PaneList().GetSelectedItem(), 3);
    // A second page: every camera the first one holds is listed there.
    Add(d, u"Small", 1242);
    EXPECT_EQ(d.PaneList().GetItemCount(), 1);
    EXPECT_EQ(d.ListedCameras().size(), 20u);
    Assign(d, 0, 0);
    d.PageList().SelectItem(0);
    EXPECT_EQ(d.PaneList().GetItemCount(), 4);
    EXPECT_TRUE(d.IsDlgButtonChecked(1244));
    EXPECT_EQ(d.ListedCameras().size(), 17u);  // srvA's camera 1 is back with "Big"
    d.ClearPanes();
    EXPECT_EQ(d.ListedCameras().size(), 20u);
  });
}

TEST_F(ShellCycleAssign, TheStayTimeStaysFromTenToSixHundred) {
  Run([&](CCycleAssignDlg& d) {
    EXPECT_EQ(d.StayValue(), 30);
    // The up arrow's negative step raises the time, the down arrow's positive step lowers it.
    const struct {
      int from;
      bool up;
      int to;
    } steps[] = {{10, false, 10}, {10, true, 11}, {11, false, 10}, {599, true, 600}, {600, true, 600}, {600, false, 599}};
    for (const auto& s : steps) {
      d.SetDlgItemText(CCycleAssignDlg::kStay, vx::Utf8ToWide(std::to_string(s.from)));
      d.Spin().Step(s.up);
      EXPECT_EQ(d.StayValue(), s.to) << s.from << (s.up ? " up" : " down");
    }
    EXPECT_TRUE(messages_.empty());
    // Leaving the edit with 5 or 1000: the message and the nearest bound, the focus back.
    const std::pair<const char16_t*, int> typed[] = {{u"5", 10}, {u"1000", 600}, {u"", 10}, {u"45", 45}};
    for (const auto& row : typed) {
      const char16_t* text = row.first;
      const int want = row.second;
      vx::ui::CWnd* stay = d.GetDlgItem(CCycleAssignDlg::kStay);
      vx::ui::CWnd* name = d.GetDlgItem(CCycleAssignDlg::kName);
      stay->SetFocus();
      ASSERT_TRUE(Until([&] { return stay->GetWidget()->hasFocus(); }, 10000));
      d.SetDlgItemText(CCycleAssignDlg::kStay, text);
      name->SetFocus();
      // A value out of range takes the focus back.
      ASSERT_TRUE(Until([&] { return d.StayValue() == want && stay->GetWidget()->hasFocus() == (want != 45); }, 10000))
          << vx::WideToUtf8(text);
    }
    EXPECT_EQ(messages_, std::vector<std::string>(3, "The value is invalidate!"));
    // Set stores a valid time in the selected page; an invalid one is corrected, not stored.
    Add(d, u"One", 1242);
    d.SetDlgItemText(CCycleAssignDlg::kStay, u"120");
    d.SetStay();
    EXPECT_EQ(d.Pages()[0]->dwell_seconds, 120u);
    d.SetDlgItemText(CCycleAssignDlg::kStay, u"9");
    d.SetStay();
    EXPECT_EQ(d.Pages()[0]->dwell_seconds, 120u);
    EXPECT_EQ(d.StayValue(), 10);
  });
}

TEST_F(ShellCycleAssign, OkWritesThePagesInListOrderAndCancelWritesNothing) {
  EXPECT_EQ(Run([&](CCycleAssignDlg& d) {
    Add(d, u"North", 1244);
    Assign(d, 0, 0);
    Assign(d, 1, 0);
    d.PaneList().SelectItem(0);
    d.MovePane(false);  // srvA's 1 to pane 1, srvA's 2 to pane 0
    d.SetDlgItemText(CCycleAssignDlg::kStay, u"15");
    Add(d, u"South", 1242);
    Assign(d, 0, 5);
    Add(d, u"Gone", 1242);
    answer_ = vx::ui::IDNO;
    d.DeletePage();
    ASSERT_EQ(d.Pages().size(), 3u);
    answer_ = vx::ui::IDYES;
    d.DeletePage();  // the last: the new last is selected
    EXPECT_EQ(d.PageList().GetSelectedItem(), 1);
    d.MovePage(true);
    EXPECT_EQ(d.PageList().GetItemText(0, 1), u"South");
    EXPECT_EQ(d.PageList().GetSelectedItem(), 0);
    d.OnOK();
  }), vx::ui::IDOK);
  EXPECT_EQ(Python(), "1 South 1 15 1\n  0 Camera 06 5 " + ServerId(0) + "\n"
                      "1 North 4 30 1\n  0 Camera 02 1 " + ServerId(0) + "\n  1 Camera 01 0 " + ServerId(0) + "\n");
  const std::string before = ReadFile("CycleSet.cfg");
  EXPECT_EQ(Run([&](CCycleAssignDlg& d) {
    ASSERT_EQ(d.Pages().size(), 2u);
    EXPECT_EQ(d.PageList().GetSelectedItem(), 0);
    EXPECT_EQ(d.PaneList().GetItemText(0, 1), CameraName(0, 6));
    EXPECT_EQ(d.StayValue(), 15);
    d.ClearPanes();
    d.DeletePage();
    d.DeletePage();  // the only page: no selection, the page buttons disabled
    EXPECT_EQ(d.PageList().GetSelectedItem(), -1);
    EXPECT_EQ(d.PaneList().GetItemCount(), 0);
    for (int id : {1181, 1171, 1256, 1257, 1119, 1260, 1046})
      EXPECT_FALSE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
  }), vx::ui::IDCANCEL);
  EXPECT_EQ(ReadFile("CycleSet.cfg"), before);
}

// The dialog as the window system draws it, with two pages and a few cameras set.
TEST_F(ShellCycleAssign, AGrabShowsTheThreeLists) {
  Run([&](CCycleAssignDlg& d) {
    Add(d, u"North", 1244);
    Assign(d, 0, 0);
    Assign(d, 1, 3);
    Add(d, u"South", 1242);
    d.PageList().SelectItem(0);
    QWidget* root = d.GetWidget();
    const QImage shot = GrabWindow(root, "cycle_assign");
    ASSERT_EQ(shot.size(), root->size());
    for (vx::ui::CListCtrl* list : {&d.PageList(), &d.PaneList(), &d.CameraList()})
      EXPECT_TRUE(ShowsWidget(shot, root, list->GetWidget()));
    EXPECT_TRUE(ShowsWidget(shot, root, d.Spin().GetWidget()));
    EXPECT_EQ(d.PaneList().GetItemText(1, 1), CameraName(0, 5));
  });
}

// From the main window: the editor runs from menu 32775, its OK reloads the pages; while
// cycling it is refused with the message and does not open.
TEST_F(ShellCycleAssign, TheMenuRunsTheEditorAndRefusesItWhileCycling) {
  play_other_ = [](vx::ui::CRTDialog& d) -> intptr_t {
    if (auto* dlg = dynamic_cast<CCycleAssignDlg*>(&d)) {
      Add(*dlg, u"Only", 1242);
      Assign(*dlg, 0, 0);
      dlg->OnOK();
    }
    return vx::ui::IDCANCEL;
  };
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    EXPECT_EQ(dlg.Cycles().PageCount(), 0u);
    dlg.SendMessage(vx::ui::WM_COMMAND, 32775, 0);
    EXPECT_EQ(other_dialogs_, std::vector<std::string>{"IDD_CYCLE_ASSIGN_DLG"});
    EXPECT_EQ(dlg.Cycles().PageCount(), 1u);
    EXPECT_TRUE(dlg.Button(951)->IsWindowEnabled());
    dlg.Cycles().Start();
    ASSERT_TRUE(dlg.Cycles().Cycling());
    dlg.SendMessage(vx::ui::WM_COMMAND, 32775, 0);
    EXPECT_EQ(other_dialogs_.size(), 1u);
    EXPECT_EQ(messages_, std::vector<std::string>{"Can not set cycle when cycling!"});
    EXPECT_TRUE(dlg.Cycles().Cycling());
    dlg.close_without_asking = true;
    Close(dlg);
  });
}

}  // namespace
}  // namespace shell::testing
