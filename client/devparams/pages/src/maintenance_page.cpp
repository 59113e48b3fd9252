#include "maintenance_page.h"

#include <cstring>
#include <map>
#include <mutex>

#include "client_base/lang_file.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"
#include "vx/ui/file_dialog.h"
#include "vx/window_registry.h"

namespace devparams {

using namespace vx::ui;

namespace {

// A report as it travels in a posted message.
struct PostedReport {
  vx::u32 phase, has_item, item_percent, total_percent;
  vx::i32 result;
  char item[260];
};

// The upgrades that run, by number: the page window their reports go to. The library may call
// after the page is gone; a number no longer here is dropped.
std::mutex& TargetsLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::uintptr_t, vx::WindowId>& Targets() {
  static std::map<std::uintptr_t, vx::WindowId> targets;
  return targets;
}
std::uintptr_t next_upgrade = 1;

void DropTarget(std::uintptr_t number) {
  std::lock_guard<std::mutex> lock(TargetsLock());
  Targets().erase(number);
}

}  // namespace

void RegisterMaintenanceTemplate(DialogTemplate t) {
  using M = CVexaSetMaintenanceDlg;
  const std::u16string bar = u"msctls_progress32";
  std::vector<DialogItem> items = {
      GROUPBOX(u"Reboot", 536, 2, 2, 296, 30),
      LTEXT(u"Reboot the device.", 537, 8, 16, 200, 10),
      PUSHBUTTON(u"Reboot", M::kReboot, 240, 12, 50, 14),
      GROUPBOX(u"Restore", 538, 2, 36, 296, 30),
      LTEXT(u"Restore all settings to factory default.", 539, 8, 50, 200, 10),
      PUSHBUTTON(u"Restore", M::kRestore, 240, 46, 50, 14),
      GROUPBOX(u"Firmware Upgrade", 1330, 2, 70, 296, 104),
      LTEXT(u"File Name:", 1331, 8, 84, 40, 10),
      EDITTEXT(M::kPath, 50, 82, 200, 12, ES_AUTOHSCROLL),
      PUSHBUTTON(u"...", M::kBrowse, 254, 82, 20, 12),
      LTEXT(u"Current File Progress:", M::kFileLabel, 8, 100, 200, 10),
      CONTROL(u"", M::kFileBar, bar, WS_CHILD | WS_VISIBLE, 8, 112, 282, 10),
      LTEXT(u"Overall Progress", 1307, 8, 126, 200, 10),
      CONTROL(u"", M::kTotalBar, bar, WS_CHILD | WS_VISIBLE, 8, 138, 282, 10),
      LTEXT(u"Upgrading now...", M::kUpgradeStatus, 8, 156, 220, 10),
      PUSHBUTTON(u"Upgrade", M::kUpgrade, 240, 152, 50, 14)};
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CVexaSetMaintenanceDlg::CVexaSetMaintenanceDlg(CVexaSetDlg& sheet) : CDevParamPage(433, 433, sheet) {}

CVexaSetMaintenanceDlg::~CVexaSetMaintenanceDlg() {
  if (upgrade_ != 0) DropTarget(upgrade_);
}

void CVexaSetMaintenanceDlg::BindControls() {
  Bind(kFileBar, file_bar_);
  Bind(kTotalBar, total_bar_);
}

BOOL CVexaSetMaintenanceDlg::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  SetDlgItemText(kUpgradeStatus, u"");
  return TRUE;
}

void CVexaSetMaintenanceDlg::OnReboot() {
  auto device = Device();
  if (!device) return;
  if (CDialog::ShowMessageBox(this, GetLangText(288), GetLangText(436), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  WriteRecord(*device, 0x100F3, 0, nullptr, 0, false);
}

void CVexaSetMaintenanceDlg::OnRestoreDefaults() {
  auto device = Device();
  if (!device) return;
  if (CDialog::ShowMessageBox(this, GetLangText(287), u"Load default", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  WriteRecord(*device, 0x100F2, 0, nullptr, 0, false);
}

void CVexaSetMaintenanceDlg::OnBrowse() {
  std::u16string file;
  if (BrowseForFile(this, GetLangText(355), file)) SetDlgItemText(kPath, file);
}

void CVexaSetMaintenanceDlg::OnUpgrade() {
  auto device = Device();
  const std::u16string path = GetDlgItemText(kPath);
  if (!device || path.empty()) return;
  auto narrow = vx::EncodeText(path, vx::NarrowCodePage(), 259);
  if (!narrow) {
    SetDlgItemText(kUpgradeStatus, GetLangText(113));
    return;
  }
  std::uintptr_t number;
  {
    std::lock_guard<std::mutex> lock(TargetsLock());
    number = next_upgrade++;
    Targets()[number] = GetSafeHwnd();
  }
  const int result = device->UpdateServer(0, narrow->c_str(), &UpgradeCallback, number);
  if (result != 0) {
    DropTarget(number);
    SetDlgItemText(kUpgradeStatus, GetLangText(113));
    return;
  }
  if (upgrade_ != 0) DropTarget(upgrade_);
  upgrade_ = number;
  if (CWnd* b = GetDlgItem(kUpgrade)) b->EnableWindow(FALSE);
}

void CVexaSetMaintenanceDlg::UpgradeCallback(VEXANET_HANDLE, const VEXANET_UPGRADEPROGRESS* progress,
                                             std::uintptr_t user) {
  if (progress == nullptr) return;
  vx::WindowId window;
  {
    std::lock_guard<std::mutex> lock(TargetsLock());
    auto it = Targets().find(user);
    if (it == Targets().end()) return;
    window = it->second;
  }
  const UpgradeReport r = CopyReport(*progress);
  PostedReport posted{r.phase, r.has_item ? 1u : 0u, r.item_percent, r.total_percent, r.result, {}};
  std::memcpy(posted.item, r.item.data(), std::min(r.item.size(), sizeof posted.item - 1));
  vx::PostWindowRecord(window, kMsgUpgradeReport, user, &posted, sizeof posted);
}

LRESULT CVexaSetMaintenanceDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgUpgradeReport) {
    // A report of an upgrade that ended, or whose device is gone, comes too late.
    if (wparam != upgrade_ || upgrade_ == 0 || lparam == 0) return 0;
    PostedReport p;
    std::memcpy(&p, reinterpret_cast<const void*>(lparam), sizeof p);
    UpgradeReport r;
    r.phase = p.phase;
    r.has_item = p.has_item != 0;
    r.item.assign(p.item, ::strnlen(p.item, sizeof p.item));
    r.item_percent = p.item_percent;
    r.total_percent = p.total_percent;
    r.result = p.result;
    if (!Device()) {
      DropTarget(upgrade_);
      upgrade_ = 0;
      if (CWnd* b = GetDlgItem(kUpgrade)) b->EnableWindow(TRUE);
      return 0;
    }
    OnUpgradeProgress(r);
    return 0;
  }
  return CDevParamPage::WindowProc(message, wparam, lparam);
}

void CVexaSetMaintenanceDlg::OnUpgradeProgress(const UpgradeReport& report) {
  const UpgradeView v = ViewOf(report);
  std::u16string status = v.status_string ? GetLangText(vx::u32(v.status_string)) : u"";
  if (v.with_code) status += vx::Utf8ToWide(",Errcode:" + std::to_string(report.result));
  SetDlgItemText(kUpgradeStatus, status);
  SetDlgItemText(kFileLabel, v.label);
  file_bar_.SetPos(v.item_bar);
  total_bar_.SetPos(v.total_bar);
  file_bar_.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  total_bar_.RedrawWindow(nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  if (v.ended) {
    DropTarget(upgrade_);
    upgrade_ = 0;
    if (CWnd* b = GetDlgItem(kUpgrade)) b->EnableWindow(TRUE);
  }
}

void CVexaSetMaintenanceDlg::ResetProgress() {
  if (!IsCreated()) return;
  file_bar_.SetPos(0);
  total_bar_.SetPos(0);
  SetDlgItemText(kUpgradeStatus, u"");
  SetDlgItemText(kFileLabel, GetItemText(kFileLabel));
}

BOOL CVexaSetMaintenanceDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kReboot: OnReboot(); return TRUE;
      case kRestore: OnRestoreDefaults(); return TRUE;
      case kBrowse: OnBrowse(); return TRUE;
      case kUpgrade: OnUpgrade(); return TRUE;
      default: break;
    }
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
