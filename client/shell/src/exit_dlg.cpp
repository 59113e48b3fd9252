/*
 * Registers the templates of the closing dialog and the full-screen window, moves the closing
 * dialog's progress bar, and handles Esc and Enter for the full-screen window. The templates must
 * be registered before either dialog is created from its id.
 */
#include "exit_dlg.h"

namespace shell {

using namespace vx::ui;

void RegisterExitTemplates() {
  DialogTemplate exit;
  exit.id = CExitDlg::kTemplateId;
  exit.name = "IDD_DIALOG_EXIT";
  exit.style = WS_POPUP | WS_CAPTION;
  exit.caption = u"Closing";
  exit.cx = 180, exit.cy = 50;
  exit.items = {LTEXT(u"Please wait....", 1442, 10, 8, 160, 8),
                CONTROL(u"", 1441, u"msctls_progress32", WS_CHILD | WS_VISIBLE, 10, 24, 160, 12)};
  RegisterDialogTemplate(exit);
  DialogTemplate full;
  full.id = CFullScreenDlg::kTemplateId;
  full.name = "IDD_FULLSCREEN";
  full.style = WS_POPUP;
  full.cx = 100, full.cy = 100;
  RegisterDialogTemplate(full);
}

// The position returns to 0 so the bar can be used for another run.
void CExitDlg::SetRange(int n) {
  progress_.SetRange32(0, n);
  progress_.SetPos(0);
}

void CExitDlg::Step() { progress_.SetPos(progress_.GetPos() + 1); }

int CExitDlg::Upper() const {
  int lower = 0, upper = 0;
  progress_.GetRange(lower, upper);
  return upper;
}

BOOL CFullScreenDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == 27) {
    // "Full Screen" off, as the menu command does.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, 32776, LPARAM(GetSafeHwnd()));
    return TRUE;
  }
  // Enter is swallowed here so that it does not reach CDialog's own key handling.
  if (msg->message == WM_KEYDOWN && msg->wParam == 13) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

}  // namespace shell
