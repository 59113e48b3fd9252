/*
 * Shows the operation log in a window where a day tree, or a date range with a kind, picks the
 * records. Either choice builds a LogFilter for Load, which puts the records into pages_; ShowPage
 * then copies one page into the list. Sorting reorders the pointers of pages_ on a worker thread,
 * and until kMsgSortDone is handled Sorting stays true: loads, mode changes and page drawing
 * return at once and the controls are disabled. The worker touches no control; it only posts that
 * message.
 */
#include "log_view_dlg.h"

#include <QFontMetrics>
#include <QSplitter>
#include <algorithm>
#include <cstdio>

#include "client_base/lang_file.h"
#include "app_logview/log_compare.h"
#include "skin_loaders.h"
#include "vx/code_page.h"
#include "vx/ui/system.h"
#include "vx/window_registry.h"

namespace local_logs {

using namespace vx::ui;
using vx::u32;

namespace {

// A position here is an image index of the tree: kTreeImageRoot, kTreeImageDay and kTreeImageKind
// pick the first three.
constexpr u32 kTreeIcons[] = {254, 253, 250, 252, 251};
constexpr int kTreeImageRoot = 0, kTreeImageDay = 1, kTreeImageKind = 2;
constexpr u32 kKindStrings[] = {245, 246, 247, 384};  // the kinds 1 to 3, then all
constexpr int kPagingIds[] = {CLogViewDlg::kStatus, CLogViewDlg::kFirst, CLogViewDlg::kPrevious,
                              CLogViewDlg::kNext, CLogViewDlg::kLast, CLogViewDlg::kPageField,
                              CLogViewDlg::kTurnTo};
constexpr int kFilterIds[] = {CLogViewDlg::kStartDate, CLogViewDlg::kEndDate, CLogViewDlg::kStartLabel,
                              CLogViewDlg::kEndLabel, CLogViewDlg::kKindList, CLogViewDlg::kSearch};
struct Column {
  u32 title;
  int width;
};
// Kept in the order in which ShowPage fills the cells, 0 to 4; kDescriptionColumn points at the
// last.
constexpr Column kColumns[] = {{260, 120}, {248, 160}, {251, 80}, {229, 80}, {261, 160}};
constexpr int kDescriptionColumn = 4;
constexpr int kLastEventCode = 255;  // event codes are looked up up to here; the rest share one text
constexpr int kCellMargins = 13;     // a cell's text keeps 6 pixels each side, and the grid line

std::vector<ListColumn> LogColumns() {
  std::vector<ListColumn> columns;
  for (const Column& c : kColumns) columns.push_back({GetLangText(c.title), c.width});
  return columns;
}

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// A language text with each "%d" replaced by the next value.
std::u16string FormatInts(const std::u16string& format, std::initializer_list<int> values) {
  // A text with more "%d" than values keeps the surplus as written: "%d/%d/%d" with 2 and 5 gives
  // "2/5/%d".
  std::u16string out;
  auto next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd' && next != values.end()) {
      out += Ascii(std::to_string(*next++).c_str());
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

LogDate DateOf(const vx::SystemTime& t) { return {t.wYear, t.wMonth, t.wDay}; }

}  // namespace

void RegisterLogViewTemplate() {
  DialogTemplate t;
  t.id = CLogViewDlg::kTemplateId;
  t.name = "IDD_LOGVIEW_DLG";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  t.caption = u"log search";
  t.cx = 440, t.cy = 262;
  using D = CLogViewDlg;
  // Layout later changes only the height at which the paging controls stand, so their horizontal
  // places and sizes come from here. The Static for the splitter has no WS_VISIBLE and serves
  // OnInitDialog as a rectangle.
  t.items = {
      AUTORADIOBUTTON(u"Search by Date", D::kByDate, 4, 3, 70, 10, WS_GROUP | WS_TABSTOP),
      AUTORADIOBUTTON(u"Search by Result", D::kByResult, 4, 14, 70, 10),
      LTEXT(u"Start Date", D::kStartLabel, 80, 8, 36, 10),
      CONTROL(u"", D::kStartDate, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 118, 6, 62, 13),
      LTEXT(u"End Date", D::kEndLabel, 186, 8, 34, 10),
      CONTROL(u"", D::kEndDate, u"SysDateTimePick32", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 222, 6, 62, 13),
      CONTROL(u"", D::kKindList, u"ComboBox", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | 0x3,
              290, 6, 76, 80),
      PUSHBUTTON(u"Search", D::kSearch, 372, 5, 50, 14),
      CONTROL(u"", D::kSplitterArea, u"Static", WS_CHILD, 0, 25, 440, 206),
      LTEXT(u"", D::kStatus, 4, 240, 150, 10),
      PUSHBUTTON(u"<<", D::kFirst, 160, 237, 22, 14),
      PUSHBUTTON(u"<", D::kPrevious, 186, 237, 22, 14),
      PUSHBUTTON(u">", D::kNext, 212, 237, 22, 14),
      PUSHBUTTON(u">>", D::kLast, 238, 237, 22, 14),
      EDITTEXT(D::kPageField, 268, 237, 30, 14, 0x2000 /* ES_NUMBER */),
      PUSHBUTTON(u"Turn to", D::kTurnTo, 304, 237, 44, 14),
  };
  RegisterDialogTemplate(t);
  RegisterListColumns(D::kTemplateId, D::kListPane, LogColumns);
}

// ---- the day tree ---------------------------------------------------------------------------

LPARAM CLogTreeView::ItemData(const LogDate& day, int kind) {
  // Packs year, month, day and kind into 16, 8, 8 and 32 bits, highest first: 2026-12-31 with kind
  // -1 has 0x07EA0C1F in the high half and 0xFFFFFFFF in the low one. The kind passes through an
  // unsigned 32-bit value, or the sign bits of -1 would overwrite the date.
  const std::uint64_t v = std::uint64_t(std::uint16_t(day.year)) << 48 |
                          std::uint64_t(std::uint8_t(day.month)) << 40 |
                          std::uint64_t(std::uint8_t(day.day)) << 32 | std::uint32_t(kind);
  return LPARAM(v);
}

bool CLogTreeView::FromItemData(LPARAM data, LogDate* day, int* kind) {
  // A real date has a nonzero month and day, so zero cannot be a packed one. The outputs stay
  // untouched then, and OnTreeSelection takes it as no day.
  if (data == 0) return false;
  const std::uint64_t v = std::uint64_t(data);
  *day = {int(v >> 48), int((v >> 40) & 0xFF), int((v >> 32) & 0xFF)};
  *kind = int(std::int32_t(std::uint32_t(v)));
  return true;
}

BOOL CLogTreeView::ReflectNotify(NMHDR* header, LRESULT* result) {
  if (header->code != TVN_SELCHANGED) return FALSE;
  dialog_.OnTreeSelection(reinterpret_cast<const NMTREEVIEW*>(header)->itemNew.hItem);
  *result = 0;
  return TRUE;
}

// ---- the dialog ------------------------------------------------------------------------------

CLogViewDlg::CLogViewDlg(app_log::OperationLog* log, CWnd* parent)
    : CRTDialog(kTemplateId, parent), log_(log), compare_(&app_logview::CompareLogRecords) {}

CLogViewDlg::~CLogViewDlg() {
  // The worker reorders pages_.Order(), which belongs to a member, so it has to end before the
  // members go. The window is destroyed here too, while virtual calls still reach this class.
  sorter_.Stop();
  if (IsCreated()) DestroyWindow();
}

void CLogViewDlg::BindControls() {
  Bind(kStartDate, start_);
  Bind(kEndDate, end_);
  Bind(kKindList, kinds_);
}

std::string CLogViewDlg::LogPath() const { return log_ ? log_->LogPath() : std::string(); }

BOOL CLogViewDlg::OnInitDialog() {
  CRTDialog::OnInitDialog();
  CRect area;
  if (CWnd* a = GetDlgItem(kSplitterArea)) {
    a->GetWindowRect(&area);
    ScreenToClient(&area);
  }
  splitter_.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, kSplitterArea + 1);
  tree_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                   TVS_SHOWSELALWAYS,
               CRect(0, 0, kTreeWidth, 100), &splitter_, kTreePane);
  list_.Create(CRect(0, 0, 200, 100), &splitter_, kListPane);
  splitter_.SetPane(0, 0, &tree_);
  splitter_.SetPane(0, 1, &list_);
  splitter_.MoveWindow(area);

  images_ = std::make_unique<CImageList>();
  images_->Create(16, 16, ILC_COLOR32, int(std::size(kTreeIcons)), 0);
  for (u32 id : kTreeIcons) {
    QImage icon = LoadSkinIcon(id);
    // A missing icon still takes up a transparent slot; skipping it would shift the indices of
    // those after it.
    if (icon.isNull()) icon = QImage(16, 16, QImage::Format_ARGB32), icon.fill(Qt::transparent);
    images_->Add(icon.scaled(16, 16), CLR_NONE);
  }
  tree_.SetImageList(images_.get(), TVSIL_NORMAL);

  list_.SetExtendedStyle(list_.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  list_.SetColumns(LogColumns());
  // The description column is as wide as the widest event text of this language (never below
  // its 160 pixels); the list scrolls sideways to it.
  const QFontMetrics metrics(list_.GetFont() ? list_.GetFont()->ToQFont() : DefaultGuiFont());
  // A widest text of 200 pixels gives a column of 213, margins included; one of 100 leaves the
  // 160.
  int description = kColumns[kDescriptionColumn].width;
  for (int event = 0; event <= kLastEventCode; ++event)
    description = std::max(description, metrics.horizontalAdvance(QString::fromStdU16String(
                                            GetLangText(u32(app_log::EventTextId(event))))) + kCellMargins);
  list_.SetColumn(kDescriptionColumn, GetLangText(kColumns[kDescriptionColumn].title), description);
  list_.SetOwner(this);

  CheckDlgButton(kByDate, 1);
  for (u32 id : kKindStrings) kinds_.AddString(GetLangText(id));
  kinds_.SetCurSel(3);
  const vx::SystemTime now = vx::LocalTimeNow();
  start_.SetTime(now);
  end_.SetTime(now);
  by_date_ = true;
  EnableFilters();
  // From here on OnSize and OnTreeSelection act; before this point the panes and columns they use
  // were still being set up. Layout comes first because it fits the rows per page to the list,
  // which ShowPage then fills.
  initialised_ = true;
  Layout();
  FillTree();
  ShowPage();
  return TRUE;
}

void CLogViewDlg::FillTree() {
  tree_.DeleteAllItems();
  const HTREEITEM root = tree_.InsertItem(GetLangText(244), kTreeImageRoot, kTreeImageRoot);
  const std::vector<app_log::LogIndexEntry> days = log_ ? log_->Index() : std::vector<app_log::LogIndexEntry>();
  // Walked backwards, which puts the last index entry on top.
  for (auto it = days.rbegin(); it != days.rend(); ++it) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", it->wYear, it->wMonth, it->wDay);
    const LogDate day = DateOf(*it);
    const HTREEITEM item = tree_.InsertItem(Ascii(text), kTreeImageDay, kTreeImageDay, root);
    tree_.SetItemData(item, CLogTreeView::ItemData(day, -1));
    for (int kind = 1; kind <= 3; ++kind) {
      const HTREEITEM k = tree_.InsertItem(GetLangText(kKindStrings[kind - 1]), kTreeImageKind,
                                           kTreeImageKind, item);
      tree_.SetItemData(k, CLogTreeView::ItemData(day, kind));
    }
  }
  tree_.Expand(root, TVE_EXPAND);
}

void CLogViewDlg::OnSize(UINT type, int cx, int cy) {
  CRTDialog::OnSize(type, cx, cy);
  if (initialised_) Layout();
}

void CLogViewDlg::Layout() {
  CRect client;
  GetClientRect(&client);
  const CRect area(client.left, client.top + kTopBand, client.right, client.bottom - kBottomBand);
  for (int id : kPagingIds) {
    CWnd* c = GetDlgItem(id);
    if (!c) continue;
    CRect r;
    c->GetWindowRect(&r);
    ScreenToClient(&r);
    // Centres the control in the bottom band: in a client area 400 high, a control of 20 gets 400
    // - 50 + (50 - 20) / 2 = 365.
    const int top = client.bottom - kBottomBand + (kBottomBand - r.Height()) / 2;
    c->MoveWindow(r.left, top, r.Width(), r.Height());
  }
  if (splitter_.IsCreated()) {
    splitter_.MoveWindow(area);
    // Only while the tree shows; the list is given at least 1 pixel when the window is narrower
    // than the tree.
    if (by_date_) splitter_.setSizes({kTreeWidth, std::max(area.Width() - kTreeWidth, 1)});
  }
  // SetRowsPerPage refuses zero and an unchanged count, so a resize that fits the same rows does
  // not rewrite the list. During a sort the new count is kept, and the page is drawn when the sort
  // is done.
  if (list_.IsCreated() && pages_.SetRowsPerPage(list_.GetCountPerPage())) ShowPage();
}

void CLogViewDlg::EnableFilters() {
  const bool sorting = Sorting();
  // The date and kind fields serve the range search alone, so browsing by day disables them even
  // when nothing is sorting.
  for (int id : kFilterIds)
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(!by_date_ && !sorting);
  for (int id : {int(kByDate), int(kByResult)})
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(!sorting);
  if (tree_.IsCreated()) tree_.EnableWindow(!sorting);
}

void CLogViewDlg::EnablePaging() {
  const bool sorting = Sorting();
  auto enable = [this](int id, bool on) {
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(on);
  };
  enable(kFirst, !sorting && pages_.CanGoBack());
  enable(kPrevious, !sorting && pages_.CanGoBack());
  enable(kNext, !sorting && pages_.CanGoForward());
  enable(kLast, !sorting && pages_.CanGoForward());
  enable(kPageField, !sorting && pages_.CanTurn());
  enable(kTurnTo, !sorting && pages_.CanTurn());
}

void CLogViewDlg::ShowPage() {
  // The sort thread owns the order until its page is shown.
  if (Sorting()) return;
  const std::vector<const LogRecord*> rows = pages_.PageRecords();
  auto event_text = [](int event) { return GetLangText(u32(app_log::EventTextId(event))); };
  for (int n = 0; n < int(rows.size()); ++n) {
    const LogRow row = FormatRow(*rows[std::size_t(n)], event_text);
    if (n >= list_.GetItemCount()) list_.InsertItem(n, row.time);
    else list_.SetItemText(n, 0, row.time);
    list_.SetItemText(n, 1, row.name);
    list_.SetItemText(n, 2, row.channel);
    list_.SetItemText(n, 3, row.user);
    list_.SetItemText(n, 4, row.event);
  }
  while (list_.GetItemCount() > int(rows.size())) list_.DeleteItem(list_.GetItemCount() - 1);
  SetDlgItemText(kStatus, FormatInts(GetLangText(356), {pages_.Page() + 1, pages_.PageCount(), pages_.Count()}));
  SetDlgItemText(kPageField, Ascii(std::to_string(pages_.Page() + 1).c_str()));
  EnablePaging();
}

void CLogViewDlg::Load(const LogFilter& filter) {
  // SetRecords below replaces the records whose pointers a running sort still reads.
  if (Sorting()) return;
  list_.DeleteAllItems();
  std::optional<std::vector<LogRecord>> records = LoadLogFile(LogPath(), filter);
  if (!records) return;  // what was loaded before stays
  pages_.SetRecords(std::move(*records));
  if (list_.SortColumn() >= 0) {
    list_.SortByCurrentColumn();
    return;  // the sort shows the first page
  }
  ShowPage();
}

void CLogViewDlg::OnTreeSelection(HTREEITEM item) {
  if (!initialised_ || !by_date_ || Sorting()) return;
  LogDate day;
  int kind = -1;
  // The root, or no selection, stands for no day: list and pages are emptied.
  if (!item || !CLogTreeView::FromItemData(tree_.GetItemData(item), &day, &kind)) {
    list_.DeleteAllItems();
    pages_.Clear();
    return;
  }
  Load(LogFilter::Day(day, kind));
}

void CLogViewDlg::RunQuery() {
  if (Sorting()) return;
  const int selected = kinds_.GetCurSel();
  // Entries 0 to 2 of the list are the kinds 1 to 3, so entry 1 gives 2; the last entry or no
  // selection gives -1, which keeps all kinds.
  const int kind = selected >= 0 && selected < 3 ? selected + 1 : -1;
  vx::SystemTime start{}, end{};
  start_.GetTime(&start);
  end_.GetTime(&end);
  Load(LogFilter::Range(DateOf(start), DateOf(end), kind));
}

void CLogViewDlg::SetBrowseByDate(bool by_date) {
  if (Sorting()) return;
  // Set first, since EnableFilters, Layout and OnTreeSelection all read it.
  by_date_ = by_date;
  CheckDlgButton(kByDate, by_date ? 1 : 0);
  CheckDlgButton(kByResult, by_date ? 0 : 1);
  EnableFilters();
  if (by_date) {
    tree_.ShowWindow(SW_SHOW);
    splitter_.ShowSplitBar();
    splitter_.RecalcLayout();
    Layout();
    list_.DeleteAllItems();
    if (const HTREEITEM item = tree_.GetSelectedItem()) OnTreeSelection(item);
  } else {
    tree_.ShowWindow(SW_HIDE);
    splitter_.HideSplitBar();
    splitter_.RecalcLayout();
    RunQuery();
  }
}

void CLogViewDlg::SortRecordsAsync(LogCompare compare, int key) {
  if (Sorting()) return;
  // Copied for the callback, which runs on the worker and so has no need of the dialog object.
  const vx::WindowId window = GetSafeHwnd();
  const bool started = sorter_.Start(&pages_.Order(), compare, key, [window](bool finished) {
    // Posted, never sent: the UI thread may be waiting for this thread to end.
    if (finished) vx::PostWindowMessage(window, kMsgSortDone, 1, 0);
  });
  if (!started) return;
  // Setting this after Start is in time: the message is handled on this same thread, which has yet
  // to return to its loop. The flag bridges the gap between the worker's end and the handling of
  // the message, when Running is already false.
  sort_pending_ = true;
  EnableFilters();
  EnablePaging();
}

LRESULT CLogViewDlg::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgSortDone) {
    // The message is posted before the worker clears running_. Without this join Sorting could
    // still be true, so ShowPage would return without drawing and the controls would stay
    // disabled.
    sorter_.Finish();
    sort_pending_ = false;
    pages_.First();
    EnableFilters();
    ShowPage();
    return 0;
  }
  return CRTDialog::WindowProc(message, wparam, lparam);
}

BOOL CLogViewDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const int code = HIWORD(wparam);
  if (code == BN_CLICKED) {
    switch (id) {
      // A click on the mode already chosen does not reload the list.
      case kByDate: if (!by_date_) SetBrowseByDate(true); return TRUE;
      case kByResult: if (by_date_) SetBrowseByDate(false); return TRUE;
      case kSearch: RunQuery(); return TRUE;
      case kFirst: pages_.First(); ShowPage(); return TRUE;
      case kPrevious: pages_.Previous(); ShowPage(); return TRUE;
      case kNext: pages_.Next(); ShowPage(); return TRUE;
      case kLast: pages_.Last(); ShowPage(); return TRUE;
      case kTurnTo: {
        const std::string typed = vx::WideToUtf8(GetDlgItemText(kPageField));
        char* end = nullptr;
        const long page = std::strtol(typed.c_str(), &end, 10);
        // Anything left after the digits, as in "12a", rejects the input. The bound is checked as
        // a long, before the cast, so a huge number cannot wrap into a valid page.
        if (!typed.empty() && end && *end == 0 && page > 0 && page <= pages_.PageCount() &&
            pages_.TurnTo(int(page)))
          ShowPage();
        return TRUE;
      }
      default: break;
    }
  }
  return CRTDialog::OnCommand(wparam, lparam);
}

void CLogViewDlg::OnDestroy() {
  // The sort stops before the records it reorders go.
  sorter_.Stop();
  // A stopped sort posts nothing, so WindowProc will not clear this.
  sort_pending_ = false;
  CRTDialog::OnDestroy();
}

}  // namespace local_logs
