// The login dialog: login mode checks a pair against the operator store (or, while no account
// exists, makes the first administrator from a name and the password typed twice); quit mode
// asks the logged-in operator's pair again and the action that closing means. The decisions are
// the login logic's; the dialog shows the fields, the error label and the action list.
#pragma once

#include <string>

#include "rt_dialog.h"
#include "simple_controls.h"
#include "shell_login/login.h"

namespace shell {

class CLoginDlg : public vx::ui::CRTDialog {
 public:
  static constexpr int kTemplateId = 140;
  CLoginDlg(vx::ui::CWnd* parent, bool quit_mode, shell_login::LoginLogic& logic);
  ~CLoginDlg() override;
  std::string GetTemplateName() const override { return "IDD_LOGIN_DLG"; }
  vx::ui::BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(vx::ui::CDataExchange* dx) override;
  void BindControls() override;
  const vx::ui::CClearStatic& ErrorLabel() const { return error_; }

  int ChosenAction() const { return chosen_action_; }
  bool FirstStart() const { return first_start_; }

 private:
  void ShowError(const std::u16string& text);
  void Wipe();
  bool quit_mode_;
  shell_login::LoginLogic& logic_;
  std::u16string user_, password_, confirm_;
  int auto_login_ = 0, action_index_ = -1, chosen_action_ = 0;
  bool first_start_ = false;
  vx::ui::CClearStatic error_;  // red text
};

void RegisterLoginTemplate();

}  // namespace shell
