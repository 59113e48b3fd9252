/*
 * Loads, edits and saves numbered preset lists, one ini section per camera channel. The loader and
 * the dialog share the helpers for section and key names, so what the dialog writes is what
 * LoadPresetCycle finds. While the dialog is open its list control is the only copy of the rows:
 * OnInitDialog fills it, the buttons change it, and OnOK parses it back and writes it. Cancel
 * therefore writes nothing. Without a channel the list starts empty and OK saves nothing.
 */
#include "preset_cycle_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client_base/lang_file.h"

namespace shell {

using namespace vx::ui;

namespace {

// Pads to three digits: "Preset" and 7 give "Preset007". The longest key used here,
// "StaySecond999", fits the buffer easily.
std::string Key(const char* name, int n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s%03d", name, n);
  return key;
}

std::u16string Number(int v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Characters outside ASCII are dropped before parsing. Empty text or text without a leading number
// gives 0, which Add and Modify refuse.
int ParseNumber(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text)
    if (c < 128) narrow += char(c);
  return std::atoi(narrow.c_str());
}

std::vector<PresetCycleEntry> ReadList(const CIniFile& ini, const std::string& section) {
  std::vector<PresetCycleEntry> list;
  // Only the upper end needs a limit: a zero or negative count simply never enters the loop. An
  // entry whose keys are missing is still added, with zeros.
  const int count = std::min(ini.ReadInt(section.c_str(), "PresetCount", 0), kMaxPresetEntries);
  for (int n = 1; n <= count; ++n)
    list.push_back({ini.ReadInt(section.c_str(), Key("Preset", n).c_str(), 0),
                    ini.ReadInt(section.c_str(), Key("StaySecond", n).c_str(), 0)});
  return list;
}

}  // namespace

// Id "CAM1" with channel 0 gives "CAM1:01". Two digits are a minimum, so channel 99 gives ":100".
// The bounded length matters because a full 32-byte id has no terminator.
std::string PresetCycleSection(const char* server_id, int channel) {
  const std::size_t n = server_id ? strnlen(server_id, 32) : 0;
  char number[16];
  std::snprintf(number, sizeof number, ":%02d", channel + 1);
  return std::string(server_id ? server_id : "", n) + number;
}

void LoadPresetCycle(const std::string& program_folder, std::vector<PresetCycleEntry>& list,
                     const char* server_id, int channel) {
  // Cleared before the checks, so an early return leaves an empty list and not the previous
  // channel's.
  list.clear();
  if (!server_id || server_id[0] == 0 || channel < 0) return;
  const CIniFile ini((program_folder + kPresetCycleFile).c_str());
  list = ReadList(ini, PresetCycleSection(server_id, channel));
}

namespace {
// A function and not a constant, so the headings are looked up in the language loaded at the time
// of each call.
std::vector<ListColumn> PresetColumns() { return {{GetLangText(347), 100}, {GetLangText(348), 100}}; }
}  // namespace

// Has to run before the dialog is opened, since the dialog finds its layout by kTemplateId. The
// control ids must stay those of the class's enum, which Bind, OnCommand and WindowProc rely on.
void RegisterPresetCycleTemplate() {
  DialogTemplate t;
  t.id = CPresetCycleDlg::kTemplateId;
  t.name = "IDD_PRESETCYCLE_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Preset cycle setup";
  t.cx = 230, t.cy = 170;
  t.items = {CONTROL(u"", CPresetCycleDlg::kList, u"SysListView32", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                     8, 8, 140, 150),
             LTEXT(u"Preset no:", 1365, 156, 10, 66, 8),
             EDITTEXT(CPresetCycleDlg::kPresetEdit, 156, 20, 66, 12, ES_NUMBER),
             LTEXT(u"Stay (second):", 1366, 156, 38, 66, 8),
             EDITTEXT(CPresetCycleDlg::kStayEdit, 156, 48, 66, 12, ES_NUMBER),
             PUSHBUTTON(u"Add", CPresetCycleDlg::kAdd, 156, 68, 66, 14),
             PUSHBUTTON(u"Modify", CPresetCycleDlg::kModify, 156, 86, 66, 14),
             PUSHBUTTON(u"Delete", CPresetCycleDlg::kDelete, 156, 104, 66, 14),
             DEFPUSHBUTTON(u"OK", IDOK, 156, 126, 66, 14),
             PUSHBUTTON(u"Cancel", IDCANCEL, 156, 144, 66, 14)};
  RegisterDialogTemplate(t);
  RegisterListColumns(CPresetCycleDlg::kTemplateId, CPresetCycleDlg::kList, PresetColumns);
}

CPresetCycleDlg::CPresetCycleDlg(CWnd* parent, std::string program_folder)
    : CRTDialog(kTemplateId, parent), folder_(std::move(program_folder)) {}

void CPresetCycleDlg::SetChannel(const char* server_id, int channel) {
  // Copies at most 32 bytes, because the id may come from a fixed field without a terminator; null
  // becomes an empty id, meaning no channel.
  server_id_.assign(server_id ? server_id : "", server_id ? strnlen(server_id, 32) : 0);
  channel_ = channel;
}

BOOL CPresetCycleDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  // OnOK reads and writes through this same ini_, so the file name has to be set here first.
  ini_.SetFileName((folder_ + kPresetCycleFile).c_str());
  list_.SetExtendedStyle(list_.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  list_.SetColumns(PresetColumns());
  if (!server_id_.empty() && channel_ >= 0) {
    const auto rows = ReadList(ini_, PresetCycleSection(server_id_.c_str(), channel_));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      list_.InsertItem(int(i), Number(rows[i].preset));
      list_.SetItemText(int(i), 1, Number(rows[i].stay_seconds));
    }
  }
  return TRUE;
}

int CPresetCycleDlg::ReadEdit(int id) const { return ParseNumber(GetDlgItemText(id)); }

void CPresetCycleDlg::SetRow(int row, const PresetCycleEntry& entry) {
  list_.SetItemText(row, 0, Number(entry.preset));
  list_.SetItemText(row, 1, Number(entry.stay_seconds));
}

void CPresetCycleDlg::Add() {
  // Both fields are read before the list is touched: a change of a row can send LVN_ITEMCHANGED,
  // and WindowProc then overwrites the edits.
  const PresetCycleEntry entry{ReadEdit(kPresetEdit), ReadEdit(kStayEdit)};
  // Zero in either field, which is also what an empty field gives, adds nothing, nor does a list
  // that is already full.
  if (entry.preset == 0 || entry.stay_seconds == 0 || list_.GetItemCount() >= kMaxPresetEntries) return;
  const int row = list_.InsertItem(list_.GetItemCount(), Number(entry.preset));
  SetRow(row, entry);
  list_.SelectItem(row);
  list_.SetFocus();
}

void CPresetCycleDlg::Modify() {
  const PresetCycleEntry entry{ReadEdit(kPresetEdit), ReadEdit(kStayEdit)};
  // Without a selected row the index is negative and nothing is changed.
  const int row = list_.GetSelectedItem();
  if (entry.preset == 0 || entry.stay_seconds == 0 || row < 0) return;
  SetRow(row, entry);
}

void CPresetCycleDlg::Delete() {
  const int row = list_.GetSelectedItem();
  if (row < 0) return;
  list_.DeleteItem(row);
  const int count = list_.GetItemCount();
  // The row that moved up gets selected, or the new last one: deleting row 2 of three leaves two
  // rows and selects min(2, 1) = 1. Repeated clicks thus keep deleting.
  if (count > 0) list_.SelectItem(std::min(row, count - 1));
}

std::vector<PresetCycleEntry> CPresetCycleDlg::Rows() const {
  std::vector<PresetCycleEntry> rows;
  for (int i = 0; i < list_.GetItemCount(); ++i)
    rows.push_back({ParseNumber(list_.GetItemText(i, 0)), ParseNumber(list_.GetItemText(i, 1))});
  return rows;
}

void CPresetCycleDlg::OnOK() {
  if (!server_id_.empty() && channel_ >= 0) {
    const std::string section = PresetCycleSection(server_id_.c_str(), channel_);
    const auto rows = Rows();
    const int n = int(rows.size());
    // The old count must be read before PresetCount is overwritten, since it tells which keys are
    // left over. Going from 5 entries to 3 deletes the keys numbered 4 and 5.
    const int old = std::min(ini_.ReadInt(section.c_str(), "PresetCount", 0), kMaxPresetEntries);
    for (int i = n + 1; i <= old; ++i) {
      ini_.DeleteKey(section.c_str(), Key("Preset", i).c_str());
      ini_.DeleteKey(section.c_str(), Key("StaySecond", i).c_str());
    }
    // An emptied list is saved as count 0, which the loader reads as no cycle.
    ini_.WriteInt(section.c_str(), "PresetCount", n);
    for (int i = 1; i <= n; ++i) {
      ini_.WriteInt(section.c_str(), Key("Preset", i).c_str(), rows[std::size_t(i - 1)].preset);
      ini_.WriteInt(section.c_str(), Key("StaySecond", i).c_str(), rows[std::size_t(i - 1)].stay_seconds);
    }
  }
  CRTDialog::OnOK();
}

// Only clicks on the three list buttons are handled here; OK, Cancel and the rest go to the base
// class.
BOOL CPresetCycleDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kAdd: Add(); return TRUE;
      case kModify: Modify(); return TRUE;
      case kDelete: Delete(); return TRUE;
      default: break;
    }
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

LRESULT CPresetCycleDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lparam);
    // The header is the first member of NMLISTVIEW, so it can be read for any notification; iItem
    // is used only once the sender and code match. A negative item names no single row and is
    // passed on.
    if (nm->hdr.idFrom == std::uintptr_t(kList) && nm->hdr.code == LVN_ITEMCHANGED && nm->iItem >= 0) {
      // The changed row's values go into the edits, so Modify starts from what the row holds.
      SetDlgItemText(kPresetEdit, list_.GetItemText(nm->iItem, 0));
      SetDlgItemText(kStayEdit, list_.GetItemText(nm->iItem, 1));
      return 0;
    }
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

}  // namespace shell
