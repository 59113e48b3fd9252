/*
 * Runs the video overlay page: it reads a channel's OSD, logo and cover area records into controls
 * and writes each back from its own Apply button. Load sets up the channel selector and calls
 * LoadChannel, which keeps the raw records, fills the controls and starts the live preview under
 * the cover frame. The Apply methods build their output on those kept records, so they work only
 * after a channel has been loaded, and each refuses to run if its record was not read whole.
 * SetDevice clears this state, so nothing read from one device is written to the next.
 * CLogoPreview draws the chosen bitmap.
 */
#include "overlay_page.h"

#include <QImage>
#include <cstring>
#include <fstream>

#include "client_base/lang_file.h"
#include "vexa_set_dlg.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using namespace alarm_ids;

namespace {

// In each pair the set code is one below its get code.
constexpr u32 kOsdGet = 0x10029, kOsdSet = 0x10028, kLogoGet = 0x1002D, kLogoSet = 0x1002C,
              kCoverGet = 0x1002B, kCoverSet = 0x1002A;
// kFirstFormat is the first of three consecutive strings, 293 to 295, one for each time format.
constexpr u32 kStringSize = 414, kStringBadSize = 415, kStringError = 416, kStringInvalid = 117,
              kStringBitmaps = 203, kStringAllFiles = 204, kFirstFormat = 293;
// When the channel's format cannot be read the frame counts in the full PAL picture.
constexpr u32 kDefaultWidth = 720, kDefaultHeight = 576;
const std::u16string kCombo = u"ComboBox";
constexpr u32 kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;

// Reads the leading number, so "12px" gives 12 and "-5" gives -5. Empty text, text without a
// number and a value too large for int make stoi throw, and the result is then 0.
int EditInt(const CWnd& page, int id) {
  const auto n = vx::WideToUtf8(static_cast<const CDialog&>(page).GetDlgItemText(id));
  try {
    return std::stoi(n);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Works on a copy of the base template and puts the page's own controls ahead of those the base
// already has.
void RegisterOverlayTemplate(const DialogTemplate& base) {
  using O = CVexaSetVProcDlg;
  DialogTemplate t = base;
  alarm_layout::Items items;
  alarm_layout::AddSelector(items, kSelectorLabel, u"Channel", kChannel1);
  items.push_back(CONTROL(u"", O::kPreview, u"VideoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 2, 16, 140, 106));
  items.push_back(AUTOCHECKBOX(u"Enable", O::kCover, 2, 126, 40, 10));
  items.push_back(PUSHBUTTON(u"Apply", O::kApplyCover, 110, 124, 32, 13));
  items.push_back(LTEXT(u"(Note: Right click to clear all areas)", O::kCoverNote, 2, 140, 140, 8));
  items.push_back(LTEXT(u"If any dimension of the logo is not a multiple of 16,it will be cut into a multiple of 16.",
                        O::kLogoNote, 2, 154, 140, 24));
  // Left edge of the right-hand column; the OSD and logo controls are placed relative to it, so
  // the column moves as one.
  const int x = 148;
  items.push_back(GROUPBOX(u"OSD", -1, x - 2, 2, 154, 96));
  items.push_back(AUTOCHECKBOX(u"Time", O::kTime, x, 12, 40, 10));
  items.push_back(CONTROL(u"", O::kTimeFormat, kCombo, kList, x + 42, 11, 70, 50));
  // Left without WS_VISIBLE, yet needed: LoadChannel puts the time position here and ApplyOsd
  // reads it back, so the position survives an Apply although the user never sees it. The bit rate
  // position below works the same way.
  items.push_back(EDITTEXT(O::kTimeX, x + 114, 11, 16, 12, WS_CHILD));  // hidden
  items.push_back(EDITTEXT(O::kTimeY, x + 132, 11, 16, 12, WS_CHILD));
  items.push_back(CONTROL(u"", O::kTimeColour, kCombo, kList | CBS_OWNERDRAWFIXED, x + 114, 11, 36, 60));
  items.push_back(AUTOCHECKBOX(u"Bitrate", O::kBitrate, x, 28, 40, 10));
  items.push_back(EDITTEXT(O::kBitrateX, x + 42, 27, 16, 12, WS_CHILD));
  items.push_back(EDITTEXT(O::kBitrateY, x + 60, 27, 16, 12, WS_CHILD));
  items.push_back(CONTROL(u"", O::kBitrateColour, kCombo, kList | CBS_OWNERDRAWFIXED, x + 114, 27, 36, 60));
  items.push_back(AUTOCHECKBOX(u"Title", O::kTitle, x, 44, 30, 10));
  items.push_back(EDITTEXT(O::kTitleText, x + 32, 43, 78, 12, ES_AUTOHSCROLL));
  items.push_back(CONTROL(u"", O::kTitleColour, kCombo, kList | CBS_OWNERDRAWFIXED, x + 114, 43, 36, 60));
  items.push_back(LTEXT(u"X:", O::kTitleXLabel, x + 32, 60, 10, 8));
  items.push_back(EDITTEXT(O::kTitleX, x + 42, 58, 28, 12, ES_AUTOHSCROLL));
  items.push_back(LTEXT(u"Y:", O::kTitleYLabel, x + 74, 60, 10, 8));
  items.push_back(EDITTEXT(O::kTitleY, x + 84, 58, 28, 12, ES_AUTOHSCROLL));
  items.push_back(LTEXT(u"The logo won't show up if the logo & the OSD are overlapped.", O::kOsdNote, x, 73, 114, 24));
  items.push_back(PUSHBUTTON(u"Apply", O::kApplyOsd, x + 118, 80, 32, 13));
  items.push_back(GROUPBOX(u"Logo", -1, x - 2, 100, 154, 90));
  items.push_back(AUTOCHECKBOX(u"Enable Logo", O::kLogo, x, 110, 56, 10));
  items.push_back(LTEXT(u"X:", -1, x + 58, 111, 10, 8));
  items.push_back(EDITTEXT(O::kLogoX, x + 68, 109, 28, 12, ES_AUTOHSCROLL));
  items.push_back(LTEXT(u"Y:", -1, x + 100, 111, 10, 8));
  items.push_back(EDITTEXT(O::kLogoY, x + 110, 109, 28, 12, ES_AUTOHSCROLL));
  items.push_back(EDITTEXT(O::kLogoFile, x, 124, 132, 12, ES_AUTOHSCROLL));
  items.push_back(PUSHBUTTON(u"...", O::kBrowse, x + 134, 124, 14, 12));
  items.push_back(LTEXT(u"", O::kLogoPreview, x, 140, 60, 40, WS_BORDER));
  items.push_back(LTEXT(u"size", O::kLogoSize, x + 64, 140, 84, 8));
  items.push_back(LTEXT(u"Max: 96*96", O::kLogoMax, x + 64, 152, 84, 8));
  items.push_back(PUSHBUTTON(u"Apply", O::kApplyLogo, x + 118, 172, 32, 13));
  t.items.insert(t.items.begin(), items.begin(), items.end());
  RegisterDialogTemplate(t);
}

CVexaSetVProcDlg::CVexaSetVProcDlg(CVexaSetDlg& sheet)
    : CAlarmPage(432, 432, sheet, kChannel1, kSelectorLabel) {}

CVexaSetVProcDlg::~CVexaSetVProcDlg() { StopPreview(); }

// The order of colours_ is fixed here: 0 time, 1 bit rate, 2 title. LoadChannel and ApplyOsd rely
// on the same indexes.
void CVexaSetVProcDlg::BindControls() {
  CAlarmPage::BindControls();
  Bind(kPreview, preview_);
  Bind(kTimeColour, colours_[0]);
  Bind(kBitrateColour, colours_[1]);
  Bind(kTitleColour, colours_[2]);
  Bind(kLogoSize, size_label_);
  Bind(kOsdNote, osd_note_);
  Bind(kLogoNote, logo_note_);
  Bind(kLogoPreview, logo_preview_);
}

BOOL CVexaSetVProcDlg::OnInitDialog() {
  CAlarmPage::OnInitDialog();
  // The formats are added in string order, since the list index itself is the time_format value
  // that LoadChannel selects and ApplyOsd reads.
  if (auto* box = static_cast<CComboBox*>(GetDlgItem(kTimeFormat)))
    for (u32 i = 0; i < 3; ++i) box->AddString(GetLangText(kFirstFormat + i));
  osd_note_.SetTextColor(RGB(255, 0, 0));
  logo_note_.SetTextColor(RGB(255, 0, 0));
  size_label_.SetTextColor(RGB(0, 0, 0));
  // Presses on the picture have to reach the page, as OnLButtonDown and OnRButtonDown do the work
  // of moving and clearing the frame.
  preview_.SetMouseThrough(true);
  frame_.Create(this);
  CRect r;
  // GetWindowRect answers in screen coordinates; the frame's bounds are set in the page's own,
  // hence the conversion.
  preview_.GetWindowRect(&r);
  ScreenToClient(&r);
  frame_.SetBounds(r);
  frame_.ShowWindow(SW_SHOW);
  frame_.ShowWindow(SW_HIDE);
  return TRUE;
}

// A hidden page must not keep a live stream running. Showing the page again does not restart it
// here; LoadChannel is what starts the preview.
void CVexaSetVProcDlg::OnShowWindow(BOOL show, UINT status) {
  if (!show) StopPreview();
  CAlarmPage::OnShowWindow(show, status);
}

void CVexaSetVProcDlg::OnDestroy() {
  StopPreview();
  CAlarmPage::OnDestroy();
}

// The preview stops before the device is exchanged. With current_ at -1 and the three flags false,
// the Apply methods return at once until a channel of the new device has been loaded.
void CVexaSetVProcDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  StopPreview();
  osd_ = {};
  logo_head_ = {};
  cover_ = {};
  osd_settable_ = logo_settable_ = cover_settable_ = false;
  current_ = -1;
  for (int id : {kApplyOsd, kApplyLogo, kApplyCover}) EnableItem(id, false);
  CAlarmPage::SetDevice(std::move(device));
}

// Stops before touching the controls when there is no device or its counts do not fit the page.
// The first device word selects the colour list and the title layout; channel 0 is then loaded.
void CVexaSetVProcDlg::Load() {
  auto device = Device();
  if (!device) return;
  info_ = ReadInfo(*device);
  if (!CountsFit(int(info_.channel_count), 0, int(info_.alarm_outputs))) return;
  const u32 word = info_.device_words[0];
  for (auto& box : colours_) {
    // Emptied first, because Load can run again and would otherwise append the colours a second
    // time.
    box.ResetColors();
    for (u32 c : ColourList(word)) box.AddColor(c);
  }
  SetupSelector(int(info_.channel_count));
  // The word 3 devices place the title themselves and draw it in their own colours.
  const bool placed = word == 3;
  for (int id : {int(kTitleXLabel), int(kTitleX), int(kTitleYLabel), int(kTitleY), int(kTimeColour),
                 int(kBitrateColour), int(kTitleColour)})
    ShowItem(id, !placed);
  ShowItem(kOsdNote, placed);
  LoadChannel(0);
}

// Gives 0 by 0 when no channel is loaded or the format cannot be read. The callers treat that
// differently: LoadChannel falls back to 720 by 576, while ApplyLogo hands the zeros on to
// CheckLogoPlace.
void CVexaSetVProcDlg::PictureSize(devices::CDevice& device, u32& width, u32& height) const {
  VEXA_AVFORMAT format{};
  if (current_ >= 0 && device.GetAVInfoEx(current_, &format) == 0) {
    width = format.width, height = format.height;
  } else {
    width = height = 0;
  }
}

// Reads the three records independently, so one failure does not stop the others. A record that
// cannot be read leaves its controls as they were. Once the reads are done, each Apply button is
// set from its own flag.
void CVexaSetVProcDlg::LoadChannel(int channel) {
  auto device = Device();
  if (!device) return;
  current_ = channel;
  CheckSelector(channel);
  ClearStatus();

  OsdRecord osd{};
  ReadOutcome read = ReadRecord(*device, kOsdGet, channel, &osd, sizeof osd);
  NoteRead(read, sizeof osd, "OsdRecord");
  // Stricter than the code test below: a short record may be shown, but it must not become the
  // base of a write, which would send bytes the device never supplied.
  osd_settable_ = read.Whole(sizeof osd);
  if (read.code == 0) {
    // Both forms are kept: the raw record is the base StoreOsd builds on, the view is what the
    // controls show.
    osd_ = osd;
    osd_view_ = LoadOsd(osd);
    const OsdView& v = osd_view_;
    CheckDlgButton(kTime, v.time_on ? BST_CHECKED : BST_UNCHECKED);
    static_cast<CComboBox*>(GetDlgItem(kTimeFormat))->SetCurSel(v.time_format);
    SetDlgItemText(kTimeX, Number(v.time_x));
    SetDlgItemText(kTimeY, Number(v.time_y));
    colours_[0].SelectColor(v.time_colour);
    CheckDlgButton(kBitrate, v.bitrate_on ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kBitrateX, Number(v.bitrate_x));
    SetDlgItemText(kBitrateY, Number(v.bitrate_y));
    colours_[1].SelectColor(v.bitrate_colour);
    CheckDlgButton(kTitle, v.title_on ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kTitleText, v.title.text);
    SetDlgItemText(kTitleX, Number(v.title_x));
    SetDlgItemText(kTitleY, Number(v.title_y));
    colours_[2].SelectColor(v.title_colour);
  }
  LogoRecord head{};
  read = ReadRecord(*device, kLogoGet, channel, &head, sizeof head);
  NoteRead(read, sizeof head, "LogoRecord");
  logo_settable_ = read.Whole(sizeof head);
  if (read.code == 0) {
    logo_head_ = head;
    CheckDlgButton(kLogo, head.on ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(kLogoX, Number(head.x));
    SetDlgItemText(kLogoY, Number(head.y));
  }
  CoverAreaRecord cover{};
  read = ReadRecord(*device, kCoverGet, channel, &cover, sizeof cover);
  NoteRead(read, sizeof cover, "CoverAreaRecord");
  cover_settable_ = read.Whole(sizeof cover);
  if (read.code == 0) {
    cover_ = cover;
    CheckDlgButton(kCover, cover.on ? BST_CHECKED : BST_UNCHECKED);
  }
  EnableItem(kApplyOsd, osd_settable_);
  EnableItem(kApplyLogo, logo_settable_);
  EnableItem(kApplyCover, cover_settable_);

  // The frame is placed only if the preview starts. The picture size is set before the rectangle,
  // because the rectangle is given in that picture's pixels.
  if (preview_run_.Start(device, channel, preview_.GetSafeHwnd())) {
    u32 w = 0, h = 0;
    PictureSize(*device, w, h);
    if (w == 0 || h == 0) w = kDefaultWidth, h = kDefaultHeight;
    frame_.SetDeviceFrameSize(int(w), int(h));
    const AreaRect a = CoverRect(cover_);
    frame_.SetDeviceRect(CRect(a.left, a.top, a.right, a.bottom));
  }
  // Comes last because it reads the check boxes the records have just set.
  FollowChecks();
}

// Makes the dependent controls match the check boxes, after a load and after a click. The cover
// box has no edits; it shows or hides the frame over the picture.
void CVexaSetVProcDlg::FollowChecks() {
  const bool time = IsDlgButtonChecked(kTime) == BST_CHECKED;
  for (int id : {kTimeFormat, kTimeX, kTimeY}) EnableItem(id, time);
  const bool rate = IsDlgButtonChecked(kBitrate) == BST_CHECKED;
  for (int id : {kBitrateX, kBitrateY}) EnableItem(id, rate);
  const bool title = IsDlgButtonChecked(kTitle) == BST_CHECKED;
  for (int id : {kTitleText, kTitleX, kTitleY}) EnableItem(id, title);
  if (IsDlgButtonChecked(kCover) == BST_CHECKED) {
    frame_.ShowWindow(SW_SHOW);
  } else {
    frame_.ShowWindow(SW_HIDE);
  }
}

// The focus moves after the message box has closed, so the user lands on the field to correct.
void CVexaSetVProcDlg::Refuse(u32 text, int focus) {
  CDialog::ShowMessageBox(this, GetLangText(text), GetLangText(kStringError), MB_OK | MB_ICONWARNING);
  if (CWnd* w = GetDlgItem(focus)) w->SetFocus();
}

// Starts from the view as loaded and replaces what the controls hold.
void CVexaSetVProcDlg::ApplyOsd() {
  auto device = Device();
  if (!device || current_ < 0 || !osd_settable_) return;
  const std::u16string title = GetDlgItemText(kTitleText);
  // A title that is too long is refused as a whole before anything is sent, not cut short.
  if (title.size() > std::size_t(kTitleChars)) {
    Refuse(kStringInvalid, kTitleText);
    return;
  }
  // A colour the list does not hold shows no selection and goes back as read.
  OsdView v = osd_view_;
  v.time_on = IsDlgButtonChecked(kTime) == BST_CHECKED;
  v.time_format = static_cast<CComboBox*>(GetDlgItem(kTimeFormat))->GetCurSel();
  v.time_x = EditInt(*this, kTimeX), v.time_y = EditInt(*this, kTimeY);
  if (colours_[0].GetCurSel() >= 0) v.time_colour = colours_[0].GetSelectedColor();
  v.bitrate_on = IsDlgButtonChecked(kBitrate) == BST_CHECKED;
  v.bitrate_x = EditInt(*this, kBitrateX), v.bitrate_y = EditInt(*this, kBitrateY);
  if (colours_[1].GetCurSel() >= 0) v.bitrate_colour = colours_[1].GetSelectedColor();
  v.title_on = IsDlgButtonChecked(kTitle) == BST_CHECKED;
  v.title_x = EditInt(*this, kTitleX), v.title_y = EditInt(*this, kTitleY);
  if (colours_[2].GetCurSel() >= 0) v.title_colour = colours_[2].GetSelectedColor();
  const OsdRecord out = StoreOsd(osd_, v, title);
  // The kept record changes only when the write succeeds; after a failure the next Apply still
  // builds on what the device last reported.
  if (WriteRecord(*device, kOsdSet, current_, &out, sizeof out)) {
    osd_ = out;
    osd_view_ = LoadOsd(out);
  }
}

// The frame supplies its rectangle in picture pixels, not page coordinates. An unchecked box still
// sends the rectangle, with the area switched off.
void CVexaSetVProcDlg::ApplyCover() {
  auto device = Device();
  if (!device || current_ < 0 || !cover_settable_) return;
  CRect r;
  frame_.GetDeviceRect(&r);
  const CoverAreaRecord out =
      StoreCover(cover_, IsDlgButtonChecked(kCover) == BST_CHECKED, {r.left, r.top, r.right, r.bottom});
  if (WriteRecord(*device, kCoverSet, current_, &out, sizeof out)) cover_ = out;
}

// Remembers the path, which lets ApplyLogo see whether the edit has changed since. An empty path
// or a file that cannot be opened ends up as no bytes, and CheckLogoFile judges that like any
// other content.
void CVexaSetVProcDlg::LoadLogoFile(const std::u16string& path) {
  logo_path_ = path;
  std::vector<u8> bytes;
  if (!path.empty()) {
    std::ifstream f(vx::WideToUtf8(path), std::ios::binary);
    // One byte past the limit is enough to know a file is too long.
    bytes.resize(kLogoMaxBytes + 1);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Trims the buffer to what was read: a 5000-byte file leaves exactly 5000 bytes, without the
    // zeros from the first resize.
    bytes.resize(std::size_t(f.gcount()));
  }
  logo_ = CheckLogoFile(std::move(bytes));
  // A bitmap that is too large still gets its size shown, in red, so the user can see what is
  // wrong with it.
  if (logo_.check == LogoFileCheck::kGood || logo_.check == LogoFileCheck::kTooLarge)
    SetDlgItemText(kLogoSize, GetLangText(kStringSize) + u":" + Number(logo_.width) + u"*" + Number(logo_.height));
  size_label_.SetTextColor(logo_.check == LogoFileCheck::kGood ? RGB(0, 0, 0) : RGB(255, 0, 0));
  size_label_.Invalidate();
  // The preview holds its own copy: the file's pixels go when another file is read.
  logo_preview_.SetPicture(logo_.check != LogoFileCheck::kGood ? QImage()
                           : QImage(logo_.bgr.data(), logo_.width, logo_.height, logo_.stride,
                                    QImage::Format_BGR888).copy());
}

// The template's rectangle is recorded on the first call, before any move. Later sizes start from
// it, so repeated pictures neither shift the control nor shrink it step by step.
void CLogoPreview::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  if (!placed_) {
    GetWindowRect(&empty_);
    GetParent()->ScreenToClient(&empty_);
    placed_ = true;
  }
  CRect r = empty_;
  if (!picture_.isNull()) {
    // A one-pixel frame around the drawn picture.
    const double scale = std::min({double(kMaxWidth) / picture_.width(), double(kMaxHeight) / picture_.height(), 1.0});
    r.right = r.left + int(picture_.width() * scale) + 2;
    r.bottom = r.top + int(picture_.height() * scale) + 2;
  }
  MoveWindow(r);
  Invalidate();
}

// The picture is stretched into the area one pixel inside the black outline, which is what the two
// extra pixels in SetPicture are for. Without a picture only the outline is drawn.
void CLogoPreview::OnPaint(CDC& dc) {
  CStatic::OnPaint(dc);
  CRect r;
  GetClientRect(&r);
  dc.Draw3dRect(r, RGB(0, 0, 0), RGB(0, 0, 0));
  if (picture_.isNull()) return;
  r.DeflateRect(1, 1);
  dc.StretchImage(r.left, r.top, r.Width(), r.Height(), picture_, 0, 0, picture_.width(), picture_.height(), SRCCOPY);
}

// Handles two cases: with a path the new bitmap goes out together with its place; without one only
// the switch and position are sent, checked against the size of the logo the device has.
void CVexaSetVProcDlg::ApplyLogo() {
  auto device = Device();
  if (!device || current_ < 0 || !logo_settable_) return;
  const std::u16string path = GetDlgItemText(kLogoFile);
  // Catches a path typed by hand, which has not gone through the browse button and has not been
  // read yet.
  if (path != logo_path_) LoadLogoFile(path);
  const bool on = IsDlgButtonChecked(kLogo) == BST_CHECKED;
  const int x = EditInt(*this, kLogoX), y = EditInt(*this, kLogoY);
  u32 w = logo_head_.width, h = logo_head_.height;
  std::vector<u8> file;
  if (!path.empty()) {
    // Only a bitmap the client's reader takes, of at most 96 x 96 and 64 KiB, is sent.
    if (logo_.check != LogoFileCheck::kGood) {
      Refuse(logo_.check == LogoFileCheck::kNotBitmap ? kStringInvalid : kStringBadSize, kLogoFile);
      return;
    }
    w = u32(logo_.width), h = u32(logo_.height);
    file = logo_.bytes;
  } else {
    LogoRecord head{};
    // Asked again because an earlier Apply may have replaced the logo without updating logo_head_.
    // If the read fails, the size from the last good read is used.
    if (device->GetServerParam(kLogoGet, current_, &head, sizeof head) == 0) {
      logo_head_ = head;
      w = head.width, h = head.height;
    }
  }
  u32 pw = 0, ph = 0;
  // The picture size is queried only for a logo that is switched on; otherwise zeros are passed.
  if (on) PictureSize(*device, pw, ph);
  switch (CheckLogoPlace(on, x, y, w, h, pw, ph)) {
    case LogoPlace::kBadX: Refuse(kStringInvalid, kLogoX); return;
    case LogoPlace::kBadY: Refuse(kStringInvalid, kLogoY); return;
    case LogoPlace::kFits: break;
  }
  // With no path the file vector is empty, so the request carries no bitmap.
  const std::vector<u8> request = LogoRequest(logo_head_, on, x, y, file);
  WriteRecord(*device, kLogoSet, current_, request.data(), int(request.size()));
}

// The frame is a ring: a press inside it falls through the preview to the page, and moves the
// frame as a press on its caption would.
void CVexaSetVProcDlg::OnLButtonDown(UINT flags, CPoint point) {
  if (IsDlgButtonChecked(kCover) == BST_CHECKED && frame_.IsWindowVisible()) {
    CRect r;
    frame_.GetWindowRect(&r);
    // The point arrives in page coordinates, while both the frame's window rectangle and the
    // caption message use screen coordinates.
    CPoint screen = point;
    ClientToScreen(&screen);
    if (r.PtInRect(screen)) frame_.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
  }
  CAlarmPage::OnLButtonDown(flags, point);
}

// Resets the frame only while the cover box is checked and the click is on the picture. The device
// keeps its area until the cover's Apply is pressed.
void CVexaSetVProcDlg::OnRButtonDown(UINT flags, CPoint point) {
  if (IsDlgButtonChecked(kCover) == BST_CHECKED) {
    CRect r;
    preview_.GetWindowRect(&r);
    ScreenToClient(&r);
    if (r.PtInRect(point)) frame_.ResetFrame();
  }
  CAlarmPage::OnRButtonDown(flags, point);
}

BOOL CVexaSetVProcDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (id) {
      case kApplyOsd: ApplyOsd(); return TRUE;
      case kApplyCover: ApplyCover(); return TRUE;
      case kApplyLogo: ApplyLogo(); return TRUE;
      case kTime:
      case kBitrate:
      case kTitle:
      case kCover: FollowChecks(); return TRUE;
      case kBrowse: {
        std::u16string path;
        // Description and pattern alternate, separated by bars: first bitmaps, then all files.
        const std::u16string filter = GetLangText(kStringBitmaps) + u"|*.bmp|" + GetLangText(kStringAllFiles) + u"|*.*|";
        if (BrowseForFile(this, filter, path)) {
          // The edit receives the same path LoadLogoFile remembers, so ApplyLogo finds them equal
          // and does not read the file twice. If no file is chosen, the previous path and logo
          // stay.
          SetDlgItemText(kLogoFile, path);
          LoadLogoFile(path);
        }
        return TRUE;
      }
      default: break;
    }
  }
  return CAlarmPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
