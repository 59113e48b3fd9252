/*
 * Edits a device's serial port settings and the PTZ protocol, address and speed of each channel.
 * SetDevice rebuilds the port list and forgets what was read; Load then sets up the channel
 * selector, selects channel 0 and reads the protocol names. Selecting another channel reads its
 * PTZ record and then the selected port's record. Each of the two records has its own settable
 * flag, true only after a whole read, and its Apply method refuses to write without it.
 */
#include "terminal_page.h"

#include "client_base/lang_file.h"
#include "combo_boxes.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"
#include "vx/ui/common_controls.h"

namespace devparams {

using namespace vx::ui;
using namespace alarm_ids;

namespace {

constexpr u32 kPtzGet = 0x1011F, kPtzSet = 0x1011E, kProtocolsGet = 0x1011B;
// Language string ids in the order of the list entries, so the position in the list is the
// position here. Both lists begin with the same string.
constexpr u32 kParityStrings[5] = {277, 278, 279, 280, 281};
constexpr u32 kFlowStrings[3] = {277, 282, 283};
const std::u16string kCombo = u"ComboBox";
constexpr u32 kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;

}  // namespace

void RegisterTerminalTemplate(const DialogTemplate& base) {
  using T = CVexaSetTerminalDlg;
  DialogTemplate t = base;
  std::vector<DialogItem> items = {GROUPBOX(u"COM Settings", 1087, 2, 2, 124, 116),
                                   LTEXT(u"COM", 1088, 6, 14, 50, 8),
                                   CONTROL(u"", T::kPortType, kCombo, kList, 60, 12, 60, 40)};
  const struct {
    int label;
    const char16_t* text;
    int id;
  } rows[] = {{1089, u"Baud rate", T::kBaud},  {1090, u"Data bit", T::kDataBits},
              {1091, u"Check bit", T::kParity}, {1092, u"Stop bit", T::kStopBits},
              {1093, u"Flow Control", T::kFlow}};
  // Five rows 14 units apart, at y 28, 42, 56, 70 and 84; each label sits 2 units lower to line up
  // with the text in its box.
  for (int i = 0; i < 5; ++i) {
    const int y = 28 + 14 * i;
    items.push_back(LTEXT(rows[i].text, rows[i].label, 6, y + 2, 50, 8));
    items.push_back(CONTROL(u"", rows[i].id, kCombo, kList, 60, y, 60, 80));
  }
  items.push_back(PUSHBUTTON(u"Apply", T::kApplySerial, 70, 100, 50, 14));
  items.push_back(GROUPBOX(u"PTZ Protocol", 1094, 130, 2, 168, 186));
  items.push_back(LTEXT(u"Protocol File", 1095, 134, 14, 50, 8));
  items.push_back(EDITTEXT(T::kFile, 134, 24, 130, 12, ES_AUTOHSCROLL));
  items.push_back(PUSHBUTTON(u"...", T::kBrowse, 266, 24, 14, 12));
  items.push_back(PUSHBUTTON(u"Upload", T::kUpload, 244, 40, 50, 14));
  alarm_layout::AddSelector(items, kSelectorLabel, u"Channel", kChannel1);
  // AddSelector places the channel selector at its usual position; here its label and four buttons
  // are moved into the PTZ group, 132 to the right and 58 down. The ids pick them out, so this has
  // to come after they are added.
  for (auto& item : items)
    if (item.id == kSelectorLabel || (item.id >= kChannel1 && item.id < kChannel1 + 4)) {
      item.x += 132;
      item.y += 58;
    }
  items.push_back(LTEXT(u"Protocol Name", 1096, 134, 78, 54, 8));
  items.push_back(CONTROL(u"", T::kProtocol, kCombo, kList, 190, 76, 70, 80));
  items.push_back(PUSHBUTTON(u"Refresh", T::kRefresh, 262, 76, 34, 13));
  items.push_back(LTEXT(u"PTZ Address", 1097, 134, 94, 54, 8));
  items.push_back(EDITTEXT(T::kAddress, 190, 92, 40, 12, ES_AUTOHSCROLL | ES_NUMBER));
  items.push_back(CONTROL(u"", T::kAddressSpin, u"msctls_updown32", WS_CHILD | WS_VISIBLE, 230, 92, 8, 12));
  items.push_back(LTEXT(u"PTZ Speed", 1098, 134, 110, 54, 8));
  items.push_back(EDITTEXT(T::kSpeed, 190, 108, 40, 12, ES_AUTOHSCROLL | ES_NUMBER));
  items.push_back(PUSHBUTTON(u"Apply", T::kApplyPtz, 244, 126, 50, 14));
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CVexaSetTerminalDlg::CVexaSetTerminalDlg(CVexaSetDlg& sheet)
    : CAlarmPage(159, 110, sheet, kChannel1, kSelectorLabel) {}

// Only these two lists have translated entries; the others hold numbers or fixed texts and are
// filled once.
void CVexaSetTerminalDlg::FillChoiceLists() {
  RefillTexts(ComboBox(*this, kParity), kParityStrings);
  RefillTexts(ComboBox(*this, kFlow), kFlowStrings);
}

BOOL CVexaSetTerminalDlg::OnInitDialog() {
  CAlarmPage::OnInitDialog();
  if (CComboBox* box = ComboBox(*this, kBaud))
    for (u32 b : kBauds) box->AddString(Number(b));
  // The class has enumerators named kDataBits and kStopBits for the controls, which hide the value
  // tables of the same names; hence the namespace qualifier.
  if (CComboBox* box = ComboBox(*this, kDataBits))
    for (u32 b : devparams::kDataBits) box->AddString(Number(b));
  if (CComboBox* box = ComboBox(*this, kStopBits))
    for (const char16_t* s : devparams::kStopBits) box->AddString(s);
  FillChoiceLists();
  return TRUE;
}

void CVexaSetTerminalDlg::ApplyLanguage() {
  CAlarmPage::ApplyLanguage();
  // A language change can come before the dialog is initialised; OnInitDialog fills the lists
  // then.
  if (IsInitialised()) FillChoiceLists();
}

// The base class gets the device first, because Device() below must already return the new one
// when the ports are listed.
void CVexaSetTerminalDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  CAlarmPage::SetDevice(std::move(device));
  serial_ = {};
  ptz_ = {};
  names_.clear();
  serial_settable_ = ptz_settable_ = false;
  // No channel is current, so the next SelectPtzChannel reads its record, even for the same
  // channel number.
  current_ = -1;
  CComboBox* box = ComboBox(*this, kPortType);
  if (!box) return;
  const int before = box->GetCurSel();
  box->ResetContent();
  ports_ = Device() ? PortTypes(sheet_.Rs485Ports(), sheet_.Rs232Ports()) : std::vector<PortType>{};
  for (const PortType& p : ports_) box->SetItemData(box->AddString(p.name), LPARAM(p.data));
  // Keeps the position selected before if the new list still has it, otherwise takes the first
  // port, or none if the list is empty. With position 2 selected before and two ports now, the
  // selection goes to 0.
  box->SetCurSel(before >= 0 && before < int(ports_.size()) ? before : ports_.empty() ? -1 : 0);
  EnableItem(kApplySerial, false);
  EnableItem(kApplyPtz, false);
}

// The pointer is into ports_ and holds only until SetDevice replaces that list. Null means no port
// is selected.
const PortType* CVexaSetTerminalDlg::SelectedPort() const {
  const CComboBox* box = static_cast<const CComboBox*>(GetDlgItem(kPortType));
  const int i = box ? box->GetCurSel() : -1;
  return i >= 0 && i < int(ports_.size()) ? &ports_[std::size_t(i)] : nullptr;
}

void CVexaSetTerminalDlg::Load() {
  auto device = Device();
  if (!device) return;
  const DeviceInfo info = ReadInfo(*device);
  if (!CountsFit(int(info.channel_count), 0, 0)) return;
  SetupSelector(int(info.channel_count));
  SelectPtzChannel(0);
  // Has to follow the channel: on a first load names_ is still empty when the channel's record
  // arrives, so its protocol can be selected only once the names are here.
  LoadProtocolList();
}

void CVexaSetTerminalDlg::SelectPtzChannel(int channel) {
  auto device = Device();
  if (!device) return;
  // Done before the early return, so the selector shows the right channel even when nothing is
  // read.
  CheckSelector(channel);
  // The record is read again only for another channel: a show keeps the last edits.
  if (channel == current_) return;
  // Set even if the read below fails; ptz_settable_ then stays false and ApplyPtz writes nothing
  // for this channel.
  current_ = channel;
  PtzChannelRecord r{};
  const ReadOutcome read = ReadRecord(*device, kPtzGet, channel, &r, sizeof r);
  NoteRead(read, sizeof r, "PtzChannelRecord");
  ptz_ = r;
  ptz_settable_ = read.Whole(sizeof r);
  if (CComboBox* box = ComboBox(*this, kProtocol)) box->SetCurSel(ProtocolIndex(names_, ptz_));
  SetEditNumber(kAddress, r.address);
  SetEditNumber(kSpeed, r.speed);
  EnableItem(kApplyPtz, ptz_settable_);
  // The serial port is read again with each new channel, which replaces unsent edits of the line
  // settings.
  LoadSerialPort();
}

// The selected port supplies the code to read with. Runs after a change of port or channel and
// after a PTZ write.
void CVexaSetTerminalDlg::LoadSerialPort() {
  auto device = Device();
  const PortType* port = SelectedPort();
  if (!device || !port) return;
  SerialPortRecord r{};
  const ReadOutcome read = ReadRecord(*device, port->get, kSerialChannel, &r, sizeof r);
  NoteRead(read, sizeof r, "SerialPortRecord");
  serial_ = r;
  serial_settable_ = read.Whole(sizeof r);
  const SerialView v = LoadSerial(r);
  ComboBox(*this, kBaud)->SetCurSel(v.baud);
  ComboBox(*this, kDataBits)->SetCurSel(v.data_bits);
  ComboBox(*this, kStopBits)->SetCurSel(v.stop_bits);
  ComboBox(*this, kParity)->SetCurSel(v.parity);
  ComboBox(*this, kFlow)->SetCurSel(v.flow);
  // A baud rate or data bit count that the lists do not have is named in the status notes, with
  // the number the device sent.
  if (v.unlisted_baud) AddNotes({{kNoteOutOfRange, u"baud " + Number(r.baud)}});
  if (v.unlisted_data_bits) AddNotes({{kNoteOutOfRange, u"data bits " + Number(r.data_bits)}});
  EnableItem(kApplySerial, serial_settable_);
}

void CVexaSetTerminalDlg::ApplySerialPort() {
  auto device = Device();
  const PortType* port = SelectedPort();
  if (!device || !port || !serial_settable_) return;
  SerialView v;
  v.baud = ComboBox(*this, kBaud)->GetCurSel();
  v.data_bits = ComboBox(*this, kDataBits)->GetCurSel();
  v.stop_bits = ComboBox(*this, kStopBits)->GetCurSel();
  v.parity = ComboBox(*this, kParity)->GetCurSel();
  v.flow = ComboBox(*this, kFlow)->GetCurSel();
  // The record is built from the five list positions alone, so unsent edits elsewhere on the page
  // play no part.
  const SerialPortRecord out = StoreSerial(v);
  if (WriteRecord(*device, port->set, kSerialChannel, &out, sizeof out)) serial_ = out;
}

void CVexaSetTerminalDlg::LoadProtocolList() {
  auto device = Device();
  if (!device) return;
  auto list = std::make_unique<PtzProtocolList>();
  const ReadOutcome read = ReadRecord(*device, kProtocolsGet, 0, list.get(), sizeof *list);
  // Only a failure is noted: a shorter answer is accepted, and ProtocolNames is told how many
  // bytes arrived.
  if (read.code != 0) NoteRead(read, sizeof *list, "PtzProtocolList");
  names_ = read.code == 0 ? ProtocolNames(*list, read.copied) : std::vector<std::string>{};
  CComboBox* box = ComboBox(*this, kProtocol);
  box->ResetContent();
  // The box shows the names decoded from code page 936, while names_ keeps the device's own bytes.
  // ApplyPtz goes by position and sends those bytes, so no name is converted back; both lists must
  // keep the same order.
  for (const std::string& name : names_) box->AddString(ReadField(name.c_str(), name.size() + 1, kCp936).text);
  box->SetCurSel(ProtocolIndex(names_, ptz_));
}

void CVexaSetTerminalDlg::ApplyPtz() {
  auto device = Device();
  if (!device || current_ < 0 || !ptz_settable_) return;
  const int chosen = ComboBox(*this, kProtocol)->GetCurSel();
  // Stops when no protocol is selected, as when the list could not be read or lacks the channel's
  // protocol.
  if (chosen < 0 || chosen >= int(names_.size())) return;
  // Starts from the record last read or sent and puts in the protocol, address and speed.
  const PtzChannelRecord out = StorePtz(ptz_, names_[std::size_t(chosen)], EditNumber(kAddress), EditNumber(kSpeed));
  if (!WriteRecord(*device, kPtzSet, current_, &out, sizeof out)) return;
  ptz_ = out;
  LoadSerialPort();
}

void CVexaSetTerminalDlg::OnUpload() {
  auto device = Device();
  const std::u16string path = GetDlgItemText(kFile);
  if (!device || path.empty()) return;
  // The device call takes a narrow path; 259 characters plus the terminator make up Windows'
  // MAX_PATH of 260.
  const auto narrow = vx::EncodeText(path, vx::NarrowCodePage(), 259);
  if (!narrow) return;
  // With no channel selected yet, the upload goes to channel 0.
  const int result = device->UploadPTZFile(narrow->c_str(), current_ < 0 ? 0 : current_);
  if (result != 0) TellWriteFailed(this, TitleString(), result);
}

// The spin control has no buddy edit, so the page moves the address itself by the step the
// notification carries. NMUPDOWN starts with an NMHDR, which is why the same pointer can be read
// as either.
LRESULT CVexaSetTerminalDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam != 0) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == UDN_DELTAPOS && int(hdr->idFrom) == kAddressSpin) {
      SetEditNumber(kAddress, AddressStep(EditNumber(kAddress), reinterpret_cast<const NMUPDOWN*>(lparam)->iDelta));
      return 0;
    }
  }
  return CAlarmPage::WindowProc(message, wparam, lparam);
}

BOOL CVexaSetTerminalDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (id) {
      case kApplySerial: ApplySerialPort(); return TRUE;
      case kApplyPtz: ApplyPtz(); return TRUE;
      case kRefresh: LoadProtocolList(); return TRUE;
      case kUpload: OnUpload(); return TRUE;
      case kBrowse: {
        std::u16string path;
        if (BrowseForFile(this, u"PTZ Files(*.cod)|*.cod|All Files(*.*)|*.*|", path)) SetDlgItemText(kFile, path);
        return TRUE;
      }
      default: break;
    }
  }
  // Another port has its own record, so it is read at once and unsent edits for the former port
  // are replaced.
  if (HIWORD(wparam) == CBN_SELCHANGE && id == kPortType) {
    LoadSerialPort();
    return TRUE;
  }
  return CAlarmPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
