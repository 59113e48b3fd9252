/*
 * Keeps a row of tool buttons, paints them and turns mouse input into messages to the parent
 * window. LoadToolBar reads a button table and the bitmap of the same id, passing them to
 * SetBitmap and SetButtons, which fill the images and the buttons that later calls work on.
 * Painting and hit testing both take their geometry from GetItemRect, so what is drawn and what is
 * clicked agree. The hot and pressed indexes link the mouse handlers to OnPaint, with -1 meaning
 * no button; changes to what is drawn call update().
 */
#include <QByteArray>
#include <QImage>
#include <algorithm>

#include "vx/bytes.h"
#include "vx/resource.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {
constexpr int kSeparatorWidth = 8;

// A "BITMAP" resource as an image.
QImage BitmapResource(u32 id) {
  // A missing resource and data that fails to decode both end as a null image, which callers test
  // with isNull().
  const std::string file = BitmapResourceFile(id);
  QImage image;
  if (!file.empty()) image.loadFromData(reinterpret_cast<const uchar*>(file.data()), int(file.size()), "BMP");
  return image;
}
}  // namespace

BOOL CToolBar::Create(CWnd* parent, u32 style, int id) {
  return CreateEx(0, u"ToolbarWindow32", u"", style | WS_CHILD, CRect(0, 0, 100, 26), parent, id);
}

// Cuts the strip into cells from left to right and drops a partial last one: a 50-pixel strip with
// 16-pixel cells gives three images and ignores 2 pixels. Bad arguments return before the old
// images are touched.
BOOL CToolBar::SetBitmap(const QImage& strip, CSize image_size) {
  if (strip.isNull() || image_size.cx <= 0 || image_size.cy <= 0) return FALSE;
  image_ = image_size;
  images_.clear();
  // The pixel loop below reads 32-bit QRgb values and needs an alpha channel to clear.
  const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
  for (int x = 0; x + image_size.cx <= argb.width(); x += image_size.cx) {
    QImage one = argb.copy(x, 0, image_size.cx, image_size.cy);
    for (int y = 0; y < one.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(one.scanLine(y));
      for (int i = 0; i < one.width(); ++i)
        if ((line[i] & 0xFFFFFF) == 0xFF00FF) line[i] = 0;  // magenta is see-through
    }
    images_.push_back(std::move(one));
  }
  update();
  return TRUE;
}

// Separators take no image from the strip, so command, separator, command get image values 0, 8
// and 1. For a separator that field is its width in pixels, not an index, so code must test
// TBSTYLE_SEP before using it to look up a picture.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  buttons_.clear();
  int image = 0;
  for (int i = 0; i < count; ++i) {
    Button b;
    b.id = ids[i];
    if (ids[i] == ID_SEPARATOR) {
      b.style = TBSTYLE_SEP;
      b.image = kSeparatorWidth;
    } else {
      b.image = image++;
    }
    buttons_.push_back(b);
  }
  update();
  return TRUE;
}

BOOL CToolBar::LoadToolBar(u32 resource_id) {
  const ResourceEntry* r = FindResource("TOOLBAR", resource_id);
  // The data is a run of 16-bit little-endian words: a 1, image width, image height, item count,
  // then one id per item. The 8-byte check covers the four header words before they are read;
  // three items need 14 bytes in all.
  if (!r || r->size < 8 || Le16(r->data) != 1) return FALSE;
  const int width = Le16(r->data + 2), height = Le16(r->data + 4), count = Le16(r->data + 6);
  if (r->size < 8 + std::size_t(count) * 2) return FALSE;  // the count is bounded by the data
  std::vector<UINT> ids(static_cast<std::size_t>(count), 0u);
  for (int i = 0; i < count; ++i) ids[std::size_t(i)] = Le16(r->data + 8 + 2 * i);
  // The images go in before the buttons, so a bitmap that can't be used leaves the existing
  // buttons as they were.
  const QImage strip = BitmapResource(resource_id);
  if (strip.isNull() || !SetBitmap(strip, CSize(width, height))) return FALSE;
  return SetButtons(ids.data(), count);
}

const QImage* CToolBar::ButtonImage(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  const Button& b = buttons_[std::size_t(index)];
  if ((b.style & TBSTYLE_SEP) || b.image < 0 || b.image >= int(images_.size())) return nullptr;
  return &images_[std::size_t(b.image)];
}

// Finds the first match only, so where ids repeat, the calls that take an id act on the leftmost
// button.
int CToolBar::CommandToIndex(UINT id) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].id == id) return int(i);
  return -1;
}

UINT CToolBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? buttons_[std::size_t(index)].id : 0;
}

// Positions are summed from the left on each call rather than stored, so a style or width change
// moves the later buttons at once. With 23-pixel buttons, an item after one plain button and one
// 8-pixel separator starts at 2 + 23 + 8 = 33. A bad index gives an empty rectangle.
void CToolBar::GetItemRect(int index, CRect* rect) const {
  if (!rect) return;
  *rect = CRect();
  if (index < 0 || index >= GetCount()) return;
  const CSize button = ButtonSize();
  int x = 2;
  for (int i = 0; i < index; ++i)
    x += (buttons_[std::size_t(i)].style & TBSTYLE_SEP) ? buttons_[std::size_t(i)].image : button.cx;
  for (int i = 0; i < index; ++i)
    if (buttons_[std::size_t(i)].style & TBSTYLE_DROPDOWN) x += kDropArrowWidth;
  const Button& b = buttons_[std::size_t(index)];
  const int width = (b.style & TBSTYLE_SEP) ? b.image
                    : button.cx + ((b.style & TBSTYLE_DROPDOWN) ? kDropArrowWidth : 0);
  *rect = CRect(x, 2, x + width, 2 + button.cy);
}

// Checked and enabled state and a tip set by SetButtonTip stay with the position, even when the id
// changes.
void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  if (index < 0 || index >= GetCount()) return;
  Button& b = buttons_[std::size_t(index)];
  b.id = id, b.style = style, b.image = image;
  update();
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  if (index < 0 || index >= GetCount()) {
    id = style = 0, image = 0;
    return;
  }
  const Button& b = buttons_[std::size_t(index)];
  id = b.id, style = b.style, image = b.image;
}

UINT CToolBar::GetButtonStyle(int index) const {
  return index >= 0 && index < GetCount() ? buttons_[std::size_t(index)].style : 0;
}

// Turning a button into a separator, or back, also changes how its image value is read: width or
// picture index.
void CToolBar::SetButtonStyle(int index, UINT style) {
  if (index >= 0 && index < GetCount()) buttons_[std::size_t(index)].style = style, update();
}

BOOL CToolBar::IsButtonChecked(UINT id) const {
  const int i = CommandToIndex(id);
  return i >= 0 && (buttons_[std::size_t(i)].state & TBSTATE_CHECKED);
}

void CToolBar::CheckButton(UINT id, BOOL check) {
  const int i = CommandToIndex(id);
  if (i < 0) return;
  UINT& state = buttons_[std::size_t(i)].state;
  state = check ? (state | TBSTATE_CHECKED) : (state & ~UINT(TBSTATE_CHECKED));
  update();
}

void CToolBar::EnableButton(UINT id, BOOL enable) {
  const int i = CommandToIndex(id);
  if (i < 0) return;
  UINT& state = buttons_[std::size_t(i)].state;
  state = enable ? (state | TBSTATE_ENABLED) : (state & ~UINT(TBSTATE_ENABLED));
  update();
}

std::u16string CToolBar::TipText(int index) const {
  const UINT id = GetItemID(index);
  if (!id || (GetButtonStyle(index) & TBSTYLE_SEP)) return {};
  if (buttons_[std::size_t(index)].own_tip) return buttons_[std::size_t(index)].tip;
  // The tip is what follows the first newline of the command's string: "Open a file\nOpen" shows
  // "Open". A string without a newline gives no tip.
  const std::u16string text = vx::LoadString(id);
  const auto at = text.find(u'\n');
  return at == std::u16string::npos ? std::u16string() : text.substr(at + 1);
}

// Separators never count as hits, but disabled buttons do, so they still show tips; the click
// handler tests for enabled itself.
int CToolBar::HitButton(CPoint point) const {
  for (int i = 0; i < GetCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    if (r.PtInRect(point) && !(buttons_[std::size_t(i)].style & TBSTYLE_SEP)) return i;
  }
  return -1;
}

void CToolBar::UpdateTip(int index) { setToolTip(ToQString(TipText(index))); }

void CToolBar::OnMouseMove(UINT flags, CPoint point) {
  const int hit = HitButton(point);
  if (hit != hot_) {
    hot_ = hit;
    UpdateTip(hit);
    // A leave request is used up once it is delivered, so it is made again whenever the hot button
    // changes. Without it the last button would stay raised after the pointer left the bar.
    TRACKMOUSEEVENT e;
    e.dwFlags = TME_LEAVE;
    e.hwndTrack = GetSafeHwnd();
    TrackMouseEvent(e);
    update();
  }
  Default();
}

LRESULT CToolBar::OnMouseLeave(WPARAM, LPARAM) {
  hot_ = -1;
  update();
  return 0;
}

BOOL CToolBar::IsButtonEnabled(UINT id) const {
  const int i = CommandToIndex(id);
  return i >= 0 && (buttons_[std::size_t(i)].state & TBSTATE_ENABLED);
}

// Once set, this text replaces the one from the string resource, even if it is empty. The visible
// tip is refreshed at once if the pointer is already on the button.
void CToolBar::SetButtonTip(UINT id, const std::u16string& tip) {
  const int i = CommandToIndex(id);
  if (i < 0) return;
  buttons_[std::size_t(i)].tip = tip;
  buttons_[std::size_t(i)].own_tip = true;
  if (i == hot_) UpdateTip(i);
}

void CToolBar::OnLButtonDown(UINT, CPoint point) {
  const int hit = HitButton(point);
  if (hit < 0 || !(buttons_[std::size_t(hit)].state & TBSTATE_ENABLED)) return;
  CRect r;
  GetItemRect(hit, &r);
  // Only the arrow strip at the right edge drops down; the rest of the button acts as a normal
  // one. Returning before pressed_ is set means the release that follows sends no WM_COMMAND.
  if ((buttons_[std::size_t(hit)].style & TBSTYLE_DROPDOWN) && point.x >= r.right - kDropArrowWidth) {
    // The arrow answers at once, as a menu opens from it.
    NMTOOLBAR nm;
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = std::uintptr_t(GetDlgCtrlID());
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = int(buttons_[std::size_t(hit)].id);
    if (CWnd* owner = GetParent()) owner->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
    return;
  }
  pressed_ = hit;
  // Capture brings the button release here even when the pointer has left the bar, so pressed_
  // gets cleared.
  SetCapture();
  update();
}

void CToolBar::OnLButtonUp(UINT, CPoint point) {
  // The pressed index is cleared before the parent is told, so a handler that repaints or runs its
  // own message loop doesn't find the button still held down.
  const int pressed = std::exchange(pressed_, -1);
  if (GetCapture() == this) ReleaseCapture();
  update();
  // Releasing anywhere but on the button first pressed cancels the click.
  if (pressed < 0 || HitButton(point) != pressed) return;
  Button& b = buttons_[std::size_t(pressed)];
  // The check flips before the command is sent, so the parent's handler reads the new state from
  // IsButtonChecked.
  if (b.style & TBSTYLE_CHECK) b.state ^= TBSTATE_CHECKED;
  if (CWnd* owner = GetParent()) owner->SendMessage(WM_COMMAND, MAKEWPARAM(int(b.id), BN_CLICKED), LPARAM(GetSafeHwnd()));
}

// Flat buttons: raised under the pointer, sunken while pressed or checked; separators as an
// etched line; disabled images embossed.
void CToolBar::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
  for (int i = 0; i < GetCount(); ++i) {
    const Button& b = buttons_[std::size_t(i)];
    CRect r;
    GetItemRect(i, &r);
    if (b.style & TBSTYLE_SEP) {
      const int x = r.left + r.Width() / 2 - 1;
      CRect line(x, r.top + 2, x + 2, r.bottom - 2);
      dc.DrawEdge(&line, EDGE_ETCHED, BF_LEFT);
      continue;
    }
    const bool enabled = b.state & TBSTATE_ENABLED;
    const bool down = i == pressed_ || (b.state & TBSTATE_CHECKED);
    // The edge keeps the full width, while r is narrowed below to centre the image beside the
    // arrow.
    CRect edge = r;
    if (down) dc.DrawEdge(&edge, BDR_SUNKENOUTER, BF_RECT);
    else if (i == hot_ && enabled) dc.DrawEdge(&edge, BDR_RAISEDINNER, BF_RECT);
    if (b.style & TBSTYLE_DROPDOWN) {
      const int ax = r.right - kDropArrowWidth / 2 - 2, ay = r.top + r.Height() / 2 - 1;
      const COLORREF ink = enabled ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
      // Rows of 5, 3 and 1 pixels, each starting one pixel further right, form a triangle pointing
      // down.
      for (int row = 0; row < 3; ++row) dc.FillSolidRect(ax - 2 + row, ay + row, 5 - 2 * row, 1, ink);
      r.right -= kDropArrowWidth;
    }
    if (b.image < 0 || b.image >= int(images_.size())) continue;
    // A pressed or checked button shifts its picture one pixel right and down to look pushed in.
    const CPoint at(r.left + (r.Width() - image_.cx) / 2 + (down ? 1 : 0), r.top + (r.Height() - image_.cy) / 2 + (down ? 1 : 0));
    if (enabled) dc.DrawIcon(at.x, at.y, image_.cx, image_.cy, images_[std::size_t(b.image)]);
    else dc.DrawState(at, image_, images_[std::size_t(b.image)], DST_BITMAP | DSS_DISABLED);
  }
}

}  // namespace vx::ui
