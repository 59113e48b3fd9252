/*
 * Runs a tabbed sheet from three lists: buttons_ and pages_ run in parallel, one entry for each
 * page on offer, while all_pages_ keeps each page that came in through AddPage, even after its
 * button is taken away. Clicks and arrow keys both end in SelectPage, which swaps the visible page
 * and refreshes title and buttons. Adding or renaming measures the captions and may widen the
 * column, which moves the title and the page area. A button's control id is kFirstButtonId plus
 * its index, so changes in the middle must be followed by Renumber.
 */
#include "page_bar.h"

#include <algorithm>

#include "client_base/lang_file.h"
#include "client_base/skin_files.h"

namespace vx::ui {
namespace {

constexpr u32 kButtonPicture = 395;  // TabSheet_Btn.jpg, three states side by side

}  // namespace

CPageBar::CPageBar() = default;

CPageBar::~CPageBar() {
  buttons_.clear();
  pages_.clear();
  all_pages_.clear();
  if (title_.IsCreated()) title_.DestroyWindow();
}

CRect CPageBar::ButtonRect(int index) const {
  CRect r;
  buttons_[std::size_t(index)]->GetWindowRect(&r);
  ScreenToClient(&r);
  return r;
}

std::unique_ptr<CHoverButton> CPageBar::MakeButton(const std::u16string& title, int top, int id) {
  // Starts hidden at a nominal 10 by 10; callers read the real size back after the skin is set and
  // show the button once it is placed.
  auto button = std::make_unique<CHoverButton>();
  button->Create(title, WS_CHILD | BS_OWNERDRAW,
                 CRect(column_.left + 1, top, column_.left + 10, top + 10), this, id);
  button->SetSkin(kButtonPicture, TRUE);
  return button;
}

void CPageBar::Relayout(int button_width) {
  // Grows the column but never shrinks it. A button 100 wide in a client area starting at 0 puts
  // the column's right edge at 102 and the title and page area at 108; a later width of 80 changes
  // nothing, since 102 >= 82.
  if (column_.Width() >= button_width + 2) return;
  CRect client;
  GetClientRect(&client);
  column_ = client;
  column_.right = client.left + button_width + 2;
  title_rect_ = CRect(column_.right + 6, client.top, client.right, client.top + 30);
  page_rect_ = CRect(column_.right + 6, title_rect_.bottom, client.right, client.bottom);
  if (title_.IsCreated())
    title_.MoveWindow(title_rect_.left + 20, title_rect_.top + 2, title_rect_.Width() - 22,
                      title_rect_.Height() - 4);
  // Pages placed before the column grew would lie under it.
  for (CParamPageDlg* page : all_pages_)
    if (page->IsCreated())
      page->MoveWindow(page_rect_.left + 1, page_rect_.top + 1, page_rect_.Width() - 2, page_rect_.Height() - 2);
}

void CPageBar::FitButtons() {
  int needed = 0;
  // This pass has to finish before any button moves, since one long caption widens them all.
  for (const auto& button : buttons_) needed = std::max(needed, button->CaptionRoom(button->GetWindowText()));
  int widest = 0;
  for (int i = 0; i < GetPageCount(); ++i) {
    CHoverButton& button = *buttons_[std::size_t(i)];
    const CRect r = ButtonRect(i);
    const int width = std::max(button.CellWidth(), needed);
    if (width != r.Width()) button.MoveWindow(r.left, r.top, width, r.Height());
    widest = std::max(widest, width);
  }
  Relayout(widest);
}

void CPageBar::AddPage(const std::u16string& title, CParamPageDlg* page) {
  next_top_ = buttons_.empty() ? 1 : ButtonRect(GetPageCount() - 1).bottom + 1;
  auto button = MakeButton(title, next_top_, kFirstButtonId + GetPageCount());
  if (!title_.IsCreated()) {
    title_.Create(title, WS_CHILD | SS_CENTERIMAGE, CRect(10, 10, 20, 20), this, 0xFFFF);
    LOGFONT lf;
    if (CFont* parent_font = GetParent() ? GetParent()->GetFont() : nullptr) parent_font->GetLogFont(&lf);
    lf.lfWeight = 700;
    title_font_.CreateFontIndirect(lf);
    title_.SetFont(&title_font_);
  }
  CRect r;
  button->GetWindowRect(&r);
  // The layout comes first so that page_rect_ is current when the page is placed below; the page
  // joins all_pages_ before FitButtons, so a further widening moves it too.
  Relayout(r.Width());
  button->ShowWindow(SW_SHOW);
  if (buttons_.empty()) {
    // Only the look of a selection: current_ stays -1 and the page stays hidden until SelectPage
    // runs.
    button->checked = TRUE;
    title_.SetWindowText(title);
    title_.ShowWindow(SW_SHOW);
  }
  buttons_.push_back(std::move(button));
  pages_.push_back(page);
  page->CreatePage(this);
  page->MoveWindow(page_rect_.left + 1, page_rect_.top + 1, page_rect_.Width() - 2, page_rect_.Height() - 2);
  page->ShowWindow(SW_HIDE);
  all_pages_.push_back(page);
  FitButtons();
}

void CPageBar::AddPageById(u32 string_id, CParamPageDlg* page) { AddPage(GetLangText(string_id), page); }

// Call after the vectors have changed: the ids are rewritten from the new indices, which OnCommand
// relies on to turn an id back into an index.
void CPageBar::Renumber(int from, int dy) {
  for (int i = from; i < GetPageCount(); ++i) {
    const CRect r = ButtonRect(i);
    buttons_[std::size_t(i)]->MoveWindow(r.left, r.top + dy, r.Width(), r.Height());
    buttons_[std::size_t(i)]->SetDlgCtrlID(kFirstButtonId + i);
  }
}

void CPageBar::InsertPage(int index, const std::u16string& title, CParamPageDlg* page) {
  index = std::clamp(index, 0, GetPageCount());
  // With buttons 30 high, inserting at 1 puts the new one at 32 to 62, and Renumber pushes the
  // later ones down by 31. The page must already have its window, as this path does not create
  // one.
  const int top = index == 0 ? 1 : ButtonRect(index - 1).bottom + 1;
  auto button = MakeButton(title, top, kFirstButtonId + index);
  CRect r;
  button->GetWindowRect(&r);
  Relayout(r.Width());
  CHoverButton* shown = button.get();
  buttons_.insert(buttons_.begin() + index, std::move(button));
  pages_.insert(pages_.begin() + index, page);
  Renumber(index + 1, r.Height() + 1);
  if (current_ >= index) ++current_;
  shown->ShowWindow(SW_SHOW);
  FitButtons();
}

void CPageBar::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  const int height = ButtonRect(index).Height();
  buttons_.erase(buttons_.begin() + index);
  pages_.erase(pages_.begin() + index);
  Renumber(index, -(height + 1));
  if (current_ == index) {
    // The button now at the index, else the one before, else none.
    const int count = GetPageCount();
    // Removing index 2 of three leaves count 2 and picks 1; removing the only page gives -1 and
    // nothing is selected.
    const int next = index < count ? index : count - 1;
    if (current_page_) current_page_->ShowWindow(SW_HIDE);
    current_page_ = nullptr;
    current_ = -1;
    if (next >= 0) SelectPage(next);
  } else if (current_ > index) {
    --current_;
  }
}

void CPageBar::ShowPage(CParamPageDlg* page, const std::u16string& title, BOOL show) {
  const auto it = std::find(all_pages_.begin(), all_pages_.end(), page);
  if (it == all_pages_.end()) {
    if (show) AddPage(title, page);
    return;
  }
  if (bool(page->shown) == bool(show)) return;
  page->shown = show;
  // With pages A, B, C and B hidden, showing C counts only A, so its button goes to index 1; the
  // count stops before the page itself, so the flag just set does not matter.
  const int n = int(std::count_if(all_pages_.begin(), it, [](CParamPageDlg* p) { return p->shown; }));
  if (show) InsertPage(n, title, page);
  else RemovePage(n);
}

void CPageBar::SelectPage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  current_ = index;
  CParamPageDlg* page = pages_[std::size_t(index)];
  // Choosing the page already shown skips the swap but still refreshes the checked marks.
  if (page != current_page_) {
    if (current_page_) current_page_->ShowWindow(SW_HIDE);
    current_page_ = page;
    page->ShowWindow(SW_SHOW);
    title_.SetWindowText(buttons_[std::size_t(index)]->GetWindowText());
  }
  for (int i = 0; i < GetPageCount(); ++i) {
    buttons_[std::size_t(i)]->checked = i == current_;
    buttons_[std::size_t(i)]->Invalidate();
  }
}

CParamPageDlg* CPageBar::GetCurrentPage() const {
  return current_ < 0 ? nullptr : pages_[std::size_t(current_)];
}

u32 CPageBar::GetCurrentPageId() const {
  const CParamPageDlg* page = GetCurrentPage();
  return page ? page->GetPageTemplateId() : 0;
}

void CPageBar::SetPageTitle(CParamPageDlg* page, const std::u16string& title) {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  const int index = int(it - pages_.begin());
  buttons_[std::size_t(index)]->SetWindowText(title);
  if (index == current_) title_.SetWindowText(title);
  FitButtons();
}

BOOL CPageBar::PreTranslateMessage(MSG* msg) {
  // Both keys are swallowed even at either end of the list. With nothing selected, current_ is -1
  // and Down picks index 0.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_UP || msg->wParam == VK_DOWN)) {
    if (msg->wParam == VK_UP && current_ >= 1) SelectPage(current_ - 1);
    if (msg->wParam == VK_DOWN && current_ < GetPageCount() - 1) SelectPage(current_ + 1);
    return TRUE;
  }
  return CStatic::PreTranslateMessage(msg);
}

BOOL CPageBar::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  if (id >= kFirstButtonId && id <= kLastButtonId) {
    SelectPage(id - kFirstButtonId);
    return TRUE;
  }
  return CStatic::OnCommand(wparam, lparam);
}

void CPageBar::OnPaint(CDC& dc) {
  CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* old = dc.SelectObject(&pen);
  for (const CRect* r : {&column_, &title_rect_, &page_rect_}) {
    dc.MoveTo(r->left, r->top);
    dc.LineTo(r->right, r->top);
    dc.LineTo(r->right, r->bottom);
    dc.LineTo(r->left, r->bottom);
    dc.LineTo(r->left, r->top);
  }
  dc.SelectObject(old);
}

}  // namespace vx::ui
