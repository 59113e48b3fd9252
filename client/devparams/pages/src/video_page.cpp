/*
 * Runs the per-channel video page: live preview, channel name, encoding, audio, and two panels
 * that share one place for picture and sensor values. Load reads the device's counts and TV
 * standard, then LoadChannel fills the page for one channel and keeps the records it read. The
 * Apply methods change a copy of a kept record, write it, and replace the kept one once the device
 * accepts it. The panels instead send as soon as a control changes, through CVideoPanel::Send,
 * which also marks the sheet modified. SetDevice clears the kept records and the current channel,
 * so nothing can be applied until a new load.
 */
#include "video_page.h"

#include "client_base/lang_file.h"
#include "combo_boxes.h"
#include "devparams/network_model.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"

#include <cstring>

namespace devparams {

using namespace vx::ui;
using namespace alarm_ids;

namespace {

// The Get and Set codes pair up by record and take the channel as their index, except
// kStandardGet, which is read once with index 0. kPictureDefaults carries no data.
constexpr u32 kStandardGet = 0x10002, kNameGet = 0x10010, kNameSet = 0x1000F, kEncodeGet = 0x1000A,
              kEncodeSet = 0x10009, kAudioGet = 0x1001A, kAudioSet = 0x10019, kInputGet = 0x10135,
              kInputSet = 0x10134, kPictureGet = 0x10004, kPictureSet = 0x10003,
              kPictureDefaults = 0x1012F;
constexpr u32 kStringVbr = 289, kStringCbr = 290, kStringInvalidInput = 117;
// The page's title names the panels' writes that fail.
constexpr int kVideoTitle = 105;
const std::u16string kCombo = u"ComboBox";
constexpr u32 kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;


// Borrows the port number parser for the encoding fields. An empty result is passed on, and
// StoreEncode decides what it means for the field.
std::optional<long long> Typed(const std::u16string& text) { return PortNumber(text); }

DialogTemplate PanelTemplate(int id, const char* name, int cx, int cy) {
  DialogTemplate t;
  t.id = id;
  t.name = name;
  // WS_VISIBLE is left out on purpose: a panel stays hidden until ShowPanel shows it.
  t.style = WS_CHILD;
  t.cx = cx, t.cy = cy;
  return t;
}

}  // namespace

void RegisterVideoTemplates(const DialogTemplate& base) {
  using V = CVexaSetVideoDlg;
  DialogTemplate t = base;
  alarm_layout::Items items;
  alarm_layout::AddSelector(items, kSelectorLabel, u"Channel", kChannel1);
  items.push_back(CONTROL(u"", V::kPreview, u"VideoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 2, 16,
                          140, 90));
  items.push_back(AUTOCHECKBOX(u"Image Settings", V::kImageSettings, 2, 108, 64, 10));
  items.push_back(AUTOCHECKBOX(u"CMOS Settings", V::kCmosSettings, 72, 108, 64, 10));
  // A placeholder that OnInitDialog measures and hides. Its 140 by 70 matches the size of both
  // panel templates, so a panel moved onto it keeps its layout.
  items.push_back(LTEXT(u"", V::kPanelArea, 2, 120, 140, 70));
  const int x = 148, lx = 212;
  items.push_back(LTEXT(u"name", V::kNameLabel, x, 4, 40, 8));
  items.push_back(EDITTEXT(V::kName, lx, 2, 50, 12, ES_AUTOHSCROLL));
  items.push_back(PUSHBUTTON(u"Apply", V::kApplyName, 296, 2, 32, 13));
  items.push_back(GROUPBOX(u"Video", -1, x - 2, 17, 184, 104));
  struct Row {
    const char16_t* label;
    int id;
    const char16_t* note;
  } rows[] = {{u"Bitrate Type", V::kRateMode, nullptr}, {u"Image Size", V::kSize, nullptr},
              {u"Key Frame Interval", V::kKeyInterval, u"(1-100)"},
              {u"Frame Rate", V::kFrameRate, u"(PAL:1-25;NTSC:1-30)"},
              {u"Maximum Bitrate", V::kMaxBitrate, u"(16000-4096000)"},
              {u"Image Quality level", V::kQuality, u"(1-3)"}};
  for (int i = 0; i < 6; ++i) {
    // Rows step by 14: the first is at 27 and the sixth at 27 + 14 * 5 = 97, which still ends
    // inside the group box (17 + 104 = 121).
    const int y = 27 + 14 * i;
    items.push_back(LTEXT(rows[i].label, -1, x, y + 2, 62, 8));
    // The first two rows are lists and have no range note; the other four are edit fields, whose
    // note must not be null.
    if (i < 2) {
      items.push_back(CONTROL(u"", rows[i].id, kCombo, kList, lx, y, 50, 60));
    } else {
      items.push_back(EDITTEXT(rows[i].id, lx, y, 36, 12, ES_AUTOHSCROLL));
      items.push_back(LTEXT(rows[i].note, -1, lx + 38, y + 2, 76, 8));
    }
  }
  items.push_back(PUSHBUTTON(u"Apply", V::kApplyEncoding, 296, 106, 32, 13));
  items.push_back(GROUPBOX(u"Audio", -1, x - 2, 124, 184, 40));
  items.push_back(AUTOCHECKBOX(u"Enable Audio", V::kAudio, x, 134, 70, 10));
  // WS_GROUP starts a new radio group here, so Line in and Microphone exclude each other and
  // nothing before them.
  items.push_back(AUTORADIOBUTTON(u"Line in", V::kLineIn, x, 148, 44, 10, WS_GROUP));
  items.push_back(AUTORADIOBUTTON(u"Microphone", V::kMicrophone, x + 48, 148, 56, 10));
  items.push_back(PUSHBUTTON(u"Apply", V::kApplyAudio, 296, 146, 32, 13));
  // The page's own controls go ahead of whatever the base template already holds.
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);

  using P = CVexaSetVParamDlg;
  t = PanelTemplate(P::kTemplate, "IDD_VEXASET_VPARAM_DLG", 140, 70);
  const char16_t* names[4] = {u"brightness", u"hue", u"contrast", u"saturation"};
  for (int i = 0; i < 4; ++i) {
    // The last slider is at 4 + 14 * 3 = 46 and is 12 high, so it ends at 58, just where the
    // Default button begins.
    const int y = 4 + 14 * i;
    t.items.push_back(LTEXT(names[i], -1, 2, y + 2, 40, 8));
    // Slider and number ids run in step with the row, in the order of the names above; Show, Apply
    // and WindowProc rely on the same offset.
    t.items.push_back(CONTROL(u"", P::kFirstSlider + i, u"msctls_trackbar32", WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS,
                              42, y, 76, 12));
    t.items.push_back(LTEXT(u"0", P::kFirstNumber + i, 120, y + 2, 18, 8));
  }
  t.items.push_back(PUSHBUTTON(u"Default", P::kDefault, 2, 58, 40, 11));
  RegisterDialogTemplate(t);

  using C = CVexaSetVCmosDlg;
  t = PanelTemplate(C::kTemplate, "IDD_VEXASET_VCMOS_DLG", 140, 70);
  t.items = {AUTOCHECKBOX(u"Flip", C::kFlip, 4, 4, 60, 10), AUTOCHECKBOX(u"Mirror", C::kMirror, 4, 18, 60, 10),
             LTEXT(u"Power line frequency:", -1, 4, 34, 72, 8),
             CONTROL(u"", C::kFrequency, kCombo, kList, 78, 32, 58, 50)};
  RegisterDialogTemplate(t);
}

// ---- panels ---------------------------------------------------------------------------------

void CVideoPanel::SetChannel(int channel) {
  // The channel is stored even for a hidden panel, which reads its values later, when ShowPanel
  // loads it.
  channel_ = channel;
  if (IsCreated() && IsWindowVisible()) Load();
}

bool CVideoPanel::Send(vx::u32 code, const void* data, int size, bool modifies) {
  auto device = Device();
  if (!device || channel_ < 0) return false;
  if (const int result = device->SetServerParam(code, channel_, data, size); result != 0) {
    // One message per run of failures: a slider drag can send many times, and each refusal would
    // otherwise open another box. A successful send or a fresh Load arms the message again.
    if (!failure_told_) {
      failure_told_ = true;
      TellWriteFailed(this, kVideoTitle, result);
    }
    return false;
  }
  failure_told_ = false;
  // OnDefault passes false for modifies and marks the sheet itself after it has read the new
  // values back.
  if (modifies) sheet_.SetModified(TRUE);
  return true;
}

// Call this before a panel is built: the constructor takes the slider clock for sends_.
void CVexaSetVParamDlg::SetClock(vx::Clock* clock) { SetSliderClock(clock); }

CVexaSetVParamDlg::CVexaSetVParamDlg(CVexaSetDlg& sheet)
    : CVideoPanel(kTemplate, sheet), sends_(SliderClock()) {}

void CVexaSetVParamDlg::BindControls() {
  for (int i = 0; i < 4; ++i) Bind(kFirstSlider + i, sliders_[std::size_t(i)]);
}

BOOL CVexaSetVParamDlg::OnInitDialog() {
  CVideoPanel::OnInitDialog();
  for (auto& s : sliders_) {
    // The range matches one byte, so positions run from 0 to 255.
    s.SetRange(0, 255);
    s.SetTicFreq(20);
  }
  return TRUE;
}

void CVexaSetVParamDlg::Show(const PictureValues& values) {
  for (int i = 0; i < 4; ++i) {
    sliders_[std::size_t(i)].SetPos(int(values.v[std::size_t(i)]));
    SetDlgItemText(kFirstNumber + i, Number(vx::i32(values.v[std::size_t(i)])));
  }
}

void CVexaSetVParamDlg::Load() {
  auto device = Device();
  if (!device || channel_ < 0) return;
  failure_told_ = false;
  PictureParamRecord r{};
  if (device->GetServerParam(kPictureGet, channel_, &r, sizeof r) == 0) {
    // record_ changes only after a successful read, as Apply builds its next write on it.
    record_ = r;
    Show(LoadPicture(r));
  }
}

void CVexaSetVParamDlg::Apply() {
  PictureValues v;
  for (int i = 0; i < 4; ++i) v.v[std::size_t(i)] = u32(sliders_[std::size_t(i)].GetPos());
  // StorePicture puts the four positions into the record last read. That record is replaced only
  // when the send succeeds, so a refused value is not taken as the device's state.
  const PictureParamRecord out = StorePicture(record_, v);
  if (Send(kPictureSet, &out, sizeof out)) record_ = out;
}

void CVexaSetVParamDlg::OnDefault() {
  auto device = Device();
  if (!device || channel_ < 0) return;
  if (!Send(kPictureDefaults, nullptr, 0, false)) return;
  // The device picks the default values itself, so they have to be read back before the sliders
  // can show them.
  PictureParamRecord r{};
  if (device->GetServerParam(kPictureGet, channel_, &r, sizeof r) != 0) return;
  record_ = r;
  Show(LoadPicture(r));
  sheet_.SetModified(TRUE);
}

LRESULT CVexaSetVParamDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_HSCROLL) {
    for (int i = 0; i < 4; ++i) {
      // lparam holds the handle of the trackbar that moved; a scroll from another control ends up
      // in the base class.
      if (HWND(lparam) != sliders_[std::size_t(i)].GetSafeHwnd()) continue;
      // The number follows each move at once, even when the send is held back.
      SetDlgItemText(kFirstNumber + i, Number(sliders_[std::size_t(i)].GetPos()));
      // A drag sends at most once a period and its last position at the end.
      const UINT code = LOWORD(wparam);
      // TB_THUMBPOSITION is skipped because a trackbar follows it with TB_ENDTRACK, which handles
      // the last position. Without that the end of a drag would count twice.
      const bool send = code == TB_ENDTRACK ? sends_.Ended() : code != TB_THUMBPOSITION && sends_.Moved();
      if (send) Apply();
      return 0;
    }
  }
  return CVideoPanel::WindowProc(message, wparam, lparam);
}

BOOL CVexaSetVParamDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kDefault) {
    OnDefault();
    return TRUE;
  }
  return CVideoPanel::OnCommand(wparam, lparam);
}

BOOL CVexaSetVCmosDlg::OnInitDialog() {
  CVideoPanel::OnInitDialog();
  // The list order is the device's value: 0 is 50 Hz, 1 is 60 Hz, 2 is outdoor. Load selects by
  // that value and OnCommand sends the index back, so entries can't be sorted or moved.
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kFrequency)))
    for (const char16_t* f : {u"50 Hz", u"60 Hz", u"outdoor"}) box->AddString(f);
  return TRUE;
}

void CVexaSetVCmosDlg::Load() {
  auto device = Device();
  if (!device || channel_ < 0) return;
  failure_told_ = false;
  // Zeroed beforehand, so a word the device does not fill shows as an unchecked box or the first
  // frequency.
  ParamWord w[3] = {};
  const SensorWord words[3] = {kFlipWord, kMirrorWord, kFrequencyWord};
  for (int i = 0; i < 3; ++i) device->GetServerParam(words[i].get, channel_, &w[i], sizeof w[i]);
  CheckDlgButton(kFlip, w[0].value ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kMirror, w[1].value ? BST_CHECKED : BST_UNCHECKED);
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kFrequency))) box->SetCurSel(int(w[2].value));
}

BOOL CVexaSetVCmosDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  if (code == BN_CLICKED && (id == kFlip || id == kMirror)) {
    // The box toggles itself before the click arrives, so this reads the new state.
    const ParamWord w{IsDlgButtonChecked(id) == BST_CHECKED ? 1u : 0u};
    Send(id == kFlip ? kFlipWord.set : kMirrorWord.set, &w, sizeof w);
    return TRUE;
  }
  if (code == CBN_SELCHANGE && id == kFrequency) {
    const auto* box = static_cast<CComboBox*>(GetDlgItem(kFrequency));
    const ParamWord w{u32(box->GetCurSel())};
    Send(kFrequencyWord.set, &w, sizeof w);
    return TRUE;
  }
  return CVideoPanel::OnCommand(wparam, lparam);
}

// ---- the page -------------------------------------------------------------------------------

CVexaSetVideoDlg::CVexaSetVideoDlg(CVexaSetDlg& sheet)
    : CAlarmPage(154, kVideoTitle, sheet, kChannel1, kSelectorLabel), picture_(sheet), sensor_(sheet) {}

CVexaSetVideoDlg::~CVexaSetVideoDlg() { StopPreview(); }

void CVexaSetVideoDlg::BindControls() {
  CAlarmPage::BindControls();
  Bind(kPreview, preview_);
}

BOOL CVexaSetVideoDlg::OnInitDialog() {
  CAlarmPage::OnInitDialog();
  FillRateModes();
  CRect area;
  if (CWnd* a = GetDlgItem(kPanelArea)) {
    // GetWindowRect gives screen coordinates, while MoveWindow on a child needs the page's own,
    // hence the conversion.
    a->GetWindowRect(&area);
    ScreenToClient(&area);
    a->ShowWindow(SW_HIDE);
  }
  for (CVideoPanel* panel : {static_cast<CVideoPanel*>(&picture_), static_cast<CVideoPanel*>(&sensor_)}) {
    panel->Create(this);
    panel->MoveWindow(area);
    panel->ShowWindow(SW_HIDE);
  }
  return TRUE;
}

void CVexaSetVideoDlg::FillRateModes() {
  // The order fixes the list index as the mode: 0 is CBR, 1 is VBR. FollowRateMode and
  // ApplyEncoding both depend on it.
  const vx::u32 modes[] = {kStringCbr, kStringVbr};
  RefillTexts(ComboBox(*this, kRateMode), modes);
}

void CVexaSetVideoDlg::ApplyLanguage() {
  CAlarmPage::ApplyLanguage();
  // A language change may come before the dialog has its controls; OnInitDialog fills the list in
  // that case.
  if (IsInitialised()) FillRateModes();
}

void CVexaSetVideoDlg::OnShowWindow(BOOL show, UINT status) {
  if (!show) StopPreview();
  CAlarmPage::OnShowWindow(show, status);
}

void CVexaSetVideoDlg::OnDestroy() {
  // The preview draws into a window of this page, so it stops before any window goes.
  StopPreview();
  if (picture_.IsCreated()) picture_.DestroyWindow();
  if (sensor_.IsCreated()) sensor_.DestroyWindow();
  CAlarmPage::OnDestroy();
}

void CVexaSetVideoDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // Nothing read from one device is sent to another.
  StopPreview();
  name_ = {};
  encode_ = {};
  audio_ = {};
  name_settable_ = encode_settable_ = audio_settable_ = false;
  // With -1 here and the three settable flags false, each Apply method returns early until
  // LoadChannel has run.
  current_ = -1;
  for (int id : {kApplyName, kApplyEncoding, kApplyAudio}) EnableItem(id, false);
  picture_.SetDevice(device);
  sensor_.SetDevice(device);
  // The base call comes last because it moves the pointer away, and both panels need their copies
  // first.
  CAlarmPage::SetDevice(std::move(device));
}

void CVexaSetVideoDlg::Load() {
  auto device = Device();
  if (!device) return;
  info_ = ReadInfo(*device);
  // Counts that do not fit end the load here, before a selector is built from them or a channel is
  // read.
  if (!CountsFit(int(info_.channel_count), 0, int(info_.alarm_outputs))) return;
  // Starts at zero, so a standard that was not filled in counts as PAL. ntsc_ then decides the
  // picture sizes and is handed to StoreEncode.
  ParamWord standard{};
  ReadRecord(*device, kStandardGet, 0, &standard, sizeof standard);
  ntsc_ = standard.value != 0;
  SetupSelector(int(info_.channel_count));
  LoadChannel(0);
}

void CVexaSetVideoDlg::LoadChannel(int channel) {
  auto device = Device();
  if (!device) return;
  current_ = channel;
  CheckSelector(channel);
  ClearStatus();
  picture_.SetChannel(channel);
  sensor_.SetChannel(channel);
  const int kind = int(info_.device_type);

  ChannelNameRecord name{};
  ReadOutcome read = ReadRecord(*device, kNameGet, channel, &name, sizeof name);
  NoteRead(read, sizeof name, "ChannelNameRecord");
  // Name, encoding and audio follow one pattern: a read with code 0 is shown, but only a whole
  // record may be written back. A short one would send bytes the device never supplied.
  name_settable_ = read.Whole(sizeof name);
  if (read.code == 0) {
    name_ = name;
    // Kept as the baseline that ApplyName compares the edit field with.
    shown_name_ = ReadField(name.name, sizeof name.name, kCp936);
    SetDlgItemText(kName, shown_name_.text);
  }

  VideoEncodeRecord encode{};
  read = ReadRecord(*device, kEncodeGet, channel, &encode, sizeof encode);
  NoteRead(read, sizeof encode, "VideoEncodeRecord");
  encode_settable_ = read.Whole(sizeof encode);
  if (read.code == 0) {
    encode_ = encode;
    // sizes_ must match the list entry for entry, since LoadEncode and StoreEncode work with
    // indexes into it. It is refilled before ShowEncode selects one.
    sizes_ = PictureSizes(kind, ntsc_);
    if (auto* box = static_cast<CComboBox*>(GetDlgItem(kSize))) {
      // The list is rebuilt for each channel; without the reset its entries would pile up.
      box->ResetContent();
      for (const SizeItem& item : sizes_) box->SetItemData(box->AddString(item.name), LPARAM(item.data));
    }
    ShowEncode(LoadEncode(encode, sizes_, kind));
  }

  AudioEncodeRecord audio{};
  read = ReadRecord(*device, kAudioGet, channel, &audio, sizeof audio);
  NoteRead(read, sizeof audio, "AudioEncodeRecord");
  audio_settable_ = read.Whole(sizeof audio);
  if (read.code == 0) {
    audio_ = audio;
    CheckDlgButton(kAudio, audio.on ? BST_CHECKED : BST_UNCHECKED);
  }
  ParamWord input{};
  ReadRecord(*device, kInputGet, channel, &input, sizeof input);
  audio_input_ = input.value;
  // Zero means line in and any other value the microphone, so exactly one radio button ends up
  // checked.
  CheckDlgButton(kMicrophone, input.value ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kLineIn, input.value ? BST_UNCHECKED : BST_CHECKED);

  EnableItem(kCmosSettings, kind == 4 || kind == 6);
  EnableItem(kApplyName, name_settable_);
  EnableItem(kApplyEncoding, encode_settable_);
  EnableItem(kApplyAudio, audio_settable_);
  // SetChannel loads a panel only while it is visible. This covers a checked panel whose page is
  // hidden at the moment, so it does not keep the previous channel's values.
  if (IsDlgButtonChecked(kImageSettings) == BST_CHECKED) picture_.Load();
  else if (IsDlgButtonChecked(kCmosSettings) == BST_CHECKED) sensor_.Load();
  preview_run_.Start(device, channel, preview_.GetSafeHwnd());
}

void CVexaSetVideoDlg::ShowEncode(const EncodeView& v) {
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kRateMode))) box->SetCurSel(v.mode);
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kSize))) box->SetCurSel(v.size);
  SetEditNumber(kKeyInterval, v.key_interval);
  SetEditNumber(kFrameRate, v.frame_rate);
  SetEditNumber(kMaxBitrate, v.max_bitrate);
  SetEditNumber(kQuality, u32(v.quality));
  // Setting the selection from code sends no CBN_SELCHANGE, so the quality field has to be updated
  // by hand.
  FollowRateMode();
}

void CVexaSetVideoDlg::FollowRateMode() {
  const auto* box = static_cast<CComboBox*>(GetDlgItem(kRateMode));
  // CBR sets the quality itself: it stays shown, not editable.
  if (auto* quality = static_cast<CEdit*>(GetDlgItem(kQuality))) quality->SetReadOnly(!box || box->GetCurSel() == 0);
}

void CVexaSetVideoDlg::ApplyEncoding() {
  auto device = Device();
  if (!device || current_ < 0 || !encode_settable_) return;
  EncodeEdit e;
  const auto* mode = static_cast<CComboBox*>(GetDlgItem(kRateMode));
  const auto* size = static_cast<CComboBox*>(GetDlgItem(kSize));
  // Anything but index 1, including no selection, counts as CBR. The size differs: no selection is
  // passed on as -1.
  e.mode = mode && mode->GetCurSel() == 1 ? 1 : 0;
  e.size = size ? size->GetCurSel() : -1;
  e.key_interval = Typed(GetDlgItemText(kKeyInterval));
  e.frame_rate = Typed(GetDlgItemText(kFrameRate));
  e.max_bitrate = Typed(GetDlgItemText(kMaxBitrate));
  e.quality = Typed(GetDlgItemText(kQuality));
  // StoreEncode starts from the record last read and checks the fields against the standard and
  // device kind. It returns either a record to send or the field it refused.
  const EncodeStore store = StoreEncode(encode_, e, sizes_, ntsc_, int(info_.device_type));
  if (!store.record) {
    // Maps the refused field to its edit control for the focus; whatever is not named here lands
    // on the key frame interval.
    const int id = store.bad == EncodeField::kMaxBitrate ? kMaxBitrate
                   : store.bad == EncodeField::kFrameRate ? kFrameRate
                   : store.bad == EncodeField::kQuality   ? kQuality
                                                          : kKeyInterval;
    CDialog::ShowMessageBox(this, GetLangText(kStringInvalidInput), CVexaSetDlg::ProgramTitle(),
                            MB_OK | MB_ICONWARNING);
    if (CWnd* w = GetDlgItem(id)) w->SetFocus();
    return;
  }
  // A record equal byte for byte to the kept one is not sent, so Apply without a change writes
  // nothing.
  if (std::memcmp(&*store.record, &encode_, sizeof encode_) == 0) return;
  if (WriteRecord(*device, kEncodeSet, current_, &*store.record, sizeof encode_)) encode_ = *store.record;
}

void CVexaSetVideoDlg::ApplyAudio() {
  auto device = Device();
  if (!device || current_ < 0 || !audio_settable_) return;
  const u32 on = IsDlgButtonChecked(kAudio) == BST_CHECKED ? 1 : 0;
  // The kept flag is reduced to 0 or 1 before comparing. A device value of 5 shows as checked, and
  // leaving the box checked compares 1 with 1 and sends nothing.
  if (on != (audio_.on ? 1u : 0u)) {
    AudioEncodeRecord out = audio_;
    out.on = on;
    // When the device refuses the switch, the input is not tried either.
    if (!WriteRecord(*device, kAudioSet, current_, &out, sizeof out)) return;
    audio_ = out;
  }
  // The input is a separate parameter with its own baseline, so changing just the source leaves
  // the audio record unsent.
  const u32 input = IsDlgButtonChecked(kLineIn) == BST_CHECKED ? 0 : 1;
  if (input != audio_input_) {
    const ParamWord w{input};
    if (WriteRecord(*device, kInputSet, current_, &w, sizeof w)) audio_input_ = input;
  }
}

void CVexaSetVideoDlg::ApplyName() {
  auto device = Device();
  if (!device || current_ < 0 || !name_settable_) return;
  const std::u16string text = GetDlgItemText(kName);
  // Compares with the text as shown, so an untouched name keeps its exact bytes on the device even
  // if decoding them lost something.
  if (text == shown_name_.text) return;
  ChannelNameRecord out = name_;
  // The copy keeps the rest of the record; if the text can't be stored in the field, nothing is
  // sent.
  if (!WriteField(out.name, sizeof out.name, text, kCp936)) return;
  if (WriteRecord(*device, kNameSet, current_, &out, sizeof out)) {
    name_ = out;
    // Decoded again from the stored bytes, so the next comparison uses what was really written and
    // not what was typed.
    shown_name_ = ReadField(out.name, sizeof out.name, kCp936);
  }
}

void CVexaSetVideoDlg::ShowPanel(int check) {
  const bool image = check == kImageSettings;
  // The check box has already toggled, so this is the state the user wants. Unchecking hides the
  // panel and leaves the place empty.
  const bool on = IsDlgButtonChecked(check) == BST_CHECKED;
  CVideoPanel& panel = image ? static_cast<CVideoPanel&>(picture_) : sensor_;
  CVideoPanel& other = image ? static_cast<CVideoPanel&>(sensor_) : picture_;
  if (on) {
    // Setting the other box from code raises no click, so ShowPanel is not entered again for it.
    CheckDlgButton(image ? kCmosSettings : kImageSettings, BST_UNCHECKED);
    other.ShowWindow(SW_HIDE);
    // Loaded while still hidden, so the panel does not appear with an earlier channel's values.
    panel.Load();
    panel.ShowWindow(SW_SHOW);
  } else {
    panel.ShowWindow(SW_HIDE);
  }
}

BOOL CVexaSetVideoDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (id) {
      case kApplyEncoding: ApplyEncoding(); return TRUE;
      case kApplyAudio: ApplyAudio(); return TRUE;
      case kApplyName: ApplyName(); return TRUE;
      case kImageSettings:
      case kCmosSettings: ShowPanel(id); return TRUE;
      default: break;
    }
  }
  if (HIWORD(wparam) == CBN_SELCHANGE && id == kRateMode) {
    FollowRateMode();
    return TRUE;
  }
  return CAlarmPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
