// The record page (the record disks and file cutting) and the two service pages (data
// forwarding, recording server).
#include <algorithm>

#include "local_set_dlg.h"
#include "local_settings/apply_steps.h"
#include "page_helpers.h"

namespace local_settings {

using namespace vx::ui;
using vx::u32;

namespace {

constexpr u32 kAllCameras = 340, kCamerasOfDevice = 341;

bool Checked(CDialog& d, int id) { return d.IsDlgButtonChecked(id) == BST_CHECKED; }
void Check(CDialog& d, int id, bool on) { d.CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(CDialog& d, int id, bool on) {
  // An id without a control is passed over, so lists of ids can be enabled in one go.
  if (CWnd* w = d.GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
}

std::u16string Megabytes(int mb) { return Number(mb) + u"M"; }

}  // namespace

// Each template is registered under the number that the constructor of its page passes on: 245,
// 418 and 420. The two have to be changed together.
void RegisterServicePageTemplates() {
  const u32 list = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL;
  const u32 report = WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

  using R = CLocalSetRecDlg;
  DialogTemplate r = PageTemplate(245, "IDD_LOCALSET_REC_DLG");
  // WS_GROUP on "Time limit:" and on "delete old files" starts a new radio group each time.
  // Without the second one all four buttons would form one group, and choosing what to do on full
  // disks would clear the file mode.
  r.items = {
      CONTROL(u"", R::kDisks, u"SysListView32", report, 4, 4, 322, 110),
      GROUPBOX(u"Record file", -1, 4, 118, 322, 44),
      AUTORADIOBUTTON(u"Time limit:", R::kTimeMode, 10, 130, 60, 10, WS_GROUP),
      LTEXT(u"no bigger than", R::kTimeLabel, 76, 130, 60, 10),
      EDITTEXT(R::kTimeLen, 140, 128, 40, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"second(s)", R::kTimeUnit, 184, 130, 50, 10),
      AUTORADIOBUTTON(u"Size limit:", R::kSizeMode, 10, 146, 60, 10),
      LTEXT(u"no bigger than", R::kSizeLabel, 76, 146, 60, 10),
      EDITTEXT(R::kFileLen, 140, 144, 40, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"M Byte(s)", R::kSizeUnit, 184, 146, 50, 10),
      GROUPBOX(u"When the disks are full", -1, 4, 166, 322, 30),
      AUTORADIOBUTTON(u"delete old files", R::kDeleteOld, 10, 178, 100, 10, WS_GROUP),
      AUTORADIOBUTTON(u"stop recording", R::kStopRecording, 120, 178, 100, 10),
  };
  RegisterDialogTemplate(r);

  using T = CLocalSetTransDlg;
  DialogTemplate t = PageTemplate(418, "IDD_LOCALSET_TRANS_DLG");
  // The labels that go grey with their fields have ids of their own, such as 1496 and 1498,
  // because EnableControls lists them by number.
  t.items = {
      AUTOCHECKBOX(u"Enable forwarding", T::kEnable, 8, 4, 120, 10),
      LTEXT(u"Server IP address:", 1496, 8, 20, 70, 10), CONTROL(u"", T::kAddress, u"ComboBox", list, 80, 18, 90, 80),
      LTEXT(u"Server port:", 1498, 176, 20, 54, 10), EDITTEXT(T::kPort, 232, 18, 40, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"Multicast address", 1507, 8, 36, 70, 10),
      CONTROL(u"", T::kMulticast, u"SysIPAddress32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 80, 34, 90, 12),
      LTEXT(u"Multicast port", 1510, 180, 36, 50, 10), EDITTEXT(T::kMultiPort, 232, 34, 40, 12, ES_NUMBER | WS_BORDER),
      AUTOCHECKBOX(u"Reverse connection from receiver(device)", T::kBackCon, 8, 52, 166, 10),
      LTEXT(u"Maximum users:", 1500, 176, 52, 56, 10), EDITTEXT(T::kMaxUsers, 232, 50, 40, 12, ES_NUMBER | WS_BORDER),
      AUTOCHECKBOX(u"Auto disconnect", T::kAutoDis, 8, 66, 100, 10),
      LTEXT(u"second(s)", 1505, 160, 66, 40, 10), EDITTEXT(T::kAutoDisTime, 112, 64, 40, 12, ES_NUMBER | WS_BORDER),
      CONTROL(u"", T::kChannels, u"SysListView32", report, 4, 82, 322, 90),
      AUTOCHECKBOX(u"Forwarding settings", T::kAllowParams, 8, 178, 90, 10),
      AUTOCHECKBOX(u"Forwarding image", T::kAllowLive, 100, 178, 90, 10),
      PUSHBUTTON(u"Setup", T::kSetup, 8, 194, 50, 14),
      CONTROL(u"", T::kTarget, u"ComboBox", list, 150, 195, 110, 60),
      PUSHBUTTON(u"Copy", T::kCopy, 266, 194, 50, 14),
  };
  RegisterDialogTemplate(t);

  using V = CLocalSetVaultServerDlg;
  DialogTemplate v = PageTemplate(420, "IDD_LOCALSET_VAULTSERVER_DLG");
  v.items = {
      AUTOCHECKBOX(u"Enable", V::kEnable, 8, 6, 120, 10),
      LTEXT(u"Server IP address", 1496, 8, 24, 70, 10), CONTROL(u"", V::kAddress, u"ComboBox", list, 80, 22, 90, 80),
      LTEXT(u"Server port", 1498, 8, 42, 70, 10), EDITTEXT(V::kPort, 80, 40, 40, 12, ES_NUMBER | WS_BORDER),
  };
  RegisterDialogTemplate(v);
}

// ---- record page --------------------------------------------------------------------------

CLocalSetRecDlg::CLocalSetRecDlg(CLocalSetDlg& dlg) : CLocalSetPage(245, 164, "IDD_LOCALSET_REC_DLG", dlg) {}

void CLocalSetRecDlg::BindControls() { Bind(kDisks, disks_); }

void CLocalSetRecDlg::SetColumns() {
  // The namespace must be written out, since the member of the same name hides the shared helper.
  // Each entry is a language text id, a width and, where given, an alignment.
  local_settings::SetColumns(disks_, {{234, 60}, {235, 80, LVCFMT_RIGHT}, {236, 80, LVCFMT_RIGHT}, {237, 80, LVCFMT_RIGHT}});
}

// The row number indexes both the list and rows_, so the two must keep the same order. Column 0
// holds the disk's text from the insertion and is not rewritten here.
void CLocalSetRecDlg::ShowNumbers(int row) {
  const DiskRow& d = rows_[std::size_t(row)];
  disks_.SetItemText(row, 1, Number(d.free_percent) + u"%");
  disks_.SetItemText(row, 2, Megabytes(d.free_mb));
  disks_.SetItemText(row, 3, Megabytes(d.total_mb));
}

BOOL CLocalSetRecDlg::OnInitDialog() {
  CLocalSetPage::OnInitDialog();
  disks_.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  disk_icons_.Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
  disk_icons_.Add(SmallSkinIcon(kDiskIcon), CLR_NONE);
  disks_.SetImageList(&disk_icons_, LVSIL_SMALL);
  SetColumns();
  // Without current settings loaded_ keeps its initial values. The record set is then loaded from
  // the settings file, if there is one, before the controls are filled from it.
  if (const settings::LocalSettings* now = dlg_.Main().CurrentSettings()) loaded_ = *now;
  if (const settings::LocalSettingsFile* file = dlg_.Main().SettingsFile()) file->LoadRecordSet(loaded_);
  const settings::RecordSet& r = loaded_.record;
  rows_ = ListDiskRows(r.sel_disks);
  // Filling the list and the fields can raise the same notifications as a user's change. While
  // this flag is set they do not mark the page modified, so it must be cleared only after the last
  // field is written.
  filling_ = true;
  for (int i = 0; i < int(rows_.size()); ++i) {
    disks_.InsertItem(i, rows_[std::size_t(i)].text, 0);
    ShowNumbers(i);
    disks_.SetCheck(i, rows_[std::size_t(i)].ticked ? TRUE : FALSE);
  }
  // Mode 0 limits files by time and any other value by size; Apply writes back 0 or 1. The disk
  // choice below works the same way, with 0 for deleting old files.
  Check(*this, r.size_mode == 0 ? kTimeMode : kSizeMode, true);
  Check(*this, r.no_disk_proc == 0 ? kDeleteOld : kStopRecording, true);
  SetDlgItemText(kTimeLen, Number(r.time_len));
  SetDlgItemText(kFileLen, Number(r.file_len));
  filling_ = false;
  EnableByMode();
  SetTimer(kRefreshTimer, kRefreshMs);
  return TRUE;
}

// Only the limit of the chosen mode can be edited. The other field keeps its number while
// disabled, and Apply still stores both.
void CLocalSetRecDlg::EnableByMode() {
  const bool by_time = Checked(*this, kTimeMode);
  for (int id : {kTimeLen, kTimeLabel, kTimeUnit}) Enable(*this, id, by_time);
  for (int id : {kFileLen, kSizeLabel, kSizeUnit}) Enable(*this, id, !by_time);
}

void CLocalSetRecDlg::OnTimer(std::uintptr_t id) {
  if (id != kRefreshTimer) return CLocalSetPage::OnTimer(id);
  // A hidden page skips the refresh but keeps its timer, so the figures are brought up to date at
  // the first tick after it is shown again.
  if (!IsWindowVisible()) return;
  RefreshDiskRows(rows_);
  for (int i = 0; i < int(rows_.size()); ++i) ShowNumbers(i);
}

BOOL CLocalSetRecDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const UINT code = HIWORD(wparam);
  // A click on a radio button and typing in a limit both land here; the fields are enabled again
  // before the change is marked.
  if (!filling_ && (code == EN_CHANGE || code == BN_CLICKED)) {
    EnableByMode();
    MarkModified();
  }
  return CLocalSetPage::OnCommand(wparam, lparam);
}

vx::ui::LRESULT CLocalSetRecDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    // The header comes first in the structure, so its code can be read for any notification. The
    // list fields behind it are valid only once the code has been found to be LVN_ITEMCHANGED,
    // which is why that test stands first.
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lparam);
    // Selection and focus changes raise the same notification, so only a change of the state
    // image, which shows the tick, is taken. Going from unticked 0x1000 to ticked 0x2000 differs
    // in those bits, while a mere selection does not.
    if (nm->hdr.code == LVN_ITEMCHANGED && nm->hdr.idFrom == std::uintptr_t(kDisks) &&
        ((nm->uNewState ^ nm->uOldState) & LVIS_STATEIMAGEMASK) && nm->iItem >= 0 && nm->iItem < int(rows_.size())) {
      rows_[std::size_t(nm->iItem)].ticked = disks_.GetCheck(nm->iItem) != FALSE;
      if (!filling_) MarkModified();
      return 0;
    }
  }
  return CLocalSetPage::WindowProc(message, wparam, lparam);
}

void CLocalSetRecDlg::ApplyLanguage() {
  CLocalSetPage::ApplyLanguage();
  // The language can change before the window exists, and there is no list to put captions on
  // until then; OnInitDialog sets them later.
  if (IsCreated()) SetColumns();
}

// Returns 0 when there was nothing to apply or the step succeeded, and otherwise passes on the
// result of ApplyRecordPage.
int CLocalSetRecDlg::Apply() {
  if (!Modified()) return 0;
  // The work starts from a copy of the loaded set, so values that have no control on the page are
  // carried along unchanged.
  settings::RecordSet r = loaded_.record;
  r.sel_disks = SelDisksOf(rows_);
  r.size_mode = Checked(*this, kTimeMode) ? 0 : 1;
  r.no_disk_proc = Checked(*this, kDeleteOld) ? 0 : 1;
  // ToInt gives 0 for an empty field or a number too large for an int, and no range is checked
  // here.
  r.file_len = ToInt(GetDlgItemText(kFileLen));
  r.time_len = ToInt(GetDlgItemText(kTimeLen));
  const int done = ApplyRecordPage(dlg_.Main(), r);
  // After a success the settings now in force become the base of the next Apply; after a failure
  // loaded_ stays as it was.
  if (done == 0 && dlg_.Main().CurrentSettings()) loaded_ = *dlg_.Main().CurrentSettings();
  return done;
}

// ---- the service pages ----------------------------------------------------------------------

void CLocalSetServicePage::FillAddresses(const std::string& selected) {
  // The entries are kept in the order of the box, because SelectedAddress turns the box index back
  // into an address.
  addresses_ = ListAddresses();
  CComboBox* box = Combo(*this, kAddress);
  box->ResetContent();
  for (const AddressEntry& a : addresses_) box->AddString(a.text);
  box->SetCurSel(AddressEntryOf(addresses_, selected));
}

std::string CLocalSetServicePage::SelectedAddress() {
  const int i = Combo(*this, kAddress)->GetCurSel();
  return i > 0 && i < int(addresses_.size()) ? addresses_[std::size_t(i)].address : std::string("0.0.0.0");
}

void CLocalSetServicePage::EnableByCheck(int check, std::initializer_list<int> ids) {
  const bool on = Checked(*this, check);
  for (int id : ids) Enable(*this, id, on);
}

CLocalSetTransDlg::CLocalSetTransDlg(CLocalSetDlg& dlg)
    : CLocalSetServicePage(418, 425, "IDD_LOCALSET_TRANS_DLG", dlg) {}

void CLocalSetTransDlg::BindControls() {
  Bind(kChannels, channels_);
  Bind(kMulticast, multicast_);
}

void CLocalSetTransDlg::SetColumns() {
  local_settings::SetColumns(channels_, {{261, 120}, {333, 100}, {251, 40, LVCFMT_CENTER}, {249, 100}, {250, 40, LVCFMT_CENTER}});
  // The order matters: OnCommand reads index 1 as the cameras of the same device and anything else
  // as all cameras. The selection survives a change of language because FillTexts restores it.
  FillTexts(Combo(*this, kTarget), {kAllCameras, kCamerasOfDevice});
}

BOOL CLocalSetTransDlg::OnInitDialog() {
  CLocalSetServicePage::OnInitDialog();
  if (const settings::LocalSettings* now = dlg_.Main().CurrentSettings()) loaded_ = *now;
  const settings::TransSet& t = loaded_.trans;
  FillAddresses(t.relay_hub_ip);
  Check(*this, kEnable, t.enable_trans);
  SetDlgItemText(kPort, Number(t.relay_hub_port));
  // The first part of the address is held to 224 to 239, the IPv4 multicast range.
  multicast_.SetFieldRange(0, 224, 239);
  multicast_.SetWindowText(vx::Utf8ToWide(t.trans_multi_ip));
  SetDlgItemText(kMultiPort, Number(t.trans_multi_port));
  Check(*this, kBackCon, t.accept_back_con);
  SetDlgItemText(kMaxUsers, Number(t.max_user_count));
  Check(*this, kAutoDis, t.auto_disconnect);
  SetDlgItemText(kAutoDisTime, Number(t.auto_dis_timeout));
  // The auto-disconnect controls are hidden but have been filled above, and they must stay so:
  // Apply reads them back, and an empty time would be stored as 0.
  for (int id : {int(kAutoDis), int(kAutoDisTime), 1505})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  channels_.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  SetColumns();
  std::vector<CameraRow> cameras;
  // Without a device tree the camera list is empty, and without stores the cameras start with no
  // stored permissions.
  if (const devices::ServerTree* tree = dlg_.Main().DeviceTree()) cameras = CameraRows(*tree);
  std::vector<devices::TransSetRecord> stored;
  if (devices::ClientStores* stores = dlg_.Main().Stores()) stored = stores->ReadTransSets().records;
  model_.Load(std::move(cameras), stored);
  // The list rows are added in the model's order, since WindowProc hands the list index straight
  // to the model.
  for (const auto& row : model_.Rows()) {
    const int i = channels_.InsertItem(channels_.GetItemCount(), row.camera.description);
    channels_.SetItemText(i, 1, row.camera.device);
    // Channels count from 0 in the records and from 1 on the page, so channel 0 is shown as 1.
    channels_.SetItemText(i, 2, Number(row.camera.channel + 1));
    channels_.SetItemText(i, 3, row.camera.address);
    channels_.SetItemText(i, 4, Number(row.camera.port));
  }
  if (!model_.Rows().empty()) channels_.SelectItem(0);
  // The flags are shown even with no cameras, when Load has left both of them false.
  ShowFlags();
  EnableControls();
  return TRUE;
}

void CLocalSetTransDlg::ShowFlags() {
  Check(*this, kAllowParams, model_.allow_params);
  Check(*this, kAllowLive, model_.allow_live);
  Enable(*this, kAllowParams, model_.FlagsEnabled());
  Enable(*this, kAllowLive, model_.FlagsEnabled());
}

// The camera list and its permission buttons are not in this group, so permissions can be edited
// while forwarding is switched off.
void CLocalSetTransDlg::EnableControls() {
  EnableByCheck(kEnable, {kAddress, 1496, kPort, 1498, kMulticast, 1507, kMultiPort, 1510, kBackCon,
                          kMaxUsers, 1500});
}

BOOL CLocalSetTransDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  if (code == BN_CLICKED && (id == kSetup || id == kCopy)) {
    // The model sees the two checks only at this point, so they must be read before Setup or Copy
    // writes them to the rows.
    model_.allow_params = Checked(*this, kAllowParams);
    model_.allow_live = Checked(*this, kAllowLive);
    if (id == kSetup) {
      model_.Setup();
    } else {
      model_.target = Combo(*this, kTarget)->GetCurSel() == 1 ? CopyTarget::kSameOwner : CopyTarget::kAll;
      model_.Copy();
    }
    // Copy for the same device does nothing without a selected camera, so the page is marked by
    // the model's word and not by the click.
    if (model_.Modified()) MarkModified();
    return TRUE;
  }
  // The flag checks take effect by Setup or Copy only.
  if (code == BN_CLICKED && (id == kAllowParams || id == kAllowLive)) return CLocalSetServicePage::OnCommand(wparam, lparam);
  if (code == EN_CHANGE || code == BN_CLICKED || code == CBN_SELCHANGE) {
    EnableControls();
    MarkModified();
  }
  return CLocalSetServicePage::OnCommand(wparam, lparam);
}

vx::ui::LRESULT CLocalSetTransDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == LVN_ITEMCHANGED && hdr->idFrom == std::uintptr_t(kChannels)) {
      // Select reloads the flags from the new row, so ticks that were not taken by Setup or Copy
      // are lost when the selection moves. With no row selected both flags become false.
      model_.Select(channels_.GetSelectedItem());
      ShowFlags();
      return 0;
    }
  }
  return CLocalSetServicePage::WindowProc(message, wparam, lparam);
}

void CLocalSetTransDlg::ApplyLanguage() {
  CLocalSetServicePage::ApplyLanguage();
  if (IsCreated()) SetColumns();
}

int CLocalSetTransDlg::Apply() {
  if (!Modified()) return 0;
  settings::TransSet t = loaded_.trans;
  t.enable_trans = Checked(*this, kEnable);
  t.relay_hub_ip = SelectedAddress();
  t.relay_hub_port = ToInt(GetDlgItemText(kPort));
  // The address control fills in a packed number; starting at 0 gives it a defined value in any
  // case.
  u32 multicast = 0;
  multicast_.GetAddress(&multicast);
  t.trans_multi_ip = vx::WideToUtf8(AddressText(multicast));
  t.trans_multi_port = ToInt(GetDlgItemText(kMultiPort));
  t.accept_back_con = Checked(*this, kBackCon);
  t.max_user_count = ToInt(GetDlgItemText(kMaxUsers));
  t.auto_disconnect = Checked(*this, kAutoDis);
  t.auto_dis_timeout = ToInt(GetDlgItemText(kAutoDisTime));
  // The model goes along because the permissions of the cameras are applied together with the
  // page's own settings.
  const int done = ApplyTransPage(dlg_.Main(), t, model_);
  if (done == 0 && dlg_.Main().CurrentSettings()) loaded_ = *dlg_.Main().CurrentSettings();
  return done;
}

CLocalSetVaultServerDlg::CLocalSetVaultServerDlg(CLocalSetDlg& dlg)
    : CLocalSetServicePage(420, 426, "IDD_LOCALSET_VAULTSERVER_DLG", dlg) {}

BOOL CLocalSetVaultServerDlg::OnInitDialog() {
  CLocalSetServicePage::OnInitDialog();
  if (const settings::LocalSettings* now = dlg_.Main().CurrentSettings()) loaded_ = *now;
  const settings::VaultServerSet& v = loaded_.vault;
  FillAddresses(v.vault_server_ip);
  Check(*this, kEnable, v.enable_vault_server);
  SetDlgItemText(kPort, Number(v.vault_server_port));
  // The fields follow the stored check from the start; OnCommand repeats this with the same ids,
  // so both lists have to match.
  EnableByCheck(kEnable, {kAddress, 1496, kPort, 1498});
  return TRUE;
}

BOOL CLocalSetVaultServerDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const UINT code = HIWORD(wparam);
  // Any edit, click or new address marks the page, even if the old value is put back afterwards.
  if (code == EN_CHANGE || code == BN_CLICKED || code == CBN_SELCHANGE) {
    EnableByCheck(kEnable, {kAddress, 1496, kPort, 1498});
    MarkModified();
  }
  return CLocalSetServicePage::OnCommand(wparam, lparam);
}

// Works like the other pages: an unmodified page returns 0 at once, a copy of the loaded set takes
// the values of the controls, and loaded_ is renewed only when the step returns 0.
int CLocalSetVaultServerDlg::Apply() {
  if (!Modified()) return 0;
  settings::VaultServerSet v = loaded_.vault;
  v.enable_vault_server = Checked(*this, kEnable);
  v.vault_server_ip = SelectedAddress();
  v.vault_server_port = ToInt(GetDlgItemText(kPort));
  const int done = ApplyVaultPage(dlg_.Main(), v);
  if (done == 0 && dlg_.Main().CurrentSettings()) loaded_ = *dlg_.Main().CurrentSettings();
  return done;
}

}  // namespace local_settings
