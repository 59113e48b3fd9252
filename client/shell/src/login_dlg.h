// The login dialog: login mode checks a pair against the operator store (or, while no account
// exists, makes the first administrator); quit mode asks the logged-in operator's pair again and
// the action that closing means.
#pragma once

#include <functional>
#include <string>

#include "rt_dialog.h"

namespace shell {

// What the dialog checks and stores; the shell binds it to the stores and LocalSet.ini.
struct LoginChecks {
  // Login mode: 1 accepted. rights is filled.
  std::function<int(const std::u16string& user, const std::u16string& password)> check;
  // True while the store holds no account.
  std::function<bool()> no_account;
  // Makes the first administrator; false when it cannot be stored.
  std::function<bool(const std::u16string& user, const std::u16string& password)> create_admin;
  // Quit mode: the logged-in pair matches.
  std::function<bool(const std::u16string& user, const std::u16string& password)> same_operator;
  // Writes [LOGININFO] (AutoLogin, UserName and protected Password; or QuitAction).
  std::function<void(bool quit_mode, int auto_login, int action, const std::u16string& user,
                     const std::u16string& password)> save;
  int auto_login = 0;
  int quit_action = 0;
};

class CLoginDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 140;
  CLoginDlg(vx::ui::CWnd* parent, bool quit_mode, LoginChecks checks);
  ~CLoginDlg() override;
  std::string GetTemplateName() const override { return "IDD_LOGIN_DLG"; }
  vx::ui::BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(vx::ui::CDataExchange* dx) override;
  vx::ui::CBrush* CtlColor(vx::ui::CDC* dc, vx::ui::UINT ctl_type) override;

  int ChosenAction() const { return chosen_action_; }
  bool FirstStart() const { return first_start_; }
  const std::u16string& User() const { return user_; }
  const std::u16string& Password() const { return password_; }
  // Wipes the typed password (after the caller took it).
  void ForgetPassword();

 private:
  void ShowError(const std::u16string& text);
  bool quit_mode_;
  LoginChecks checks_;
  std::u16string user_, password_, confirm_;
  int auto_login_ = 0, action_index_ = -1, chosen_action_ = 0;
  bool first_start_ = false;
};

void RegisterLoginTemplate();

}  // namespace shell
