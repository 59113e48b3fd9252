/*
 * Edits a list of camera pages on in-memory copies of the store's records and writes them back
 * only on OK. Row i of the page list stands for pages_[i], so code that adds, deletes or moves a
 * page changes both in step. Selecting a row reaches OnPageSelected through LVN_ITEMCHANGED, which
 * loads the page into the pane list and the edits. Pane edits go straight into the selected page,
 * after which SyncCameras rebuilds the list of cameras still free and UpdatePaneButtons sets the
 * buttons. A name or stay time reaches an existing page only through Modify or Set.
 */
#include "cycle_assign_dlg.h"

#include <algorithm>
#include <cstring>

#include "client_base/lang_file.h"
#include "devices/store_tree.h"

namespace shell {

using namespace vx::ui;
using devices::CyclePage;
using devices::CyclePaneEntry;
using vx::u32;

namespace {

// Decimal digits and the sign are ASCII, so widening char by char gives valid UTF-16.
std::u16string Number(int v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// A pane holds a camera while it names one; a camera's copy always carries its node's id.
bool HasCamera(const CyclePaneEntry& e) { return e.channel_name[0] != 0 || e.channel_id[0] != 0; }

// Two empty entries compare equal here, so callers that may meet an empty pane test HasCamera
// first.
bool SameCamera(const CyclePaneEntry& a, const CyclePaneEntry& b) {
  return std::memcmp(a.channel_id, b.channel_id, devices::kIdSize) == 0;
}

int ShownCount(const CyclePage& page) { return int(devices::ShownPaneCount(page)); }

// Functions rather than constants: the template registration and OnInitDialog share them, and the
// language texts are looked up at each call.
std::vector<ListColumn> PageColumns() { return {{GetLangText(267), 60}, {GetLangText(248), 200}}; }
std::vector<ListColumn> PaneColumns() { return {{GetLangText(267), 60}, {GetLangText(195), 200}}; }
std::vector<ListColumn> CameraColumns() { return {{GetLangText(195), 200}}; }

}  // namespace

void RegisterCycleAssignTemplate() {
  DialogTemplate t;
  t.id = CCycleAssignDlg::kTemplateId;
  t.name = "IDD_CYCLE_ASSIGN_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.caption = u"Cycle switch assign";
  t.cx = 470, t.cy = 262;
  // The handlers work on one selected row per list, hence LVS_SINGLESEL; LVS_SHOWSELALWAYS keeps
  // that row visible while a button has the focus.
  const u32 list = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  using D = CCycleAssignDlg;
  // The spin has no buddy style, so its arrows do not change the stay edit by themselves;
  // WindowProc steps the number. WS_GROUP on the first radio button alone puts the six view modes
  // in one group.
  t.items = {
      CONTROL(u"", D::kPages, u"SysListView32", list, 8, 8, 150, 168),
      PUSHBUTTON(u"Add", D::kAdd, 8, 182, 46, 14),
      PUSHBUTTON(u"Modify", D::kModify, 60, 182, 46, 14),
      PUSHBUTTON(u"Delete", D::kDelete, 112, 182, 46, 14),
      PUSHBUTTON(u"Move up", D::kPageUp, 8, 200, 72, 14),
      PUSHBUTTON(u"Move down", D::kPageDown, 86, 200, 72, 14),
      LTEXT(u"Page Name", 1254, 8, 222, 44, 8),
      EDITTEXT(D::kName, 54, 220, 104, 12, ES_AUTOHSCROLL),
      LTEXT(u"Stay Time:", 1262, 8, 240, 44, 8),
      EDITTEXT(D::kStay, 54, 238, 40, 12, ES_NUMBER),
      CONTROL(u"", D::kSpin, u"msctls_updown32", WS_CHILD | WS_VISIBLE, 94, 238, 10, 12),
      LTEXT(u"(10-600)", 1261, 106, 240, 30, 8),
      PUSHBUTTON(u"Set", D::kSetStay, 136, 237, 22, 14),
      CONTROL(u"", D::kPanes, u"SysListView32", list, 166, 8, 140, 168),
      PUSHBUTTON(u"Set Camera", D::kSetCamera, 166, 182, 68, 14),
      PUSHBUTTON(u"Del Camera", D::kDelCamera, 238, 182, 68, 14),
      PUSHBUTTON(u"Clear", D::kClear, 166, 200, 44, 14),
      PUSHBUTTON(u"Move up", D::kPaneUp, 214, 200, 44, 14),
      PUSHBUTTON(u"Move down", D::kPaneDown, 262, 200, 44, 14),
      AUTORADIOBUTTON(u"1 Pic", D::kViewIds[0], 166, 220, 44, 10, WS_GROUP),
      AUTORADIOBUTTON(u"4 Pics", D::kViewIds[1], 214, 220, 44, 10),
      AUTORADIOBUTTON(u"9 Pics", D::kViewIds[2], 262, 220, 44, 10),
      AUTORADIOBUTTON(u"16 Pics", D::kViewIds[3], 166, 234, 44, 10),
      AUTORADIOBUTTON(u"25 Pics", D::kViewIds[4], 214, 234, 44, 10),
      AUTORADIOBUTTON(u"36 Pics", D::kViewIds[5], 262, 234, 44, 10),
      CONTROL(u"", D::kCameras, u"SysListView32", list, 314, 8, 148, 206),
      DEFPUSHBUTTON(u"OK", IDOK, 350, 240, 52, 14),
      PUSHBUTTON(u"Cancel", IDCANCEL, 410, 240, 52, 14),
  };
  RegisterDialogTemplate(t);
  RegisterListColumns(D::kTemplateId, D::kPages, PageColumns);
  RegisterListColumns(D::kTemplateId, D::kPanes, PaneColumns);
  RegisterListColumns(D::kTemplateId, D::kCameras, CameraColumns);
}

CCycleAssignDlg::CCycleAssignDlg(CWnd* parent, devices::ClientStores& stores)
    : CRTDialog(kTemplateId, parent), stores_(stores) {}

void CCycleAssignDlg::BindControls() {
  Bind(kPages, page_list_);
  Bind(kPanes, pane_list_);
  Bind(kCameras, camera_list_);
  Bind(kSpin, spin_);
  Bind(kStay, stay_edit_);
}

// The base class finishes the focus loss first, because LeaveStayEdit may open a message box and
// take the focus back.
void CCycleAssignDlg::StayEdit::OnKillFocus(CWnd* next) {
  CEdit::OnKillFocus(next);
  owner_.LeaveStayEdit();
}

BOOL CCycleAssignDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  // These need a selected page; OnPageSelected turns them on again.
  Enable({kModify, kDelete, kSetCamera, kDelCamera, kClear, kPageUp, kPageDown, kPaneUp, kPaneDown}, false);
  // 36 panes and 30 seconds are what the first Add takes when no stored page replaces them, since
  // AddPage reads the controls.
  CheckView(36);
  SetStayText(30);
  // Check boxes on the pages only; their state is not stored.
  page_list_.SetExtendedStyle(page_list_.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  for (CListCtrl* list : {&pane_list_, &camera_list_})
    list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  page_list_.SetColumns(PageColumns());
  pane_list_.SetColumns(PaneColumns());
  camera_list_.SetColumns(CameraColumns());

  devices::ServerTree tree;
  devices::LoadServerTree(stores_, tree, {});
  for (devices::CameraListRow& row : devices::LoadCycleCameraList(tree, true))
    cameras_.push_back({row.entry, row.text.substr(0, 64)});
  for (CyclePage& record : stores_.ReadCyclePages().records) {
    // Each page has its own heap block, so loaded_ and other page pointers stay good while the
    // vector grows or its entries are swapped.
    pages_.push_back(std::make_unique<CyclePage>(record));
    const int row = page_list_.InsertItem(page_list_.GetItemCount(), Number(page_list_.GetItemCount() + 1));
    page_list_.SetItemText(row, 1, devices::FieldText(record.name, 64));
  }
  // With no stored page nothing gets selected below, so this call is what fills the camera list
  // then.
  SyncCameras();
  if (!pages_.empty()) page_list_.SelectItem(0);
  return TRUE;
}

// ---- state of the lists ---------------------------------------------------------------------

CyclePage* CCycleAssignDlg::SelectedPage() const {
  // Depends on page rows and pages_ having the same order; no selection gives null.
  const int row = page_list_.GetSelectedItem();
  return row >= 0 && row < int(pages_.size()) ? pages_[std::size_t(row)].get() : nullptr;
}

int CCycleAssignDlg::CheckedCount() const {
  for (int i = 0; i < 6; ++i)
    if (IsDlgButtonChecked(kViewIds[i])) return kViewCounts[i];
  return 36;
}

void CCycleAssignDlg::CheckView(int count) {
  for (int i = 0; i < 6; ++i) CheckDlgButton(kViewIds[i], kViewCounts[i] == count ? 1 : 0);
}

void CCycleAssignDlg::Enable(std::initializer_list<int> ids, bool on) {
  for (int id : ids)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
}

std::vector<std::u16string> CCycleAssignDlg::ListedCameras() const {
  std::vector<std::u16string> texts;
  for (int i = 0; i < camera_list_.GetItemCount(); ++i) texts.push_back(camera_list_.GetItemText(i, 0));
  return texts;
}

// A camera no longer in the table gives an empty text: its pane looks blank but still holds the
// entry, and Del Camera stays on for it.
std::u16string CCycleAssignDlg::CameraText(const CyclePaneEntry& pane) const {
  for (const Camera& c : cameras_)
    if (SameCamera(c.entry, pane)) return c.text;
  return {};
}

namespace {
HWND FocusWindow() { return CWnd::GetFocus() ? CWnd::GetFocus()->GetSafeHwnd() : 0; }
}  // namespace

void CCycleAssignDlg::OnPageSelected() {
  // Loading a page turns buttons off and on again, and a change of page comes as a deselection
  // first: the focus goes back to the control that had it before either.
  const HWND now = FocusWindow();
  // The remembered control counts only while the focus is still where the deselection left it; if
  // it has moved since, the present one is kept. For a button that lost the focus to control X,
  // now is X on the second call, so had is the button again.
  const HWND had = focus_had_ && now == focus_moved_to_ ? focus_had_ : now;
  focus_had_ = focus_moved_to_ = 0;
  CyclePage* page = SelectedPage();
  if (!page) {
    pane_list_.DeleteAllItems();
    // The pane list was just emptied, so even the same page has to load again when it is selected
    // next.
    loaded_ = nullptr;
    SyncCameras();
    Enable({kModify, kDelete, kSetCamera, kDelCamera, kClear, kPageUp, kPageDown, kPaneUp, kPaneDown}, false);
    focus_had_ = had;
    focus_moved_to_ = FocusWindow();
    return;
  }
  const int row = page_list_.GetSelectedItem();
  Enable({kModify, kDelete, kSetCamera, kDelCamera, kClear}, true);
  Enable({kPageUp}, row > 0);
  Enable({kPageDown}, row < page_list_.GetItemCount() - 1);
  // A further notification for the page already loaded leaves the edits alone, so a typed name or
  // time not yet applied survives.
  if (page != loaded_) {
    SetDlgItemText(kName, devices::FieldText(page->name, 64));
    SetStayText(int(page->dwell_seconds));
    LoadPanes(*page);
    CheckView(ShownCount(*page));
    // This writes the count into the page and empties the panes past it, so merely selecting a
    // page can change its copy in memory.
    SetViewMode(ShownCount(*page));
  }
  // The button may have ended up disabled, such as Move up once the page reaches the first row;
  // the focus then stays where it went.
  CWnd* w = had ? CWnd::FromHandle(had) : nullptr;
  if (w && w->IsWindowEnabled() && FocusWindow() != had) w->SetFocus();
}

// The pane rows must be in place before SyncCameras, which takes the number of panes to look at
// from the pane list.
void CCycleAssignDlg::LoadPanes(CyclePage& page) {
  loaded_ = &page;
  pane_list_.DeleteAllItems();
  for (int i = 0; i < ShownCount(page); ++i) {
    const int row = pane_list_.InsertItem(i, Number(i + 1));
    if (HasCamera(page.panes[i])) pane_list_.SetItemText(row, 1, CameraText(page.panes[i]));
  }
  SyncCameras();
  pane_list_.SelectItem(0);
  UpdatePaneButtons();
}

// Listing only free cameras is what keeps a camera from being set in two panes of one page. With
// cameras A, B, C and B in a pane, the rows show A and C and listed_ is {0, 2}, so row 1 leads to
// cameras_[2]. Call it after each change to which cameras the page holds.
void CCycleAssignDlg::SyncCameras() {
  const CyclePage* page = SelectedPage();
  const int used = page ? std::min(pane_list_.GetItemCount(), int(devices::kMaxPanes)) : 0;
  const int selected = camera_list_.GetSelectedItem();
  camera_list_.DeleteAllItems();
  listed_.clear();
  for (std::size_t c = 0; c < cameras_.size(); ++c) {
    bool in_use = false;
    for (int p = 0; p < used && !in_use; ++p)
      in_use = HasCamera(page->panes[p]) && SameCamera(page->panes[p], cameras_[c].entry);
    if (in_use) continue;
    camera_list_.InsertItem(camera_list_.GetItemCount(), cameras_[c].text);
    listed_.push_back(int(c));
  }
  const int rows = camera_list_.GetItemCount();
  // The old row is kept by position: if row 2 of three was taken, two rows remain and row 1 is
  // selected. The test for rows matters, as std::clamp must not get an upper bound of -1.
  if (rows > 0) camera_list_.SelectItem(std::clamp(selected, 0, rows - 1));
  Enable({kSetCamera}, rows > 0 && page);
}

// Only a pane with a camera can be moved; the pane it moves to may be empty, and the two then
// trade places.
void CCycleAssignDlg::UpdatePaneButtons() {
  const CyclePage* page = SelectedPage();
  const int row = pane_list_.GetSelectedItem();
  const bool camera = page && row >= 0 && row < int(devices::kMaxPanes) && HasCamera(page->panes[row]);
  Enable({kDelCamera}, camera);
  Enable({kPaneUp}, camera && row > 0);
  Enable({kPaneDown}, camera && row < pane_list_.GetItemCount() - 1);
}

// ---- panes ----------------------------------------------------------------------------------

void CCycleAssignDlg::SetViewMode(int count) {
  CyclePage* page = SelectedPage();
  if (!page) {
    pane_list_.DeleteAllItems();
    return;
  }
  // The layout goes into the page at once, without Modify. Going from 9 panes to 4 empties entries
  // 4 to 8 below, and going back to 9 shows them blank.
  page->pane_count = u32(count);
  for (int i = pane_list_.GetItemCount(); i < count; ++i) pane_list_.InsertItem(i, Number(i + 1));
  while (pane_list_.GetItemCount() > count) pane_list_.DeleteItem(pane_list_.GetItemCount() - 1);
  // Panes beyond the layout hold nothing; their cameras are listed again.
  for (int i = count; i < int(devices::kMaxPanes); ++i) page->panes[i] = CyclePaneEntry{};
  SyncCameras();
  // The selected row may have been among those trimmed.
  if (pane_list_.GetSelectedItem() < 0) pane_list_.SelectItem(0);
  UpdatePaneButtons();
}

void CCycleAssignDlg::SetCamera() {
  CyclePage* page = SelectedPage();
  const int camera_row = camera_list_.GetSelectedItem();
  const int pane = pane_list_.GetSelectedItem();
  // The camera row is checked against listed_, because it indexes that vector and not cameras_.
  if (!page || camera_row < 0 || camera_row >= int(listed_.size()) || pane < 0 || pane >= int(devices::kMaxPanes)) return;
  const Camera& camera = cameras_[std::size_t(listed_[std::size_t(camera_row)])];
  // A camera already in this pane is overwritten; SyncCameras then finds it unused and lists it
  // again.
  page->panes[pane] = camera.entry;
  pane_list_.SetItemText(pane, 1, camera.text);
  // Stepping to the next pane lets repeated calls fill the panes in order; on the last pane the
  // selection stays.
  if (pane + 1 < pane_list_.GetItemCount()) pane_list_.SelectItem(pane + 1);
  SyncCameras();  // keeps the row at the same place, or the one before at the end
  UpdatePaneButtons();
}

// Steps back one pane after each removal, so repeated calls empty the panes toward the first. On a
// pane already empty only the selection moves.
void CCycleAssignDlg::DelCamera() {
  CyclePage* page = SelectedPage();
  const int pane = pane_list_.GetSelectedItem();
  if (!page || pane < 0 || pane >= int(devices::kMaxPanes)) return;
  page->panes[pane] = CyclePaneEntry{};
  pane_list_.SetItemText(pane, 1, u"");
  SyncCameras();
  if (pane > 0) pane_list_.SelectItem(pane - 1);
  UpdatePaneButtons();
}

void CCycleAssignDlg::ClearPanes() {
  CyclePage* page = SelectedPage();
  if (!page) return;
  // Every entry is emptied, not just the shown ones; the pane count and the layout stay.
  for (CyclePaneEntry& e : page->panes) e = CyclePaneEntry{};
  for (int i = 0; i < pane_list_.GetItemCount(); ++i) pane_list_.SetItemText(i, 1, u"");
  pane_list_.SelectItem(0);
  SyncCameras();
  UpdatePaneButtons();
}

// Swaps the entries and the camera texts but leaves the number column, which belongs to the row.
// The page holds the same cameras afterwards, so the camera list needs no rebuild.
void CCycleAssignDlg::MovePane(bool up) {
  CyclePage* page = SelectedPage();
  const int pane = pane_list_.GetSelectedItem();
  const int other = up ? pane - 1 : pane + 1;
  if (!page || pane < 0 || other < 0 || other >= pane_list_.GetItemCount() || other >= int(devices::kMaxPanes) ||
      !HasCamera(page->panes[pane]))
    return;
  std::swap(page->panes[pane], page->panes[other]);
  const std::u16string text = pane_list_.GetItemText(pane, 1);
  pane_list_.SetItemText(pane, 1, pane_list_.GetItemText(other, 1));
  pane_list_.SetItemText(other, 1, text);
  pane_list_.SelectItem(other);
  UpdatePaneButtons();
}

// ---- pages ----------------------------------------------------------------------------------

bool CCycleAssignDlg::NameRefused(const std::u16string& name, const CyclePage* own) {
  // Both AddPage and ModifyPage pass through here before they touch a page, so a refusal leaves
  // the pages as they were.
  if (name.empty()) {
    CDialog::ShowMessageBox(this, GetLangText(371), u"", MB_OK);
    return true;
  }
  // Compared as the record keeps it, case and all.
  char16_t field[64];
  devices::SetFieldText(field, 64, name);
  const std::u16string kept = devices::FieldText(field, 64);
  // Skipping own lets a page be saved under its present name; AddPage passes null, so its name is
  // held against every page.
  for (const auto& p : pages_)
    if (p.get() != own && devices::FieldText(p->name, 64) == kept) {
      CDialog::ShowMessageBox(this, GetLangText(372), u"", MB_OK);
      return true;
    }
  return false;
}

void CCycleAssignDlg::AddPage() {
  const std::u16string name = GetDlgItemText(kName);
  if (NameRefused(name, nullptr)) return;
  // The result is not needed: after a correction the edit already holds a value in range. A typed
  // 5 gives the message, then the new page gets 10.
  CorrectStay();
  auto page = std::make_unique<CyclePage>();
  // Zeroed panes are empty by HasCamera's test, so a new page starts without cameras.
  std::memset(page.get(), 0, sizeof(CyclePage));
  page->one = 1;
  page->encoding = 1;
  devices::SetFieldText(page->name, 64, name);
  page->pane_count = u32(CheckedCount());
  page->dwell_seconds = u32(StayValue());
  // The page must be in pages_ before its row is selected, since OnPageSelected looks it up by
  // row.
  pages_.push_back(std::move(page));
  const int row = page_list_.InsertItem(page_list_.GetItemCount(), Number(page_list_.GetItemCount() + 1));
  page_list_.SetItemText(row, 1, devices::FieldText(pages_.back()->name, 64));
  page_list_.SelectItem(row);
}

// Applies the name alone; layout and cameras are already in the page, and the stay time has its
// own Set button.
void CCycleAssignDlg::ModifyPage() {
  CyclePage* page = SelectedPage();
  if (!page) return;
  const std::u16string name = GetDlgItemText(kName);
  if (NameRefused(name, page)) return;
  devices::SetFieldText(page->name, 64, name);
  page_list_.SetItemText(page_list_.GetSelectedItem(), 1, devices::FieldText(page->name, 64));
}

void CCycleAssignDlg::DeletePage() {
  const int row = page_list_.GetSelectedItem();
  if (row < 0 || row >= int(pages_.size())) return;
  if (CDialog::ShowMessageBox(this, GetLangText(373), u"", MB_YESNO) != IDYES) return;
  // Forgotten before the page is freed: a later page could be allocated at the same address and
  // pass for the one already loaded.
  if (loaded_ == pages_[std::size_t(row)].get()) loaded_ = nullptr;
  // Deselected while rows and pages still match, so the notification does not find a page half
  // removed.
  page_list_.SelectItem(-1);
  page_list_.DeleteItem(row);
  pages_.erase(pages_.begin() + row);
  const int count = page_list_.GetItemCount();
  // The page that moved up into the row is selected, or the new last one: deleting row 2 of three
  // gives min(2, 1) = 1. With no row left there is no selection to report, so OnPageSelected is
  // called directly.
  if (count > 0) page_list_.SelectItem(std::min(row, count - 1));
  else OnPageSelected();
}

void CCycleAssignDlg::MovePage(bool up) {
  const int row = page_list_.GetSelectedItem();
  const int other = up ? row - 1 : row + 1;
  if (row < 0 || other < 0 || other >= int(pages_.size())) return;
  // Only the pointers trade places; the pages keep their addresses, so loaded_ still names the
  // right one.
  std::swap(pages_[std::size_t(row)], pages_[std::size_t(other)]);
  const std::u16string name = page_list_.GetItemText(row, 1);
  page_list_.SetItemText(row, 1, page_list_.GetItemText(other, 1));
  page_list_.SetItemText(other, 1, name);
  page_list_.SelectItem(other);
}

// ---- stay time ------------------------------------------------------------------------------

int CCycleAssignDlg::StayValue() const {
  // Empty text or any character that is not a digit gives 0, which lies below kMinStay and is
  // corrected like a time that is too short. ES_NUMBER does not keep out pasted text, so the check
  // is needed.
  const std::u16string text = GetDlgItemText(kStay);
  long long v = 0;
  bool digits = !text.empty();
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') {
      digits = false;
      break;
    }
    // The cap keeps a long run of digits from overflowing while staying far above kMaxStay, so
    // such a value still counts as too long.
    v = std::min<long long>(v * 10 + (c - u'0'), 1000000);
  }
  return digits ? int(v) : 0;
}

void CCycleAssignDlg::SetStayText(int value) { SetDlgItemText(kStay, Number(value)); }

bool CCycleAssignDlg::CorrectStay() {
  const int v = StayValue();
  if (v >= kMinStay && v <= kMaxStay) return true;
  // The message box takes the focus from the edit: that leave is not a second one.
  correcting_ = true;
  CDialog::ShowMessageBox(this, GetLangText(268), u"", MB_OK);
  // Below the range gives 10 and above it 600: empty text reads as 0 and becomes 10, 700 becomes
  // 600.
  SetStayText(v < kMinStay ? kMinStay : kMaxStay);
  correcting_ = false;
  return false;
}

void CCycleAssignDlg::LeaveStayEdit() {
  // The focus also leaves while the dialog is not visible, and no message should come up then.
  if (correcting_ || !IsWindowVisible()) return;
  if (!CorrectStay()) stay_edit_.SetFocus();
}

void CCycleAssignDlg::SetStay() {
  CyclePage* page = SelectedPage();
  // CorrectStay is false even after it has put a good value in the edit, so a corrected time is
  // shown but not stored until Set is pressed again.
  if (!CorrectStay() || !page) return;
  page->dwell_seconds = u32(StayValue());
}

// ---- messages -------------------------------------------------------------------------------

void CCycleAssignDlg::OnOK() {
  std::vector<CyclePage> records;
  records.reserve(pages_.size());
  // Copied in list order, which becomes the order of the stored pages. A name or time typed but
  // not applied is not among them.
  for (const auto& p : pages_) records.push_back(*p);
  // On failure the edits stay in pages_, so OK can be tried again.
  if (!stores_.WriteCyclePages(records)) {
    CDialog::ShowMessageBox(this, u"CycleSet.cfg could not be written.", u"", MB_OK);
    return;
  }
  CRTDialog::OnOK();
}

BOOL CCycleAssignDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    const int id = LOWORD(wparam);
    for (int i = 0; i < 6; ++i)
      if (id == kViewIds[i]) {
        CheckView(kViewCounts[i]);
        SetViewMode(kViewCounts[i]);
        return TRUE;
      }
    // OK and Cancel are not handled here and go on to the base class.
    switch (id) {
      case kAdd: AddPage(); return TRUE;
      case kModify: ModifyPage(); return TRUE;
      case kDelete: DeletePage(); return TRUE;
      case kPageUp: MovePage(true); return TRUE;
      case kPageDown: MovePage(false); return TRUE;
      case kSetCamera: SetCamera(); return TRUE;
      case kDelCamera: DelCamera(); return TRUE;
      case kClear: ClearPanes(); return TRUE;
      case kPaneUp: MovePane(true); return TRUE;
      case kPaneDown: MovePane(false); return TRUE;
      case kSetStay: SetStay(); return TRUE;
      default: break;
    }
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

LRESULT CCycleAssignDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    if (hdr->code == LVN_ITEMCHANGED && hdr->idFrom == std::uintptr_t(kPages)) {
      OnPageSelected();
      return 0;
    }
    // Covers selections made by the operator as well as those the code makes with SelectItem.
    if (hdr->code == LVN_ITEMCHANGED && hdr->idFrom == std::uintptr_t(kPanes)) {
      UpdatePaneButtons();
      return 0;
    }
    if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) {
      CListCtrl* list = hdr->idFrom == std::uintptr_t(kPages)   ? &page_list_
                        : hdr->idFrom == std::uintptr_t(kPanes) ? &pane_list_
                        : hdr->idFrom == std::uintptr_t(kCameras) ? &camera_list_
                                                                  : nullptr;
      if (list) {
        // A click that leaves no row selected takes the last one.
        if (list->GetSelectedItem() < 0 && list->GetItemCount() > 0) list->SelectItem(list->GetItemCount() - 1);
        // Both double-clicks act on the lists' selected rows: one sets the chosen camera in the
        // chosen pane, the other empties the chosen pane.
        if (hdr->code == NM_DBLCLK && list == &camera_list_) SetCamera();
        if (hdr->code == NM_DBLCLK && list == &pane_list_) DelCamera();
        return 0;
      }
    }
    if (hdr->code == UDN_DELTAPOS && hdr->idFrom == std::uintptr_t(kSpin)) {
      // The up arrow's step is negative: it raises the time; the down arrow lowers it.
      const int delta = reinterpret_cast<const NMUPDOWN*>(lparam)->iDelta;
      const int v = StayValue();
      // Only the sign of the step is used, so each notification moves the time by one second. At
      // 10 the down arrow does nothing and at 600 the up arrow does nothing; a typed 700 can still
      // be lowered to 699.
      if (delta > 0 && v >= kMinStay + 1) SetStayText(v - 1);
      else if (delta < 0 && v < kMaxStay) SetStayText(v + 1);
      return 0;
    }
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

}  // namespace shell
