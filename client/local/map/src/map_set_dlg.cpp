/*
 * Moves one MapSettings value between storage and the dialog's controls. OnInitDialog loads
 * values_ and pushes it out through DoDataExchange; OnOK runs the same exchange the other way
 * before saving. The arrows work on the edit field's text alone, so a stepped number reaches
 * values_ only with OK.
 */
#include "map_set_dlg.h"

namespace elec_map {

using namespace vx::ui;

void RegisterMapSetTemplate() {
  DialogTemplate t;
  t.id = CMapSetDlg::kTemplateId;
  t.name = "IDD_MAPSET_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Electronic Map Setup";
  t.cx = 200, t.cy = 120;
  // The spin control has no buddy style, so it does not change the number itself; WindowProc does
  // that.
  t.items = {LTEXT(u"Alarm Duration:", CMapSetDlg::kAlarmLabel, 10, 12, 60, 8),
             EDITTEXT(CMapSetDlg::kAlarmTime, 72, 10, 50, 12, ES_NUMBER),
             CONTROL(u"", CMapSetDlg::kSpin, u"msctls_updown32", WS_CHILD | WS_VISIBLE, 122, 10, 10, 12),
             LTEXT(u"Second", CMapSetDlg::kSecondLabel, 136, 12, 40, 8),
             AUTOCHECKBOX(u"Auto switch map when alarm", CMapSetDlg::kSwitchMap, 10, 30, 180, 10),
             AUTOCHECKBOX(u"Show Device name on map", CMapSetDlg::kShowDevName, 10, 44, 180, 10),
             AUTOCHECKBOX(u"Auto translate bitmap to jpeg", CMapSetDlg::kTransToJpg, 10, 58, 180, 10),
             LTEXT(u"Compress Quality(1-100):", CMapSetDlg::kQualityLabel, 20, 76, 90, 8),
             EDITTEXT(CMapSetDlg::kQuality, 112, 74, 40, 12, ES_NUMBER),
             DEFPUSHBUTTON(u"OK", IDOK, 40, 98, 50, 14),
             PUSHBUTTON(u"Cancel", IDCANCEL, 110, 98, 50, 14)};
  RegisterDialogTemplate(t);
}

CMapSetDlg::CMapSetDlg(CWnd* parent) : CRTDialog(kTemplateId, parent) {}

BOOL CMapSetDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  values_ = LoadMapSet();
  UpdateData(FALSE);
  // Reads the checkbox, so it must follow UpdateData(FALSE), which sets it.
  EnableQuality();
  return TRUE;
}

// Runs in both directions: UpdateData(FALSE) fills the controls, UpdateData(TRUE) reads them. The
// quality is exchanged even while its field is disabled.
void CMapSetDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kAlarmTime, values_.alarm_time);
  DDX_Check(dx, kSwitchMap, values_.switch_map);
  DDX_Check(dx, kShowDevName, values_.show_dev_name);
  DDX_Check(dx, kTransToJpg, values_.trans_to_jpg);
  DDX_Text(dx, kQuality, values_.quality);
}

void CMapSetDlg::EnableQuality() {
  const bool on = IsDlgButtonChecked(kTransToJpg) != 0;
  for (int id : {kQualityLabel, kQuality})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
}

BOOL CMapSetDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  // An automatic checkbox has already toggled when BN_CLICKED arrives, so EnableQuality sees the
  // new state.
  if (LOWORD(wparam) == kTransToJpg && HIWORD(wparam) == BN_CLICKED) {
    EnableQuality();
    return TRUE;
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

LRESULT CMapSetDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == UDN_DELTAPOS && hdr->idFrom == std::uintptr_t(kSpin)) {
      // The arrows step the number shown; a text that is no number yet steps from 0.
      int value = 0;
      const std::u16string text = GetDlgItemText(kAlarmTime);
      // Takes the leading digits, so "12a" gives 12. Stopping above 100000 prevents int overflow:
      // the largest value reached is 100000 * 10 + 9 = 1000009.
      for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
        if (value > 100000) break;
      }
      const int stepped = StepAlarmTime(value, reinterpret_cast<const NMUPDOWN*>(lparam)->iDelta);
      const std::string shown = std::to_string(stepped);
      SetDlgItemText(kAlarmTime, std::u16string(shown.begin(), shown.end()));
      return 1;  // the control's own position is not used
    }
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

void CMapSetDlg::OnOK() {
  // If the exchange fails, the dialog stays open and nothing is saved.
  if (!UpdateData(TRUE)) return;
  SaveMapSet(values_);
  EndDialog(IDOK);
}

}  // namespace elec_map
