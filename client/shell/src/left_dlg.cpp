/*
 * Builds the left panel: a logo and a disk picture painted behind four labels with their values,
 * and a tab sheet below with the group and control pages. OnInitDialog scales the layout to the
 * skin's text and starts a one-second timer, which refreshes the drive letter, free space and
 * percentage. Labels are placed first and the values follow from their right edges, so each change
 * of label width, language or panel size ends in PlaceValues.
 */
#include "left_dlg.h"

#include <algorithm>
#include <cstdio>

#include "client_base/lang_file.h"
#include "skin_background.h"
#include "skin_loaders.h"
#include "vx/record_disks.h"

namespace shell {

using namespace vx::ui;

std::u16string FreeSpaceText(vx::u64 free_mb) {
  std::string digits = std::to_string(free_mb);
  // Commas go in from the right, so the positions still to come do not shift: 1234567 becomes
  // 1234,567 at index 4, then 1,234,567 at index 1.
  for (int i = int(digits.size()) - 3; i > 0; i -= 3) digits.insert(std::size_t(i), ",");
  digits += " M";
  return std::u16string(digits.begin(), digits.end());
}

// A total of 0 gives an empty text instead of a division by zero; 250 of 1000 gives 25.0%.
std::u16string FreePercentText(vx::u64 free_mb, vx::u64 total_mb) {
  if (total_mb == 0) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%0.1f%%", double(free_mb) / double(total_mb) * 100.0);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

void RegisterLeftTemplate() {
  DialogTemplate left;
  left.id = CLeftDlg::kTemplateId;
  left.name = "IDD_DIALOG_LEFT";
  left.style = WS_CHILD;
  left.cx = 100, left.cy = 200;
  left.items = {PUSHBUTTON(u"", CLeftDlg::kLogoPlace, 0, 0, 100, 30, WS_CHILD),
                PUSHBUTTON(u"", CLeftDlg::kDiskPlace, 0, 30, 100, 44, WS_CHILD),
                LTEXT(u"Disk:", 1352, 4, 34, 48, 8),
                LTEXT(u"Free space:", 1353, 4, 44, 48, 8),
                LTEXT(u"Free percent:", 1354, 4, 54, 48, 8),
                LTEXT(u"Current group:", 1355, 4, 64, 48, 8),
                CONTROL(u"", CLeftDlg::kTabs, u"SysTabControl32", WS_CHILD | WS_VISIBLE, 0, 76, 100, 124),
                LTEXT(u"Current server:", 1487, 2, 78, 60, 8),
                CONTROL(u"", 1488, u"ListBox", WS_CHILD | WS_VISIBLE | WS_BORDER, 2, 88, 96, 40)};
  RegisterDialogTemplate(left);
}

void CLeftDlg::BindControls() {
  Bind(kTabs, tabs);
  for (int i = 0; i < 4; ++i) Bind(kLabels[i], labels_[i]);
}

BOOL CLeftDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  // The logo and disk panel grow with the skin's text on a large screen, so the labels' larger
  // text keeps its rows on the disk picture.
  const double scale = SkinTextScale();
  for (int place : {kLogoPlace, kDiskPlace}) {
    CWnd* w = GetDlgItem(place);
    if (!w) continue;
    CRect r;
    // The two buttons only supply the heights and are then hidden, as OnPaint draws the pictures
    // in their place. Adding 0.5 rounds to the nearest pixel: 33 at scale 1.25 is 41.25 and gives
    // 41.
    w->GetWindowRect(&r);
    (place == kLogoPlace ? logo_height_ : disk_height_) = int(r.Height() * scale + 0.5);
    w->ShowWindow(SW_HIDE);
  }
  LoadPictureFile(logo_, kLogoPicture, nullptr, nullptr);
  LoadPictureFile(disk_, kDiskPicture, nullptr, nullptr);
  CRect client;
  GetClientRect(&client);
  CFont* font = nullptr;
  for (int i = 0; i < 4; ++i) {
    CWnd* label = GetDlgItem(kLabels[i]);
    if (!label) continue;
    CRect r;
    label->GetWindowRect(&r);
    ScreenToClient(&r);
    r = CRect(int(r.left * scale), int(r.top * scale), int(r.right * scale + 0.5), int(r.bottom * scale + 0.5));
    label->MoveWindow(r.left, r.top, r.Width(), r.Height());
    // The font is made once, from the height of the first label's scaled row, and then shared by
    // the labels and values. If it can't be made, the next label tries again.
    if (!font && CreateSkinTextFont(text_font_, GetWidget()->font(), r.Height())) font = &text_font_;
    if (font) label->SetFont(font);
    labels_[i].SetTextColor(RGB(255, 255, 255));
    values_[i].SetTextColor(RGB(255, 255, 255));
    values_[i].Create(u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                      CRect(r.right + 5, r.top, std::max(r.right + 6, client.right - 2), r.bottom), this, 0);
    if (font) values_[i].SetFont(font);
  }
  FitLabels();
  tabs.AddPageById(181, &group);
  tabs.AddPageById(182, &control);
  for (int id : {1487, 1488})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  // From here on OnSize may move the tab sheet and ApplyLanguage may retitle the pages, which now
  // exist.
  initialised_ = true;
  // Shows a group name that may have been set before the value controls were created.
  ShowCurrentGroup(group_);
  SetTimer(kTimerDisk, 1000);
  return TRUE;
}

void CLeftDlg::ApplyLanguage() {
  CRTDialog::ApplyLanguage();
  ShowCurrentGroup(group_);
  if (!initialised_) return;
  FitLabels();
  tabs.SetPageTitle(&group, GetLangText(181));
  tabs.SetPageTitle(&control, GetLangText(182));
}

void CLeftDlg::FitLabels() {
  // A label narrower than its text in the font it is drawn in would wrap its last word out of
  // sight (a grown text, a longer language): it widens to the text.
  CDC measure;
  if (CFont* font = labels_[0].GetFont()) measure.SelectObject(font);
  for (CClearStatic& label : labels_) {
    if (!label.IsCreated()) continue;
    CRect r;
    label.GetWindowRect(&r);
    ScreenToClient(&r);
    // Labels are only widened, so after a change to a shorter language they keep their width. All
    // are measured in the first label's font.
    const int need = measure.GetTextExtent(label.GetWindowText()).cx + 1;
    if (need > r.Width()) label.MoveWindow(r.left, r.top, need, r.Height());
  }
  CRect client;
  GetClientRect(&client);
  PlaceValues(client.Width());
}

void CLeftDlg::PlaceValues(int cx) {
  // The labels keep their places on the disk picture; their values reach the right edge.
  for (int i = 0; i < 4; ++i) {
    CWnd* label = GetDlgItem(kLabels[i]);
    if (!label || !values_[i].IsCreated()) continue;
    CRect r;
    label->GetWindowRect(&r);
    ScreenToClient(&r);
    // With a label ending at 80 and a panel 200 wide, the value starts at 85 and is 113 wide,
    // ending 2 pixels before the edge. The width stays at least 1 when the panel is too narrow.
    values_[i].MoveWindow(r.right + 5, r.top, std::max(1, cx - 2 - (r.right + 5)), r.Height());
  }
}

void CLeftDlg::OnSize(UINT type, int cx, int cy) {
  CRTDialog::OnSize(type, cx, cy);
  PlaceValues(cx);
  // The tab sheet takes what the pictures leave.
  const int top = PicturesBottom() + 4;
  if (initialised_ && tabs.IsCreated()) tabs.MoveWindow(0, top, cx, std::max(0, cy - top));
}

void CLeftDlg::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  const std::pair<const CRTPicture*, CRect> pictures[] = {
      {&logo_, CRect(0, 0, client.Width(), logo_height_)},
      {&disk_, CRect(0, logo_height_, client.Width(), logo_height_ + disk_height_)}};
  for (const auto& [picture, at] : pictures) {
    // A picture that failed to load, or whose height is still 0, is skipped.
    if (!picture->IsLoaded() || at.Height() <= 0) continue;
    picture->Render(&dc, at.left, at.top, at.Width(), at.Height(), 0, 0, picture->Width(), picture->Height());
  }
}

void CLeftDlg::OnTimer(uintptr_t id) {
  if (id == kTimerDisk) RefreshDiskValues();
  else CRTDialog::OnTimer(id);
}

void CLeftDlg::OnDestroy() {
  KillTimer(kTimerDisk);
  CRTDialog::OnDestroy();
}

// The drive letter is rewritten only when it changes, while the space is read again on each tick.
// Without a callback the letter is 0, which stands for no disk.
void CLeftDlg::RefreshDiskValues() {
  const char letter = current_disk ? current_disk() : 0;
  if (letter != shown_letter_) {
    shown_letter_ = letter;
    values_[0].SetWindowText(letter ? std::u16string{char16_t(letter), u':'} : std::u16string());
  }
  if (!letter) return;
  vx::u64 free_bytes = 0, total_bytes = 0;
  // A failed query counts as zero space, so the panel shows "0 M" and an empty percentage instead
  // of the figures read before.
  if (!vx::RecordDriveSpace(letter, &free_bytes, &total_bytes)) free_bytes = total_bytes = 0;
  const vx::u64 free_mb = free_bytes >> 20, total_mb = total_bytes >> 20;
  values_[1].SetWindowText(FreeSpaceText(free_mb));
  values_[2].SetWindowText(FreePercentText(free_mb, total_mb));
}

// The name is stored even before the control exists, so that OnInitDialog and ApplyLanguage can
// show it later. An empty name shows the language file's text 277.
void CLeftDlg::ShowCurrentGroup(const std::u16string& name) {
  group_ = name;
  if (values_[3].IsCreated()) values_[3].SetWindowText(name.empty() ? GetLangText(277) : name);
}

std::u16string CLeftDlg::ValueText(int label) const {
  for (int i = 0; i < 4; ++i)
    if (kLabels[i] == label) return values_[i].GetWindowText();
  return {};
}

}  // namespace shell
