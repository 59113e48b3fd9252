// The frame a host shows an object's property pages in: a tab per page, each page making its own
// window inside the frame when its tab is chosen, with OK, Cancel and Apply, as the window
// system's property frame has it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vx/ui/dialog.h"

namespace vx::ui {

struct PropertyPageSite {
  std::u16string title;  // the tab's text
  CSize size;            // the page's, in pixels
  // Makes the page's window inside parent with its top left at the rectangle's; false when it
  // cannot. Deactivate takes it away again.
  std::function<bool(HWND parent, const CRect& rect)> activate;
  std::function<void()> deactivate;
};

class CPropertyFrame : public CDialog {
 public:
  enum { kTabId = 0x3020, kApplyId = 0x3021 };
  // caption: the frame's title (the object's name and " Properties").
  CPropertyFrame(const std::u16string& caption, std::vector<PropertyPageSite> pages, CWnd* owner = nullptr);
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  int PageCount() const { return int(pages_.size()); }
  // The page whose window is in the frame, -1 for none.
  int ActivePage() const { return active_; }
  // Where a page's window goes, in the frame's client pixels.
  CRect PageRect() const;

 private:
  void ShowPage(int index);
  std::vector<PropertyPageSite> pages_;
  int active_ = -1;
};

}  // namespace vx::ui
