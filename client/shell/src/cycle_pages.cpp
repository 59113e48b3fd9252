/*
 * Swaps whole pane assignments on the wall, either on a dwell timer or by hand. index_ tells what
 * shows: -1 is the operator's own assignment, anything else a page. The own assignment is saved
 * into own_ only when leaving -1, and going back to -1 resolves it again. Start and OnDwell set
 * index_ and let Switch(true) show it with live streams; Next and Previous load pages themselves,
 * arm no timer and take snapshots if the setting is on.
 */
#include "cycle_pages.h"

#include <algorithm>

namespace shell {

// Clamping before the multiplication keeps the result between 10000 and 600000, so it cannot
// overflow.
vx::ui::UINT CycleDwellMs(vx::u32 seconds) { return vx::ui::UINT(std::clamp<vx::u32>(seconds, 10, 600)) * 1000u; }

int CyclePages::Load(std::vector<devices::CyclePage> pages, bool may_switch) {
  pages_ = std::move(pages);
  if (pages_.empty()) {
    wall_.EnableButton(951, false);
    return 0;
  }
  if (index_ != -1) {
    Switch(false);
    index_ = -1;
  }
  wall_.EnableButton(951, may_switch);
  return 1;
}

void CyclePages::LoadPage(int index) {
  if (pages_.empty()) return;
  // This wrap makes the cycle endless: with three pages OnDwell raises index_ to 3 and page 0
  // follows.
  if (index < 0 || index >= int(pages_.size())) index = 0;
  index_ = index;
  const devices::CyclePage& page = pages_[std::size_t(index)];
  // A stored count outside 1 to 36 is read as 36, which also bounds the access to page.panes.
  const int count = page.pane_count >= 1 && page.pane_count <= 36 ? int(page.pane_count) : 36;
  for (int i = 0; i < kPanes; ++i) {
    wall_.Unassign(i);
    if (i >= count) continue;
    const devices::CyclePaneEntry& p = page.panes[i];
    if (p.server_id[0] == 0) continue;
    // The range is checked first because the stored channel is unsigned and gets cast to int.
    if (p.channel < 0x10000 && wall_.Assign(i, p.server_id, int(p.channel))) wall_.RefreshPane(i);
    else wall_.ClearPaneText(i);
  }
}

// The name and the layout of the page that shows.
void CyclePages::ShowPageOf(int index) {
  const devices::CyclePage& page = pages_[std::size_t(index)];
  page_name_ = devices::FieldText(page.name, 64);
  wall_.ShowPageLayout(int(page.pane_count));
}

// Has to run before LoadPage, while the panes still have the channels whose streams and pictures
// are to go.
void CyclePages::CloseForPage() {
  for (int i = 0; i < kPanes; ++i) {
    if (!wall_.Assigned(i)) continue;
    wall_.ClosePaneStream(i);
    if (wall_.ShowsSnapshots()) wall_.DropKeptPictures(i);
  }
}

// Called only while index_ is -1; later it would save a page's cameras as the operator's own.
void CyclePages::KeepOwnAssignment() {
  wall_.SaveWindowSetting();
  for (int i = 0; i < kPanes; ++i) own_[std::size_t(i)] = wall_.Channel(i);
}

std::array<bool, kPanes> CyclePages::RestoreOwnAssignment() {
  std::array<bool, kPanes> was_open{};
  for (int i = 0; i < kPanes; ++i) {
    const PaneChannel& own = own_[std::size_t(i)];
    wall_.Unassign(i);
    // A camera that can no longer be assigned leaves its pane empty and not marked open, so Switch
    // will not connect it.
    if (own.server_id[0] && wall_.Assign(i, own.server_id.data(), own.channel))
      was_open[std::size_t(i)] = own.open;
  }
  return was_open;
}

void CyclePages::Switch(bool next) {
  std::array<bool, kPanes> was_open{};
  for (int i = 0; i < kPanes; ++i)
    if (wall_.Assigned(i)) wall_.ClosePaneStream(i);
  if (!next) {
    index_ = -1;
    was_open = RestoreOwnAssignment();
  } else {
    LoadPage(index_);
  }
  if (index_ == -1) {
    page_name_.clear();
    wall_.ShowPageLayout(wall_.ImageCount());
  } else {
    ShowPageOf(index_);
    // Armed anew for each page, since each has its own dwell.
    wall_.ArmDwell(CycleDwellMs(pages_[std::size_t(index_)].dwell_seconds));
  }
  wall_.ShowPageName(page_name_);
  wall_.RefreshShownPanes();
  if (next) {
    wall_.ConnectAllPanes();
  } else {
    for (int i = 0; i < kPanes; ++i) {
      if (wall_.Assigned(i) && was_open[std::size_t(i)]) wall_.ConnectPane(i);
      else wall_.ClearPaneText(i);
    }
  }
}

void CyclePages::Start() {
  if (pages_.empty() || cycling_ || !wall_.Live()) return;
  // If a page is already up by hand, the own assignment was kept when the first one came.
  if (index_ == -1) {
    KeepOwnAssignment();
    if (wall_.ShowsSnapshots())
      for (int i = 0; i < kPanes; ++i)
        if (wall_.Assigned(i)) wall_.DropKeptPictures(i);
  }
  index_ = 0;
  wall_.CheckCycleButton(true);
  Switch(true);
  cycling_ = true;
  wall_.EnableButton(950, false);
  wall_.EnableButton(952, false);
}

void CyclePages::Stop() {
  wall_.StopDwell();
  const bool was = cycling_ || index_ != -1;
  cycling_ = false;
  if (!was) return;
  wall_.ShowPageLayout(wall_.ImageCount());
  index_ = -1;
  wall_.CheckCycleButton(false);
  UpdateButtons();
  // index_ and the buttons are reset even when closing, but no pane is assigned or connected
  // again.
  if (wall_.Closing()) return;
  Switch(false);
  page_name_.clear();
  wall_.ShowPageName(page_name_);
  if (wall_.ShowsSnapshots()) wall_.SnapshotAllPanes();
}

void CyclePages::OnDwell() {
  if (!cycling_) return;
  ++index_;
  Switch(true);
}

void CyclePages::Next() {
  if (pages_.empty() || cycling_ || !wall_.Live()) return;
  if (index_ == -1) KeepOwnAssignment();
  CloseForPage();
  LoadPage(index_ + 1);
  const devices::CyclePage& page = pages_[std::size_t(index_)];
  page_name_ = devices::FieldText(page.name, 64);
  wall_.ShowPageName(page_name_);
  wall_.ShowPageLayout(int(page.pane_count));
  wall_.RefreshShownPanes();
  UpdateButtons();
  if (wall_.ShowsSnapshots()) wall_.SnapshotAllPanes();
}

void CyclePages::Previous() {
  if (index_ < 0 || cycling_ || !wall_.Live()) return;
  CloseForPage();
  if (index_ - 1 < 0) {
    index_ = -1;
    // The open flags are dropped here: going back by hand reopens no streams.
    RestoreOwnAssignment();
    page_name_.clear();
    wall_.ShowPageLayout(wall_.ImageCount());
  } else {
    LoadPage(index_ - 1);
    ShowPageOf(index_);
  }
  wall_.ShowPageName(page_name_);
  wall_.RefreshShownPanes();
  UpdateButtons();
  if (wall_.ShowsSnapshots()) wall_.SnapshotAllPanes();
}

void CyclePages::UpdateButtons() {
  const bool pages = !pages_.empty();
  // With three pages, previous is off at -1 and next is off at 2.
  wall_.EnableButton(950, pages && index_ >= 0);
  wall_.EnableButton(952, pages && index_ < int(pages_.size()) - 1);
}

}  // namespace shell
