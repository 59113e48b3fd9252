/*
 * Shows a device's disks and their partitions, and lets the operator format a partition or divide
 * a disk anew. Load reads the storage record into record_, ShowDiskButtons derives the disk
 * buttons from it, and ShowDisk fills the list and rows_ for one disk. OnFormat and OnRepartition
 * act on the disk in disk_, ask for confirmation first, and call Load afterwards so the page shows
 * the device's new state.
 */
#include "disk_page.h"

#include "client_base/lang_file.h"
#include "devparams/network_model.h"
#include "vexa_set_dlg.h"

namespace devparams {

using namespace vx::ui;

namespace {

constexpr u32 kStorageGet = 20107, kPartitionSet = 20206;
constexpr u32 kStringAskFormat = 409, kStringFormatting = 410, kStringFormatted = 411,
              kStringConfirm = 190, kStringWriteProtected = 438, kStringAskPartition = 131,
              kStringInvalid = 117, kFirstHeader = 120;
constexpr int kWidths[8] = {60, 80, 60, 100, 100, 100, 100, 80};

std::vector<ListColumn> DiskColumns() {
  std::vector<ListColumn> columns;
  // Header texts have consecutive string ids, 120 for the first column up to 127 for the eighth;
  // the third and fourth columns are centred.
  for (int i = 0; i < 8; ++i)
    columns.push_back({GetLangText(u32(kFirstHeader + i)), kWidths[i], i == 2 || i == 3 ? LVCFMT_CENTER : LVCFMT_LEFT});
  return columns;
}

}  // namespace

void RegisterDiskTemplate(const DialogTemplate& base) {
  using D = CVexaSetDiskDlg;
  DialogTemplate t = base;
  std::vector<DialogItem> items = {LTEXT(u"Disk NO:", D::kDiskLabel, 2, 4, 36, 8)};
  // Button ids, captions and positions all follow from i: the first is "1" at x 40, the eighth is
  // "8" at 40 + 18 * 7 = 166. OnCommand relies on the ids being consecutive.
  for (int i = 0; i < 8; ++i)
    items.push_back(AUTORADIOBUTTON(std::u16string(1, char16_t(u'1' + i)), D::kDisk1 + i, 40 + 18 * i, 2, 16, 12,
                                    BS_PUSHLIKE | (i == 0 ? WS_GROUP : 0)));
  items.push_back(LTEXT(u"Partition", D::kPartitionLabel, 2, 18, 60, 8));
  items.push_back(CONTROL(u"", D::kList, u"SysListView32", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, 2, 28,
                          296, 70));
  items.push_back(PUSHBUTTON(u"&Refresh", D::kRefresh, 2, 102, 50, 14));
  items.push_back(PUSHBUTTON(u"&Format", D::kFormat, 56, 102, 50, 14));
  items.push_back(LTEXT(u"Partition 1 size (M)", D::kSize1Label, 2, 124, 70, 8));
  items.push_back(EDITTEXT(D::kSize1, 74, 122, 50, 12, ES_AUTOHSCROLL));
  items.push_back(LTEXT(u"Partition 2 size (M)", D::kSize2Label, 130, 124, 70, 8));
  items.push_back(EDITTEXT(D::kSize2, 202, 122, 50, 12, ES_AUTOHSCROLL));
  items.push_back(PUSHBUTTON(u"Reallocation of partition", D::kRepartition, 2, 140, 100, 14));
  items.push_back(LTEXT(u"Format Progess", D::kProgressLabel, 2, 162, 60, 8));
  items.push_back(CONTROL(u"", D::kProgress, u"msctls_progress32", WS_CHILD | WS_VISIBLE, 64, 160, 150, 12));
  items.push_back(LTEXT(u"", D::kState, 2, 178, 296, 10));
  // The page's own items go in front of those the base template already has.
  t.items.insert(t.items.begin(), items.begin(), items.end());
  // The function itself is registered, not its result, so the header texts can be fetched when the
  // columns are needed.
  RegisterListColumns(t.id, D::kList, DiskColumns);
  RegisterDialogTemplate(t);
}

CVexaSetDiskDlg::CVexaSetDiskDlg(CVexaSetDlg& sheet) : CDevParamPage(160, 111, sheet) {}

void CVexaSetDiskDlg::BindControls() {
  Bind(kList, list_);
  Bind(kProgress, progress_);
}

void CVexaSetDiskDlg::Headers(bool) {
  list_.SetColumns(DiskColumns());
}

BOOL CVexaSetDiskDlg::OnInitDialog() {
  CDevParamPage::OnInitDialog();
  list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  Headers(true);
  return TRUE;
}

void CVexaSetDiskDlg::ApplyLanguage() {
  CDevParamPage::ApplyLanguage();
  if (IsCreated()) Headers(false);
}

void CVexaSetDiskDlg::SetDevice(std::weak_ptr<devices::CDevice> device) {
  CDevParamPage::SetDevice(std::move(device));
  record_ = {};
  rows_.clear();
  // With no disk chosen and no rows, OnFormat returns early, so nothing kept from the previous
  // device can be formatted on the new one.
  disk_ = -1;
  if (IsCreated()) {
    progress_.SetPos(0);
    SetDlgItemText(kState, u"");
  }
}

void CVexaSetDiskDlg::Load() {
  auto device = Device();
  if (!device) return;
  ClearStatus();
  // Devices of kinds 4 to 6 cannot be partitioned from here.
  for (int id : {kSize1Label, kSize1, kSize2Label, kSize2, kRepartition}) ShowItem(id, !sheet_.KindIs4To6());
  // Starts zeroed, so bytes the device did not send stay zero; record_ is replaced even when the
  // read failed, and no values of an earlier read remain.
  StorageInfoRecord r{};
  NoteRead(ReadRecord(*device, kStorageGet, 0, &r, sizeof r), sizeof r, "StorageInfoRecord");
  record_ = r;
  ShowDiskButtons();
}

void CVexaSetDiskDlg::ShowDiskButtons() {
  const std::optional<int> n = DiskButtons(record_);
  // Without a count, the buttons, the list and disk_ stay as they were.
  if (!n) return;
  for (int i = 0; i < kMaxDisks; ++i) ShowItem(kDisk1 + i, i < *n);
  if (*n == 0) {
    disk_ = -1;
    rows_.clear();
    list_.DeleteAllItems();
    return;
  }
  // A load goes back to the first disk, whichever was chosen before, and the buttons must agree
  // with ShowDisk(0).
  for (int i = 0; i < kMaxDisks; ++i) CheckDlgButton(kDisk1 + i, i == 0 ? BST_CHECKED : BST_UNCHECKED);
  ShowDisk(0);
}

void CVexaSetDiskDlg::ShowDisk(int disk) {
  list_.DeleteAllItems();
  // rows_ runs parallel to the list: OnFormat uses the selected list row as an index into it, so
  // both must be filled together and in the same order.
  rows_ = DiskRows(record_, disk);
  for (const PartitionRow& r : rows_) {
    const int at = list_.InsertItem(list_.GetItemCount(), Number(r.number));
    const std::u16string cells[7] = {GetLangText(u32(r.mounted)), GetLangText(u32(r.formatted)),
                                     Number(r.total_mb), Number(r.used_mb), Number(r.free_mb),
                                     Number(r.used_percent), GetLangText(u32(r.type))};
    // Column 0 already holds the partition number from InsertItem, so cell c belongs in column c +
    // 1.
    for (int c = 0; c < 7; ++c) list_.SetItemText(at, c + 1, cells[c]);
  }
  disk_ = disk;
  // Preselecting a row lets Format work without a click in the list first.
  if (!rows_.empty()) list_.SelectItem(0);
}

void CVexaSetDiskDlg::OnFormat() {
  auto device = Device();
  const int row = list_.GetSelectedItem();
  // The row is checked against rows_ as well as for a missing selection (below 0), since it
  // indexes that vector next.
  if (!device || disk_ < 0 || row < 0 || row >= int(rows_.size())) return;
  if (rows_[std::size_t(row)].write_protected) {
    CDialog::ShowMessageBox(this, GetLangText(kStringWriteProtected), CVexaSetDlg::ProgramTitle(), MB_OK);
    return;
  }
  if (CDialog::ShowMessageBox(this, GetLangText(kStringAskFormat), GetLangText(kStringConfirm),
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  progress_.SetPos(0);
  SetDlgItemText(kState, GetLangText(kStringFormatting));
  // Paints the text at once; the handler does not return to the message loop before the format
  // call, so an ordinary repaint would come too late.
  if (CWnd* state = GetDlgItem(kState)) state->UpdateWindow();
  // Disk and row are both counted from zero here; FormatArguments turns them into the values the
  // device call takes.
  const FormatArgument a = FormatArguments(disk_, row);
  VEXANET_HANDLE handle = nullptr;
  const int result = device->FormatDisk({a.disk, a.partition, a.zero}, &handle);
  if (result == 0) {
    device->CloseFormatHandle(handle);
    progress_.SetPos(0);
    SetDlgItemText(kState, GetLangText(kStringFormatted));
  } else {
    SetDlgItemText(kState, u"Error:" + Number(result));
  }
  const std::u16string state = GetDlgItemText(kState);
  // Reads the storage record again after success and failure alike, which also selects the first
  // disk.
  Load();
  SetDlgItemText(kState, state);
}

void CVexaSetDiskDlg::OnRepartition() {
  auto device = Device();
  if (!device) return;
  const auto size1 = PortNumber(GetDlgItemText(kSize1)), size2 = PortNumber(GetDlgItemText(kSize2));
  // The first size is tested first, so when both are bad the focus goes to the first box and only
  // one message appears.
  for (auto [size, id] : {std::pair{size1, int(kSize1)}, std::pair{size2, int(kSize2)}}) {
    // The upper limit makes the later u32 casts lossless: 4294967295 passes, while 4294967296
    // would turn into 0 and is refused here.
    if (!size || *size < 0 || *size > 0xFFFFFFFFLL) {
      CDialog::ShowMessageBox(this, GetLangText(kStringInvalid), CVexaSetDlg::ProgramTitle(), MB_OK);
      if (CWnd* w = GetDlgItem(id)) w->SetFocus();
      return;
    }
  }
  // Without a chosen disk there is nothing to divide.
  const auto request = PartitionRequest(disk_, u32(*size1), u32(*size2));
  if (!request) return;
  if (CDialog::ShowMessageBox(this, GetLangText(kStringAskPartition), CVexaSetDlg::ProgramTitle(),
                              MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The last argument keeps this write from setting the sheet's unsaved notice. A failure has
  // already been reported by WriteRecord, so the result is not needed and the page is reloaded
  // either way.
  WriteRecord(*device, kPartitionSet, 0, &*request, sizeof *request, false);
  Load();
}

BOOL CVexaSetDiskDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    const int id = LOWORD(wparam);
    if (id >= kDisk1 && id < kDisk1 + kMaxDisks) {
      // The buttons are auto radio buttons and check themselves on a click, so only the list has
      // to follow; the id's offset is the disk's index from zero.
      ShowDisk(id - kDisk1);
      return TRUE;
    }
    switch (id) {
      case kRefresh: Load(); return TRUE;
      case kFormat: OnFormat(); return TRUE;
      case kRepartition: OnRepartition(); return TRUE;
      default: break;
    }
  }
  return CDevParamPage::OnCommand(wparam, lparam);
}

}  // namespace devparams
