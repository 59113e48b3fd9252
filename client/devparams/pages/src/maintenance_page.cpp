/*
 * Builds the page that restarts a device, resets it to defaults and sends it an upgrade file, with
 * more controls for a camera. OnUpgrade files the page's window under a fresh number in a table
 * that both kinds of page share and gives that number to the library. UpgradeCallback looks it up
 * and posts a copy of the report; WindowProc compares the number with upgrade_ and lets
 * OnUpgradeProgress fill the bars. The number has to leave the table when the upgrade ends, when
 * its device is found gone or when the page is destroyed.
 */
#include "maintenance_page.h"

#include <cstring>
#include <map>
#include <mutex>

#include "client_base/lang_file.h"
#include "lumo_set_dlg.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"
#include "vx/trace.h"
#include "vx/ui/file_dialog.h"
#include "vx/window_registry.h"

namespace devparams {

using namespace vx::ui;

namespace {

// A report as it travels in a posted message.
struct PostedReport {
  // The fields are plain so that memcpy can carry the record; a std::string member would carry a
  // pointer instead of its text.
  vx::u32 phase, has_item, item_percent, total_percent;
  vx::i32 result;
  char item[260];
};

// The upgrades that run, by number: the page window their reports go to. The library may call
// after the page is gone; a number no longer here is dropped.
std::mutex& TargetsLock() {
  // A local static is built once, on first use, even if two threads arrive together.
  static std::mutex lock;
  return lock;
}
std::map<std::uintptr_t, vx::WindowId>& Targets() {
  static std::map<std::uintptr_t, vx::WindowId> targets;
  return targets;
}
// Starts at 1 because an upgrade_ of 0 means none. It is read and raised under TargetsLock, so two
// pages do not draw the same number.
std::uintptr_t next_upgrade = 1;

// Erasing a number that has already gone does nothing, so the paths that end an upgrade may
// overlap. The caller must not hold TargetsLock, as one thread cannot take a std::mutex twice.
void DropTarget(std::uintptr_t number) {
  std::lock_guard<std::mutex> lock(TargetsLock());
  Targets().erase(number);
}

}  // namespace

void RegisterMaintenanceTemplate(DialogTemplate t, const MaintenanceKind& kind) {
  using M = CMaintenancePage;
  const std::u16string bar = u"msctls_progress32";
  std::vector<DialogItem> items;
  // The camera's page has the upgrade kind and the backup too: reboot and defaults go side by
  // side to make room.
  int y = 70;
  if (kind.camera) {
    items = {GROUPBOX(u"Reboot", 536, 2, 2, 146, 42),
             LTEXT(u"Reboot the device.", 537, 8, 14, 136, 10),
             PUSHBUTTON(u"Reboot", M::kReboot, 92, 26, 50, 14),
             GROUPBOX(u"Restore", 538, 152, 2, 146, 42),
             LTEXT(u"Restore all settings to factory default.", 539, 158, 14, 136, 10),
             PUSHBUTTON(u"Restore", M::kRestore, 242, 26, 50, 14),
             AUTORADIOBUTTON(u"Upgrade firmware", M::kFirmware, 8, 60, 100, 10, WS_GROUP),
             AUTORADIOBUTTON(u"Upgrade Web UI", M::kWebPages, 120, 60, 100, 10)};
    y = 46;
  } else {
    items = {GROUPBOX(u"Reboot", 536, 2, 2, 296, 30),
             LTEXT(u"Reboot the device.", 537, 8, 16, 200, 10),
             PUSHBUTTON(u"Reboot", M::kReboot, 240, 12, 50, 14),
             GROUPBOX(u"Restore", 538, 2, 36, 296, 30),
             LTEXT(u"Restore all settings to factory default.", 539, 8, 50, 200, 10),
             PUSHBUTTON(u"Restore", M::kRestore, 240, 46, 50, 14)};
  }
  // The upgrade group; rows below its title move down by the kind's row.
  const int r = kind.camera ? y + 12 : y;
  // For a camera y is 46 and r is 58: the path edit starts at 70, where the radio buttons (60 +
  // 10) end, and the frame ends at 46 + 110 = 156, just above the backup group at 158. Otherwise y
  // and r are both 70 and the frame ends at 174.
  const std::vector<DialogItem> upgrade = {
      GROUPBOX(u"Firmware Upgrade", 1330, 2, y, 296, kind.camera ? 110 : 104),
      LTEXT(u"File Name:", 1331, 8, r + 14, 40, 10),
      EDITTEXT(M::kPath, 50, r + 12, 200, 12, ES_AUTOHSCROLL),
      PUSHBUTTON(u"...", M::kBrowse, 254, r + 12, 20, 12),
      LTEXT(u"Current File Progress:", M::kFileLabel, 8, r + 30, 200, 10),
      CONTROL(u"", M::kFileBar, bar, WS_CHILD | WS_VISIBLE, 8, r + 42, 282, 10),
      LTEXT(u"Overall Progress", 1307, 8, r + 56, 200, 10),
      CONTROL(u"", M::kTotalBar, bar, WS_CHILD | WS_VISIBLE, 8, r + 68, 282, 10),
      LTEXT(u"Upgrading now...", M::kUpgradeStatus, 8, r + 86, 220, 10),
      PUSHBUTTON(u"Upgrade", M::kUpgrade, 240, r + 82, 50, 14)};
  items.insert(items.end(), upgrade.begin(), upgrade.end());
  if (kind.camera) {
    const std::vector<DialogItem> backup = {
        GROUPBOX(u"Backup && Restore Settings", 1621, 2, 158, 296, 34),
        LTEXT(u"Backup settings from the device or restore settings to the device.", 1622, 8, 168,
              280, 9),
        LTEXT(u"File Name:", 1625, 8, 180, 40, 10),
        EDITTEXT(M::kSettingsPath, 50, 178, 130, 12, ES_AUTOHSCROLL),
        PUSHBUTTON(u"...", M::kBrowseSettings, 182, 178, 16, 12),
        PUSHBUTTON(u"Backup", M::kBackup, 202, 178, 44, 12),
        PUSHBUTTON(u"Restore", M::kRestoreSettings, 248, 178, 44, 12)};
    items.insert(items.end(), backup.begin(), backup.end());
  }
  // These items go in front of the base template's own, which also puts them first in the tab
  // order.
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CMaintenancePage::CMaintenancePage(int template_id, CParamSheet& sheet, MaintenanceKind kind)
    : CSheetPage(template_id, 433, sheet), kind_(kind) {}

CVexaSetMaintenanceDlg::CVexaSetMaintenanceDlg(CVexaSetDlg& sheet)
    : CMaintenancePage(433, sheet, kDeviceMaintenance) {}

CLumoSetMaintenanceDlg::CLumoSetMaintenanceDlg(CLumoSetDlg& sheet)
    : CMaintenancePage(479, sheet, kCameraMaintenance) {}

CMaintenancePage::~CMaintenancePage() {
  // Without this, a later report would still find the number and be posted to a window that is
  // gone.
  if (upgrade_ != 0) DropTarget(upgrade_);
}

void CMaintenancePage::BindControls() {
  Bind(kFileBar, file_bar_);
  Bind(kTotalBar, total_bar_);
}

BOOL CMaintenancePage::OnInitDialog() {
  CSheetPage::OnInitDialog();
  SetDlgItemText(kUpgradeStatus, u"");
  if (kind_.camera) CheckDlgButton(kWebPages, BST_CHECKED);
  return TRUE;
}

void CMaintenancePage::OnReboot() {
  auto device = Device();
  if (!device) return;
  if (CDialog::ShowMessageBox(this, GetLangText(288), GetLangText(436),
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The null record of length 0 sends the bare command code, 0x100F3 for a device or 0x1014 for a
  // camera.
  WriteRecord(*device, kind_.reboot, 0, nullptr, 0, false);
}

void CMaintenancePage::OnRestoreDefaults() {
  auto device = Device();
  if (!device) return;
  if (CDialog::ShowMessageBox(this, GetLangText(287), u"Load default",
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  WriteRecord(*device, kind_.factory, 0, nullptr, 0, false);
}

std::u16string CMaintenancePage::SettingsFilter() const {
  // The camera's files are "bin" files where the device's are "fls".
  std::u16string filter = GetLangText(355);
  if (!kind_.camera) return filter;
  // Both words have three letters, so the rest of the filter keeps its place and the search
  // resumes just behind the new word: "*.fls" would become "*.bin".
  for (std::size_t at = filter.find(u"fls"); at != std::u16string::npos;
       at = filter.find(u"fls", at + 3))
    filter.replace(at, 3, u"bin");
  return filter;
}

void CMaintenancePage::OnBrowse() {
  std::u16string file;
  if (BrowseForFile(this, SettingsFilter(), file)) SetDlgItemText(kPath, file);
}

// path is assigned only on success. Empty and unconvertible text both give false, so a caller that
// must tell them apart tests for empty first, as OnUpgrade does.
bool CMaintenancePage::NarrowPath(int id, std::string& path) {
  const std::u16string text = GetDlgItemText(id);
  if (text.empty()) return false;
  auto narrow = vx::EncodeText(text, vx::NarrowCodePage(), 259);
  if (!narrow) return false;
  path = std::move(*narrow);
  return true;
}

void CMaintenancePage::OnUpgrade() {
  auto device = Device();
  // An empty path ends here without a message, so a false from NarrowPath below means a path that
  // will not convert.
  if (!device || GetDlgItemText(kPath).empty()) return;
  std::string narrow;
  if (!NarrowPath(kPath, narrow)) {
    SetDlgItemText(kUpgradeStatus, GetLangText(113));
    return;
  }
  // Gives 0 for firmware and 1 for web pages. A page without the radio buttons stops at the first
  // test and gets 0.
  const int kind = kind_.camera && IsDlgButtonChecked(kFirmware) != BST_CHECKED ? 1 : 0;
  std::uintptr_t number;
  {
    // The entry goes in before the library is called, because a report may arrive before
    // UpdateServer returns and would find no window. The lock is released before that call: a
    // callback made from inside it on this thread would otherwise block on the mutex.
    std::lock_guard<std::mutex> lock(TargetsLock());
    number = next_upgrade++;
    Targets()[number] = GetSafeHwnd();
  }
  const int result = device->UpdateServer(kind, narrow.c_str(), &UpgradeCallback, number);
  if (result != 0) {
    DropTarget(number);
    // The library's code with it: a camera refusing the login (-12) reads apart from a
    // running upload (-16).
    SetDlgItemText(kUpgradeStatus,
                   GetLangText(113) + vx::Utf8ToWide(",Errcode:" + std::to_string(result)));
    return;
  }
  // An earlier upgrade is given up only once the library has accepted the new one; after a refusal
  // its number stays in force.
  if (upgrade_ != 0) DropTarget(upgrade_);
  // A report posted while UpdateServer ran waits in the message queue until this handler returns,
  // so it finds upgrade_ already set and is not taken for a late one.
  upgrade_ = number;
  if (CWnd* b = GetDlgItem(kUpgrade)) b->EnableWindow(FALSE);
}

void CMaintenancePage::UpgradeCallback(VEXANET_HANDLE, const VEXANET_UPGRADEPROGRESS* progress,
                                       std::uintptr_t user) {
  if (progress == nullptr) return;
  vx::WindowId window;
  {
    // The lock covers the lookup alone. The window id is copied out, so the entry may be erased
    // while the report is being copied and posted.
    std::lock_guard<std::mutex> lock(TargetsLock());
    auto it = Targets().find(user);
    if (it == Targets().end()) return;
    window = it->second;
  }
  const UpgradeReport r = CopyReport(*progress);
  PostedReport posted{r.phase, r.has_item ? 1u : 0u, r.item_percent, r.total_percent, r.result, {}};
  // Cuts the name to 259 bytes. The array was zero-filled, so its last byte stays 0 and ends the
  // text.
  std::memcpy(posted.item, r.item.data(), std::min(r.item.size(), sizeof posted.item - 1));
  vx::PostWindowRecord(window, kMsgUpgradeReport, user, &posted, sizeof posted);
}

LRESULT CMaintenancePage::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgUpgradeReport) {
    // A report of an upgrade that ended, or whose device is gone, comes too late.
    if (wparam != upgrade_ || upgrade_ == 0 || lparam == 0) return 0;
    PostedReport p;
    std::memcpy(&p, reinterpret_cast<const void*>(lparam), sizeof p);
    UpgradeReport r;
    r.phase = p.phase;
    r.has_item = p.has_item != 0;
    // strnlen stops at the end of the array, so the read stays inside item even without a zero
    // byte.
    r.item.assign(p.item, ::strnlen(p.item, sizeof p.item));
    r.item_percent = p.item_percent;
    r.total_percent = p.total_percent;
    r.result = p.result;
    // With the device gone the upgrade is closed here, or the Upgrade button would stay disabled.
    // The bars and the status keep their last values.
    if (!Device()) {
      DropTarget(upgrade_);
      upgrade_ = 0;
      if (CWnd* b = GetDlgItem(kUpgrade)) b->EnableWindow(TRUE);
      return 0;
    }
    OnUpgradeProgress(r);
    return 0;
  }
  return CSheetPage::WindowProc(message, wparam, lparam);
}

void CMaintenancePage::OnUpgradeProgress(const UpgradeReport& report) {
  const UpgradeView v = ViewOf(report);
  // A status_string of 0 clears the line. When the view asks for the code it is appended, so a
  // result of -16 adds ",Errcode:-16".
  std::u16string status = v.status_string ? GetLangText(vx::u32(v.status_string)) : u"";
  if (v.with_code) status += vx::Utf8ToWide(",Errcode:" + std::to_string(report.result));
  SetDlgItemText(kUpgradeStatus, status);
  SetDlgItemText(kFileLabel, v.label);
  file_bar_.SetPos(v.item_bar);
  total_bar_.SetPos(v.total_bar);
  // RDW_UPDATENOW paints before the call returns; ordinary paint messages would wait behind the
  // reports already queued.
  file_bar_.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  total_bar_.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  if (v.ended) {
    // The table entry goes first, as it needs the number. After that new reports fail the lookup,
    // and those still queued fail WindowProc's test against 0.
    DropTarget(upgrade_);
    upgrade_ = 0;
    if (CWnd* b = GetDlgItem(kUpgrade)) b->EnableWindow(TRUE);
  }
}

// Clears the display only: upgrade_ and the button are untouched, so the next report of a running
// upgrade fills the bars again.
void CMaintenancePage::ResetProgress() {
  if (!IsCreated()) return;
  file_bar_.SetPos(0);
  total_bar_.SetPos(0);
  SetDlgItemText(kUpgradeStatus, u"");
  SetDlgItemText(kFileLabel, GetItemText(kFileLabel));
}

void CMaintenancePage::OnBrowseSettings() {
  std::u16string file;
  if (BrowseForFile(this, SettingsFilter(), file)) SetDlgItemText(kSettingsPath, file);
}

void CMaintenancePage::OnBackup() {
  auto device = Device();
  if (!device) return;
  // The path first: the camera object writes the settings at once, readable by the owner
  // alone, as they hold the camera's passwords.
  std::u16string file = u"params.bin";
  if (!BrowseForNewFile(this, SettingsFilter(), file)) return;
  ClearStatus();
  auto narrow = vx::EncodeText(file, vx::NarrowCodePage(), 259);
  // A path that will not convert yields -18 without a call to the camera object and is then
  // reported like a code from the library.
  const int result = narrow ? device->BackupServerParam(narrow->c_str(), 0) : -18;
  if (result != 0) NoteResult(result, "backup_params.cgi", kNoteBackupFailed);
}

void CMaintenancePage::NoteResult(int result, const char* what, u32 text) {
  VX_TRACE("%s: code %d\n", what, result);
  AddStatus(FormatText(GetLangText(text), {devices::SdkErrorText(result), Number(result)}));
}

void CMaintenancePage::OnRestoreSettings() {
  auto device = Device();
  std::string narrow;
  // Leaving here, before ClearStatus, keeps the notes already shown.
  if (!device || !NarrowPath(kSettingsPath, narrow)) return;
  ClearStatus();
  const int result = device->RestoreServerParam(narrow.c_str());
  if (result != 0) NoteResult(result, "restore_params.cgi", kNoteRestoreFailed);
}

BOOL CMaintenancePage::OnCommand(WPARAM wparam, LPARAM lparam) {
  // Clicks on the radio buttons fall through to the base class; their state is read when an
  // upgrade starts.
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kReboot:
        OnReboot();
        return TRUE;
      case kRestore:
        OnRestoreDefaults();
        return TRUE;
      case kBrowse:
        OnBrowse();
        return TRUE;
      case kUpgrade:
        OnUpgrade();
        return TRUE;
      case kBrowseSettings:
        OnBrowseSettings();
        return TRUE;
      case kBackup:
        OnBackup();
        return TRUE;
      case kRestoreSettings:
        OnRestoreSettings();
        return TRUE;
      default:
        break;
    }
  }
  return CSheetPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
