// The users page: the accounts, the name and password fields and the rights, over the users
// model. The password fields start empty on every account shown.
#include "devices/stores.h"
#include "local_set_dlg.h"
#include "page_helpers.h"

namespace local_settings {

using namespace vx::ui;
using vx::u32;

namespace {
// The users model cuts names and passwords to 17 units as well. A larger limit here would let the
// operator type characters that are then dropped without a message.
constexpr int kTextLimit = 17;
constexpr u32 kUserColumn = 229;
}  // namespace

// The number 243 and the template name are the same pair the constructor hands to CLocalSetPage,
// so a change to one has to be made in both places.
void RegisterUserPageTemplate() {
  using U = CLocalSetUserDlg;
  DialogTemplate u = PageTemplate(243, "IDD_LOCALSET_USER_DLG");
  u.items = {
      CONTROL(u"", U::kAccounts, u"SysListView32",
              WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 4, 4, 150, 120),
      LTEXT(u"Username", -1, 8, 132, 60, 10), EDITTEXT(U::kName, 70, 130, 84, 12, ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"Password", -1, 8, 148, 60, 10),
      EDITTEXT(U::kPassword, 70, 146, 84, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"Confirm password", -1, 8, 164, 60, 10),
      EDITTEXT(U::kConfirm, 70, 162, 84, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER),
      PUSHBUTTON(u"Add", U::kAdd, 8, 184, 44, 14), PUSHBUTTON(u"Edit", U::kEdit, 58, 184, 44, 14),
      PUSHBUTTON(u"Delete", U::kDelete, 108, 184, 44, 14),
      CONTROL(u"", U::kRights, u"ListBox", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 162, 4, 164, 196),
  };
  RegisterDialogTemplate(u);
}

CLocalSetUserDlg::CLocalSetUserDlg(CLocalSetDlg& dlg) : CLocalSetPage(243, 229, "IDD_LOCALSET_USER_DLG", dlg) {}

void CLocalSetUserDlg::BindControls() {
  Bind(kAccounts, accounts_);
  Bind(kRights, rights_);
}

// Fills the fixed parts first, then the accounts. Without stores the page still opens but model_
// stays null, which is why OnCommand, WindowProc and Apply test it before use.
BOOL CLocalSetUserDlg::OnInitDialog() {
  CLocalSetPage::OnInitDialog();
  for (int id : {kName, kPassword, kConfirm}) static_cast<CEdit*>(GetDlgItem(id))->SetLimitText(kTextLimit);
  accounts_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  // Each account shows the skin's user icon before its name.
  account_icons_.Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
  // This is image 0, the index FillAccounts gives to each row.
  account_icons_.Add(SmallSkinIcon(kUserIcon), CLR_NONE);
  accounts_.SetImageList(&account_icons_, LVSIL_SMALL);
  SetColumns(accounts_, {{kUserColumn, 140}});
  // Row n of the list stands for right n. ShowAccount, OnCommand and ApplyLanguage use the row
  // number as the right's index, so the list must not be sorted or filtered.
  for (int n = 0; n < devices::kRightCount; ++n) rights_.AddString(GetLangText(u32(devices::kRightStringIds[n])));
  devices::ClientStores* stores = dlg_.Main().Stores();
  if (!stores) return TRUE;
  model_ = std::make_unique<UsersModel>(
      *stores, LoggedInOperator{dlg_.Main().LoginUser(), dlg_.Main().OperatorIsAdministrator()});
  model_->Load();
  FillAccounts();
  return TRUE;
}

// Inserts the accounts in the model's order, so a row number is also an index into Accounts().
// showing_ is held meanwhile because emptying the list and selecting a row can raise
// LVN_ITEMCHANGED, and WindowProc would then move the model's selection halfway through the fill.
void CLocalSetUserDlg::FillAccounts() {
  showing_ = true;
  accounts_.DeleteAllItems();
  for (const UsersModel::Account& a : model_->Accounts()) accounts_.InsertItem(accounts_.GetItemCount(), a.Name(), 0);
  accounts_.SelectItem(model_->Selected());
  showing_ = false;
  ShowAccount();
}

// Copies the model's state to the controls and never the other way. With showing_ set, notices
// raised by these writes go to the base class instead of being taken for the operator's input.
void CLocalSetUserDlg::ShowAccount() {
  showing_ = true;
  const UsersModel::Enables e = model_->Enabled();
  SetDlgItemText(kName, model_->name);
  SetDlgItemText(kPassword, model_->password);
  SetDlgItemText(kConfirm, model_->confirm);
  for (int n = 0; n < devices::kRightCount; ++n) {
    rights_.SetCheck(n, model_->rights[std::size_t(n)] ? BST_CHECKED : BST_UNCHECKED);
    rights_.Enable(n, model_->RightEnabled(n) ? TRUE : FALSE);
  }
  const std::pair<int, bool> rules[] = {{kName, e.name_and_add}, {kAdd, e.name_and_add}, {kDelete, e.remove},
                                        {kEdit, e.edit_and_passwords}, {kPassword, e.edit_and_passwords},
                                        {kConfirm, e.edit_and_passwords}, {kRights, e.rights}};
  for (auto [id, on] : rules)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
  showing_ = false;
}

// Takes over the three text fields only. The rights are not read here, since SetRight brings them
// into the model one tick at a time.
void CLocalSetUserDlg::ReadFields() {
  model_->name = GetDlgItemText(kName);
  model_->password = GetDlgItemText(kPassword);
  model_->confirm = GetDlgItemText(kConfirm);
}

// Positive values are string ids to show. Zero, meaning done or nothing to do, stays silent.
void CLocalSetUserDlg::Tell(int message) {
  if (message > 0) ShowMessageBox(this, GetLangText(u32(message)), CLocalSetDlg::ProgramTitle(), MB_OK);
}

// Each handled command runs the same way: fields into the model, the model's action, passwords
// emptied, controls redrawn. A refused Add or Edit leaves the typed name in the model, so the
// redraw shows it again for correction.
BOOL CLocalSetUserDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  if (!model_ || showing_) return CLocalSetPage::OnCommand(wparam, lparam);
  const bool was_modified = model_->Modified();
  if (code == BN_CLICKED && (id == kAdd || id == kEdit || id == kDelete)) {
    ReadFields();
    if (id == kDelete) model_->Remove();
    else Tell(id == kAdd ? model_->Add() : model_->Edit());
    // Typed passwords are sealed into the account: the fields are emptied again.
    model_->password.clear();
    model_->confirm.clear();
    // An edit keeps the number and order of the rows, so renaming the one row is enough. Add and
    // Delete change the rows and need the full refill.
    if (id == kEdit && model_->Selected() >= 0)
      accounts_.SetItemText(model_->Selected(), 0, model_->Accounts()[std::size_t(model_->Selected())].Name());
    if (id == kEdit) ShowAccount();
    else FillAccounts();
  } else if (code == CLBN_CHKCHANGE && id == kRights) {
    // The row comes from the list's caret. The text fields are read before SetRight because it
    // ends in Edit(), which checks and stores the name and password along with the rights.
    const int bit = rights_.GetCaretIndex();
    ReadFields();
    Tell(model_->SetRight(bit, rights_.GetCheck(bit) == BST_CHECKED));
    model_->password.clear();
    model_->confirm.clear();
    ShowAccount();
  } else {
    return CLocalSetPage::OnCommand(wparam, lparam);
  }
  // MarkModified runs on the step from unmodified to modified. Later commands, while the model
  // stays modified, go to EnableApply.
  if (model_->Modified() && !was_modified) MarkModified();
  else if (model_->Modified()) dlg_.EnableApply();
  return TRUE;
}

// A new selection makes the model load that account into its fields, which discards a name or
// password typed but not yet added or edited. With no row selected the model gets a negative index
// and the page shows empty, disabled fields.
vx::ui::LRESULT CLocalSetUserDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam && model_ && !showing_) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == LVN_ITEMCHANGED && hdr->idFrom == std::uintptr_t(kAccounts)) {
      model_->Select(accounts_.GetSelectedItem());
      ShowAccount();
      return 0;
    }
  }
  return CLocalSetPage::WindowProc(message, wparam, lparam);
}

// Before the window exists there is nothing to relabel, and OnInitDialog fetches the texts itself.
void CLocalSetUserDlg::ApplyLanguage() {
  CLocalSetPage::ApplyLanguage();
  if (!IsCreated()) return;
  SetColumns(accounts_, {{kUserColumn, 140}});
  for (int n = 0; n < rights_.GetCount() && n < devices::kRightCount; ++n)
    rights_.SetText(n, GetLangText(u32(devices::kRightStringIds[n])));
}

int CLocalSetUserDlg::Apply() {
  if (!model_ || !model_->Modified()) return 0;
  const int done = model_->Apply();
  // The model has already selected the account that lacks a password, so the list only has to
  // follow. showing_ keeps that move from coming back through WindowProc as a second Select.
  if (done == kMsgEmptyName) {
    showing_ = true;
    accounts_.SelectItem(model_->Selected());
    showing_ = false;
    ShowAccount();
  }
  return done;
}

}  // namespace local_settings
