#include "vx/ui/property_frame.h"

#include <algorithm>

#include "vx/ui/common_controls.h"

namespace vx::ui {
namespace {

constexpr int kMargin = 7, kTabTop = 7, kTabHeader = 14, kButtonCx = 50, kButtonCy = 14;

// One template: the tab control, the pages' controls inside it,
// and the three buttons under it. Dialog units are the first page's font's.
DialogTemplate FrameTemplate(const std::u16string& caption, const std::vector<PropertyPageView>& pages) {
  DialogTemplate t;
  t.caption = caption;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  int page_cx = 0, page_cy = 0;
  for (const PropertyPageView& p : pages) {
    page_cx = std::max(page_cx, p.dialog.cx);
    page_cy = std::max(page_cy, p.dialog.cy);
  }
  if (!pages.empty()) {
    t.font = pages.front().dialog.font;
    t.point_size = pages.front().dialog.point_size;
  }
  const int tab_cx = page_cx + 8, tab_cy = page_cy + kTabHeader + 4;
  t.cx = tab_cx + 2 * kMargin;
  t.cy = kTabTop + tab_cy + kMargin + kButtonCy + kMargin;
  t.items.push_back(CONTROL(u"", CPropertyFrame::kTabId, u"SysTabControl32", WS_TABSTOP, kMargin, kTabTop, tab_cx, tab_cy));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    for (DialogItem item : pages[i].dialog.items) {
      item.x += kMargin + 4;
      item.y += kTabTop + kTabHeader;
      t.items.push_back(std::move(item));
    }
  }
  const int y = t.cy - kMargin - kButtonCy;
  const int right = t.cx - kMargin;
  t.items.push_back(DEFPUSHBUTTON(u"OK", IDOK, right - 3 * kButtonCx - 8, y, kButtonCx, kButtonCy, WS_TABSTOP));
  t.items.push_back(PUSHBUTTON(u"Cancel", IDCANCEL, right - 2 * kButtonCx - 4, y, kButtonCx, kButtonCy, WS_TABSTOP));
  t.items.push_back(PUSHBUTTON(u"&Apply", CPropertyFrame::kApplyId, right - kButtonCx, y, kButtonCx, kButtonCy,
                               WS_TABSTOP | WS_DISABLED));
  return t;
}

}  // namespace

CPropertyFrame::CPropertyFrame(const std::u16string& caption, std::vector<PropertyPageView> pages, CWnd* owner)
    : CDialog(FrameTemplate(caption, pages), owner), pages_(std::move(pages)) {}

BOOL CPropertyFrame::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabId))) {
    for (std::size_t i = 0; i < pages_.size(); ++i) tab->InsertItem(int(i), pages_[i].title);
  }
  // The children come in template order: the tab, each page's controls, the buttons.
  const std::vector<CWnd*> children = GetChildren();
  std::size_t next = 1;
  page_controls_.clear();
  for (const PropertyPageView& p : pages_) {
    std::vector<CWnd*> controls;
    for (std::size_t k = 0; k < p.dialog.items.size() && next < children.size(); ++k) controls.push_back(children[next++]);
    page_controls_.push_back(std::move(controls));
  }
  ShowPage(0);
  return TRUE;
}

LRESULT CPropertyFrame::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && int(wparam) == kTabId && lparam &&
      reinterpret_cast<const NMHDR*>(lparam)->code == TCN_SELCHANGE) {
    if (auto* tab = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabId))) ShowPage(tab->GetCurSel());
    return 0;
  }
  return CDialog::WindowProc(message, wparam, lparam);
}

void CPropertyFrame::ShowPage(int index) {
  for (std::size_t i = 0; i < page_controls_.size(); ++i)
    for (CWnd* c : page_controls_[i]) c->ShowWindow(int(i) == index ? SW_SHOW : SW_HIDE);
}

}  // namespace vx::ui
