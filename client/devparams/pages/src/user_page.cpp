/*
 * Edits a device's user table through three groups of controls: the administrator, one of the
 * general users picked by number, and the guest. Load reads the whole table into a model, and
 * ShowEntry fills a group from one of its entries. ApplyGroup checks a group's edits and writes
 * the whole table back with that entry changed. The model is the shared state: unless it holds a
 * settable table, the Apply buttons are disabled and nothing is written.
 */
#include "user_page.h"

#include "client_base/lang_file.h"
#include "form_tab_page.h"
#include "vexa_set_dlg.h"

namespace devparams {

using namespace vx::ui;
using U = CVexaSetUserDlg;

namespace {

// Entry i is the control bound to addresses_[i]; BindControls and Address both rely on this order.
constexpr int kAddressIds[6] = {U::kAdmin.first, U::kAdmin.last, U::kUser.first,
                                U::kUser.last, U::kGuest.first, U::kGuest.last};
// Ids of the language strings for the messages ApplyGroup shows.
enum : u32 { kEmptyPassword = 118, kPasswordsDiffer = 119, kUserExists = 231, kBadRange = 370 };

// Every position is relative to y. A group is 62 high and the callers place them 64 apart, which
// leaves a gap of 2.
void AddGroup(std::vector<DialogItem>& items, const U::Group& g, int y, int group_id,
              const char16_t* title, bool read_only_name) {
  const std::u16string ip = u"SysIPAddress32";
  const u32 ipstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  items.push_back(GROUPBOX(title, group_id, 2, y, 296, 62));
  items.push_back(LTEXT(u"User Name", -1, 8, y + 12, 44, 9));
  items.push_back(EDITTEXT(g.name, 54, y + 10, 80, 11, ES_AUTOHSCROLL | (read_only_name ? ES_READONLY : 0)));
  items.push_back(LTEXT(u"Password", -1, 142, y + 12, 44, 9));
  items.push_back(EDITTEXT(g.password, 188, y + 10, 80, 11, ES_AUTOHSCROLL | ES_PASSWORD));
  items.push_back(LTEXT(u"Confirm", -1, 142, y + 25, 44, 9));
  items.push_back(EDITTEXT(g.confirm, 188, y + 23, 80, 11, ES_AUTOHSCROLL | ES_PASSWORD));
  items.push_back(AUTOCHECKBOX(u"Enable IP Bound", g.restrict, 8, y + 25, 90, 10));
  items.push_back(LTEXT(u"Start IP Address", g.first_label, 8, y + 39, 56, 9));
  items.push_back(CONTROL(u"", g.first, ip, ipstyle, 66, y + 37, 76, 11));
  items.push_back(LTEXT(u"End IP Address", g.last_label, 150, y + 39, 52, 9));
  items.push_back(CONTROL(u"", g.last, ip, ipstyle, 204, y + 37, 76, 11));
  items.push_back(PUSHBUTTON(u"Apply", g.apply, 250, y + 49, 40, 11));
}

}  // namespace

void RegisterUserTemplate(DialogTemplate t) {
  std::vector<DialogItem> items;
  AddGroup(items, U::kAdmin, 0, 1031, u"Administrator", true);
  AddGroup(items, U::kUser, 64, 1036, u"General User", false);
  // Placed with the General User group's own offset of 64, in the free space left of its Apply
  // button.
  items.push_back(LTEXT(u"User NO", -1, 100, 64 + 50, 30, 9));
  items.push_back(CONTROL(u"", U::kUserNumber, u"ComboBox", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST,
                          132, 64 + 48, 40, 120));
  AddGroup(items, U::kGuest, 128, 1041, u"Guest", true);
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CVexaSetUserDlg::CVexaSetUserDlg(CVexaSetDlg& sheet) : CDevParamPage(153, 104, sheet) {}

void CVexaSetUserDlg::BindControls() {
  for (int i = 0; i < 6; ++i) Bind(kAddressIds[i], addresses_[std::size_t(i)]);
}

// An id that is not in the table gives the first control, so callers should pass only ids of the
// groups' address fields.
CIPAddressCtrl& CVexaSetUserDlg::Address(int id) {
  for (int i = 0; i < 6; ++i)
    if (kAddressIds[i] == id) return addresses_[std::size_t(i)];
  return addresses_[0];
}

BOOL CVexaSetUserDlg::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kUserNumber)))
    for (int i = 1; i <= 10; ++i) box->AddString(Number(i));
  // Names and passwords are held to 31 characters as they are typed.
  for (const Group* g : {&kAdmin, &kUser, &kGuest})
    for (int id : {g->name, g->password, g->confirm})
      if (auto* e = static_cast<CEdit*>(GetDlgItem(id))) e->SetLimitText(31);
  EnableApply();
  return TRUE;
}

void CVexaSetUserDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // Loading 0 bytes empties the model, so the Apply buttons go off and stay off until a table is
  // read from the new device.
  model_.Load(DeviceUserTable{}, 0);
  EnableApply();
  CDevParamPage::SetDevice(std::move(device));
}

void CVexaSetUserDlg::EnableApply() {
  for (const Group* g : {&kAdmin, &kUser, &kGuest})
    if (CWnd* w = GetDlgItem(g->apply)) w->EnableWindow(model_.Settable() ? TRUE : FALSE);
}

// Groups are told apart by address, so callers must pass the class's own group objects and not
// copies. For the general user, list position 2 shows the number 3 and gives entry 3; with nothing
// selected the entry is 1.
int CVexaSetUserDlg::EntryOf(const Group& g) const {
  if (&g == &kAdmin) return kAdminEntry;
  if (&g == &kGuest) return kGuestEntry;
  auto* box = static_cast<CComboBox*>(GetDlgItem(kUserNumber));
  return (box ? std::max(0, box->GetCurSel()) : 0) + 1;
}

void CVexaSetUserDlg::ShowEntry(const Group& g, int entry) {
  const UserView v = model_.Entry(entry);
  SetDlgItemText(g.name, v.name.text);
  SetDlgItemText(g.password, v.password.text);
  // The confirmation is cleared every time, so text typed for one user is not left standing for
  // the next.
  SetDlgItemText(g.confirm, u"");
  CheckDlgButton(g.restrict, v.restrict ? BST_CHECKED : BST_UNCHECKED);
  Address(g.first).SetAddress(v.first);
  Address(g.last).SetAddress(v.last);
  // Setting the check box from code sends no click, so the address fields have to be brought into
  // line here.
  OnBound(g);
}

// The fields are only disabled, not cleared: the addresses stay visible, and ApplyGroup still
// reads them.
void CVexaSetUserDlg::OnBound(const Group& g) {
  const bool on = IsDlgButtonChecked(g.restrict) == BST_CHECKED;
  for (int id : {g.first_label, g.last_label, g.first, g.last})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
}

void CVexaSetUserDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  DeviceUserTable table{};
  const ReadOutcome read = ReadRecord(*device, 0x100CA, 0, &table, sizeof table);
  NoteRead(read, sizeof table, "DeviceUserTable");
  // A failed read empties the model, but the method returns before the groups are filled, so they
  // keep what they showed.
  model_.Load(table, read.code == 0 ? read.copied : 0);
  EnableApply();
  if (read.code != 0) return;
  // Selecting from code sends no CBN_SELCHANGE, so user 1 is shown explicitly below.
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kUserNumber))) box->SetCurSel(0);
  ShowEntry(kAdmin, kAdminEntry);
  ShowEntry(kUser, 1);
  ShowEntry(kGuest, kGuestEntry);
  AddNotes(model_.Notes());
}

void CVexaSetUserDlg::OnUserSelect() {
  // Unsent edits of the user shown before are dropped.
  ShowEntry(kUser, EntryOf(kUser));
}

// Takes the edits from the controls, has the model check them, and on a failed check shows a
// message and writes nothing.
void CVexaSetUserDlg::ApplyGroup(const Group& g) {
  auto device = Device();
  if (!device || !model_.Settable()) return;
  const int entry = EntryOf(g);
  UserEdit e;
  e.name = GetDlgItemText(g.name);
  e.password = GetDlgItemText(g.password);
  e.confirm = GetDlgItemText(g.confirm);
  e.restrict = IsDlgButtonChecked(g.restrict) == BST_CHECKED;
  Address(g.first).GetAddress(&e.first);
  Address(g.last).GetAddress(&e.last);
  const UserCheck check = model_.Check(entry, e);
  if (check != UserCheck::kValid) {
    u32 text = kStringInvalidInput;
    // 0 means the focus is not moved, as for a name that is already taken.
    int focus = 0;
    switch (check) {
      case UserCheck::kEmpty:
        text = kEmptyPassword;
        // The administrator's and the guest's names come from the device: one it sent empty
        // is what to look at.
        focus = e.name.empty() && (entry == kAdminEntry || entry == kGuestEntry) ? g.name : g.password;
        break;
      case UserCheck::kMismatch: text = kPasswordsDiffer, focus = g.password; break;
      case UserCheck::kRange: text = kBadRange, focus = g.first; break;
      case UserCheck::kTaken: text = kUserExists; break;
      default: break;
    }
    CDialog::ShowMessageBox(this, GetLangText(text), CVexaSetDlg::ProgramTitle(), MB_OK | MB_ICONWARNING);
    if (CWnd* w = focus ? GetDlgItem(focus) : nullptr) w->SetFocus();
    return;
  }
  // The device takes the table as a whole, so the other entries go along. The model adopts the new
  // table only after the write has succeeded.
  const DeviceUserTable out = model_.Store(entry, e);
  if (WriteRecord(*device, 0x100C9, 0, &out, sizeof out)) model_.Sent(out);
}

BOOL CVexaSetUserDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (HIWORD(wparam) == CBN_SELCHANGE && id == kUserNumber) {
    OnUserSelect();
    return TRUE;
  }
  if (HIWORD(wparam) == BN_CLICKED) {
    // One loop serves the three groups, since each names its own Apply button and check box.
    for (const Group* g : {&kAdmin, &kUser, &kGuest}) {
      if (id == g->apply) { ApplyGroup(*g); return TRUE; }
      if (id == g->restrict) { OnBound(*g); return TRUE; }
    }
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
