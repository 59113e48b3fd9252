/*
 * Turns a tab's table of rows into a working form: the same rows make the dialog template, fill
 * the controls from the device's record and gather the edits again. Load reads the record into
 * model_ and shows it. Apply has the model build new bytes from the control values, offers them to
 * BeforeSend and writes them to the device. model_ holds the last record read or written, and
 * Apply does nothing unless it is whole, so a full read has to come first.
 */
#include "form_tab_page.h"

#include "client_base/lang_file.h"
#include "devparams/network_model.h"
#include "vexa_set_dlg.h"

namespace devparams {

using namespace vx::ui;

namespace {

// Rows 15 units apart under a 4-unit margin; Apply and the status line at the bottom.
const TabLayout kLayout{kTabWidth, kTabHeight, 4, 15, 2, 80, 10, 86, 100, 12, 80, 86, 60,
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 160, 10, 0,
                        {kTabWidth - 52, kTabHeight - 30, 46, 14}, {2, kTabHeight - 12, kTabWidth - 4, 10}};

}  // namespace

void CFormTabPage::RegisterTemplate(const TabSpec& spec) { RegisterDialogTemplate(TabTemplate(spec, kLayout)); }

CFormTabPage::CFormTabPage(const TabSpec& spec, CVexaSetDlg& sheet)
    : CDevParamPage(spec.template_id, spec.title, sheet), spec_(spec),
      model_(FieldsOf(spec), std::size_t(spec.size)) {}

BOOL CFormTabPage::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  for (const TabRow& r : spec_.rows) {
    if (r.field.kind == FormField::kIndex) {
      // Entries go in table order because the record stores the position: ShowValues selects by
      // that number and Edited returns it.
      if (auto* box = static_cast<CComboBox*>(GetDlgItem(r.field.control)))
        for (const char16_t* item : r.items) box->AddString(item);
    } else if (r.field.kind == FormField::kText && r.field.char_limit == 0) {
      // The edit holds what fits the field; a longer text is cut when written.
      if (auto* e = static_cast<CEdit*>(GetDlgItem(r.field.control))) e->SetLimitText(int(r.field.width) * 2);
    }
  }
  // The form stays off until Load has a whole record, so blank controls cannot be taken for
  // settings.
  EnableForm(false);
  return TRUE;
}

void CFormTabPage::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // Nothing read from one device goes to another.
  std::vector<vx::u8> zero(std::size_t(spec_.size));
  // A count of 0 is what Load also passes after a failed read: the zeroed bytes do not count as a
  // record.
  model_.Load(zero.data(), 0);
  // The device may be set before the window exists; then there are no controls to clear.
  if (IsCreated()) {
    ShowValues(model_.Shown());
    EnableForm(false);
  }
  CDevParamPage::SetDevice(std::move(device));
}

void CFormTabPage::EnableForm(bool enable) {
  for (const TabRow& r : spec_.rows)
    if (CWnd* w = GetDlgItem(r.field.control)) w->EnableWindow(enable ? TRUE : FALSE);
  if (CWnd* w = GetDlgItem(spec_.apply)) w->EnableWindow(enable ? TRUE : FALSE);
}

void CFormTabPage::ShowValues(const FormValues& values) {
  for (const TabRow& r : spec_.rows) {
    auto it = values.find(r.field.control);
    if (it == values.end()) continue;
    switch (r.field.kind) {
      case FormField::kFlag:
        CheckDlgButton(r.field.control, it->second == u"1" ? BST_CHECKED : BST_UNCHECKED);
        break;
      case FormField::kIndex:
        if (auto* box = static_cast<CComboBox*>(GetDlgItem(r.field.control))) {
          // With four entries, "3" selects the last one. "7", or a text that gives no number,
          // becomes -1 and clears the selection, and Edited then returns the device's own value
          // instead of a wrong entry.
          const int sel = int(PortNumber(it->second).value_or(-1));
          box->SetCurSel(sel >= 0 && sel < box->GetCount() ? sel : -1);
        }
        break;
      default: SetDlgItemText(r.field.control, it->second); break;
    }
  }
}

FormValues CFormTabPage::Edited() const {
  FormValues v;
  for (const TabRow& r : spec_.rows) {
    const int id = r.field.control;
    switch (r.field.kind) {
      case FormField::kFlag: v[id] = IsDlgButtonChecked(id) == BST_CHECKED ? u"1" : u"0"; break;
      case FormField::kIndex: {
        auto* box = static_cast<CComboBox*>(GetDlgItem(id));
        const int sel = box ? box->GetCurSel() : -1;
        // No entry chosen: the device's value goes back as read.
        v[id] = sel >= 0 ? Number(sel) : model_.Shown().at(id);
        break;
      }
      default: v[id] = GetDlgItemText(id); break;
    }
  }
  return v;
}

void CFormTabPage::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  std::vector<vx::u8> record(std::size_t(spec_.size));
  const ReadOutcome read = ReadRecord(*device, spec_.get, 0, record.data(), spec_.size);
  NoteRead(read, spec_.size, spec_.record);
  // A failed read counts as zero bytes and a short one as the bytes that came, so the model can
  // tell a whole record from a partial one.
  model_.Load(record.data(), read.code == 0 ? read.copied : 0);
  ShowValues(model_.Shown());
  for (const TabRow& r : spec_.rows)
    if (const FieldText* t = model_.ShownText(r.field.control)) {
      // The note for a secret field leaves its text out, so a password does not turn up among the
      // status notes.
      if (!t->clean) AddNotes({{kNoteBadText, r.field.secret ? u"" : t->text}});
      if (!t->terminated) AddNotes({{kNoteUnterminated, r.field.secret ? u"" : t->text}});
    }
  // A partial record is shown but cannot be edited, since Apply sends all spec_.size bytes.
  EnableForm(model_.Whole());
  AfterLoad();
}

void CFormTabPage::Apply() {
  auto device = Device();
  if (!device || !model_.Whole()) return;
  const FormValues edited = Edited();
  // A refused value leaves bytes empty and bad_control naming its control, which gets the focus
  // once the message is closed.
  FormModel::Stored stored = model_.Store(edited);
  if (!stored.bytes) {
    CDialog::ShowMessageBox(this, GetLangText(kStringInvalidInput), CVexaSetDlg::ProgramTitle(),
                            MB_OK | MB_ICONWARNING);
    if (CWnd* w = GetDlgItem(stored.bad_control)) w->SetFocus();
    return;
  }
  if (!BeforeSend(edited, *stored.bytes)) return;
  // The model takes the new bytes only after a successful write; after a failure the next Apply
  // still builds on the record the device is known to hold.
  if (WriteRecord(*device, spec_.set, 0, stored.bytes->data(), spec_.size))
    model_.Load(stored.bytes->data(), spec_.size);
}

BOOL CFormTabPage::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == spec_.apply && HIWORD(wparam) == BN_CLICKED) {
    Apply();
    return TRUE;
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
