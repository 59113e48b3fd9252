/*
 * Builds the templates of three recording pages and moves their records between device and
 * controls. On the two schedule pages Load goes to LoadChannel for channel 0, and Apply writes the
 * controls back for the current channel. The options page differs: it has one record at index 0,
 * and its selector just picks the channel for starting and stopping a manual recording. Load reads
 * the device again each time it gets past its checks, so edits not applied are replaced.
 */
#include "schedule_pages.h"

#include "vexa_set_dlg.h"

namespace devparams {

using namespace vx::ui;
using namespace alarm_ids;

namespace {

constexpr vx::u32 kSnapGet = 0x101FF, kSnapSet = 0x101FE;
// Start and stop share kManualRecord; the request's contents tell them apart.
constexpr vx::u32 kOptionGet = 20101, kOptionSet = 20201, kManualRecord = 20202;
constexpr vx::u32 kScheduleGet = 20103, kScheduleSet = 20203;
// The snapshot schedule's destinations: no client end.
const std::vector<int> kSnapRadios = {kEmail, kFtp, kTftp, kNoSend};

}  // namespace

void RegisterScheduleTemplates(const DialogTemplate& snapshot, const DialogTemplate& options,
                               const DialogTemplate& recording) {
  using S = CVexaSetScheSnapDlg;
  DialogTemplate t = snapshot;
  alarm_layout::Items items;
  alarm_layout::AddSelector(items, kSelectorLabel, u"Channel", kChannel1);
  alarm_layout::AddTable(items, S::kGroup, u"snapshot time");
  items.push_back(GROUPBOX(u"Options", S::kOptions, 2, 16, 140, 80));
  items.push_back(LTEXT(u"Interval:", S::kIntervalLabel, 8, 28, 34, 10));
  items.push_back(EDITTEXT(kSnapshotSeconds, 44, 26, 30, 12, ES_AUTOHSCROLL));
  items.push_back(CONTROL(u"", kSpinSnapshot, u"msctls_updown32", WS_CHILD | WS_VISIBLE, 74, 26, 8, 12));
  items.push_back(LTEXT(u"Second(s)", S::kUnit, 86, 28, 40, 10));
  items.push_back(LTEXT(u"Send:", S::kSendLabel, 8, 44, 30, 10));
  const std::u16string texts[4] = {u"E-Mail", u"FTP", u"TFTP", u"Do not send"};
  // texts and kSnapRadios are matched by position, so a change of order must be made in both.
  // WS_GROUP on the first button alone makes the four one group, at y 44, 55, 66 and 77.
  for (std::size_t i = 0; i < 4; ++i)
    items.push_back(AUTORADIOBUTTON(texts[i], kSnapRadios[i], 40, 44 + 11 * int(i), 70, 10,
                                    i == 0 ? WS_GROUP : 0));
  alarm_layout::AddApply(items, S::kApply, u"Apply");
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);

  using R = CVexaSetRecordDlg;
  t = options;
  // The assignment drops the snapshot page's controls from the shared list.
  items = {GROUPBOX(u"Recording Settings", R::kSettings, 2, 2, 296, 42),
           LTEXT(u"When Storage is Full:", R::kFullLabel, 8, 14, 80, 10),
           AUTORADIOBUTTON(u"Delete old files", R::kDeleteOld, 90, 13, 70, 10, WS_GROUP),
           AUTORADIOBUTTON(u"Stop recording", R::kStopRecording, 165, 13, 70, 10),
           AUTOCHECKBOX(u"Record audio (only effective while audio enabled)", R::kAudio, 8, 28, 200, 10),
           PUSHBUTTON(u"Apply", R::kApply, 246, 26, 46, 14),
           GROUPBOX(u"Mannual Recording", R::kManualGroup, 2, 48, 296, 50)};
  items.push_back(LTEXT(u"Select CH:", kSelectorLabel, 8, 60, 40, 10));
  // Buttons stand at x 50, 68, 86 and 104. WS_GROUP on the first starts a new radio group; without
  // it, picking a channel would clear the choice between deleting old files and stopping.
  for (int i = 0; i < 4; ++i)
    items.push_back(AUTORADIOBUTTON(Number(i + 1), kChannel1 + i, 50 + 18 * i, 58, 16, 12,
                                    BS_PUSHLIKE | (i == 0 ? WS_GROUP : 0)));
  items.push_back(LTEXT(u"Recording Time (Minute)", R::kMinutesLabel, 8, 80, 90, 10));
  items.push_back(EDITTEXT(R::kMinutes, 100, 78, 30, 12, ES_AUTOHSCROLL));
  items.push_back(PUSHBUTTON(u"Start Recording", R::kStart, 140, 77, 70, 14));
  items.push_back(PUSHBUTTON(u"Stop Recording", R::kStop, 216, 77, 70, 14));
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);

  t = recording;
  items.clear();
  alarm_layout::AddSelector(items, kSelectorLabel, u"Channel", kChannel1);
  alarm_layout::AddTable(items, CVexaSetScheRecDlg::kGroup, u"Recording Time");
  alarm_layout::AddApply(items, CVexaSetScheRecDlg::kApply, u"Apply");
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CVexaSetScheSnapDlg::CVexaSetScheSnapDlg(CVexaSetDlg& sheet)
    : CRecordPage(438, 460, sheet, kChannel1, kSelectorLabel, kApply) {
  AddSpin(kSpinSnapshot, kSnapshotSeconds, Spin::kSnapInterval);
}

void CVexaSetScheSnapDlg::Load() {
  auto device = Device();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  // Cleared before the count check, so after an early return Sendable gives null even if an
  // earlier record was read whole.
  settable_ = false;
  if (!CountsFit(int(info.channel_count), 0, 0)) return;
  // Device types 4 to 6 are not offered TFTP: type 5 hides the button, type 3 or 7 shows it.
  ShowItem(kTftp, !(info.device_type >= 4 && info.device_type <= 6));
  SetupSelector(int(info.channel_count));
  LoadChannel(0);
}

// Has no check for the channel already shown, unlike the alarm input page: clicking its button
// again reads the record anew and drops unsaved edits.
void CVexaSetScheSnapDlg::LoadChannel(int channel) {
  auto device = Device();
  if (!device) return;
  SnapScheduleRecord r;
  ReadSelected(*device, kSnapGet, channel, r, "SnapScheduleRecord");
  std::vector<Note> notes;
  const SnapView v = LoadSnapSchedule(r, notes);
  ShowTable(v.table);
  SetEditNumber(kSnapshotSeconds, v.interval);
  ShowDestination(v.destination, kSnapRadios);
  AddNotes(notes);
  ApplyEverydayRule();
  EnableApply();
}

// All three fields of the view are taken from the controls; record_ goes in beside them as the
// base of what is stored.
void CVexaSetScheSnapDlg::Apply() {
  auto device = Sendable();
  if (!device) return;
  SnapView v;
  v.table = TakeTable();
  v.interval = EditNumber(kSnapshotSeconds);
  v.destination = TakeDestination(kSnapRadios);
  Send(*device, kSnapSet, StoreSnapSchedule(record_, v));
}

CVexaSetRecordDlg::CVexaSetRecordDlg(CVexaSetDlg& sheet)
    : CRecordPage(415, 164, sheet, kChannel1, kSelectorLabel, kApply) {}

BOOL CVexaSetRecordDlg::OnInitDialog() {
  CAlarmPage::OnInitDialog();
  // The audio flag is kept as read, never shown.
  ShowItem(kAudio, false);
  // Set once when the dialog is made; Load leaves this edit alone, so a number typed here outlasts
  // later loads.
  SetEditNumber(kMinutes, 5);
  return TRUE;
}

void CVexaSetRecordDlg::Load() {
  auto device = Device();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  settable_ = false;
  // Until Load gets through, -1 keeps StartRecord and StopRecord from sending for a channel of an
  // earlier load.
  current_ = -1;
  if (!CountsFit(int(info.channel_count), 0, 0)) return;
  SetupSelector(int(info.channel_count));
  RecordOptionRecord r{};
  const ReadOutcome read = ReadRecord(*device, kOptionGet, 0, &r, sizeof r);
  NoteRead(read, sizeof r, "RecordOptionRecord");
  // A short answer with code 0 is still shown, though it cannot be sent back. After an error code
  // the buttons keep their former state.
  if (read.code == 0) {
    CheckDlgButton(kDeleteOld, r.delete_oldest != 0 ? BST_CHECKED : BST_UNCHECKED);
    // CheckDlgButton does not clear the other button of a group, so both are set, to opposite
    // states.
    CheckDlgButton(kStopRecording, r.delete_oldest != 0 ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(kAudio, r.record_audio != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
  record_ = r;
  settable_ = read.Whole(sizeof r);
  EnableApply();
  // Set even when the options could not be read: manual recording needs a channel, not the option
  // record.
  current_ = 0;
}

// Does not use Send, which writes under current_. Here that is the manual recording channel, so
// with the third channel picked the options would go to index 2 instead of 0.
void CVexaSetRecordDlg::Apply() {
  auto device = Device();
  if (!device || !settable_) return;
  // Anything but a checked "Stop recording" counts as deleting old files, so neither button
  // checked gives that too.
  const RecordOptionRecord out = StoreRecordOption(record_, IsDlgButtonChecked(kStopRecording) != BST_CHECKED);
  if (WriteRecord(*device, kOptionSet, 0, &out, sizeof out)) record_ = out;
}

void CVexaSetRecordDlg::StartRecord() {
  auto device = Device();
  if (!device || current_ < 0) return;
  const ManualRecordRequest r = StartRecordRequest(EditNumber(kMinutes));
  WriteRecord(*device, kManualRecord, current_, &r, sizeof r, false);
}

void CVexaSetRecordDlg::StopRecord() {
  auto device = Device();
  if (!device || current_ < 0) return;
  const ManualRecordRequest r = StopRecordRequest();
  WriteRecord(*device, kManualRecord, current_, &r, sizeof r, false);
}

// Takes the two manual recording buttons itself; the rest must reach the base class, which handles
// Apply and passes on what it does not know.
BOOL CVexaSetRecordDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case kStart: StartRecord(); return TRUE;
      case kStop: StopRecord(); return TRUE;
      default: break;
    }
  }
  return CRecordPage::OnCommand(wparam, lparam);
}

CVexaSetScheRecDlg::CVexaSetScheRecDlg(CVexaSetDlg& sheet)
    : CRecordPage(414, 332, sheet, kChannel1, kSelectorLabel, kApply) {}

void CVexaSetScheRecDlg::Load() {
  auto device = Device();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  settable_ = false;
  if (!CountsFit(int(info.channel_count), 0, 0)) return;
  SetupSelector(int(info.channel_count));
  LoadChannel(0);
}

void CVexaSetScheRecDlg::LoadChannel(int channel) {
  auto device = Device();
  if (!device) return;
  RecordScheduleRecord r;
  // A failed read is said so and cannot be sent back; it does not pass for "all off".
  ReadSelected(*device, kScheduleGet, channel, r, "RecordScheduleRecord");
  std::vector<Note> notes;
  ShowTable(LoadTable(r.table, notes));
  AddNotes(notes);
  ApplyEverydayRule();
  EnableApply();
}

void CVexaSetScheRecDlg::Apply() {
  auto device = Sendable();
  if (!device) return;
  // Built from the time table alone. Unlike the snapshot page, nothing is carried over from
  // record_, which Send replaces with this record once it is written.
  Send(*device, kScheduleSet, RecordScheduleRecord{StoreTable(TakeTable())});
}

}  // namespace devparams
