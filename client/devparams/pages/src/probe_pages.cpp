/*
 * Builds the templates of two alarm pages and runs them, one for alarm inputs and one for outputs.
 * Load reads the device's counts, sets up the selector and goes on to index 0, unless that is
 * already current; a selector button reaches the same loader through Select. The loader has
 * ReadSelected keep the raw record and decodes it into the controls and a cached view. Apply lays
 * the controls over that raw record and sends it, so a load must come first.
 */
#include "probe_pages.h"

#include <algorithm>

#include "client_base/lang_file.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using namespace alarm_ids;

namespace {

constexpr vx::u32 kInputGet = 0x10041, kInputSet = 0x10040, kOutputGet = 0x10054, kOutputSet = 0x10053;
constexpr vx::u32 kInvalidInput = 117;

}  // namespace

void RegisterProbeTemplates(const DialogTemplate& input_base, const DialogTemplate& output_base) {
  using P = CVexaSetProbeDlg;
  DialogTemplate t = input_base;
  alarm_layout::Items items;
  alarm_layout::AddSelector(items, P::kLabel, u"Detector", P::kInput1);
  items.push_back(LTEXT(u"Detector Name:", -1, 2, 18, 54, 10));
  items.push_back(EDITTEXT(P::kName, 58, 16, 84, 12, ES_AUTOHSCROLL));
  items.push_back(GROUPBOX(u"Turn to preset point", P::kPresetGroup, 2, 32, 140, 56));
  // Ids and positions both step with i: row 2 has check 1233 and edit 1293 at y 64 and 63.
  // LoadInput and Apply find the controls by the same sums, so the ids must stay consecutive.
  for (int i = 0; i < 4; ++i) {
    items.push_back(AUTOCHECKBOX(u"Channel " + Number(i + 1), P::kPresetCheck1 + i, 8, 42 + 11 * i, 50, 10));
    items.push_back(EDITTEXT(P::kPresetEdit1 + i, 60, 41 + 11 * i, 30, 11, ES_AUTOHSCROLL));
  }
  alarm_layout::AddTable(items, -1, u"Detect Time");
  alarm_layout::AddLinkage(items, {-1, -1, -1, -1, kSpinOutputAlt});
  alarm_layout::AddApply(items, P::kApply, u"Apply");
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);

  using O = CVexaSetProbeOutDlg;
  t = output_base;
  // The list and t are reused, so without this the output page would carry the input page's
  // controls too.
  items.clear();
  alarm_layout::AddSelector(items, O::kLabel, u"Select DO:", O::kOutput1);
  items.push_back(LTEXT(u"Name:", O::kNameLabel, 2, 18, 30, 10));
  items.push_back(EDITTEXT(O::kName, 34, 16, 108, 12, ES_AUTOHSCROLL));
  alarm_layout::AddTable(items, -1, u"Alert Time of Digital Output");
  alarm_layout::AddApply(items, O::kApply, u"Apply");
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CVexaSetProbeDlg::CVexaSetProbeDlg(CVexaSetDlg& sheet) : CRecordPage(157, 108, sheet, kInput1, kLabel, kApply) {
  AddSpin(kSpinOutputAlt, kOutputSeconds, Spin::kOutputSeconds);
  AddSpin(kSpinRecord, kRecordMinutes, Spin::kRecordMinutes);
  AddSpin(kSpinSnapshot, kSnapshotSeconds, Spin::kSnapshotSeconds);
}

// The cached view goes along with the record the base class forgets, since Apply starts from both.
void CVexaSetProbeDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  view_ = {};
  CRecordPage::SetDevice(std::move(device));
}

void CVexaSetProbeDlg::Load() {
  auto device = Device();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  const int inputs = info.alarm_inputs, channels = int(info.channel_count), outputs = info.alarm_outputs;
  if (!CountsFit(channels, inputs, outputs)) {
    // Nothing of this device was read: a later show reads again.
    current_ = -1;
    settable_ = false;
    return;
  }
  // Types 4, 5 and 6 have the preset group and its four rows hidden, and SetupLinkage is told of
  // them as well.
  const bool kind456 = info.device_type >= 4 && info.device_type <= 6;
  SetupLinkage(channels, outputs, kind456);
  for (int i = 0; i < 4; ++i) {
    ShowItem(kPresetCheck1 + i, !kind456);
    ShowItem(kPresetEdit1 + i, !kind456);
  }
  ShowItem(kPresetGroup, !kind456);
  const int shown = current_;
  SetupSelector(inputs);
  if (shown == 0) {
    // The input shown stays as it was, edits included.
    ApplyEverydayRule();
    ApplySingleChannelRule();
    EnableApply();
    return;
  }
  // Reached after a bind, when current_ is -1, or when another input was shown: a page left on
  // input 2 comes back on input 0, read anew.
  LoadInput(0);
}

void CVexaSetProbeDlg::LoadInput(int input) {
  auto device = Device();
  // A click on the button of the input already shown ends here, so its unsaved edits survive.
  if (!device || input == current_) return;
  ProbeAlarmRecord r;
  ++reads_;
  // The outcome is not needed here: after a failed read settable_ is false, and EnableApply below
  // turns the button off. This call clears the status line, so the notes must be added after it.
  ReadSelected(*device, kInputGet, input, r, "ProbeAlarmRecord");
  std::vector<Note> notes;
  view_ = LoadProbe(r, notes);
  SetDlgItemText(kName, view_.name.text);
  ShowTable(view_.link.table);
  for (int i = 0; i < 4; ++i) {
    CheckDlgButton(kPresetCheck1 + i, view_.preset_on[std::size_t(i)] ? BST_CHECKED : BST_UNCHECKED);
    SetEditNumber(kPresetEdit1 + i, view_.presets[std::size_t(i)]);
  }
  ShowLinkage(view_.link.linkage);
  AddNotes(notes);
  if (!view_.name.clean) AddNotes({{kNoteBadText, u"Detector Name"}});
  ApplyEverydayRule();
  ApplySingleChannelRule();
  EnableApply();
}

void CVexaSetProbeDlg::Apply() {
  auto device = Sendable();
  if (!device) return;
  std::array<u8, 4> presets{};
  for (int i = 0; i < 4; ++i) {
    const bool checked = IsDlgButtonChecked(kPresetCheck1 + i) == BST_CHECKED;
    const std::u16string text = GetDlgItemText(kPresetEdit1 + i);
    long long value = -1;
    // The value stays -1 for text that is empty, has a non-digit or is longer than nine
    // characters: "12" gives 12, "1a" gives -1. Nine digits always fit a long long, so stoll
    // cannot throw.
    if (!text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      value = std::stoll(vx::WideToUtf8(text));
    // An empty result stops the whole Apply at the first bad row, before anything is sent.
    const auto byte = PresetByte(checked, value);
    if (!byte) {
      CDialog::ShowMessageBox(this, GetLangText(kInvalidInput), CVexaSetDlg::ProgramTitle(),
                              MB_OK | MB_ICONWARNING);
      if (CWnd* edit = GetDlgItem(kPresetEdit1 + i)) edit->SetFocus();
      return;
    }
    presets[std::size_t(i)] = *byte;
  }
  const DeviceInfo info = ReadInfo(*device);
  // Starts from the view as loaded and replaces just the linkage and times; the presets and the
  // typed name go to StoreProbe separately.
  ProbeView v = view_;
  v.link = {TakeLinkage(), TakeTable()};
  const ProbeAlarmRecord out = StoreProbe(record_, v, presets, GetDlgItemText(kName), int(info.channel_count));
  if (!Send(*device, kInputSet, out)) return;
  // Decoded from the record sent, not from the edit, so the cached name agrees with record_ even
  // where the stored field differs from the typed text.
  view_.name = ReadField(out.name, sizeof out.name, kCp936);
}

CVexaSetProbeOutDlg::CVexaSetProbeOutDlg(CVexaSetDlg& sheet)
    : CRecordPage(158, 109, sheet, kOutput1, kLabel, kApply) {}

void CVexaSetProbeOutDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  name_ = {};
  CRecordPage::SetDevice(std::move(device));
}

void CVexaSetProbeOutDlg::Load() {
  auto device = Device();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  if (!CountsFit(0, 0, info.alarm_outputs)) {
    current_ = -1;
    settable_ = false;
    return;
  }
  const int shown = current_;
  // No output at all: every button hidden, output 0 loaded all the same.
  SetupSelector(info.alarm_outputs);
  if (shown == 0) {
    ApplyEverydayRule();
    EnableApply();
    return;
  }
  LoadOutput(0);
}

void CVexaSetProbeOutDlg::LoadOutput(int output) {
  auto device = Device();
  if (!device || output == current_) return;
  AlarmOutputRecord r;
  ReadSelected(*device, kOutputGet, output, r, "AlarmOutputRecord");
  std::vector<Note> notes;
  // The namespace must be spelled out: inside the class the member LoadOutput(int) hides the free
  // function that decodes the record.
  const OutputView v = devparams::LoadOutput(r, notes);
  name_ = v.name;
  SetDlgItemText(kName, v.name.text);
  ShowTable(v.table);
  AddNotes(notes);
  ApplyEverydayRule();
  EnableApply();
}

void CVexaSetProbeOutDlg::Apply() {
  auto device = Sendable();
  if (!device) return;
  const AlarmOutputRecord out = StoreOutput(record_, TakeTable(), name_, GetDlgItemText(kName));
  // When sending fails, name_ and record_ both stay as last read or sent, so another Apply starts
  // from the same state.
  if (!Send(*device, kOutputSet, out)) return;
  name_ = ReadField(out.name, sizeof out.name, kCp936);
}

}  // namespace devparams
