/*
 * Edits the camera's login table, with a row of name, password and group for each entry. Load
 * fills the rows and keeps a copy of the table; Apply lays the rows over that copy and writes the
 * whole table back at once. Before writing, it checks that an administrator with both a name and a
 * password remains. The order of the group list matters throughout, because an entry's index is
 * the group number the camera stores.
 */
#include "lumo_pages.h"

#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "combo_boxes.h"
#include "devparams/fields.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using U = CLumoSetUserDlg;

namespace {

enum : u32 { kGuestText = 1041, kUserText = 1036, kAdminText = 1031 };
enum : u32 { kNoAdministrator = 976 };  // "At least one administrator needs a user name and a password."

}  // namespace

void RegisterLumoUserTemplate(DialogTemplate t) {
  std::vector<DialogItem> items = {LTEXT(u"Username", 1032, 10, 2, 80, 9),
                                   LTEXT(u"Password", 1035, 100, 2, 80, 9),
                                   LTEXT(u"Group", 1596, 190, 2, 80, 9)};
  const vx::u32 list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
  for (std::size_t i = 0; i < U::kRows.size(); ++i) {
    // Rows are 18 units apart: row 0 is at 14, row 1 at 32.
    const int y = 14 + 18 * int(i);
    items.push_back(EDITTEXT(U::kRows[i].name, 10, y, 84, 12, ES_AUTOHSCROLL));
    items.push_back(EDITTEXT(U::kRows[i].password, 100, y, 84, 12, ES_AUTOHSCROLL | ES_PASSWORD));
    items.push_back(CONTROL(u"", U::kRows[i].group, u"ComboBox", list, 190, y, 84, 80));
  }
  items.push_back(PUSHBUTTON(u"Apply", U::kApply, 240, 164, 50, 14));
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CLumoSetUserDlg::CLumoSetUserDlg(CLumoSetDlg& sheet) : CLumoPage(474, 104, sheet) {}

BOOL CLumoSetUserDlg::OnInitDialog() {
  CLumoPage::OnInitDialog();
  FillGroups();
  EnableIds({kApply}, false);
  return TRUE;
}

void CLumoSetUserDlg::FillGroups() {
  for (const Row& r : kRows) {
    CComboBox* box = ComboBox(*this, r.group);
    if (!box) continue;
    // ResetContent drops the selection, which may be a choice not applied yet, so it is carried
    // over the refill. On the first fill it is -1.
    const int sel = box->GetCurSel();
    box->ResetContent();
    // Keep this order: index 0, 1 or 2 is sent as the group.
    box->AddString(SectionText(kGuestText, u"Guest"));
    box->AddString(SectionText(kUserText, u"General User"));
    box->AddString(SectionText(kAdminText, u"Administrator"));
    box->SetCurSel(sel);
  }
}

void CLumoSetUserDlg::ApplyLanguage() {
  CLumoPage::ApplyLanguage();
  if (IsCreated()) FillGroups();
}

void CLumoSetUserDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  CamUserTable table{};
  read_ = ReadBlock(*device, kCamUsersCode, &table, sizeof table, "CamUserTable");
  EnableIds({kApply}, read_);
  // A failed read leaves the rows and table_ alone, but read_ now keeps Apply from sending them.
  if (!read_) return;
  table_ = table;
  const int cp = vx::NarrowCodePage();
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const CamUserEntry& e = table_.users[i];
    SetDlgItemText(kRows[i].name, ReadField(e.name, sizeof e.name, cp).text);
    SetDlgItemText(kRows[i].password, ReadField(e.password, sizeof e.password, cp).text);
    // A group number above the administrator's shows as no selection rather than under a wrong
    // name.
    if (CComboBox* box = ComboBox(*this, kRows[i].group)) box->SetCurSel(e.group <= kCamAdministrator ? int(e.group) : -1);
  }
}

void CLumoSetUserDlg::Apply() {
  auto device = Device();
  if (!device || !read_) return;
  CamUserTable out = table_;
  const int cp = vx::NarrowCodePage();
  bool administrator = false;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    CamUserEntry& e = out.users[i];
    const std::u16string name = GetDlgItemText(kRows[i].name);
    const std::u16string password = GetDlgItemText(kRows[i].password);
    WriteField(e.name, sizeof e.name, name, cp);
    WriteField(e.password, sizeof e.password, password, cp);
    // No selection keeps the group the camera holds.
    CComboBox* box = ComboBox(*this, kRows[i].group);
    const int sel = box ? box->GetCurSel() : -1;
    if (sel >= 0) e.group = vx::u32(sel);
    // Tests the bytes just written to the entry, not the edit text, so it judges what would be
    // sent. One complete administrator row is enough.
    administrator = administrator || (e.group == kCamAdministrator && e.name[0] != 0 && e.password[0] != 0);
  }
  // The camera would be left without a login that may change its settings.
  if (!administrator) {
    CDialog::ShowMessageBox(this, GetLangText(kNoAdministrator), CParamSheet::ProgramTitle(),
                            MB_OK | MB_ICONWARNING);
    // Nothing has been sent, and the rows keep the operator's input for another try.
    return;
  }
  if (WriteBlock(*device, kCamUsersCode, &out, sizeof out)) table_ = out;
}

BOOL CLumoSetUserDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kApply) {
    Apply();
    return TRUE;
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
