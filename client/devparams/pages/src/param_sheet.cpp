#include "param_sheet.h"

#include <algorithm>

#include "client_base/lang_file.h"
#include "dev_param_page.h"
#include "vx/ui/system.h"

namespace devparams {

using namespace vx::ui;

DialogTemplate SheetPageTemplate(int id, const char* name) {
  DialogTemplate t;
  t.id = id;
  t.name = name;
  t.style = WS_CHILD;
  // As wide as the alarm pages' time table and linkage row need.
  t.cx = 400, t.cy = 205;
  t.items = {LTEXT(u"", kStatusLine, 2, 194, 396, 10)};
  return t;
}

DialogTemplate SheetTemplate(int id, bool save_shown) {
  DialogTemplate t;
  t.id = id;
  t.name = "IDD_VEXASET_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"settings";
  t.cx = 400, t.cy = 270;
  DialogItem save = PUSHBUTTON(u"Save Changes", kSaveButton, 280, 247, 60, 14);
  if (!save_shown) save.style &= ~u32(WS_VISIBLE);
  t.items = {CONTROL(u"", kFrame, u"Static", WS_CHILD | WS_VISIBLE, 4, 4, 392, 238),
             LTEXT(u"No changes need to save.", kNotice, 6, 250, 270, 10), save,
             PUSHBUTTON(u"Close", IDCANCEL, 346, 247, 50, 14)};
  return t;
}


CParamSheet::CParamSheet(int template_id, CWnd* parent, std::function<void()> forget)
    : CRTDialog(template_id, parent), forget_(std::move(forget)) {}

CParamSheet::~CParamSheet() { DestroyPages(); }

void CParamSheet::DestroyPages() {
  // The pages are windows inside the bar: they go before it and before the sheet's window.
  pages_.clear();
  if (IsCreated()) DestroyWindow();
}

void CParamSheet::BindControls() { Bind(kNotice, notice_); }

BOOL CParamSheet::CreatePage(CWnd* parent) { return Create(parent); }

BOOL CParamSheet::OnInitDialog() {
  CRTDialog::OnInitDialog();
  CRect frame;
  if (CWnd* f = GetDlgItem(kFrame)) {
    f->GetWindowRect(&frame);
    ScreenToClient(&frame);
    f->ShowWindow(SW_HIDE);
  }
  bar_.Create(u"", WS_CHILD | WS_VISIBLE, frame, this, kPageBarId);
  for (auto& page : pages_) bar_.AddPageById(vx::u32(page->TitleString()), page.get());
  GrowForPages();
  LayoutPages();
  SetDlgItemText(kNotice, GetLangText(kNoticeSaved));
  CenterWindow();
  return TRUE;
}

void CParamSheet::OnSize(UINT type, int cx, int cy) {
  CRTDialog::OnSize(type, cx, cy);
  LayoutPages();
}

void CParamSheet::LayoutPages() {
  if (!bar_.IsCreated()) return;
  // The bar lies over the frame; the bar measured its page area when the window was still
  // unscaled, so the pages are laid out over what it has now.
  if (CWnd* f = GetDlgItem(kFrame)) {
    CRect frame;
    f->GetWindowRect(&frame);
    ScreenToClient(&frame);
    bar_.MoveWindow(frame);
  }
  CRect client;
  bar_.GetClientRect(&client);
  const CRect area(bar_.ColumnRect().right + 6, bar_.PageRect().top, client.right, client.bottom);
  for (auto& page : pages_)
    if (page && page->IsCreated())
      page->MoveWindow(area.left + 1, area.top + 1, area.Width() - 2, area.Height() - 2);
}

// A page bar whose buttons grew for their titles leaves the pages less room than their templates
// give them, and more pages than the template was drawn for need a taller column: the sheet
// grows by the difference.
void CParamSheet::GrowForPages() {
  CWnd* frame = GetDlgItem(kFrame);
  if (!frame) return;
  int page_width = 0;
  for (auto& page : pages_)
    if (const DialogTemplate* t = page->GetTemplate())
      page_width = std::max(page_width, MapDialogUnits(*t, 0, 0, t->cx, t->cy).Width());
  // The column of page buttons must show the last one whole: a device with every page has more
  // buttons than the template's height holds.
  int buttons_bottom = 0;
  if (const int n = bar_.GetPageCount()) {
    CRect last;
    bar_.Button(n - 1)->GetWindowRect(&last);
    bar_.ScreenToClient(&last);
    buttons_bottom = last.bottom + 1;
  }
  CRect f;
  frame->GetWindowRect(&f);
  ScreenToClient(&f);
  const int short_x = std::max(0, page_width + 2 - (f.Width() - bar_.ColumnRect().right - 6));
  const int short_y = std::max(0, buttons_bottom - f.Height());
  if (!short_x && !short_y) return;
  CRect w;
  GetWindowRect(&w);
  MoveWindow(w.left, w.top, w.Width() + short_x, w.Height() + short_y);
  frame->MoveWindow(f.left, f.top, f.Width() + short_x, f.Height() + short_y);
  // The buttons move with the right and bottom edges, the notice with the bottom one.
  for (const int id : {int(kSaveButton), int(IDCANCEL), int(kNotice)})
    if (CWnd* control = GetDlgItem(id)) {
      CRect r;
      control->GetWindowRect(&r);
      ScreenToClient(&r);
      control->MoveWindow(r.left + (id == kNotice ? 0 : short_x), r.top + short_y, r.Width(), r.Height());
    }
}

void CParamSheet::ShowPage(int index, bool show) {
  CSheetPage& page = *pages_[std::size_t(index)];
  bar_.ShowPage(&page, GetLangText(vx::u32(page.TitleString())), show ? TRUE : FALSE);
}

void CParamSheet::AttachDevice(const std::shared_ptr<devices::CDevice>& device) {
  device_ = device;
  for (auto& page : pages_) page->SetDevice(device_);
}

void CParamSheet::SetModified(BOOL modified) {
  modified = modified ? TRUE : FALSE;
  if (modified == modified_) return;
  modified_ = modified;
  SetDlgItemText(kNotice, GetLangText(modified ? kNoticeUnsaved : kNoticeSaved));
  notice_.SetTextColor(modified ? RGB(255, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
  notice_.Invalidate();
  if (auto device = device_.lock()) device->unsaved_parameters.store(modified ? 1 : 0);
}

void CParamSheet::LoadCurrentPage() {
  if (auto* page = static_cast<CSheetPage*>(bar_.GetCurrentPage())) page->Load();
}

void CParamSheet::OnShowWindow(BOOL show, UINT status) {
  CRTDialog::OnShowWindow(show, status);
  if (!show) return;
  // Centred when it first shows, at its final size over the main window; later it opens where
  // the operator left it.
  if (!placed_) {
    placed_ = true;
    CenterWindow();
  }
  // The page the bar selected on binding loaded then; a page current from before loads now.
  if (select_loaded_) {
    select_loaded_ = false;
    return;
  }
  LoadCurrentPage();
}

void CParamSheet::EndPageWork() {
  if (auto* page = static_cast<CSheetPage*>(bar_.GetCurrentPage())) page->EndWork();
  if (forget_) forget_();
  AfterPageWork();
}

void CParamSheet::ReleaseDevice() {
  EndPageWork();
  device_.reset();
  for (auto& page : pages_) page->SetDevice({});
}

void CParamSheet::OnCancel() {
  EndPageWork();
  ShowWindow(SW_HIDE);
}

void CParamSheet::ApplyLanguage() {
  CRTDialog::ApplyLanguage();
  for (auto& page : pages_) bar_.SetPageTitle(page.get(), GetLangText(vx::u32(page->TitleString())));
  SetDlgItemText(kNotice, GetLangText(modified_ ? kNoticeUnsaved : kNoticeSaved));
}

void CParamSheet::ShowForDevice(const std::shared_ptr<devices::CDevice>& device, bool unsaved) {
  const bool open = IsWindowVisible();
  AttachDevice(device);
  SelectFirstPage();
  SetModified(unsaved ? TRUE : FALSE);
  if (!open) {
    ShowWindow(SW_SHOW);
    return;
  }
  // No show message comes for a window that shows already: the page the selection did not
  // load still holds the last device's values.
  if (!select_loaded_) LoadCurrentPage();
  select_loaded_ = false;
}

void CParamSheet::SelectFirstPage() {
  CParamPageDlg* before = bar_.GetCurrentPage();
  bar_.SelectPage(0);
  select_loaded_ = before != bar_.GetCurrentPage();
}

}  // namespace devparams
