// The main window's cycle pages (CycleSet.cfg: whole pane assignments shown by hand or in
// turn, each for its dwell) and the panes' preset cycles (a PTZ camera from preset to preset).
#include "main_dlg.h"
#include "left_dlg.h"
#include "main_dlg_parts.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

constexpr u32 kPtzGotoPreset = 31;

// The pane's assignment goes; its talk, sound and preset cycle stay with the pane.
void ClearAssignment(PaneEntry& e) {
  PaneEntry kept;
  kept.talk = e.talk;
  kept.sound = e.sound;
  kept.preset_running = e.preset_running;
  kept.preset_position = e.preset_position;
  kept.preset_timer = e.preset_timer;
  e = kept;
}

}  // namespace

int CVexaImageClientDlg::LoadCycleSets() {
  cycle_pages_ = stores_->ReadCyclePages().records;
  if (cycle_pages_.empty()) {
    if (CRTBitmapButton* b = Button(951)) b->EnableWindow(FALSE);
    return 0;
  }
  if (cycle_index_ != -1) {
    SwitchCycleSet(false);
    cycle_index_ = -1;
  }
  if (CRTBitmapButton* b = Button(951)) b->EnableWindow(HasRight(rights_, Right::kSwitchCycles));
  return 1;
}

void CVexaImageClientDlg::LoadCyclePage(int index) {
  if (cycle_pages_.empty() || !tree_) return;
  if (index < 0 || index >= int(cycle_pages_.size())) index = 0;
  cycle_index_ = index;
  const devices::CyclePage& page = cycle_pages_[std::size_t(index)];
  const int count = page.pane_count >= 1 && page.pane_count <= 36 ? int(page.pane_count) : 36;
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    ClearAssignment(e);
    if (i >= count) continue;
    const devices::CyclePaneEntry& p = page.panes[i];
    if (p.server_id[0] == 0) continue;
    Node* node = p.channel < 0x10000 ? tree_->FindChannelNode(p.server_id, int(p.channel)) : nullptr;
    if (node) {
      std::memcpy(e.server_id.data(), p.server_id, 32);
      e.channel = int(p.channel);
      e.node = node;
      panes_[std::size_t(i)]->RefreshPaneBar();
    } else {
      SetPaneText(i, u"");
    }
  }
}

void CVexaImageClientDlg::ShowPageLayout(int count) {
  if (count < 1 || count > 36) count = 36;
  if (count != pane_count_ || single_pane_) SetLayout(count, false);
}

// Every assigned pane's stream closed; with ShowSnapshot its queued snapshot and the channel's
// kept pictures go too, so a page shows its own.
void CVexaImageClientDlg::CloseForPage() {
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = entries_[std::size_t(i)];
    if (!e.node) continue;
    ClosePaneStream(i);
    if (!settings_.general.show_snapshot) continue;
    if (auto device = PaneDevice(i)) {
      device->CancelChannelRequest(1, e.channel, panes_[std::size_t(i)]->VideoWindow());
      device->FreeSnapshotPicture(e.channel);
      device->FreeLastFramePicture(e.channel);
    }
  }
}

// The operator's own assignment, resolved again in the tree as it is now; which of its panes
// were open.
std::array<bool, kPanes> CVexaImageClientDlg::RestoreOperatorAssignment() {
  std::array<bool, kPanes> was_open{};
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    const PaneEntry& saved = saved_entries_[std::size_t(i)];
    ClearAssignment(e);
    Node* node = saved.server_id[0] ? tree_->FindChannelNode(saved.server_id.data(), saved.channel) : nullptr;
    if (!node) continue;
    e.server_id = saved.server_id;
    e.channel = saved.channel;
    e.node = node;
    was_open[std::size_t(i)] = saved.open;
  }
  return was_open;
}

void CVexaImageClientDlg::SwitchCycleSet(bool next) {
  std::array<bool, kPanes> was_open{};
  for (int i = 0; i < kPanes; ++i)
    if (entries_[std::size_t(i)].node) ClosePaneStream(i);
  if (!next) {
    cycle_index_ = -1;
    was_open = RestoreOperatorAssignment();
  } else {
    LoadCyclePage(cycle_index_);
  }
  if (cycle_index_ == -1) {
    page_name_.clear();
    ShowPageLayout(settings_.display.image_count);
  } else {
    const devices::CyclePage& page = cycle_pages_[std::size_t(cycle_index_)];
    page_name_ = Field(page.name, 64);
    ShowPageLayout(int(page.pane_count));
    SetTimer(kTimerCycle, CycleDwellMs(page.dwell_seconds));
  }
  if (left_) left_->ShowCurrentGroup(page_name_);
  for (auto& p : panes_)
    if (p->IsWindowVisible()) p->RefreshPaneBar();
  if (next) {
    ConnectAllPanes();
  } else {
    for (int i = 0; i < kPanes; ++i) {
      if (entries_[std::size_t(i)].node && was_open[std::size_t(i)]) ConnectPane(i);
      else SetPaneText(i, u"");
    }
  }
}

void CVexaImageClientDlg::StartCycle() {
  if (cycle_pages_.empty() || cycling_ || !logged_in_ || closing_) return;
  if (cycle_index_ == -1) {
    SaveWindowSetting();
    saved_entries_ = entries_;
    if (settings_.general.show_snapshot)
      for (int i = 0; i < kPanes; ++i) {
        const PaneEntry& e = entries_[std::size_t(i)];
        auto device = e.node ? PaneDevice(i) : nullptr;
        if (!device) continue;
        device->CancelChannelRequest(1, e.channel, panes_[std::size_t(i)]->VideoWindow());
        device->FreeSnapshotPicture(e.channel);
        device->FreeLastFramePicture(e.channel);
      }
  }
  cycle_index_ = 0;
  if (CRTBitmapButton* b = Button(951)) b->SetCheck(TRUE);
  SwitchCycleSet(true);
  cycling_ = true;
  for (int id : {950, 952})
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(FALSE);
}

void CVexaImageClientDlg::StopCycle() {
  KillTimer(kTimerCycle);
  const bool was = cycling_ || cycle_index_ != -1;
  cycling_ = false;
  if (!was) return;
  ShowPageLayout(settings_.display.image_count);
  cycle_index_ = -1;
  if (CRTBitmapButton* b = Button(951)) b->SetCheck(FALSE);
  UpdateCycleButtons();
  if (closing_) return;
  SwitchCycleSet(false);
  page_name_.clear();
  if (left_) left_->ShowCurrentGroup(page_name_);
  if (settings_.general.show_snapshot) SnapshotAllPanes();
}

void CVexaImageClientDlg::NextPage() {
  if (cycle_pages_.empty() || cycling_ || !logged_in_ || closing_) return;
  if (cycle_index_ == -1) {
    SaveWindowSetting();
    saved_entries_ = entries_;
  }
  CloseForPage();
  LoadCyclePage(cycle_index_ + 1);
  const devices::CyclePage& page = cycle_pages_[std::size_t(cycle_index_)];
  page_name_ = Field(page.name, 64);
  if (left_) left_->ShowCurrentGroup(page_name_);
  ShowPageLayout(int(page.pane_count));
  for (auto& p : panes_)
    if (p->IsWindowVisible()) p->RefreshPaneBar();
  UpdateCycleButtons();
  // Pages by hand are not live; they show snapshots when that setting is on.
  if (settings_.general.show_snapshot) SnapshotAllPanes();
}

void CVexaImageClientDlg::PreviousPage() {
  if (cycle_index_ < 0 || cycling_ || !logged_in_ || closing_) return;
  CloseForPage();
  if (cycle_index_ - 1 < 0) {
    cycle_index_ = -1;
    RestoreOperatorAssignment();
    page_name_.clear();
    ShowPageLayout(settings_.display.image_count);
  } else {
    LoadCyclePage(cycle_index_ - 1);
    const devices::CyclePage& page = cycle_pages_[std::size_t(cycle_index_)];
    page_name_ = Field(page.name, 64);
    ShowPageLayout(int(page.pane_count));
  }
  if (left_) left_->ShowCurrentGroup(page_name_);
  for (auto& p : panes_)
    if (p->IsWindowVisible()) p->RefreshPaneBar();
  UpdateCycleButtons();
  if (settings_.general.show_snapshot) SnapshotAllPanes();
}

void CVexaImageClientDlg::UpdateCycleButtons() {
  const bool pages = !cycle_pages_.empty();
  if (CRTBitmapButton* b = Button(950)) b->EnableWindow(pages && cycle_index_ >= 0);
  if (CRTBitmapButton* b = Button(952)) b->EnableWindow(pages && cycle_index_ < int(cycle_pages_.size()) - 1);
}

// ---- preset cycles --------------------------------------------------------------------------

void CVexaImageClientDlg::StartPanePresetCycle(int pane) {
  if (pane < 0 || pane >= kPanes || closing_) return;
  PaneEntry& e = entries_[std::size_t(pane)];
  if (!e.node) return;
  auto& list = preset_lists_[std::size_t(pane)];
  LoadPresetCycle(options_.program_folder, list, e.server_id.data(), e.channel);
  if (list.empty()) return;
  e.preset_running = true;
  e.preset_position = 0;
  PresetCycleStep(pane);
}

void CVexaImageClientDlg::PresetCycleStep(int pane) {
  if (pane < 0 || pane >= kPanes || closing_) return;
  PaneEntry& e = entries_[std::size_t(pane)];
  const auto& list = preset_lists_[std::size_t(pane)];
  // A closed stream arms nothing: the cycle rests until it is started again.
  if (!e.node || !e.preset_running || !e.open || list.empty()) return;
  if (e.preset_position < 0 || e.preset_position >= int(list.size())) e.preset_position = 0;
  const PresetCycleEntry entry = list[std::size_t(e.preset_position)];
  e.preset_timer = kTimerPresetBase + uintptr_t(pane);
  SetTimer(e.preset_timer, PresetStayMs(entry.stay_seconds));
  e.preset_position = (e.preset_position + 1) % int(list.size());
  SteerPaneDevice(pane, devices::kRequestPtz, e.channel, kPtzGotoPreset, u32(entry.preset));
}

void CVexaImageClientDlg::StopPanePresetCycle(int pane) {
  if (pane < 0 || pane >= kPanes) return;
  PaneEntry& e = entries_[std::size_t(pane)];
  preset_lists_[std::size_t(pane)].clear();
  if (e.preset_timer) KillTimer(e.preset_timer);
  e.preset_timer = 0;
  e.preset_running = false;
}

}  // namespace shell
