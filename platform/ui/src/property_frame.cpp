#include "vx/ui/property_frame.h"

#include <algorithm>

#include "vx/ui/common_controls.h"

namespace vx::ui {
namespace {

constexpr int kMargin = 7, kTabTop = 7, kTabHeader = 14, kButtonCx = 50, kButtonCy = 14;

// The template's font: the pages give sizes in pixels, the frame lays itself out in its units.
constexpr const char16_t* kFont = u"MS Sans Serif";
constexpr int kPointSize = 8;
constexpr int kPageX = kMargin + 4, kPageY = kTabTop + kTabHeader;

// One template: the tab control with room for the largest page inside it, and the three buttons
// under it.
DialogTemplate FrameTemplate(const std::u16string& caption, const std::vector<PropertyPageSite>& pages) {
  DialogTemplate t;
  t.caption = caption;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.font = kFont;
  t.point_size = kPointSize;
  const CSize base = DialogBaseUnits(t.font, t.point_size);
  int page_cx = 0, page_cy = 0;
  for (const PropertyPageSite& p : pages) {
    // Pixels to dialog units, rounded up so the page fits.
    page_cx = std::max(page_cx, (p.size.cx * 4 + base.cx - 1) / std::max(1, base.cx));
    page_cy = std::max(page_cy, (p.size.cy * 8 + base.cy - 1) / std::max(1, base.cy));
  }
  const int tab_cx = page_cx + 8, tab_cy = page_cy + kTabHeader + 4;
  t.cx = tab_cx + 2 * kMargin;
  t.cy = kTabTop + tab_cy + kMargin + kButtonCy + kMargin;
  t.items.push_back(CONTROL(u"", CPropertyFrame::kTabId, u"SysTabControl32", WS_TABSTOP, kMargin, kTabTop, tab_cx, tab_cy));
  const int y = t.cy - kMargin - kButtonCy;
  const int right = t.cx - kMargin;
  t.items.push_back(DEFPUSHBUTTON(u"OK", IDOK, right - 3 * kButtonCx - 8, y, kButtonCx, kButtonCy, WS_TABSTOP));
  t.items.push_back(PUSHBUTTON(u"Cancel", IDCANCEL, right - 2 * kButtonCx - 4, y, kButtonCx, kButtonCy, WS_TABSTOP));
  t.items.push_back(PUSHBUTTON(u"&Apply", CPropertyFrame::kApplyId, right - kButtonCx, y, kButtonCx, kButtonCy,
                               WS_TABSTOP | WS_DISABLED));
  return t;
}

}  // namespace

CPropertyFrame::CPropertyFrame(const std::u16string& caption, std::vector<PropertyPageSite> pages, CWnd* owner)
    : CDialog(FrameTemplate(caption, pages), owner), pages_(std::move(pages)) {}

CRect CPropertyFrame::PageRect() const {
  const CRect origin = MapDialogUnits(*GetTemplate(), kPageX, kPageY, 0, 0);
  CSize largest;
  for (const PropertyPageSite& p : pages_) {
    largest.cx = std::max(largest.cx, p.size.cx);
    largest.cy = std::max(largest.cy, p.size.cy);
  }
  return CRect(origin.left, origin.top, origin.left + largest.cx, origin.top + largest.cy);
}

BOOL CPropertyFrame::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabId))) {
    for (std::size_t i = 0; i < pages_.size(); ++i) tab->InsertItem(int(i), pages_[i].title);
  }
  ShowPage(0);
  return TRUE;
}

// The page's window goes before the frame's.
void CPropertyFrame::OnDestroy() {
  ShowPage(-1);
  CDialog::OnDestroy();
}

LRESULT CPropertyFrame::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && int(wparam) == kTabId && lparam &&
      reinterpret_cast<const NMHDR*>(lparam)->code == TCN_SELCHANGE) {
    if (auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabId))) ShowPage(tab->GetCurSel());
    return 0;
  }
  return CDialog::WindowProc(message, wparam, lparam);
}

// One page's window at a time: the one shown goes before the next is made.
void CPropertyFrame::ShowPage(int index) {
  if (index == active_) return;
  if (active_ >= 0 && pages_[std::size_t(active_)].deactivate) pages_[std::size_t(active_)].deactivate();
  active_ = -1;
  if (index < 0 || index >= int(pages_.size()) || !pages_[std::size_t(index)].activate) return;
  if (pages_[std::size_t(index)].activate(GetSafeHwnd(), PageRect())) active_ = index;
}

}  // namespace vx::ui
