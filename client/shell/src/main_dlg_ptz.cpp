// The main window and the control panel (control_panel.h): what the glue reaches of the window,
// and the tree's selection following the wall.
#include "main_dlg.h"

#include "main_dlg_parts.h"
#include "skin_buttons.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

CGroupDlg& CVexaImageClientDlg::GroupPage() { return left_->group; }
CControlDlg& CVexaImageClientDlg::ControlPage() { return left_->control; }
CTabSheet& CVexaImageClientDlg::LeftTabs() { return left_->tabs; }

// The control panel's glue as it reaches the main window.
class DialogControlHost final : public ControlPanelHost {
 public:
  explicit DialogControlHost(CVexaImageClientDlg& dlg) : dlg_(dlg) {}
  bool Closing() const override { return dlg_.closing_; }
  std::shared_ptr<CDevice> PaneDevice(int pane) override { return dlg_.live_->PaneDevice(pane); }
  void EditPresetList(const char* server_id, int channel) override {
    CPresetCycleDlg dlg(&dlg_, dlg_.options_.program_folder);
    dlg.SetChannel(server_id, channel);
    dlg.DoModal();
  }
  bool PresetCycleRunning(int pane) const override { return dlg_.presets_->Running(pane); }
  void StartPresetCycle(int pane) override { dlg_.StartPanePresetCycle(pane); }
  void StopPresetCycle(int pane) override { dlg_.presets_->Stop(pane); }
  void ShowDevice(int kind, CDevice* device) override {
    if (dlg_.left_) dlg_.left_->control.SetDeviceKind(kind, device);
  }
  void RefreshPanelStates() override {
    if (dlg_.left_) dlg_.left_->control.RefreshStates();
  }

 private:
  CVexaImageClientDlg& dlg_;
};

void CVexaImageClientDlg::CreateControlPanel() {
  control_host_ = std::make_unique<DialogControlHost>(*this);
  control_ = std::make_unique<ControlPanelPart>(wall_.Table(), *control_host_, [this](const SteerRequest& r) {
    live_->Steer(wall_.Selected(), r);
  });
}

void CVexaImageClientDlg::OnTreeSelection(HTREEITEM item) {
  Node* node = tree_ ? tree_->NodeOfData(device_tree_ctrl_->GetItemData(item)) : nullptr;
  if (!node || node->record.kind != devices::kKindChannel) return;
  for (int i = 0; i < kPanes; ++i)
    if (wall_.Table().At(i).node == node) {
      // Selects the pane without selecting the tree's node again.
      SendMessage(kPaneClick, reinterpret_cast<WPARAM>(&wall_.Pane(i)), 1);
      return;
    }
}

}  // namespace shell
