// The cycle pages (CycleSet.cfg): whole pane assignments shown by hand, page by page, or in
// turn, each for its dwell. While pages show, the operator's own assignment is kept here and
// comes back when they end. The pages act on the wall only through CycleWall.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "devices/stores.h"
#include "vx/ui/win_types.h"
#include "wall.h"

namespace shell {

// A page's dwell as a timer period: 10 s to 10 minutes (0 and huge values included).
vx::ui::UINT CycleDwellMs(vx::u32 seconds);

// The pane's channel as the wall has it (server id empty: none).
struct PaneChannel {
  std::array<char, 32> server_id{};
  int channel = 0;
  bool open = false;
};

// What the pages do to the wall (the main window gives it).
class CycleWall {
 public:
  virtual ~CycleWall() = default;
  virtual bool Assigned(int pane) const = 0;
  virtual PaneChannel Channel(int pane) const = 0;
  // The pane's assignment goes; its talk, sound and preset cycle stay with the pane.
  virtual void Unassign(int pane) = 0;
  // An unassigned pane shows the channel when the tree has it.
  virtual bool Assign(int pane, const char* server_id, int channel) = 0;
  virtual void ClosePaneStream(int pane) = 0;
  // The pane's queued snapshot and its channel's kept pictures go, so a page shows its own.
  virtual void DropKeptPictures(int pane) = 0;
  virtual void ConnectPane(int pane) = 0;
  virtual void ConnectAllPanes() = 0;
  virtual void SnapshotAllPanes() = 0;
  virtual void ClearPaneText(int pane) = 0;
  virtual void RefreshPane(int pane) = 0;
  virtual void RefreshShownPanes() = 0;
  // The layout of the count's panes, not stored.
  virtual void ShowPageLayout(int count) = 0;
  // The own assignment to WindowSetting.cfg.
  virtual void SaveWindowSetting() = 0;
  virtual void ShowPageName(const std::u16string& name) = 0;
  virtual void ArmDwell(vx::ui::UINT ms) = 0;
  virtual void StopDwell() = 0;
  // Previous page (950), cycle (951, checked while cycling), next page (952).
  virtual void EnableButton(int id, bool on) = 0;
  virtual void CheckCycleButton(bool on) = 0;
  // [GENERAL] ShowSnapshot and [DISPLAY] ImageCount.
  virtual bool ShowsSnapshots() const = 0;
  virtual int ImageCount() const = 0;
  // An operator logged in and the window not closing.
  virtual bool Live() const = 0;
  virtual bool Closing() const = 0;
};

class CyclePages {
 public:
  explicit CyclePages(CycleWall& wall) : wall_(wall) {}

  // The pages read again (a page that shows gives way to the own assignment); 0 when there are
  // none. may_switch: the operator's right to cycle.
  int Load(std::vector<devices::CyclePage> pages, bool may_switch);
  void Start();
  void Stop();
  // Pages by hand are not live; they show snapshots when that setting is on.
  void Next();
  void Previous();
  void UpdateButtons();
  // The dwell's timer: the next page, while cycling.
  void OnDwell();

  int Index() const { return index_; }  // -1: the own assignment shows
  bool Cycling() const { return cycling_; }
  const std::u16string& PageName() const { return page_name_; }
  std::size_t PageCount() const { return pages_.size(); }

 private:
  void Switch(bool next);
  void LoadPage(int index);
  void CloseForPage();
  void KeepOwnAssignment();
  // The own assignment resolved again in the tree as it is now; which of its panes were open.
  std::array<bool, kPanes> RestoreOwnAssignment();
  void ShowPageOf(int index);

  CycleWall& wall_;
  std::vector<devices::CyclePage> pages_;
  int index_ = -1;
  bool cycling_ = false;
  std::array<PaneChannel, kPanes> own_{};
  std::u16string page_name_;
};

}  // namespace shell
