/*
 * Paints a set of small controls from state kept in their own fields. The click static works in
 * step with its parent: a paint without text posts a request, and the parent can answer through
 * SetPicture. The flat combo boxes share one pointer to the box showing the hover frame, claimed
 * on a mouse move and given up on leave, press or destruction. The colour combo box keeps its
 * colours in a vector beside the list, matched by index. The progress bar and the picture label
 * work out their layout afresh at each paint.
 */
#include "simple_controls.h"

#include <QCollator>
#include <QLocale>
#include <QPainter>
#include <cstdio>

#include "rt_button.h"
#include "skin_draw.h"
#include "skin_loaders.h"
#include "vx/ui/system.h"

namespace vx::ui {

namespace {

// RDW_UPDATENOW makes the paint happen before RedrawWindow returns instead of waiting for the next
// WM_PAINT.
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;

}  // namespace

// ---- edits ----------------------------------------------------------------------------------

void CFontEdit::SetFaceName(const std::u16string& face) {
  // A LOGFONT face name has room for 32 characters including the terminator, hence 31.
  face_ = face.substr(0, 31);
  if (face_.empty()) return;
  LOGFONT lf;
  // The control's present font supplies size, weight and style, so that only the face changes.
  // Without a readable one they are taken from the Qt widget's font.
  if (CFont* current = GetFont(); !current || !current->GetLogFont(&lf)) {
    const QFont f = GetWidget()->font();
    // A negative height means character height without internal leading. Qt reports no positive
    // pixel size for a font set in points, so points are converted at 96 dpi: 9 points give -12.
    lf.lfHeight = f.pixelSize() > 0 ? -f.pixelSize() : -MulDiv(int(f.pointSizeF() + 0.5), 96, 72);
    lf.lfWeight = f.weight() >= QFont::Bold ? 700 : 400;
    lf.lfItalic = f.italic();
  }
  lf.lfFaceName = face_;
  auto font = std::make_unique<CFont>();
  font->CreateFontIndirect(lf);
  SetFont(font.get(), TRUE);
  font_ = std::move(font);  // the previous own font goes now that the control no longer uses it
}

// ---- clear static ---------------------------------------------------------------------------

CClearStatic::CClearStatic() : colour_(GetSysColor(COLOR_BTNTEXT)) {}

// The null brush paints nothing and the transparent mode leaves out the text ground, so the
// parent's background shows between the letters.
CBrush* CClearStatic::CtlColor(CDC* dc, UINT) {
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(colour_);
  return CBrush::NullBrush();
}

void CClearStatic::OnPaint(CDC& dc) {
  // In the font it was given (WM_SETFONT), as a label over a panel that sizes its text.
  CFont* old = GetFont() ? dc.SelectObject(GetFont()) : nullptr;
  CStatic::OnPaint(dc);
  if (GetFont()) dc.SelectObject(old);
}

LRESULT CClearStatic::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // The base class goes first, so the redraw already finds the new text or enable state.
  const LRESULT result = CStatic::WindowProc(message, wparam, lparam);
  if (message == WM_SETTEXT || message == WM_ENABLE) RedrawInParent(this);
  return result;
}

// ---- click static ---------------------------------------------------------------------------

void CClickStatic::SetText(const std::u16string& text) {
  if (text == text_shown_) return;
  text_shown_ = text;
  RedrawWindow(nullptr, kRedrawNow);
}

void CClickStatic::SetPicture(const QImage& picture) {
  // Copies of a QImage that share their data have the same cache key, so this compares identity
  // and not pixels: an equal picture built separately counts as new and repaints.
  if (picture.cacheKey() == picture_.cacheKey() || (picture.isNull() && picture_.isNull())) return;
  picture_ = picture;
  Invalidate();
}

void CClickStatic::OnPaint(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(r, RGB(0, 0, 0));
  CWnd* parent = GetParent();
  // Text takes precedence: this branch returns before the picture is drawn or asked for.
  if (!text_shown_.empty()) {
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    CFont* old = nullptr;
    if (parent && parent->GetFont()) old = dc.SelectObject(parent->GetFont());
    else if (parent && dc.painter()) dc.painter()->setFont(parent->GetWidget()->font());
    dc.TextOut(10, 10, text_shown_);
    if (old) dc.SelectObject(old);
    return;
  }
  if (!picture_.isNull())
    dc.StretchImage(0, 0, r.Width(), r.Height(), picture_, 0, 0, picture_.width(), picture_.height(), SRCCOPY);
  // Posted and not sent, so the parent handles the request after this call and not in the middle
  // of the painting.
  if (parent) parent->PostMessage(kClickStaticWantsPicture, reinterpret_cast<WPARAM>(this), 0);
}

// Enter is swallowed and Escape becomes a close command for the parent. Both return TRUE, so
// neither key is dispatched any further.
BOOL CClickStatic::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == 0x0D) return TRUE;
  if (msg->message == WM_KEYDOWN && msg->wParam == 0x1B) {
    if (CWnd* parent = GetParent()) parent->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
  }
  return CStatic::PreTranslateMessage(msg);
}

// Replaces wParam with this object, so the parent can tell which static reports, and hands the
// parent's result back to the sender. Without a parent the result is 0.
LRESULT CClickStatic::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kConnectReport || message == kConnectReportEnd) {
    CWnd* parent = GetParent();
    return parent ? parent->SendMessage(message, reinterpret_cast<WPARAM>(this), lparam) : 0;
  }
  return CStatic::WindowProc(message, wparam, lparam);
}

// ---- flat combo box -------------------------------------------------------------------------

namespace {

// The one hover frame of the program and the box showing it.
CFlatComboBox* g_hot_combo = nullptr;

}  // namespace

// A pointer left behind would dangle, and it would also keep every other box from being raised,
// since OnMouseMove claims the frame only while the pointer is null.
CFlatComboBox::~CFlatComboBox() {
  if (g_hot_combo == this) g_hot_combo = nullptr;
}

void CFlatComboBox::OnMouseMove(UINT flags, CPoint point) {
  if (!pressed_ && !g_hot_combo) {
    g_hot_combo = this;
    state_ = kRaised;
    Invalidate();
  }
  // A leave request is used up once the leave has been reported, so it is renewed on each move.
  TrackMouseEvent(TRACKMOUSEEVENT{TME_LEAVE, GetSafeHwnd()});
  Default();
}

LRESULT CFlatComboBox::OnMouseLeave(WPARAM, LPARAM) {
  // Only the box that holds the hover frame goes flat here. A pressed box has already given the
  // frame up, so it stays sunken when the pointer leaves it.
  if (g_hot_combo == this) {
    g_hot_combo = nullptr;
    state_ = kFlat;
    Invalidate();
  }
  return 0;
}

void CFlatComboBox::OnLButtonDown(UINT flags, CPoint point) {
  pressed_ = TRUE;
  // The sunken look is reached only from the raised one. Giving up the shared pointer here is also
  // what lets OnMouseMove raise the box again after the release.
  if (g_hot_combo == this) {
    g_hot_combo = nullptr;
    state_ = kSunken;
    Invalidate();
  }
  Default();
}

void CFlatComboBox::OnLButtonUp(UINT flags, CPoint point) {
  pressed_ = FALSE;
  // Flat even with the pointer still over the box; the next mouse move raises it again if no other
  // box holds the frame.
  state_ = kFlat;
  Invalidate();
  Default();
}

void CFlatComboBox::OnPaint(CDC&) {
  Default();
  // The default painting ended its painter; the frame goes over it with a new one.
  QPainter painter(GetWidget());
  CDC dc(&painter);
  if (state_ == kFlat) DrawFlat(&dc, kFlat, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
  else DrawFlat(&dc, state_, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
}

// Works inwards from the client edge: the outer frame in the given colours, a second one inside
// it, then two face-coloured frames around the drop button, and last the button edge for the
// state. Only that last edge depends on the state argument.
void CFlatComboBox::DrawFlat(CDC* dc, int state, COLORREF top_left, COLORREF bottom_right) {
  CRect r;
  GetClientRect(&r);
  const bool enabled = IsWindowEnabled();
  const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_3DHILIGHT),
                 shadow = GetSysColor(COLOR_3DSHADOW);
  dc->Draw3dRect(r, top_left, bottom_right);
  r.DeflateRect(1, 1);
  dc->Draw3dRect(r, enabled ? face : light, enabled ? face : light);
  r.DeflateRect(1, 1);
  // The drop button is taken to be as wide as a horizontal scroll thumb. With a client 100 wide
  // and a thumb of 17, the right edge is 98 after two deflations and the button starts at 81.
  r.left = r.right - GetSystemMetrics(SM_CXHTHUMB);
  dc->Draw3dRect(r, face, face);
  r.DeflateRect(1, 1);
  dc->Draw3dRect(r, face, face);
  // A disabled box gets no button edge, whatever its state.
  if (!enabled) return;
  // Takes back the last deflation vertically only, so the edge has the full height of the button
  // but stays one pixel in at the sides.
  r.top -= 1;
  r.bottom += 1;
  switch (state) {
    case kFlat:
      dc->Draw3dRect(r, light, light);
      r.left -= 1;
      dc->Draw3dRect(r, light, light);
      break;
    case kRaised:
      dc->Draw3dRect(r, light, shadow);
      break;
    case kSunken:
      r.OffsetRect(1, 1);
      dc->Draw3dRect(r, shadow, light);
      break;
    default: break;
  }
}

// ---- colour combo box -----------------------------------------------------------------------

void CMyCrComboBox::PreSubclassWindow() { ModifyStyle(0, CBS_OWNERDRAWFIXED); }

// The item's text is empty because DrawItem paints the colour alone. Item index and vector index
// must stay equal, so list and vector are filled and emptied together.
void CMyCrComboBox::AddColor(COLORREF colour) {
  AddString(u"");
  colours_.push_back(colour);
}

void CMyCrComboBox::ResetColors() {
  ResetContent();
  colours_.clear();
}

COLORREF CMyCrComboBox::GetSelectedColor() const {
  const int index = GetCurSel();
  return index >= 0 && std::size_t(index) < colours_.size() ? colours_[std::size_t(index)] : 0;
}

// When no colour matches, index ends at the size of the vector, one past the last item, and
// selecting that clears the selection.
void CMyCrComboBox::SelectColor(COLORREF colour) {
  std::size_t index = 0;
  while (index < colours_.size() && colours_[index] != colour) ++index;
  SetCurSel(int(index));
}

void CMyCrComboBox::DrawItem(DRAWITEMSTRUCT* item) {
  // The item id is -1 when there is no item to draw, as in an empty box.
  if (int(item->itemID) < 0) return;
  CDC* dc = item->pDC;
  CRect r = item->rcItem;
  const bool selected = item->itemState & ODS_SELECTED;
  dc->FillSolidRect(r, GetSysColor(COLOR_WINDOW));
  dc->FillSolidRect(r, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  dc->SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  if (item->itemID < colours_.size()) {
    // The swatch sits two pixels inside the item. The second deflation leaves one pixel of the
    // black fill as its outline.
    r.DeflateRect(2, 2);
    dc->FillSolidRect(r, RGB(0, 0, 0));
    r.DeflateRect(1, 1);
    dc->FillSolidRect(r, colours_[item->itemID]);
  }
  if (item->itemState & ODS_FOCUS) dc->DrawFocusRect(item->rcItem);
}

// ---- colour list box ------------------------------------------------------------------------

CBrush* CColorListBox::CtlColor(CDC* dc, UINT) {
  // Transparent text lets the brush colour show behind the letters. The brush is a member, so it
  // lives as long as the list box that hands it out.
  dc->SetBkMode(TRANSPARENT);
  return &brush_;
}

// ---- percentage progress bar ----------------------------------------------------------------

int CPercentProgressCtrl::Percent() const {
  int lower = 0, upper = 0;
  GetRange(lower, upper);
  // An empty range would otherwise divide by zero below. The 64-bit arithmetic keeps position
  // times 100 from overflowing, which a 32-bit product does above about 21 million.
  if (upper == lower) return 0;
  return std::clamp(int(i64(GetPos()) * 100 / (i64(upper) - lower)), 0, 100);
}

// Writes the same text twice at the same place, each time clipped to one part of the bar, so a
// letter crossing the boundary is white on blue to its left and black on grey to its right. At 37
// percent of a 200-pixel client the boundary is at 74.
void CPercentProgressCtrl::OnPaint(CDC& dc) {
  const int p = Percent();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d %%", p);
  const std::u16string text(buffer, buffer + std::strlen(buffer));
  CRect client;
  GetClientRect(&client);
  CFont* old = GetFont() ? dc.SelectObject(GetFont()) : nullptr;
  const CSize size = dc.GetTextExtent(text);
  const int x = (client.Width() - size.cx) / 2, y = (client.Height() - size.cy) / 2;
  const CRect filled(client.left, client.top, client.left + client.Width() * p / 100, client.bottom);
  dc.FillSolidRect(filled, RGB(0, 0, 255));
  dc.SetTextColor(RGB(255, 255, 255));
  dc.SetBkColor(RGB(0, 0, 255));
  dc.ExtTextOut(x, y, ETO_OPAQUE | ETO_CLIPPED, &filled, text);
  // The grey part starts where the blue ends: no column is left unpainted.
  const CRect rest(filled.right, client.top, client.right, client.bottom);
  dc.FillSolidRect(rest, RGB(212, 208, 200));
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SetBkColor(RGB(212, 208, 200));
  dc.ExtTextOut(x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text);
  if (old) dc.SelectObject(old);
}

// ---- tool tip -------------------------------------------------------------------------------

LRESULT CRTToolTip::AddTool(CWnd* tool, const std::u16string& text) {
  if (!tool) return FALSE;
  TOOLINFO info;
  // TTF_IDISHWND makes uId a window handle, so the whole window is the tool. TTF_SUBCLASS lets the
  // tip watch that window's mouse messages without the owner relaying them.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  CWnd* owner = GetOwner() ? GetOwner() : GetParent();
  info.hwnd = owner ? owner->GetSafeHwnd() : 0;
  info.uId = tool->GetSafeHwnd();
  info.lpszText = &text;
  return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

// ---- picture label --------------------------------------------------------------------------

BOOL CRTPictureLabel::Create(int x, int y, u32 picture_id, CWnd* parent, COLORREF text_colour, int weight,
                             BOOL centred) {
  // The picture must be loaded before the window is made, because its size becomes the window's.
  // OnPaint draws nothing while either size is 0.
  width_ = height_ = 0;
  LoadPictureFile(picture_, picture_id, &width_, &height_);
  colour_ = text_colour;
  weight_ = weight;
  centred_ = centred;
  return CreateEx(0, u"", u"", WS_CHILD | WS_VISIBLE | 3, CRect(x, y, x + width_, y + height_), parent, -1);
}

void CRTPictureLabel::SetText(const std::u16string& text) {
  text_ = text;
  Invalidate();
}

void CRTPictureLabel::MakeFont(CFont* font) const {
  LOGFONT lf;
  // Nine points at 96 dpi, which gives a height of -12.
  lf.lfHeight = -MulDiv(9, 96, 72);
  lf.lfWeight = weight_;
  lf.lfCharSet = 0;
  lf.lfFaceName = u"Times New Roman";
  font->CreateFontIndirect(lf);
}

// Measures in the font selected in the DC, so the caption font has to be selected first, as
// OnPaint does. A caption 60 wide on a picture 100 wide starts at 20 when centred, otherwise at 2.
CPoint CRTPictureLabel::CaptionOrigin(CDC* dc) const {
  const CSize size = dc->GetTextExtent(text_);
  const int y = (height_ - size.cy) / 2;
  return centred_ ? CPoint((width_ - size.cx) / 2, y) : CPoint(2, y);
}

void CRTPictureLabel::OnPaint(CDC& dc) {
  if (width_ <= 0 || height_ <= 0) return;
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, width_, height_);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  mem.SelectObject(&bitmap);
  picture_.Render(&mem, 0, 0, width_, height_, 0, 0, width_, height_);
  // Only the letters land on the picture. They are written over it in memory rather than on a
  // magenta ground keyed out afterwards: smoothed letter edges would keep a pink fringe.
  CFont font;
  MakeFont(&font);
  CFont* old = mem.SelectObject(&font);
  mem.SetTextColor(colour_);
  mem.SetBkMode(TRANSPARENT);
  const CPoint origin = CaptionOrigin(&mem);
  mem.TextOut(origin.x, origin.y, text_);
  // The local font is taken out of the DC before it is destroyed at the end of the function.
  mem.SelectObject(old);
  dc.BitBlt(0, 0, width_, height_, &mem, 0, 0, SRCCOPY);
}

// ---- comparison -----------------------------------------------------------------------------

int CompareStringsInLocale(const std::u16string& a, const std::u16string& b) {
  QCollator collator(QLocale::system());
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const int r = collator.compare(ToQString(a), ToQString(b));
  // The collator promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace vx::ui
