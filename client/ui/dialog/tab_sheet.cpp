/*
 * Runs a tab control either as a container of dialog pages or as a plain tab strip whose host
 * keeps a window in each item's parameter. Tab indices are matched to pages through tab_pages_,
 * while all_pages_ keeps the order of adding, pages without a tab included. A selection change
 * arrives in ReflectNotify, which swaps the current page and places the new one; adding a page or
 * resizing places them all again. Erasing draws the tab pictures and the frame around the page
 * area, and painting then adds the edges, icons and texts of the tabs. Host windows are swapped by
 * comparing the selection with the last one seen, on a change and again on each paint.
 */
#include <algorithm>

#include "rt_dialog.h"
#include "skin_draw.h"
#include "client_base/lang_file.h"

namespace vx::ui {

namespace {

constexpr int kTabImage = 18;  // each image of the tab pictures

// Shared by all sheets and built on first use. It holds bare pointers, so the bitmaps must outlive
// every sheet that still paints with them.
std::array<const CBitmap*, 5>& TabBitmaps() {
  static std::array<const CBitmap*, 5> bitmaps{};
  return bitmaps;
}

// Takes the rectangle by value so that callers can pass temporaries; DrawEdge gets the address of
// the copy.
void Edge(CDC* dc, CRect r, UINT edge, UINT flags) { dc->DrawEdge(&r, edge, flags); }

}  // namespace

BOOL CTabSheet::Create(u32 style, const CRect& rect, CWnd* parent, int id) {
  return CTabCtrl::Create(style & ~u32(TCS_MULTISELECT), rect, parent, id);
}

void CTabSheet::SetSkinBitmaps(const std::array<const CBitmap*, 5>& bitmaps) { TabBitmaps() = bitmaps; }

CTabSheet::Layout CTabSheet::TabLayout() const {
  const u32 style = GetStyle();
  // TCS_BOTTOM is the same bit as TCS_RIGHT in Win32, so a vertical sheet with that bit set is
  // laid out as kBottom. A vertical style without TCS_MULTILINE falls through to kTop.
  if ((style & TCS_VERTICAL) && (style & TCS_MULTILINE) && !(style & TCS_BOTTOM)) return Layout::kVertical;
  return (style & TCS_BOTTOM) ? Layout::kBottom : Layout::kTop;
}

void CTabSheet::AddPage(const std::u16string& title, CParamPageDlg* page) {
  if (!page) return;
  // The window has to exist before the loop below, because PositionPage skips a page that is not
  // created. The sheet keeps only the pointer, so the page must outlive its use here.
  page->CreatePage(this);
  InsertItem(GetItemCount(), title, 0);
  tab_pages_.push_back(page);
  all_pages_.push_back(page);
  // Must be set before the loop, since PositionPage decides by current_ which page to show and
  // hides the others.
  if (GetItemCount() == 1) current_ = page;
  // A new row of tabs moves every page down.
  for (CParamPageDlg* p : all_pages_) PositionPage(p);
}

void CTabSheet::AddPageById(u32 string_id, CParamPageDlg* page) { AddPage(GetLangText(string_id), page); }

// The page area beside the tabs. Only the current page is shown: a page is shown once per
// change of the selection, never shown and hidden again by a resize.
void CTabSheet::PositionPage(CParamPageDlg* page) {
  if (!page || !page->IsCreated()) return;
  CRect client, item;
  GetClientRect(&client);
  // Without a tab the page area is reckoned from an empty rectangle at the client's top left
  // corner.
  if (!GetItemRect(0, &item)) item = CRect(client.left, client.top, client.left, client.top);
  CRect r;
  switch (TabLayout()) {
    case Layout::kTop: {
      // Below the last row of tabs.
      CRect last;
      // The larger bottom counts because the last tab need not lie in the lowest row. With a
      // 300x200 client, a first tab at left 2 and bottom 20 and a last one at bottom 38, the page
      // gets (2, 39, 298, 198).
      if (GetItemRect(GetItemCount() - 1, &last)) item.bottom = std::max(item.bottom, last.bottom);
      r = CRect(item.left, item.bottom + 1, client.right - 2, client.bottom - 2);
      break;
    }
    case Layout::kBottom:
      // The page starts at the client's corner and leaves room for one tab height: a 300x200
      // client with a first tab at left 2 and 20 high gives (0, 0, 296, 178).
      r = CRect(client.left, client.top, client.left + (client.right - item.left - 2),
                client.top + (client.bottom - item.Height() - 2));
      break;
    case Layout::kVertical:
      r = CRect(item.right + 1, client.top + 2, client.right - 2, client.bottom - 2);
      break;
  }
  // A sheet smaller than its margins would give negative sizes, so they are cut to zero. Moving
  // comes before showing, so the page appears in its final place.
  page->MoveWindow(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
  page->GetWidget()->raise();
  page->ShowWindow(page == current_ ? SW_SHOW : SW_HIDE);
}

// A page not yet known is added when it is to be shown and ignored when it is to be hidden. Hiding
// removes only the tab: current_ and the page's window stay as they are until the selection
// changes.
void CTabSheet::ShowPage(CParamPageDlg* page, const std::u16string& title, BOOL show) {
  auto known = std::find(all_pages_.begin(), all_pages_.end(), page);
  if (known == all_pages_.end()) {
    if (show) AddPage(title, page);
    return;
  }
  // The negations compare truth values, as a BOOL may hold any nonzero number for true.
  if (!page->shown == !show) return;
  page->shown = show ? TRUE : FALSE;
  // The tab index is the number of pages with a tab that were added earlier. With A, B, C added
  // and A hidden, C counts only B and gets index 1. The same index must go to the control and to
  // tab_pages_, or tabs and pages drift apart.
  const int position = int(std::count_if(all_pages_.begin(), known, [](CParamPageDlg* p) { return p->shown; }));
  if (show) {
    InsertItem(position, title, 0);
    tab_pages_.insert(tab_pages_.begin() + std::min<std::ptrdiff_t>(position, std::ptrdiff_t(tab_pages_.size())), page);
  } else {
    DeleteItem(position);
    if (position < int(tab_pages_.size())) tab_pages_.erase(tab_pages_.begin() + position);
  }
}

// Null when nothing is selected, and also when the host inserted the items itself, because
// tab_pages_ is then empty.
CParamPageDlg* CTabSheet::GetCurrentPage() const {
  const int sel = GetCurSel();
  return sel >= 0 && sel < int(tab_pages_.size()) ? tab_pages_[std::size_t(sel)] : nullptr;
}

u32 CTabSheet::GetCurrentPageId() const {
  const CParamPageDlg* page = GetCurrentPage();
  return page ? page->GetPageTemplateId() : 0;
}

// A page whose tab is hidden is not in tab_pages_, so its title is left alone; ShowPage takes the
// title anew when the tab returns.
void CTabSheet::SetPageTitle(CParamPageDlg* page, const std::u16string& title) {
  auto it = std::find(tab_pages_.begin(), tab_pages_.end(), page);
  if (it != tab_pages_.end()) SetItemText(int(it - tab_pages_.begin()), title);
}

BOOL CTabSheet::ReflectNotify(NMHDR* header, LRESULT* result) {
  if (header->code != TCN_SELCHANGE) return FALSE;
  *result = 0;
  CParamPageDlg* page = GetCurrentPage();
  if (page != current_) {
    // The old page is hidden first, and current_ is changed before PositionPage, which would
    // otherwise hide the new page. In a sheet without added pages both are null and only
    // SyncItemWindows has work.
    if (current_) current_->ShowWindow(SW_HIDE);
    current_ = page;
    if (page) PositionPage(page);
  }
  SyncItemWindows();
  return TRUE;  // the host does not see the change
}

void CTabSheet::OnSize(UINT type, int cx, int cy) {
  // The control handles the new size first, so that the pages are placed from the tab rectangles
  // that follow it.
  Default();
  for (CParamPageDlg* page : all_pages_) PositionPage(page);
}

LRESULT CTabSheet::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Notifications from the sheet's own children go on to its parent first.
  if (message == WM_NOTIFY)
    if (CWnd* parent = GetParent()) parent->SendMessage(message, wparam, lparam);
  return CTabCtrl::WindowProc(message, wparam, lparam);
}

// The host's page windows in the items' parameters: the selected one shown, the one before
// hidden, once per change of selection.
void CTabSheet::SyncItemWindows() {
  const int sel = GetCurSel();
  // last_selection_ starts at 0, so nothing is done to the first item's window until another tab
  // has been selected.
  if (sel == last_selection_) return;
  if (CWnd* old = FromHandle(HWND(GetItemData(last_selection_)))) old->ShowWindow(SW_HIDE);
  if (CWnd* now = FromHandle(HWND(GetItemData(sel)))) now->ShowWindow(SW_SHOW);
  last_selection_ = sel;
}

void CTabSheet::ComposeTab(CDC* strip, int width, int height, const CDC* picture, bool selected) {
  const int base = selected ? kTabImage : 0, half = kTabImage / 2;
  if (width > kTabImage) {
    strip->BitBlt(0, 0, half, height, picture, base, 0, SRCCOPY);
    // Middle tiles are nine pixels wide and the last is cut short. At width 40 they start at 9, 18
    // and 27, the last four wide, and the right end goes to 31. For a selected tab the tiles come
    // from picture column 22.
    for (int x = half; x < width - half; x += half)
      strip->BitBlt(x, 0, std::min(half, width - half - x), height, picture, base + 4, 0, SRCCOPY);
    strip->BitBlt(width - half, 0, half, height, picture, base + half, 0, SRCCOPY);
  } else if (width == kTabImage) {
    strip->BitBlt(0, 0, kTabImage, height, picture, base, 0, SRCCOPY);
  } else {
    DrawCellEnds(strip, width, height, picture, base, kTabImage);
  }
}

BOOL CTabSheet::OnEraseBkgnd(CDC& dc) {
  // A page window in the item's parameter covers the whole sheet.
  if (GetItemData(last_selection_) && FromHandle(HWND(GetItemData(last_selection_)))) return TRUE;
  const auto& bitmaps = TabBitmaps();
  // Default erasing runs only when there is no top picture; if it succeeds, the outlines are still
  // drawn.
  if (!bitmaps[0] && !Default()) return FALSE;
  CRect client;
  GetClientRect(&client);
  const int count = GetItemCount();
  if (count == 0) {
    CRect r = client;
    r.DeflateRect(2, 2);
    Edge(&dc, r, BDR_RAISEDINNER, BF_RECT);
    return TRUE;
  }
  // The strip under the tabs needs no copy of the parent: the sheet is see-through there.
  const Layout layout = TabLayout();
  const CBitmap* picture = layout == Layout::kBottom ? bitmaps[1] : bitmaps[0];
  const int sel = GetCurSel();
  // A picture narrower than both images together, 36 pixels, is not used, and the tabs get edges
  // and text only.
  if (picture && picture->GetSize().cx >= 2 * kTabImage) {
    CDC source;
    source.CreateCompatibleDC(&dc);
    source.SelectObject(const_cast<CBitmap*>(picture));
    const int ph = picture->GetSize().cy;
    for (int i = 0; i < count; ++i) {
      CRect item;
      GetItemRect(i, &item);
      if (item.Width() <= 0) continue;
      // Declared before the DC, so the DC is destroyed first and the bitmap is no longer selected
      // when it goes.
      CBitmap strip_bitmap;
      strip_bitmap.CreateCompatibleBitmap(&dc, item.Width(), ph);
      CDC strip;
      strip.CreateCompatibleDC(&dc);
      strip.SelectObject(&strip_bitmap);
      ComposeTab(&strip, item.Width(), ph, &source, i == sel);
      // The strip already has the tab's width, so only its height is stretched and the ends keep
      // their shape.
      dc.StretchBlt(item.left, item.top, item.Width(), item.Height(), &strip, 0, 0, item.Width(), ph, SRCCOPY);
    }
  }
  CRect last;
  GetItemRect(count - 1, &last);
  switch (layout) {
    case Layout::kTop:
      // Carries the line under the tabs on to the right margin. The frame below leaves its top
      // side open, as the tabs' own edges close it everywhere but under the selected one.
      if (last.right < client.right) Edge(&dc, CRect(last.right, last.top, client.right - 2, last.bottom), BDR_SUNKENOUTER, BF_BOTTOM);
      Edge(&dc, CRect(client.left + 2, last.bottom, client.right - 2, client.bottom - 2), BDR_RAISEDINNER, BF_LEFT | BF_RIGHT | BF_BOTTOM);
      break;
    case Layout::kBottom:
      if (last.right < client.right) Edge(&dc, CRect(last.right, last.top, client.right - 2, last.bottom), BDR_SUNKENOUTER, BF_TOP);
      Edge(&dc, CRect(client.left + 2, client.top + 2, client.right - 2, last.top), BDR_RAISEDINNER, BF_TOP | BF_RIGHT | BF_LEFT);
      break;
    case Layout::kVertical:
      if (last.bottom < client.bottom) Edge(&dc, CRect(last.left, last.bottom, last.right, client.bottom - 2), BDR_SUNKENOUTER, BF_RIGHT);
      Edge(&dc, CRect(last.right, client.top + 2, client.right - 2, client.bottom - 2), BDR_RAISEDINNER, BF_TOP | BF_RIGHT | BF_BOTTOM);
      break;
  }
  return TRUE;
}

void CTabSheet::OnPaint(CDC& dc) {
  SyncItemWindows();
  const int count = GetItemCount();
  if (count == 0) return;
  CRect client;
  GetClientRect(&client);
  CRect clip = client;
  clip.DeflateRect(2, 2);
  dc.IntersectClipRect(clip);
  const int old_mode = dc.SetBkMode(TRANSPARENT);
  CFont* old_font = GetFont() ? dc.SelectObject(GetFont()) : nullptr;
  const int sel = GetCurSel();
  const Layout layout = TabLayout();
  for (int i = 0; i < count; ++i) {
    CRect r;
    GetItemRect(i, &r);
    // The tab just before the selected one leaves out the edge they share, which the selected tab
    // draws itself.
    const bool selected = i == sel, before_selected = i + 1 == sel;
    switch (layout) {
      case Layout::kTop:
        if (selected) {
          Edge(&dc, r, BDR_RAISEDINNER, BF_TOP | BF_LEFT | BF_RIGHT);
        } else {
          Edge(&dc, r, BDR_SUNKENOUTER, BF_BOTTOM);
          Edge(&dc, r, BDR_RAISEDINNER, BF_TOP);
          CRect s = r;
          // Shortened by a pixel so that the side edges do not paint over the bottom line.
          s.bottom -= 1;
          if (!before_selected) Edge(&dc, s, BDR_RAISEDINNER, BF_RIGHT);
          Edge(&dc, s, BDR_RAISEDINNER, BF_LEFT);
        }
        break;
      case Layout::kBottom:
        if (selected) {
          Edge(&dc, r, BDR_RAISEDINNER, BF_BOTTOM | BF_LEFT | BF_RIGHT);
        } else {
          Edge(&dc, r, BDR_SUNKENOUTER, BF_TOP);
          Edge(&dc, r, BDR_RAISEDINNER, BF_BOTTOM);
          CRect s = r;
          s.top += 1;
          if (!before_selected) Edge(&dc, s, BDR_RAISEDINNER, BF_RIGHT);
          Edge(&dc, s, BDR_RAISEDINNER, BF_LEFT);
        }
        break;
      case Layout::kVertical:
        if (selected) {
          Edge(&dc, r, BDR_RAISEDINNER, BF_TOP | BF_LEFT | BF_BOTTOM);
        } else {
          Edge(&dc, r, BDR_RAISEDINNER, BF_LEFT);
          Edge(&dc, r, BDR_SUNKENOUTER, BF_RIGHT);
          CRect s = r;
          s.DeflateRect(1, 0);
          Edge(&dc, s, BDR_RAISEDINNER, BF_TOP);
          if (!before_selected) Edge(&dc, s, BDR_RAISEDOUTER, BF_BOTTOM);
        }
        break;
    }
    const std::u16string text = GetItemText(i);
    CImageList* images = GetImageList();
    // An image index outside the list gives no icon, but the room for one is still kept below.
    const QImage* icon = images && GetItemImage(i) >= 0 && GetItemImage(i) < images->GetImageCount()
                             ? &images->Image(GetItemImage(i)) : nullptr;
    if (layout == Layout::kVertical) {
      LOGFONT lf;
      if (!GetFont() || !GetFont()->GetLogFont(&lf)) lf.lfFaceName = u"MS Sans Serif", lf.lfHeight = -11;
      if (icon) dc.DrawIcon(r.left + 1, r.top + 1, r.Width() - 2, r.Width() - 2, *icon);
      // With an image list the text starts below a square as high as the tab is wide.
      const int top = images ? r.top + r.Width() : r.top + 4;
      DrawVerticalText(&dc, CRect(r.left, top, r.right, r.bottom), text, int(text.size()), 0, lf);
    } else if (images) {
      if (icon) dc.DrawIcon(r.left + 1, r.top + 1, r.Height() - 2, r.Height() - 2, *icon);
      // The text starts one tab height in, icon or not, so a tab 20 high has an 18-pixel icon and
      // its text at left + 20.
      CRect t(r.left + r.Height(), r.top, r.right, r.bottom);
      dc.DrawText(text, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    } else {
      CRect t = r;
      dc.DrawText(text, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
  }
  if (old_font) dc.SelectObject(old_font);
  dc.SetBkMode(old_mode);
}

}  // namespace vx::ui
