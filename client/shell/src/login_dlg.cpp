/*
 * Asks for a name and password in one template that serves three uses: login, making the first
 * administrator, and confirming a quit. OnInitDialog picks the use from the mode and the login
 * logic and hides the controls that it does not need. OnOK reads the fields into the members,
 * hands them to the one logic call that fits the use, and wipes the passwords before it looks at
 * the result. Only an accepted result ends the dialog; any other shows its cause in the error
 * label and leaves the dialog open for another try.
 */
#include "login_dlg.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "client_base/lang_file.h"
#include "vx/ui/common_controls.h"

namespace shell {

using namespace vx::ui;

namespace {

constexpr int kUser = 1002, kPassword = 1003, kUserLabel = 1004, kPasswordLabel = 1005,
              kAutoLogin = 1215, kAction = 1373, kActionLabel = 1374, kError = 1406,
              kConfirm = 1407, kConfirmLabel = 1408;

}  // namespace

void RegisterLoginTemplate() {
  DialogTemplate t;
  t.id = CLoginDlg::kTemplateId;
  t.name = "IDD_LOGIN_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Login";
  t.cx = 190, t.cy = 118;
  // The auto login box and the action row lie in the same place, at about y 64. That works because
  // OnInitDialog hides one of them in each mode.
  t.items = {
      LTEXT(u"User Name:", kUserLabel, 10, 12, 50, 8),
      EDITTEXT(kUser, 66, 10, 112, 12, ES_AUTOHSCROLL),
      LTEXT(u"Password:", kPasswordLabel, 10, 30, 50, 8),
      EDITTEXT(kPassword, 66, 28, 112, 12, ES_PASSWORD | ES_AUTOHSCROLL),
      LTEXT(u"Confirm:", kConfirmLabel, 10, 48, 50, 8),
      EDITTEXT(kConfirm, 66, 46, 112, 12, ES_PASSWORD | ES_AUTOHSCROLL),
      AUTOCHECKBOX(u"Auto login at next time", kAutoLogin, 10, 64, 120, 10),
      LTEXT(u"Action:", kActionLabel, 10, 66, 50, 8),
      CONTROL(u"", kAction, u"ComboBox", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 66, 64, 112, 60),
      LTEXT(u"User or password error!", kError, 10, 80, 170, 8),
      DEFPUSHBUTTON(u"OK", IDOK, 40, 96, 50, 14),
      PUSHBUTTON(u"Cancel", IDCANCEL, 100, 96, 50, 14),
  };
  RegisterDialogTemplate(t);
}

// The logic is kept by reference, so it must outlive the dialog.
CLoginDlg::CLoginDlg(CWnd* parent, bool quit_mode, shell_login::LoginLogic& logic)
    : CRTDialog(kTemplateId, parent), quit_mode_(quit_mode), logic_(logic) {}

CLoginDlg::~CLoginDlg() { Wipe(); }

void CLoginDlg::BindControls() {
  error_.SetTextColor(RGB(255, 0, 0));
  Bind(kError, error_);
}

// The characters are overwritten first, because clear() alone sets the length to zero and leaves
// them in the strings' memory. The name is kept.
void CLoginDlg::Wipe() {
  std::fill(password_.begin(), password_.end(), u'\0');
  std::fill(confirm_.begin(), confirm_.end(), u'\0');
  password_.clear();
  confirm_.clear();
}

BOOL CLoginDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(kAction))) {
    // The order of the entries is the meaning of the index that ConfirmQuit and ChosenAction pass
    // on: 0 is string 147, 1 is string 160. A new entry belongs at the end.
    list->AddString(GetLangText(147));
    list->AddString(GetLangText(160));
    list->SetCurSel(logic_.QuitActionPreset());
  }
  GetDlgItem(kError)->ShowWindow(SW_HIDE);
  // Settled once here and used again in OnOK, so the fields shown and the call made always agree.
  // A quit is never a first start.
  first_start_ = !quit_mode_ && logic_.FirstStart();
  // A new account may be typed up to the length that the store keeps; otherwise the dialog's own
  // field limit applies.
  const int limit = int(first_start_ ? shell_login::kStoredChars : shell_login::kDialogFieldChars);
  for (int id : {kUser, kPassword, kConfirm})
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(id))) e->SetLimitText(limit);
  if (!first_start_) {
    GetDlgItem(kConfirm)->ShowWindow(SW_HIDE);
    GetDlgItem(kConfirmLabel)->ShowWindow(SW_HIDE);
    // What keeps every login from succeeding (a lost key, a damaged store) is said at once.
    const std::u16string problem = quit_mode_ ? std::u16string() : logic_.Problem();
    if (!problem.empty()) ShowError(problem);
  } else {
    // No operator account yet: this login makes the administrator.
    SetWindowText(u"Create the administrator");
    ShowError(u"No account yet: this makes the administrator.");
  }
  if (quit_mode_) {
    GetDlgItem(kAutoLogin)->ShowWindow(SW_HIDE);
    SetWindowText(GetLangText(228));
  } else {
    GetDlgItem(kActionLabel)->ShowWindow(SW_HIDE);
    GetDlgItem(kAction)->ShowWindow(SW_HIDE);
  }
  auto_login_ = logic_.AutoLoginPreset();
  // Centred on the screen, over the main window.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QWidget* frame = FrameWidget();
    const QRect area = screen->geometry();
    // On a 1920 by 1080 screen the centre is (959, 539), so a frame of 400 by 300 goes to (759,
    // 389).
    frame->move(area.center() - QPoint(frame->width() / 2, frame->height() / 2));
  }
  CheckDlgButton(kAutoLogin, auto_login_ ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CLoginDlg::DoDataExchange(CDataExchange* dx) {
  CRTDialog::DoDataExchange(dx);
  DDX_Text(dx, kUser, user_);
  DDX_Text(dx, kPassword, password_);
  DDX_Text(dx, kConfirm, confirm_);
  DDX_Check(dx, kAutoLogin, auto_login_);
  // The list has no exchange helper here, so its index is carried by hand in both directions: into
  // action_index_ when saving, back into the list otherwise.
  if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(kAction))) {
    if (dx->m_bSaveAndValidate) action_index_ = list->GetCurSel();
    else list->SetCurSel(action_index_);
  }
}

void CLoginDlg::ShowError(const std::u16string& text) {
  CWnd* label = GetDlgItem(kError);
  label->SetWindowText(text);
  // The whole cause, however many lines it takes: the label, the buttons below it and the
  // dialog grow (never shrink, so the buttons stay where they were between two refusals).
  QWidget* widget = label->GetWidget();
  // The text is wrapped at the label's width within a height that is as good as unlimited, so the
  // result is the height the whole text needs. A label 16 high with a text that needs 48 gives a
  // grow of 32 for label, buttons and dialog. A later text that needs 32 gives -16 and changes
  // nothing.
  const int needed = QFontMetrics(widget->font())
                         .boundingRect(QRect(0, 0, widget->width(), 1 << 20), Qt::TextWordWrap,
                                       ToQString(text))
                         .height();
  if (const int grow = needed - widget->height(); grow > 0) {
    widget->resize(widget->width(), needed);
    for (int id : {IDOK, IDCANCEL})
      if (QWidget* button = GetDlgItem(id)->GetWidget()) button->move(button->x(), button->y() + grow);
    QWidget* body = GetWidget();
    QWidget* frame = FrameWidget();
    // Read before the body is resized, since that may already change the frame; adding grow to a
    // height read afterwards could count it twice.
    const int frame_height = frame->height();
    body->resize(body->width(), body->height() + grow);
    if (frame != body) frame->resize(frame->width(), frame_height + grow);
  }
  label->ShowWindow(SW_SHOW);
  label->Invalidate();
}

void CLoginDlg::OnOK() {
  // A failed exchange leaves the dialog open and asks the logic nothing.
  if (!UpdateData(TRUE)) return;
  using shell_login::LoginResult;
  LoginResult result;
  if (quit_mode_) result = logic_.ConfirmQuit(user_, password_, action_index_);
  else if (first_start_) result = logic_.CreateFirstAdministrator(user_, password_, confirm_, auto_login_ != 0);
  else result = logic_.Login(user_, password_, auto_login_ != 0);
  // Done before the result is looked at, so every branch below leaves with the passwords gone from
  // the members.
  Wipe();
  switch (result) {
    case LoginResult::kAccepted:
      // Set only on acceptance. In login mode the action list is hidden and the value has no use.
      chosen_action_ = action_index_;
      EndDialog(IDOK);
      return;
    case LoginResult::kEmptyUser:
    case LoginResult::kEmptyPassword:
      ShowError(u"The administrator needs a name and a password.");
      return;
    case LoginResult::kMismatch:
      ShowError(u"The two passwords differ.");
      return;
    case LoginResult::kTooLong:
      ShowError(u"Name and password take at most 17 characters.");
      return;
    case LoginResult::kNotStored:
      ShowError(u"The account could not be stored.");
      return;
    case LoginResult::kRefused:
    // A result without a case of its own is treated as a refusal, so a value added later cannot
    // let anyone in.
    default:
      ShowError(GetLangText(336) + u"!");
      return;
  }
}

}  // namespace shell
