// Preset cycles: PresetCycle.cfg (one section "<server id>:<channel from 1, two digits>" per
// camera channel with PresetCount, Preset%03d and StaySecond%03d), its loader, and the dialog
// "Preset cycle setup" that edits the list of one channel.
#pragma once

#include <string>
#include <vector>

#include "client_base/ini_file.h"
#include "rt_dialog.h"
#include "vx/ui/list_ctrl.h"

namespace shell {

inline constexpr const char* kPresetCycleFile = "PresetCycle.cfg";
// Entries are numbered with three digits.
inline constexpr int kMaxPresetEntries = 999;

struct PresetCycleEntry {
  int preset = 0;
  int stay_seconds = 0;
  bool operator==(const PresetCycleEntry&) const = default;
};

// "<id>:%02d": the id up to its first NUL (all 32 bytes without one), the channel counted from 1.
std::string PresetCycleSection(const char* server_id, int channel);
// The channel's list in file order; empty for an empty id, channel -1, no section or a count
// below 1 (a count above kMaxPresetEntries reads that many).
void LoadPresetCycle(const std::string& program_folder, std::vector<PresetCycleEntry>& list,
                     const char* server_id, int channel);

class CPresetCycleDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 383;
  enum : int { kList = 1362, kPresetEdit = 1332, kStayEdit = 1364, kAdd = 1180, kModify = 1181, kDelete = 1171 };
  CPresetCycleDlg(vx::ui::CWnd* parent, std::string program_folder);
  std::string GetTemplateName() const override { return "IDD_PRESETCYCLE_DLG"; }
  // Before DoModal: the channel whose list is edited (channel from 0; -1 none).
  void SetChannel(const char* server_id, int channel);

  void BindControls() override { Bind(kList, list_); }
  vx::ui::BOOL OnInitDialog() override;
  vx::ui::BOOL OnCommand(vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  // Writes the list to the file, then ends the dialog.
  void OnOK() override;

  void Add();
  void Modify();
  void Delete();
  // The rows as the list shows them.
  std::vector<PresetCycleEntry> Rows() const;
  vx::ui::CListCtrl& List() { return list_; }

 private:
  int ReadEdit(int id) const;
  void SetRow(int row, const PresetCycleEntry& entry);
  std::string folder_;
  std::string server_id_;  // up to 32 bytes
  int channel_ = -1;
  vx::ui::CIniFile ini_;
  vx::ui::CListCtrl list_;
};

void RegisterPresetCycleTemplate();

}  // namespace shell
