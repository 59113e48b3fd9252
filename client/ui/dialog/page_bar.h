// The page selector of the parameter sheets: a column of page buttons on the left, a title
// strip and the page area beside it; one page is visible at a time.
#pragma once

#include <memory>
#include <vector>

#include "rt_dialog.h"
#include "skin_buttons.h"

namespace vx::ui {

class CPageBar : public CStatic {
 public:
  static constexpr int kFirstButtonId = 1024, kLastButtonId = 1124;
  CPageBar();
  ~CPageBar() override;

  void AddPage(const std::u16string& title, CParamPageDlg* page);
  void AddPageById(u32 string_id, CParamPageDlg* page);
  void InsertPage(int index, const std::u16string& title, CParamPageDlg* page);
  void RemovePage(int index);
  void ShowPage(CParamPageDlg* page, const std::u16string& title, BOOL show);
  void SelectPage(int index);
  CParamPageDlg* GetCurrentPage() const;
  u32 GetCurrentPageId() const;
  int GetPageCount() const { return int(buttons_.size()); }
  void SetPageTitle(CParamPageDlg* page, const std::u16string& title);

  int CurrentIndex() const { return current_; }
  CHoverButton* Button(int index) const { return buttons_[std::size_t(index)].get(); }
  CStatic& TitleLabel() { return title_; }
  const CRect& ColumnRect() const { return column_; }
  const CRect& TitleRect() const { return title_rect_; }
  const CRect& PageRect() const { return page_rect_; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnPaint(CDC& dc) override;

 private:
  std::unique_ptr<CHoverButton> MakeButton(const std::u16string& title, int top, int id);
  void Relayout(int button_width);
  // Every button as wide as the widest title needs, never narrower than its picture; the
  // column follows.
  void FitButtons();
  void Renumber(int from, int dy);
  CRect ButtonRect(int index) const;

  CRect column_{0, 0, 20, 20}, title_rect_, page_rect_{24, 0, 100, 100};
  CStatic title_;
  CFont title_font_;
  int current_ = -1;
  int next_top_ = 1;
  CParamPageDlg* current_page_ = nullptr;
  std::vector<CParamPageDlg*> pages_;
  std::vector<std::unique_ptr<CHoverButton>> buttons_;
  std::vector<CParamPageDlg*> all_pages_;
};

}  // namespace vx::ui
