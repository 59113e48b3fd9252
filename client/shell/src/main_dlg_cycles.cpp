// The main window and its cycles: the wall as the cycle pages see it, and the panes' preset
// cycles on the panes' channels.
#include "main_dlg.h"
#include "left_dlg.h"
#include "main_dlg_parts.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

// The wall as the cycle pages act on it.
class DialogCycleWall final : public CycleWall {
 public:
  explicit DialogCycleWall(CVexaImageClientDlg& dlg) : dlg_(dlg) {}
  bool Assigned(int pane) const override { return Entry(pane).node != nullptr; }
  PaneChannel Channel(int pane) const override {
    const PaneEntry& e = Entry(pane);
    return {e.server_id, e.channel, e.open};
  }
  // Resets the entry to its defaults, node and open flag included, but carries talk and sound
  // over: they are the pane's own state and not the camera's.
  void Unassign(int pane) override {
    PaneEntry& e = Entry(pane);
    PaneEntry kept;
    kept.talk = e.talk;
    kept.sound = e.sound;
    e = kept;
  }
  bool Assign(int pane, const char* server_id, int channel) override {
    // The lookup comes before any write, so a false return leaves the pane's entry as it was.
    Node* node = dlg_.tree_ ? dlg_.tree_->FindChannelNode(server_id, channel) : nullptr;
    if (!node) return false;
    PaneEntry& e = Entry(pane);
    // Exactly 32 bytes are copied, with no search for a terminator, so server_id must point to at
    // least that many.
    std::memcpy(e.server_id.data(), server_id, 32);
    e.channel = channel;
    e.node = node;
    return true;
  }
  void ClosePaneStream(int pane) override { dlg_.live_->Close(pane); }
  void DropKeptPictures(int pane) override { dlg_.live_->DropKeptPictures(pane); }
  void ConnectPane(int pane) override { dlg_.live_->Connect(pane); }
  void ConnectAllPanes() override { dlg_.live_->ConnectAll(); }
  void SnapshotAllPanes() override { dlg_.live_->SnapshotAll(); }
  void ClearPaneText(int pane) override { dlg_.wall_.SetText(pane, u""); }
  void RefreshPane(int pane) override { dlg_.wall_.RefreshBar(pane); }
  void RefreshShownPanes() override { dlg_.wall_.RefreshShownBars(); }
  void ShowPageLayout(int count) override { dlg_.wall_.ShowLayout(count); }
  void SaveWindowSetting() override { dlg_.SaveWindowSetting(); }
  void ShowPageName(const std::u16string& name) override {
    // DestroyWindow resets left_, hence the test.
    if (dlg_.left_) dlg_.left_->ShowCurrentGroup(name);
  }
  // Arming and stopping use the one timer id kTimerCycle, which OnDestroy also kills.
  void ArmDwell(UINT ms) override { dlg_.SetTimer(kTimerCycle, ms); }
  void StopDwell() override { dlg_.KillTimer(kTimerCycle); }
  void EnableButton(int id, bool on) override {
    if (CRTBitmapButton* b = dlg_.Button(id)) b->EnableWindow(on);
  }
  void CheckCycleButton(bool on) override {
    if (CRTBitmapButton* b = dlg_.Button(951)) b->SetCheck(on ? TRUE : FALSE);
  }
  bool ShowsSnapshots() const override { return dlg_.settings_.general.show_snapshot != 0; }
  int ImageCount() const override { return dlg_.settings_.display.image_count; }
  // Stricter than the opposite of Closing(): it is also false while nobody is logged in.
  bool Live() const override { return dlg_.logged_in_ && !dlg_.closing_; }
  bool Closing() const override { return dlg_.closing_; }

 private:
  // A const method can hand out a writable entry because the table belongs to the dialog, reached
  // by reference.
  PaneEntry& Entry(int pane) const { return dlg_.wall_.Table().At(pane); }
  CVexaImageClientDlg& dlg_;
};

void CVexaImageClientDlg::CreateCycles() {
  // The wall adapter comes first, since CyclePages is built on a reference to it.
  cycle_wall_ = std::make_unique<DialogCycleWall>(*this);
  cycles_ = std::make_unique<CyclePages>(*cycle_wall_);
}

int CVexaImageClientDlg::LoadCycleSets() {
  // Reads the stored pages anew at each call, so RunCycleAssign calls it again after its dialog.
  // The right to switch cycles is passed along with the records.
  return cycles_->Load(stores_->ReadCyclePages().records, HasRight(rights_, Right::kSwitchCycles));
}

// ---- preset cycles --------------------------------------------------------------------------

void CVexaImageClientDlg::StartPanePresetCycle(int pane) {
  // The range is tested before the table is indexed, and nothing new starts once closing has
  // begun.
  if (pane < 0 || pane >= kPanes || closing_) return;
  const PaneEntry& e = wall_.Table().At(pane);
  // An empty pane starts nothing. The open flag is handed on and not tested here, so a pane
  // without an open stream still reaches Start.
  if (e.node) presets_->Start(pane, e.server_id.data(), e.channel, e.open);
}


}  // namespace shell
