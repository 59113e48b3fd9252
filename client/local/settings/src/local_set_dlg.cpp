/*
 * Shows the local settings as a dialog of eight tabbed pages and drives their saving.
 * RunLocalSettings registers the templates first; the dialog then builds its page objects, and
 * OnInitDialog puts them into a tab sheet. A page loads its controls from the settings or stores,
 * marks itself modified on edits, and writes back in Apply through the apply steps. OK and Apply
 * both run ApplyPages, which calls each page in tab order and collects the refusals. The schedule
 * and e-mail pages edit a model: the form reaches it through Setup or Copy, and Apply writes the
 * model, not the form.
 */
#include "local_set_dlg.h"

#include <algorithm>
#include <climits>

#include "client_base/lang_file.h"
#include "client_base/language_files.h"
#include "local_settings/apply_steps.h"
#include "page_helpers.h"
#include "vx/code_page.h"
#include "vx/ui/common_controls.h"
#include "devices/stores.h"
#include "vx/ui/file_dialog.h"
#include "vx/window_registry.h"

namespace local_settings {

using namespace vx::ui;
using vx::u16;
using vx::u32;
using vx::u8;

namespace {

// Language text ids of the worded entries; the other entries of the three fixed lists are plain
// numbers.
constexpr u32 kUnlimited = 241, kManualDelete = 242, kAutoAdjust = 424, kAutoSelect = 357;

// Null stands for the default sound backend. The alarm page reads it once, when its window is set
// up.
vx::SoundBackend*& TestSoundBackend() {
  static vx::SoundBackend* backend = nullptr;
  return backend;
}

// A fixed list whose first or last entry is a language text.
void FillEntries(CComboBox* box, const EntryTable& table, u32 text_id) {
  if (!box) return;
  box->ResetContent();
  for (std::size_t i = 0; i < table.values.size(); ++i) {
    // The fallback entry is the worded one. For the buffer list that is entry 0, so the text comes
    // first and 0, 5, 10 follow as numbers; for the other two tables it comes last.
    const bool text_entry = int(i) == table.fallback_entry;
    box->AddString(text_entry ? GetLangText(text_id) : Number(table.values[i]));
  }
}

// An entry's text is replaced by deleting and inserting it. Deleting the selected entry would lose
// the selection, so the position is read before and set again after. An index beyond the list, as
// with a list not filled yet, is left alone.
void RelabelEntry(CComboBox* box, int index, u32 text_id) {
  if (!box || index >= box->GetCount()) return;
  const int selected = box->GetCurSel();
  box->DeleteString(index);
  box->InsertString(index, GetLangText(text_id));
  box->SetCurSel(selected);
}

}  // namespace

// The numbers given to PageTemplate must match the template ids the page constructors pass on
// (242, 247, 371, 411), and the control ids come from the page classes, since the pages find their
// controls by id. This has to run before a CLocalSetDlg is created.
void RegisterLocalSetTemplates() {
  using G = CLocalSetGenericDlg;
  DialogTemplate t;
  t.id = kLocalSetTemplate;
  t.name = "IDD_LOCALSET_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"LOCAL SETTINGS";
  t.cx = 350, t.cy = 260;
  // The Static control is a placeholder that marks where the tab sheet goes; OnInitDialog reads
  // its frame and hides it. Apply starts disabled until a page reports an edit.
  t.items = {CONTROL(u"", kTabSheetId, u"Static", WS_CHILD | WS_VISIBLE, 4, 4, 342, 232),
             DEFPUSHBUTTON(u"OK", IDOK, 180, 241, 50, 14), PUSHBUTTON(u"Cancel", IDCANCEL, 236, 241, 50, 14),
             PUSHBUTTON(u"Apply", kApplyButton, 292, 241, 50, 14, WS_DISABLED)};
  RegisterDialogTemplate(t);

  DialogTemplate g = PageTemplate(242, "IDD_LOCALSET_GENERIC_DLG");
  // Shared by the drop-down lists of the general, schedule and e-mail templates below.
  const u32 list = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL;
  g.items = {
      AUTOCHECKBOX(u"Auto connect image while program running", G::kConnectOnStart, 8, 6, 300, 10),
      AUTOCHECKBOX(u"Auto login device while program running", G::kLoginOnStart, 8, 18, 300, 10),
      AUTOCHECKBOX(u"Show Electronic map on another monitor (dual VGA card required)", G::kMapOnSecond, 8, 30, 300, 10),
      AUTOCHECKBOX(u"Auto login with current user next time", G::kAutoLogin, 8, 42, 300, 10),
      AUTOCHECKBOX(u"Show snapshots while switching pages manually with [Loop-switching]", G::kShowSnapshot, 8, 54, 310, 10),
      AUTOCHECKBOX(u"Show the last frame of the video when the network is disconnected", G::kShowLastFrame, 8, 66, 250, 10),
      EDITTEXT(G::kLastFrameTime, 262, 65, 24, 12, ES_NUMBER | WS_BORDER),
      CONTROL(u"", G::kLastFrameSpin, u"msctls_updown32", WS_CHILD | WS_VISIBLE, 286, 65, 8, 12),
      LTEXT(u"second(s)", -1, 296, 67, 34, 10),
      LTEXT(u"Auto reconnect times", -1, 8, 84, 80, 10), CONTROL(u"", G::kReconnect, u"ComboBox", list, 90, 82, 70, 80),
      LTEXT(u"Frame Buffer", -1, 170, 84, 60, 10), CONTROL(u"", G::kBuffer, u"ComboBox", list, 232, 82, 70, 80),
      LTEXT(u"Log file directory", -1, 8, 102, 80, 10), EDITTEXT(G::kLogPath, 90, 100, 190, 12, ES_AUTOHSCROLL | WS_BORDER),
      PUSHBUTTON(u"...", G::kBrowse, 284, 100, 20, 12),
      LTEXT(u"Days to save log", -1, 8, 120, 80, 10), CONTROL(u"", G::kLogDays, u"ComboBox", list, 90, 118, 70, 80),
      EDITTEXT(G::kSnapshotPath, 90, 136, 190, 12, ES_AUTOHSCROLL | WS_BORDER),
      AUTORADIOBUTTON(u"bmp", G::kBmp, 8, 156, 40, 10, WS_GROUP), AUTORADIOBUTTON(u"jpg", G::kJpg, 50, 156, 40, 10),
      LTEXT(u"compression quality", G::kQualityLabel, 100, 156, 70, 10), EDITTEXT(G::kQuality, 172, 154, 30, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"(1-100)", G::kQualityRange, 206, 156, 30, 10),
      LTEXT(u"Language", -1, 8, 176, 80, 10), CONTROL(u"", G::kLanguage, u"ComboBox", list, 90, 174, 120, 100),
  };
  RegisterDialogTemplate(g);

  using A = CLocalSetAlarmDlg;
  DialogTemplate a = PageTemplate(247, "IDD_LOCALSET_ALARM_DLG");
  for (int i = 0; i < 4; ++i) {
    // The four sound rows stand 16 units apart, at y 6, 22, 38 and 54; the last one ends at 66,
    // above the first checkbox at 74. OnInitDialog hides those the devices do not need.
    const int y = 6 + 16 * i;
    a.items.push_back(LTEXT(u"channel " + Number(i + 1), A::kRowLabels[i], 8, y + 2, 40, 10));
    a.items.push_back(EDITTEXT(A::kSoundPath + i, 50, y, 200, 12, ES_AUTOHSCROLL | WS_BORDER));
    a.items.push_back(PUSHBUTTON(u"...", A::kSoundBrowse + i, 254, y, 20, 12));
    a.items.push_back(PUSHBUTTON(u"", A::kPlayButtons[i], 278, y, 20, 12, BS_ICON));
  }
  const std::vector<DialogItem> rest = {
      AUTOCHECKBOX(u"Play alarm sound", A::kPlaySound, 8, 74, 120, 10),
      AUTOCHECKBOX(u"Pop up map", A::kPopupMap, 8, 88, 120, 10),
      AUTOCHECKBOX(u"Pop up alarm message", A::kPopupDialog, 8, 102, 120, 10),
      AUTOCHECKBOX(u"Send E-Mail", A::kSendEmail, 8, 116, 70, 10),
      LTEXT(u"send interval", A::kIntervalLabel, 90, 116, 50, 10),
      EDITTEXT(A::kEmailInterval, 142, 114, 36, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"second(s)", A::kIntervalUnit, 182, 116, 40, 10),
      AUTOCHECKBOX(u"Connect camera image", A::kAlarmVideo, 8, 130, 120, 10),
      AUTOCHECKBOX(u"Recording", A::kAlarmRecord, 8, 144, 70, 10),
      LTEXT(u"Recording time", A::kRecordTimeLabel, 90, 144, 50, 10),
      EDITTEXT(A::kRecordTime, 142, 142, 36, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"second(s)", A::kRecordTimeUnit, 182, 144, 34, 10),
      LTEXT(u"Pre-recording time", -1, 8, 160, 80, 10), EDITTEXT(A::kPrerecordTime, 90, 158, 36, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"second(s)", -1, 130, 160, 40, 10),
      GROUPBOX(u"Auto Clear Alarm", -1, 4, 174, 300, 30),
      AUTOCHECKBOX(u"On", A::kAutoClear, 10, 188, 40, 10),
      LTEXT(u"Auto clear alarm time:", A::kClearTimeLabel, 60, 188, 80, 10),
      EDITTEXT(A::kClearTime, 142, 186, 36, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"second(s)", A::kClearTimeUnit, 182, 188, 40, 10),
  };
  a.items.insert(a.items.end(), rest.begin(), rest.end());
  RegisterDialogTemplate(a);

  using S = CLocalSetScheRecDlg;
  DialogTemplate r = PageTemplate(371, "IDD_LOCALSET_SCHEREC_DLG");
  r.items.push_back(CONTROL(u"", S::kCameras, u"SysListView32",
                            WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                            4, 4, 322, 70));
  const char16_t* days[8] = {u"Everyday", u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  for (int row = 0; row < 8; ++row) {
    // Eight rows from y 80 to 178, 14 units apart, which leaves the button line at 196 free.
    const int y = 80 + 14 * row;
    r.items.push_back(AUTOCHECKBOX(days[row], S::kRowChecks[row], 8, y, 60, 10));
    // The four pickers of a row have consecutive ids, which BindControls relies on. Their x
    // positions are 72, 132, 202 and 262: the extra 10 from the third one on sets the second range
    // apart from the first.
    for (int f = 0; f < 4; ++f)
      r.items.push_back(CONTROL(u"", S::kRowTimes[row] + f, u"SysDateTimePick32",
                                WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, 72 + 60 * f + (f >= 2 ? 10 : 0), y - 1, 52, 12));
  }
  r.items.push_back(PUSHBUTTON(u"Setup", S::kSetup, 8, 196, 50, 14));
  r.items.push_back(CONTROL(u"", S::kTarget, u"ComboBox", list, 150, 197, 110, 60));
  r.items.push_back(PUSHBUTTON(u"Copy", S::kCopy, 266, 196, 50, 14));
  RegisterDialogTemplate(r);

  using E = CLocalSetEmailDlg;
  DialogTemplate e = PageTemplate(411, "IDD_LOCALSET_EMAIL_DLG");
  e.items = {
      CONTROL(u"", E::kServers, u"SysListView32",
              WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 4, 4, 322, 56),
      LTEXT(u"SMTP server", -1, 8, 66, 84, 10), EDITTEXT(E::kSmtpServer, 94, 64, 66, 12, ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"Security", 960, 164, 66, 36, 10), CONTROL(u"", E::kSecurity, u"ComboBox", list, 202, 64, 80, 60),
      LTEXT(u"Port", 961, 284, 66, 24, 10), EDITTEXT(E::kPort, 308, 64, 22, 12, ES_NUMBER | WS_BORDER),
      LTEXT(u"Sender E-Mail address", -1, 8, 82, 84, 10), EDITTEXT(E::kSender, 94, 80, 66, 12, ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"Username", -1, 168, 82, 40, 10), EDITTEXT(E::kUser, 210, 80, 80, 12, ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"Password", -1, 168, 98, 40, 10), EDITTEXT(E::kPassword, 210, 96, 80, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"Recipient E-Mail address", -1, 8, 98, 84, 10), EDITTEXT(E::kRecipient, 94, 96, 66, 12, ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"CC", -1, 8, 114, 84, 10), EDITTEXT(E::kCopyTo, 94, 112, 66, 12, ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"E-Mail Title", -1, 8, 130, 84, 10), EDITTEXT(E::kTitle, 94, 128, 196, 12, ES_AUTOHSCROLL | WS_BORDER),
      LTEXT(u"Content", -1, 8, 146, 84, 10), EDITTEXT(E::kContent, 94, 144, 196, 12, ES_AUTOHSCROLL | WS_BORDER),
      GROUPBOX(u"Send E-Mail", -1, 4, 158, 322, 22),
      AUTOCHECKBOX(u"Motion Detection", E::kMotion, 10, 167, 74, 10), AUTOCHECKBOX(u"Detector Alarm", E::kDetector, 86, 167, 74, 10),
      AUTOCHECKBOX(u"Video Lost", E::kVideoLost, 162, 167, 74, 10), AUTOCHECKBOX(u"Disconnected", E::kDisconnected, 238, 167, 74, 10),
      PUSHBUTTON(u"Setup", E::kSetup, 8, 184, 44, 14), CONTROL(u"", E::kTarget, u"ComboBox", list, 58, 185, 100, 60),
      PUSHBUTTON(u"Copy", E::kCopy, 162, 184, 44, 14), PUSHBUTTON(u"test sending", E::kTestSend, 212, 184, 70, 14),
      LTEXT(u"", E::kStatus, 8, 202, 318, 10),
  };
  RegisterDialogTemplate(e);
  RegisterUserPageTemplate();
  RegisterServicePageTemplates();
}

// ---- pages --------------------------------------------------------------------------------

CLocalSetPage::CLocalSetPage(int template_id, int title_string, const char* template_name, CLocalSetDlg& dlg)
    : CParamPageDlg(template_id), dlg_(dlg), title_string_(title_string), template_name_(template_name) {}

// With enable_apply false the edit is still saved by OK or by a later Apply, because ApplyPages
// asks each page and not the button.
void CLocalSetPage::MarkModified(bool enable_apply) {
  modified_ = true;
  if (enable_apply) dlg_.EnableApply();
}

CLocalSetGenericDlg::CLocalSetGenericDlg(CLocalSetDlg& dlg)
    : CLocalSetPage(242, 207, "IDD_LOCALSET_GENERIC_DLG", dlg) {}

BOOL CLocalSetGenericDlg::OnInitDialog() {
  CLocalSetPage::OnInitDialog();
  // The lists must be filled before the SetCurSel calls further down, which select by position.
  FillEntries(Combo(*this, kReconnect), kReconnectEntries, kUnlimited);
  FillEntries(Combo(*this, kBuffer), kBufferEntries, kAutoAdjust);
  FillEntries(Combo(*this, kLogDays), kLogDaysEntries, kManualDelete);
  // The file's values, as the page always shows them.
  if (const settings::LocalSettings* now = dlg_.Main().CurrentSettings()) loaded_ = *now;
  // The settings in use are the base and the file's general values are laid over them, so the rest
  // of loaded_ stays filled even when there is no settings file.
  if (const settings::LocalSettingsFile* file = dlg_.Main().SettingsFile()) file->LoadGeneralSet(loaded_);
  const settings::GeneralSet& g = loaded_.general;
  CheckDlgButton(kConnectOnStart, g.connect_on_start ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kLoginOnStart, g.login_on_start ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kMapOnSecond, g.show_map_on_second_monitor ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kAutoLogin, loaded_.logininfo.auto_login ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kShowSnapshot, g.show_snapshot ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kShowLastFrame, g.show_last_frame ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kLastFrameTime, Number(g.last_frame_time));
  Combo(*this, kReconnect)->SetCurSel(kReconnectEntries.EntryOf(g.reconnect_times));
  Combo(*this, kBuffer)->SetCurSel(kBufferEntries.EntryOf(g.buffer_count));
  Combo(*this, kLogDays)->SetCurSel(kLogDaysEntries.EntryOf(g.log_saved_days));
  SetDlgItemText(kLogPath, g.log_file_path);
  SetDlgItemText(kSnapshotPath, g.snapshot_path);
  // Hidden but still filled, because Apply reads the path back from this control.
  if (CWnd* w = GetDlgItem(kSnapshotPath)) w->ShowWindow(SW_HIDE);
  // Type 0 is bmp and anything else shows as jpg. Apply stores 1 for jpg, so another non-zero
  // value comes back as 1.
  CheckDlgButton(g.snapshot_type == 0 ? kBmp : kJpg, BST_CHECKED);
  SetDlgItemText(kQuality, Number(g.snapshot_quality));
  CComboBox* languages = Combo(*this, kLanguage);
  // Each entry carries its language id as item data, with 0 for automatic selection, so Apply does
  // not depend on the order in which the files were listed.
  languages->AddString(GetLangText(kAutoSelect));
  languages->SetItemData(0, 0);
  const std::string folder =
      dlg_.Main().SettingsFile() ? dlg_.Main().SettingsFile()->ProgramFolder() : std::string();
  for (const LanguageFile& f : vx::ui::ListLanguageFiles(folder))
    languages->SetItemData(languages->AddString(f.name), LPARAM(f.lang_id));
  // When no listed file has the stored id, nothing is selected here, and Apply then keeps the
  // stored id.
  for (int i = 0; i < languages->GetCount(); ++i)
    if (int(languages->GetItemData(i)) == loaded_.lang_id) languages->SetCurSel(i);
  EnableByChecks();
  return TRUE;
}

// Follows the checks and not the stored values, so it runs once after loading and again after each
// click or text change. The last-frame time and its spin depend on one check, the quality fields
// on the jpg button.
void CLocalSetGenericDlg::EnableByChecks() {
  const bool last_frame = IsDlgButtonChecked(kShowLastFrame) == BST_CHECKED;
  for (int id : {int(kLastFrameTime), int(kLastFrameSpin)})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(last_frame ? TRUE : FALSE);
  const bool jpg = IsDlgButtonChecked(kJpg) == BST_CHECKED;
  for (int id : {int(kQuality), int(kQualityLabel), int(kQualityRange)})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(jpg ? TRUE : FALSE);
}

BOOL CLocalSetGenericDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  if (code == BN_CLICKED && id == kBrowse) {
    // An empty answer leaves the field and the page's modified state as they were.
    const std::u16string chosen = BrowseForFolder(this, GetLangText(kLogPath), GetDlgItemText(kLogPath));
    if (!chosen.empty()) {
      SetDlgItemText(kLogPath, chosen);
      MarkModified();
    }
    return TRUE;
  }
  if (code == CBN_SELCHANGE) {
    // The log-days list marks the page without enabling Apply.
    MarkModified(id != kLogDays);
    return TRUE;
  }
  if (code == EN_CHANGE || code == BN_CLICKED) {
    EnableByChecks();
    MarkModified();
  }
  return CLocalSetPage::OnCommand(wparam, lparam);
}

// Handles the spin of the last-frame time, which is not tied to the edit field: the number is read
// from the field, changed and written back.
vx::ui::LRESULT CLocalSetGenericDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == UDN_DELTAPOS && hdr->idFrom == std::uintptr_t(kLastFrameSpin)) {
      // Without a buddy the up arrow proposes a step below 0. Up adds a second without a
      // limit; down takes one away but never below 1.
      const bool up = reinterpret_cast<const NMUPDOWN*>(lparam)->iDelta < 0;
      const int seconds = ToInt(GetDlgItemText(kLastFrameTime));
      // 5 goes up to 6 or down to 4; 1 stays 1 on the way down, and INT_MAX stays on the way up,
      // where adding one would overflow.
      const int next = up ? (seconds < INT_MAX ? seconds + 1 : seconds) : std::max(1, seconds - 1);
      SetDlgItemText(kLastFrameTime, Number(next));
      MarkModified();
      return 1;  // the spin keeps no position of its own
    }
  }
  return CLocalSetPage::WindowProc(message, wparam, lparam);
}

// Numbers need no translation, so just the worded entries are replaced. Before the window exists
// there are no lists to relabel.
void CLocalSetGenericDlg::ApplyLanguage() {
  CLocalSetPage::ApplyLanguage();
  if (!IsCreated()) return;
  RelabelEntry(Combo(*this, kReconnect), kReconnectEntries.fallback_entry, kUnlimited);
  RelabelEntry(Combo(*this, kLogDays), kLogDaysEntries.fallback_entry, kManualDelete);
  RelabelEntry(Combo(*this, kBuffer), kBufferEntries.fallback_entry, kAutoAdjust);
  if (CComboBox* box = Combo(*this, kLanguage); box && box->GetCount() > 0) {
    const int selected = box->GetCurSel();
    box->DeleteString(0);
    box->InsertString(0, GetLangText(kAutoSelect));
    // The inserted entry is a new one without the old item data; the automatic choice's id 0 has
    // to be set again for Apply to read.
    box->SetItemData(0, 0);
    box->SetCurSel(selected);
  }
}

int CLocalSetGenericDlg::Apply() {
  if (!Modified()) return 0;
  // Starts from the loaded values, so a field without a control on this page keeps what it had.
  settings::GeneralSet g = loaded_.general;
  auto checked = [this](int id) { return IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; };
  g.connect_on_start = checked(kConnectOnStart);
  g.login_on_start = checked(kLoginOnStart);
  g.show_map_on_second_monitor = checked(kMapOnSecond);
  g.show_snapshot = checked(kShowSnapshot);
  g.show_last_frame = checked(kShowLastFrame);
  // ValueOf turns a missing selection (-1) into the table's fallback value.
  g.reconnect_times = kReconnectEntries.ValueOf(Combo(*this, kReconnect)->GetCurSel());
  g.log_file_path = GetDlgItemText(kLogPath);
  g.log_saved_days = kLogDaysEntries.ValueOf(Combo(*this, kLogDays)->GetCurSel());
  g.snapshot_path = GetDlgItemText(kSnapshotPath);
  g.snapshot_type = checked(kJpg);
  g.snapshot_quality = ToInt(GetDlgItemText(kQuality));
  g.last_frame_time = ToInt(GetDlgItemText(kLastFrameTime));
  g.buffer_count = kBufferEntries.ValueOf(Combo(*this, kBuffer)->GetCurSel());
  int lang_id = loaded_.lang_id;
  if (CComboBox* box = Combo(*this, kLanguage); box && box->GetCurSel() >= 0)
    lang_id = int(box->GetItemData(box->GetCurSel()));
  const int done = ApplyGeneralPage(dlg_.Main(), g, checked(kAutoLogin), lang_id);
  // Takes over what was really saved, which can differ from the controls: the log folder may have
  // gained its '/' and a last-frame time below 1 has become 180.
  if (done == 0 && dlg_.Main().CurrentSettings()) loaded_ = *dlg_.Main().CurrentSettings();
  // The log folder check is the one source of this message in the general step, so the focus can
  // go straight to that field.
  if (done == kMsgInvalidInput)
    if (CWnd* w = GetDlgItem(kLogPath)) w->SetFocus();
  return done;
}

CLocalSetAlarmDlg::CLocalSetAlarmDlg(CLocalSetDlg& dlg) : CLocalSetPage(247, 238, "IDD_LOCALSET_ALARM_DLG", dlg) {}

namespace {
// Ties a control to its field through a member pointer. OnInitDialog and Apply walk the same
// tables, so loading and saving cannot disagree about which control belongs to which field.
struct AlarmCheck {
  int id;
  int settings::AlarmSet::*field;
};
constexpr AlarmCheck kAlarmChecks[] = {
    {CLocalSetAlarmDlg::kPlaySound, &settings::AlarmSet::play_sound},
    {CLocalSetAlarmDlg::kPopupMap, &settings::AlarmSet::popup_map},
    {CLocalSetAlarmDlg::kPopupDialog, &settings::AlarmSet::popup_dialog},
    {CLocalSetAlarmDlg::kSendEmail, &settings::AlarmSet::send_email},
    {CLocalSetAlarmDlg::kAlarmVideo, &settings::AlarmSet::alarm_video},
    {CLocalSetAlarmDlg::kAlarmRecord, &settings::AlarmSet::alarm_record},
    {CLocalSetAlarmDlg::kAutoClear, &settings::AlarmSet::alarm_autoclear},
};
// The same pairing for the number fields, shown with Number and read back with ToInt.
constexpr AlarmCheck kAlarmNumbers[] = {
    {CLocalSetAlarmDlg::kEmailInterval, &settings::AlarmSet::email_interval},
    {CLocalSetAlarmDlg::kRecordTime, &settings::AlarmSet::alarm_rectime},
    {CLocalSetAlarmDlg::kPrerecordTime, &settings::AlarmSet::prerecord_time},
    {CLocalSetAlarmDlg::kClearTime, &settings::AlarmSet::alarm_cleartime},
};
}  // namespace

BOOL CLocalSetAlarmDlg::OnInitDialog() {
  CLocalSetPage::OnInitDialog();
  if (const settings::LocalSettings* now = dlg_.Main().CurrentSettings()) loaded_ = *now;
  if (const settings::LocalSettingsFile* file = dlg_.Main().SettingsFile()) file->LoadAlarmSet(loaded_);
  const settings::AlarmSet& a = loaded_.alarm;
  for (const AlarmCheck& c : kAlarmChecks) CheckDlgButton(c.id, a.*c.field ? BST_CHECKED : BST_UNCHECKED);
  for (const AlarmCheck& c : kAlarmNumbers) SetDlgItemText(c.id, Number(a.*c.field));
  // One sound row per channel of the largest server, at most four: servers with 1 and 2 channels
  // show two rows, one with 16 shows four. Without a device tree the count stays 0 and the rows
  // are hidden.
  rows_ = 0;
  if (const devices::ServerTree* tree = dlg_.Main().DeviceTree())
    tree->ForEach([&](const devices::ServerTree::Node& n) {
      if (n.record.kind == devices::kKindServer) rows_ = std::max(rows_, int(n.record.channel));
    });
  rows_ = std::min(rows_, 4);
  play_icon_ = SmallSkinIcon(kPlayIcon);
  for (int i = 0; i < 4; ++i) {
    if (CWnd* play = GetDlgItem(kPlayButtons[i])) play->SendMessage(BM_SETIMAGE, IMAGE_ICON, LPARAM(&play_icon_));
    // Hidden rows are filled as well, since Apply reads the four paths back; leaving them empty
    // would erase stored files.
    SetDlgItemText(kSoundPath + i, a.sound_files[i]);
    for (int id : {kRowLabels[i], kSoundPath + i, kSoundBrowse + i, kPlayButtons[i]})
      if (CWnd* w = GetDlgItem(id)) w->ShowWindow(i < rows_ ? SW_SHOW : SW_HIDE);
  }
  EnableByChecks();
  // Made after the page's window exists because Create needs its handle. Until then sound_ is
  // null, which OnPlay checks.
  sound_ = std::make_unique<vx::CAlarmSound>(TestSoundBackend() ? *TestSoundBackend() : vx::DefaultSoundBackend());
  sound_->Create(GetSafeHwnd());
  return TRUE;
}

// Has to be set before the page is opened: sound_ keeps the backend chosen in OnInitDialog.
void CLocalSetAlarmDlg::SetSoundBackendForTesting(vx::SoundBackend* backend) { TestSoundBackend() = backend; }

void CLocalSetAlarmDlg::OnSoundBrowse(int row) {
  // Pairs of label and pattern, each ended by a zero. The dialog reads up to a double zero, made
  // of the last one written here and the string's own terminator.
  std::u16string filter = GetLangText(239) + u'\0' + u"*.wav" + u'\0' + GetLangText(204) + u'\0' + u"*.*" + u'\0';
  std::u16string file = GetDlgItemText(kSoundPath + row);
  // The string serves as the dialog's result buffer: it starts with the present path and is padded
  // with zeros to at least 1024 characters, leaving room for a longer choice.
  file.resize(std::max<std::size_t>(file.size() + 1, 1024), u'\0');
  OPENFILENAME ofn;
  ofn.lStructSize = kOpenFileNameSize;
  ofn.hwndOwner = this;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = u32(file.size());
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileName(&ofn)) return;
  // Cuts the padding off again; without this the string would keep its buffer length with zeros
  // behind the path.
  file.resize(std::char_traits<char16_t>::length(file.c_str()));
  SetDlgItemText(kSoundPath + row, file);
  MarkModified();
}

void CLocalSetAlarmDlg::OnPlay(int row) {
  if (!sound_) return;
  // Stopped before the path is looked at, so pressing play on an empty row silences the sound that
  // is running.
  sound_->Stop();
  const std::u16string path = GetDlgItemText(kSoundPath + row);
  if (path.empty()) return;
  // Load answers 0 on success; a file it cannot load is not played.
  if (sound_->Load(path.c_str(), nullptr) == 0) sound_->Play(0);
}

void CLocalSetAlarmDlg::EnableByChecks() {
  struct Rule {
    int check;
    int ids[3];
  };
  // Each check governs a number field together with its label and unit. A disabled field keeps its
  // number, and Apply still reads it.
  const Rule rules[] = {{kAlarmRecord, {kRecordTime, kRecordTimeLabel, kRecordTimeUnit}},
                        {kAutoClear, {kClearTime, kClearTimeLabel, kClearTimeUnit}},
                        {kSendEmail, {kEmailInterval, kIntervalLabel, kIntervalUnit}}};
  for (const Rule& rule : rules)
    for (int id : rule.ids)
      if (CWnd* w = GetDlgItem(id)) w->EnableWindow(IsDlgButtonChecked(rule.check) == BST_CHECKED ? TRUE : FALSE);
}

BOOL CLocalSetAlarmDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const UINT code = HIWORD(wparam);
  const int id = LOWORD(wparam);
  if (code == BN_CLICKED) {
    // Browse and play return before the marking below. Playing changes nothing, and browsing marks
    // the page itself once a file was chosen.
    for (int row = 0; row < 4; ++row) {
      if (id == kSoundBrowse + row) {
        OnSoundBrowse(row);
        return TRUE;
      }
      if (id == kPlayButtons[row]) {
        OnPlay(row);
        return TRUE;
      }
    }
  }
  if (code == EN_CHANGE || code == BN_CLICKED) {
    EnableByChecks();
    MarkModified();
  }
  return CLocalSetPage::OnCommand(wparam, lparam);
}

int CLocalSetAlarmDlg::Apply() {
  if (!Modified()) return 0;
  settings::AlarmSet a = loaded_.alarm;
  for (const AlarmCheck& c : kAlarmChecks) a.*c.field = IsDlgButtonChecked(c.id) == BST_CHECKED ? 1 : 0;
  for (const AlarmCheck& c : kAlarmNumbers) a.*c.field = ToInt(GetDlgItemText(c.id));
  for (int i = 0; i < 4; ++i) a.sound_files[i] = GetDlgItemText(kSoundPath + i);
  const int done = ApplyAlarmPage(dlg_.Main(), a);
  // The mail interval is the one value this step refuses. The field is set to 10, the lowest
  // accepted, but nothing has been saved yet: the operator has to press OK or Apply again.
  if (done == kMsgInvalidInput) {
    SetDlgItemText(kEmailInterval, Number(10));
    if (CWnd* w = GetDlgItem(kEmailInterval)) w->SetFocus();
  } else if (done == 0 && dlg_.Main().CurrentSettings()) {
    loaded_ = *dlg_.Main().CurrentSettings();
  }
  return done;
}

CLocalSetScheRecDlg::CLocalSetScheRecDlg(CLocalSetDlg& dlg)
    : CLocalSetPage(371, 332, "IDD_LOCALSET_SCHEREC_DLG", dlg) {}

void CLocalSetScheRecDlg::BindControls() {
  Bind(kCameras, list_);
  // The 32 pickers lie row by row in times_: row 2, picker 3 is 2 * 4 + 3 = 11.
  for (int row = 0; row < 8; ++row)
    for (int f = 0; f < 4; ++f) Bind(kRowTimes[row] + f, times_[std::size_t(row * 4 + f)]);
}

void CLocalSetScheRecDlg::SetColumns() {
  local_settings::SetColumns(list_, {{261, 120}, {333, 100}, {251, 40, LVCFMT_CENTER}, {249, 100}, {250, 40, LVCFMT_CENTER}});
  // The order matters: OnCommand takes entry 1 as the rows of the same owner and anything else as
  // all rows.
  FillTexts(Combo(*this, kTarget), {340, 341});
}

BOOL CLocalSetScheRecDlg::OnInitDialog() {
  CLocalSetPage::OnInitDialog();
  for (auto& t : times_) t.SetFormat(u"HH:mm");
  list_.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  SetColumns();
  std::vector<CameraRow> cameras;
  if (const devices::ServerTree* tree = dlg_.Main().DeviceTree()) cameras = CameraRows(*tree);
  std::vector<devices::ScheduleRecRecord> stored;
  if (devices::ClientStores* stores = dlg_.Main().Stores()) stored = stores->ReadScheduleRecs().records;
  // List rows are added in the model's row order, so an index in the list is also the index Select
  // expects. Sorting or filtering one of them alone would edit the wrong camera.
  model_.Load(std::move(cameras), stored);
  for (const auto& row : model_.Rows()) {
    const int i = list_.InsertItem(list_.GetItemCount(), row.camera.description);
    list_.SetItemText(i, 1, row.camera.device);
    // Channels count from 0 in the model and are shown from 1.
    list_.SetItemText(i, 2, Number(row.camera.channel + 1));
    list_.SetItemText(i, 3, row.camera.address);
    list_.SetItemText(i, 4, Number(row.camera.port));
  }
  // No row has been selected by this function, so this normally shows the empty form.
  ShowForm();
  return TRUE;
}

void CLocalSetScheRecDlg::ShowForm() {
  for (int row = 0; row < 8; ++row) {
    const devices::ScheduleRow& r = model_.form.rows[std::size_t(row)];
    CheckDlgButton(kRowChecks[row], r.enabled ? BST_CHECKED : BST_UNCHECKED);
    // Start and end of the first range, then of the second, in the order of the four pickers;
    // ReadForm uses the same layout.
    const u8 values[4][2] = {{r.ranges[0].start_hour, r.ranges[0].start_minute},
                             {r.ranges[0].end_hour, r.ranges[0].end_minute},
                             {r.ranges[1].start_hour, r.ranges[1].start_minute},
                             {r.ranges[1].end_hour, r.ranges[1].end_minute}};
    for (int f = 0; f < 4; ++f)
      Time(row, f).SetTime(vx::SystemTime{2007, 1, 1, 1, u16(values[f][0] % 24), u16(values[f][1] % 60), 0, 0});
  }
}

void CLocalSetScheRecDlg::ReadForm() {
  for (int row = 0; row < 8; ++row) {
    devices::ScheduleRow& r = model_.form.rows[std::size_t(row)];
    r.enabled = IsDlgButtonChecked(kRowChecks[row]) == BST_CHECKED ? 1 : 0;
    // Pointers into the form row, so that one loop can write the eight bytes in picker order.
    u8* fields[4][2] = {{&r.ranges[0].start_hour, &r.ranges[0].start_minute},
                        {&r.ranges[0].end_hour, &r.ranges[0].end_minute},
                        {&r.ranges[1].start_hour, &r.ranges[1].start_minute},
                        {&r.ranges[1].end_hour, &r.ranges[1].end_minute}};
    for (int f = 0; f < 4; ++f) {
      // Zeroed first, so a picker that fills nothing in reads as 00:00.
      vx::SystemTime t{};
      Time(row, f).GetTime(&t);
      *fields[f][0] = u8(t.wHour);
      *fields[f][1] = u8(t.wMinute);
    }
  }
}

BOOL CLocalSetScheRecDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && (LOWORD(wparam) == kSetup || LOWORD(wparam) == kCopy)) {
    // The model works on its own form, so the controls are read into it first. Edits not followed
    // by Setup or Copy stay in the controls and are not part of what Apply writes.
    ReadForm();
    if (LOWORD(wparam) == kSetup) {
      model_.Setup();
    } else {
      model_.target = Combo(*this, kTarget)->GetCurSel() == 1 ? CopyTarget::kSameOwner : CopyTarget::kAll;
      model_.Copy();
    }
    if (model_.Modified()) MarkModified();
    return TRUE;
  }
  return CLocalSetPage::OnCommand(wparam, lparam);
}

vx::ui::LRESULT CLocalSetScheRecDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == LVN_ITEMCHANGED && hdr->idFrom == std::uintptr_t(kCameras)) {
      // The form is replaced by the newly selected row's, so times typed for the former row
      // without Setup are dropped. With no selection the list answers -1.
      model_.Select(list_.GetSelectedItem());
      ShowForm();
      return 0;
    }
  }
  return CLocalSetPage::WindowProc(message, wparam, lparam);
}

void CLocalSetScheRecDlg::ApplyLanguage() {
  CLocalSetPage::ApplyLanguage();
  if (IsCreated()) SetColumns();
}

int CLocalSetScheRecDlg::Apply() {
  // Without a Setup or Copy that changed the model the store is not rewritten.
  if (!Modified()) return 0;
  return ApplySchedulePage(dlg_.Main(), model_);
}

namespace {
// Ties a checkbox to its bit in the form's events.
struct EventCheck {
  int id;
  u32 bit;
};
// The bits add up: motion and video lost ticked give 1 + 4 = 5.
constexpr EventCheck kEventChecks[] = {{CLocalSetEmailDlg::kMotion, 1}, {CLocalSetEmailDlg::kDetector, 2},
                                       {CLocalSetEmailDlg::kVideoLost, 4}, {CLocalSetEmailDlg::kDisconnected, 8}};
// The security list's entries in MailSecurity order.
constexpr u32 kSecurityTexts[] = {962, 963, 964, 965};
}  // namespace

CLocalSetEmailDlg::CLocalSetEmailDlg(CLocalSetDlg& dlg)
    : CLocalSetPage(411, 266, "IDD_LOCALSET_EMAIL_DLG", dlg),
      test_([this](int status, int error) {
        // From the test's thread: the page takes it on the UI thread.
        vx::PostWindowMessage(GetSafeHwnd(), kMsgMailTest, std::uintptr_t(status), error);
      }) {}

// Stop waits for the test's thread, so no report can reach a page whose members are already being
// destroyed.
CLocalSetEmailDlg::~CLocalSetEmailDlg() { test_.Stop(); }

void CLocalSetEmailDlg::BindControls() { Bind(kServers, list_); }

void CLocalSetEmailDlg::SetColumns() {
  local_settings::SetColumns(list_, {{333, 120}, {249, 100}, {250, 40, LVCFMT_CENTER}, {194, 100}});
  FillTexts(Combo(*this, kTarget), {395, 396});
  // The security list's position is the stored number: ShowForm selects by it and ReadForm stores
  // it, so the entries must keep this order in each language.
  FillTexts(Combo(*this, kSecurity), std::vector<u32>(std::begin(kSecurityTexts), std::end(kSecurityTexts)));
}

BOOL CLocalSetEmailDlg::OnInitDialog() {
  CLocalSetPage::OnInitDialog();
  list_.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  SetColumns();
  // The same 31 characters an e-mail record's texts keep, so a longer password cannot be typed and
  // then cut.
  static_cast<CEdit*>(GetDlgItem(kPassword))->SetLimitText(31);
  devices::ClientStores* stores = dlg_.Main().Stores();
  std::vector<ServerRow> servers;
  if (const devices::ServerTree* tree = dlg_.Main().DeviceTree()) servers = ServerRows(*tree);
  model_ = std::make_unique<EmailModel>(*stores);
  model_->Load(std::move(servers), stores ? stores->ReadEmailSets().records : std::vector<devices::EmailSetRecord>{});
  for (const auto& row : model_->Rows()) {
    const int i = list_.InsertItem(list_.GetItemCount(), row.server.name);
    list_.SetItemText(i, 1, row.server.address);
    list_.SetItemText(i, 2, Number(row.server.port));
    list_.SetItemText(i, 3, row.server.group);
  }
  // Selecting the row can come back as LVN_ITEMCHANGED, which uses model_, so the model must be
  // made and loaded before this point. The ShowForm after it also covers an empty list.
  if (!model_->Rows().empty()) list_.SelectItem(0);
  ShowForm();
  SetDlgItemText(kStatus, u"");
  SetDlgItemText(kTestSend, GetLangText(397));
  return TRUE;
}

// The password field shows the form's typed value, never a stored one, so it is normally empty.
// Port 0, the security mode's usual port, shows as an empty field instead of "0".
void CLocalSetEmailDlg::ShowForm() {
  const EmailForm& f = model_->form;
  const std::pair<int, const std::u16string*> texts[] = {
      {kSmtpServer, &f.smtp_server}, {kSender, &f.sender}, {kUser, &f.user}, {kRecipient, &f.recipient},
      {kCopyTo, &f.copy}, {kTitle, &f.title}, {kContent, &f.content}, {kPassword, &f.password}};
  for (auto [id, text] : texts) SetDlgItemText(id, *text);
  for (const EventCheck& c : kEventChecks) CheckDlgButton(c.id, (f.events & c.bit) ? BST_CHECKED : BST_UNCHECKED);
  Combo(*this, kSecurity)->SetCurSel(int(f.security));
  SetDlgItemText(kPort, f.port ? Number(f.port) : std::u16string());
}

void CLocalSetEmailDlg::ReadForm() {
  EmailForm& f = model_->form;
  const std::pair<int, std::u16string*> texts[] = {
      {kSmtpServer, &f.smtp_server}, {kSender, &f.sender}, {kUser, &f.user}, {kRecipient, &f.recipient},
      {kCopyTo, &f.copy}, {kTitle, &f.title}, {kContent, &f.content}, {kPassword, &f.password}};
  for (auto [id, text] : texts) *text = GetDlgItemText(id);
  // Rebuilt from nothing, since a cleared box has to take its bit away.
  f.events = 0;
  for (const EventCheck& c : kEventChecks)
    if (IsDlgButtonChecked(c.id) == BST_CHECKED) f.events |= c.bit;
  // No selection (-1) becomes entry 0, which keeps the conversion to unsigned from giving a huge
  // number.
  f.security = u32(std::max(0, Combo(*this, kSecurity)->GetCurSel()));
  const int port = ToInt(GetDlgItemText(kPort));
  // 587 is kept; 0, a negative number or 70000 becomes 0 and so means the usual port.
  f.port = port > 0 && port < 65536 ? u16(port) : 0;
}

void CLocalSetEmailDlg::OnTestSend() {
  if (test_.Running()) {
    // The button is a switch: pressed during a test it ends it. Stop waits here on the UI thread;
    // the test's report just posts a message and needs no answer from this thread, so it does not
    // hold up the wait.
    test_.Stop();
    SetDlgItemText(kTestSend, GetLangText(397));
    return;
  }
  // Tests what is on screen, without Setup: the form is read, and the password is the typed one
  // or, with an empty field, that of the selected row.
  ReadForm();
  MailTestContext context = MailTestContextOf(model_->form, model_->TestPassword());
  context.ca_file = ca_file_;
  // Forgets the former test's status, so the first report of this one is not dropped as a repeat.
  last_status_ = -1;
  test_.Start(std::move(context));
  SetDlgItemText(kTestSend, GetLangText(398));
}

BOOL CLocalSetEmailDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kTestSend: OnTestSend(); return TRUE;
      case kSetup:
      case kCopy:
        ReadForm();
        if (LOWORD(wparam) == kSetup) {
          model_->Setup();
        } else {
          model_->target = Combo(*this, kTarget)->GetCurSel() == 1 ? CopyTarget::kSameOwner : CopyTarget::kAll;
          model_->Copy();
        }
        // The typed password is sealed into the rows: the field is emptied again.
        SetDlgItemText(kPassword, u"");
        // The form's copy is emptied too, or the next ShowForm could put the password back. With
        // both empty a test mail uses the row's stored password again, and a further Setup keeps
        // it.
        model_->form.password.clear();
        if (model_->Modified()) MarkModified();
        return TRUE;
      default: break;
    }
  }
  return CLocalSetPage::OnCommand(wparam, lparam);
}

vx::ui::LRESULT CLocalSetEmailDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgMailTest) {
    const int status = int(wparam);
    // Connecting and sending can be reported repeatedly, and a repeat would merely redraw the same
    // line. The final statuses always pass, because the thread must be collected for them.
    if ((status == kMailConnecting || status == kMailSending) && status == last_status_) return 0;
    last_status_ = status;
    SetDlgItemText(kStatus, MailTestStatusText(status, int(lparam), vx::Utf8ToWide(test_.ErrorText()),
                                               [](int id) { return GetLangText(u32(id)); }));
    // Sent, failed and stopped are 3, 4 and 5. Finish collects the ended thread; until then
    // Running() stays true and the next press would stop instead of start.
    if (status >= kMailSent) {
      test_.Finish();
      SetDlgItemText(kTestSend, GetLangText(397));
    }
    return 0;
  }
  if (message == WM_NOTIFY && lparam) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == LVN_ITEMCHANGED && hdr->idFrom == std::uintptr_t(kServers)) {
      // Selecting loads the row's texts into the form, so edits not yet taken by Setup or Copy are
      // dropped.
      model_->Select(list_.GetSelectedItem());
      ShowForm();
      return 0;
    }
  }
  return CLocalSetPage::WindowProc(message, wparam, lparam);
}

void CLocalSetEmailDlg::ApplyLanguage() {
  CLocalSetPage::ApplyLanguage();
  if (IsCreated()) SetColumns();
}

int CLocalSetEmailDlg::Apply() {
  // As on the schedule page, the model's records are written; text still in the controls is not.
  if (!Modified()) return 0;
  return ApplyEmailPage(dlg_.Main(), *model_);
}

// ---- the dialog ---------------------------------------------------------------------------

CLocalSetDlg::CLocalSetDlg(app_windows::MainWindowCalls& main, CWnd* parent)
    : CRTDialog(kLocalSetTemplate, parent), main_(main) {
  // Tab order, which is also the order of the apply steps.
  pages_.push_back(std::make_unique<CLocalSetGenericDlg>(*this));
  pages_.push_back(std::make_unique<CLocalSetUserDlg>(*this));
  pages_.push_back(std::make_unique<CLocalSetScheRecDlg>(*this));
  pages_.push_back(std::make_unique<CLocalSetRecDlg>(*this));
  pages_.push_back(std::make_unique<CLocalSetAlarmDlg>(*this));
  pages_.push_back(std::make_unique<CLocalSetEmailDlg>(*this));
  pages_.push_back(std::make_unique<CLocalSetTransDlg>(*this));
  pages_.push_back(std::make_unique<CLocalSetVaultServerDlg>(*this));
}

CLocalSetDlg::~CLocalSetDlg() {
  // The pages are windows inside the sheet: they go before it.
  pages_.clear();
  if (IsCreated()) DestroyWindow();
}

BOOL CLocalSetDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  CRect frame;
  if (CWnd* f = GetDlgItem(kTabSheetId)) {
    f->GetWindowRect(&frame);
    // GetWindowRect answers in screen coordinates, while the sheet is placed in the dialog's
    // client area.
    ScreenToClient(&frame);
    f->ShowWindow(SW_HIDE);
  }
  // Eight titles are wider than one row in most languages: the tabs wrap into rows.
  sheet_.Create(WS_CHILD | WS_VISIBLE | TCS_MULTILINE, frame, this, kTabSheetId + 1);
  for (auto& page : pages_) sheet_.AddPageById(u32(page->TitleString()), page.get());
  // Set after the pages were added: a page that marks itself while its controls are being filled
  // does not enable Apply.
  initialised_ = true;
  return TRUE;
}

void CLocalSetDlg::EnableApply() {
  if (!initialised_) return;
  if (CWnd* b = GetDlgItem(kApplyButton)) b->EnableWindow(TRUE);
}

bool CLocalSetDlg::ApplyPages() {
  // Every page takes its step; one that refuses or cannot save keeps its edits and is named in
  // a single message, and the dialog stays open.
  std::u16string problems;
  for (auto& page : pages_) {
    // 0 means saved or nothing to do, a positive number is a message to show, and -1 stands for a
    // failed write and becomes kMsgNotSaved. A refusal does not stop the loop or undo pages
    // already saved, so a bad log folder on the first tab still lets the alarm page save.
    const int msg = page->Apply();
    if (msg == 0) continue;
    if (!problems.empty()) problems += u"\n";
    // One line per page, the tab's title in front, so the operator can see which tab to open.
    problems += GetLangText(u32(page->TitleString())) + u": " + GetLangText(u32(msg > 0 ? msg : kMsgNotSaved));
  }
  if (!problems.empty()) {
    ShowMessageBox(this, problems, ProgramTitle(), MB_OK);
    return false;
  }
  // Disabled after a round without problems; after a refusal it stays usable for the next try.
  if (CWnd* b = GetDlgItem(kApplyButton)) b->EnableWindow(FALSE);
  return true;
}

BOOL CLocalSetDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kApplyButton) {
    // The result is not needed here: Apply leaves the dialog open in either case.
    ApplyPages();
    return TRUE;
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

void CLocalSetDlg::OnOK() {
  // Closes the dialog when each page went through; otherwise it stays open with the refused edits
  // still in the controls.
  if (ApplyPages()) CRTDialog::OnOK();
}

void CLocalSetDlg::ApplyLanguage() {
  CRTDialog::ApplyLanguage();
  if (!IsCreated()) return;
  // Pages keep their title as a string id, so the tab texts can be looked up again when the
  // language changes while the dialog is open.
  for (auto& page : pages_) sheet_.SetPageTitle(page.get(), GetLangText(u32(page->TitleString())));
}

}  // namespace local_settings
