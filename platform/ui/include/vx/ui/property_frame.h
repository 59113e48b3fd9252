// The frame a host shows an object's property pages in: a tab per page over the pages' own
// dialog templates, with OK, Cancel and Apply, as the window system's property frame has it.
#pragma once

#include <string>
#include <vector>

#include "vx/ui/dialog.h"

namespace vx::ui {

struct PropertyPageView {
  std::u16string title;     // the tab's text
  DialogTemplate dialog;    // the page's controls, in its own dialog units
};

class CPropertyFrame : public CDialog {
 public:
  enum { kTabId = 0x3020, kApplyId = 0x3021 };
  // caption: the frame's title (the object's name and " Properties").
  CPropertyFrame(const std::u16string& caption, std::vector<PropertyPageView> pages, CWnd* owner = nullptr);
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  int PageCount() const { return int(pages_.size()); }
  // The controls of page index, in template order.
  const std::vector<CWnd*>& PageControls(int index) const { return page_controls_.at(std::size_t(index)); }

 private:
  void ShowPage(int index);
  std::vector<PropertyPageView> pages_;
  std::vector<std::vector<CWnd*>> page_controls_;
};

}  // namespace vx::ui
