// "Cycle switch assign": the editor of CycleSet.cfg's pages. Each page is a wall layout, a camera
// for each of its panes and a stay time; all edits stay in memory until OK writes the page list.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/store_records.h"
#include "devices/stores.h"
#include "rt_dialog.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/list_ctrl.h"

namespace shell {

class CCycleAssignDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 176;
  enum : int {
    kPages = 1439, kPanes = 1240, kCameras = 1252, kName = 1253, kStay = 1263, kSpin = 1243,
    kAdd = 1180, kModify = 1181, kDelete = 1171, kPageUp = 1260, kPageDown = 1046,
    kSetCamera = 1256, kDelCamera = 1257, kClear = 1119, kPaneUp = 1264, kPaneDown = 1265, kSetStay = 1117,
  };
  // The view-mode radio buttons, for 1, 4, 9, 16, 25 and 36 panes.
  static constexpr int kViewIds[6] = {1242, 1244, 1245, 1246, 1247, 1248};
  static constexpr int kViewCounts[6] = {1, 4, 9, 16, 25, 36};
  static constexpr int kMinStay = 10, kMaxStay = 600;

  CCycleAssignDlg(vx::ui::CWnd* parent, devices::ClientStores& stores);
  std::string GetTemplateName() const override { return "IDD_CYCLE_ASSIGN_DLG"; }

  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  vx::ui::BOOL OnCommand(vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  // Writes the page list to CycleSet.cfg; the dialog stays open when the store refuses it.
  void OnOK() override;

  // The operator's actions, as the buttons and lists run them.
  void AddPage();
  void ModifyPage();
  void DeletePage();
  void MovePage(bool up);
  void SetCamera();
  void DelCamera();
  void ClearPanes();
  void MovePane(bool up);
  void SetViewMode(int count);
  void SetStay();
  // Leaving the stay edit: a value outside 10 to 600 is told and corrected.
  void LeaveStayEdit();
  // The page list's selection changed (the list reports only new selections).
  void OnPageSelected();

  // What the lists hold: the pages in list order, the cameras listed (table indexes in list
  // order), the stay edit's value.
  const std::vector<std::unique_ptr<devices::CyclePage>>& Pages() const { return pages_; }
  std::vector<std::u16string> ListedCameras() const;
  int StayValue() const;
  vx::ui::CListCtrl& PageList() { return page_list_; }
  vx::ui::CListCtrl& PaneList() { return pane_list_; }
  vx::ui::CListCtrl& CameraList() { return camera_list_; }
  vx::ui::CSpinButtonCtrl& Spin() { return spin_; }

 private:
  struct Camera {
    devices::CyclePaneEntry entry{};
    std::u16string text;
  };
  // The stay edit tells its dialog when the focus leaves it.
  class StayEdit : public vx::ui::CEdit {
   public:
    explicit StayEdit(CCycleAssignDlg& owner) : owner_(owner) {}
    void OnKillFocus(vx::ui::CWnd* next) override;

   private:
    CCycleAssignDlg& owner_;
  };

  devices::CyclePage* SelectedPage() const;
  int CheckedCount() const;
  void CheckView(int count);
  void Enable(std::initializer_list<int> ids, bool on);
  // The pane list from the page's panes.
  void LoadPanes(devices::CyclePage& page);
  // The camera list: every camera of the table no pane of the selected page holds, in table order.
  void SyncCameras();
  void UpdatePaneButtons();
  std::u16string CameraText(const devices::CyclePaneEntry& pane) const;
  // The stay edit's value brought into range, with the message when it was out; false then.
  bool CorrectStay();
  // An empty name, or one another page than own has, is told and refused.
  bool NameRefused(const std::u16string& name, const devices::CyclePage* own);
  void SetStayText(int value);

  devices::ClientStores& stores_;
  std::vector<Camera> cameras_;
  std::vector<std::unique_ptr<devices::CyclePage>> pages_;
  const devices::CyclePage* loaded_ = nullptr;
  // The focus before a deselection and where it went: the selection after it gives it back.
  vx::ui::HWND focus_had_ = 0, focus_moved_to_ = 0;
  vx::ui::CListCtrl page_list_, pane_list_, camera_list_;
  vx::ui::CSpinButtonCtrl spin_;
  StayEdit stay_edit_{*this};
  // Table indexes of the camera list's rows.
  std::vector<int> listed_;
  bool correcting_ = false;
};

void RegisterCycleAssignTemplate();

}  // namespace shell
