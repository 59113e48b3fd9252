/*
 * Builds the settings sheet, chooses which pages a device gets and sends the save command. One row
 * table drives both template registration and page construction, so a page's index and its
 * template id stay in step. AttachDevice reads the device's info and probes two of its parameters
 * before it hands the device to the base sheet, so the kind and port counts that pages ask for are
 * already current. The sheet owns its pages through pages_; system_ and maintenance_ merely point
 * into it.
 */
#include "vexa_set_dlg.h"

#include "alarm_pages.h"
#include "client_base/lang_file.h"
#include "maintenance_page.h"
#include "media_pages.h"
#include "network_page.h"
#include "user_page.h"
#include "system_page.h"
#include "vx/ui/system.h"

namespace devparams {

using namespace vx::ui;

namespace {

// The pages in page-bar order: template, title string, template name.
struct PageRow {
  int template_id;
  int title;
  const char* name;
};
// A row's position is its page index. The constructor and RegisterSheetTemplates pick rows 0, 1, 2
// and the last by position, and PageIndex names others, so moving a row means changing all three.
constexpr PageRow kPageRows[CVexaSetDlg::kPages] = {
    {146, 102, "IDD_VEXASET_SYSTEM_DLG"},     {147, 103, "IDD_VEXASET_NETWORK_DLG"},
    {153, 104, "IDD_VEXASET_USER_DLG"},       {154, 105, "IDD_VEXASET_VIDEO_DLG"},
    {432, 432, "IDD_VEXASET_VPROC_DLG"},      {155, 106, "IDD_VEXASET_MOTION_DLG"},
    {156, 107, "IDD_VEXASET_VLOST_DLG"},      {157, 108, "IDD_VEXASET_PROBE_DLG"},
    {158, 109, "IDD_VEXASET_PROBEOUT_DLG"},   {160, 111, "IDD_VEXASET_DISK_DLG"},
    {415, 164, "IDD_VEXASET_RECORD_DLG"},     {414, 332, "IDD_VEXASET_SCHEREC_DLG"},
    {438, 460, "IDD_VEXASET_SCHESNAP_DLG"},   {159, 110, "IDD_VEXASET_TERMINAL_DLG"},
    {433, 433, "IDD_VEXASET_MAINTENANCE_DLG"},
};
enum PageIndex { kVideoLoss = 6, kDisk = 9, kRecordOptions = 10, kScheduledRecording = 11,
                 kScheduledSnapshot = 12, kTerminal = 13 };

DialogTemplate PageTemplate(const PageRow& row) { return SheetPageTemplate(row.template_id, row.name); }

}  // namespace

void RegisterSheetTemplates() {
  RegisterDialogTemplate(SheetTemplate(kSheetTemplate, true));
  for (const PageRow& row : kPageRows) RegisterDialogTemplate(PageTemplate(row));
  RegisterSystemTemplate(PageTemplate(kPageRows[0]));
  RegisterNetworkTemplate(PageTemplate(kPageRows[1]));
  RegisterUserTemplate(PageTemplate(kPageRows[2]));
  RegisterMaintenanceTemplate(PageTemplate(kPageRows[CVexaSetDlg::kPages - 1]), kDeviceMaintenance);
  const auto base = [](int id) {
    for (const PageRow& row : kPageRows)
      if (row.template_id == id) return PageTemplate(row);
    // An id outside the table gives an empty template.
    return DialogTemplate{};
  };
  RegisterAlarmTemplates(base);
  RegisterMediaTemplates(base);
}

CVexaSetDlg::CVexaSetDlg(CWnd* parent, std::function<void()> forget)
    : CParamSheet(kSheetTemplate, parent, std::move(forget)) {
  pages_.resize(kPages);
  for (int i = 0; i < kPages; ++i) {
    const PageRow& row = kPageRows[i];
    if (i == 0) {
      auto page = std::make_unique<CVexaSetSystemDlg>(*this);
      system_ = page.get();
      pages_[0] = std::move(page);
    } else if (i == 1) {
      pages_[1] = std::make_unique<CVexaSetNetworkDlg>(*this);
    } else if (i == 2) {
      pages_[2] = std::make_unique<CVexaSetUserDlg>(*this);
    } else if (i == kPages - 1) {
      auto page = std::make_unique<CVexaSetMaintenanceDlg>(*this);
      maintenance_ = page.get();
      pages_[std::size_t(i)] = std::move(page);
    } else if (auto alarm = MakeAlarmPage(row.template_id, *this)) {
      pages_[std::size_t(i)] = std::move(alarm);
    } else {
      // A null from MakeAlarmPage means the template is not one of its own, which leaves the row
      // to MakeMediaPage.
      pages_[std::size_t(i)] = MakeMediaPage(row.template_id, *this);
    }
  }
}

// The pages hold a reference to this sheet, so they are destroyed here, while the sheet's own
// members still exist.
CVexaSetDlg::~CVexaSetDlg() { DestroyPages(); }

void CVexaSetDlg::AttachDevice(const std::shared_ptr<devices::CDevice>& device) {
  // Cleared first, so that with no device the kind and both port counts come out as 0.
  info_ = {};
  info_.size = kDeviceInfoSize;
  if (device) device->GetServerInfo(&info_);
  kind_ = int(info_.device_type);
  rs232_ = int(info_.port_counts[0]);
  rs485_ = int(info_.port_counts[1]);
  ShowPage(kTerminal, rs232_ != 0 || rs485_ != 0);
  ShowPage(kVideoLoss, !KindIs4To6());
  // Only the result codes of the two reads matter; the bytes are dropped. The disk, record options
  // and scheduled recording pages all depend on the first read, the snapshot page on the second.
  std::vector<vx::u8> storage(492), snapshot(108);
  storage_ = device && device->GetServerParam(20107, 0, storage.data(), int(storage.size())) == 0;
  ShowPage(kDisk, storage_);
  ShowPage(kRecordOptions, storage_);
  ShowPage(kScheduledRecording, storage_);
  const bool snap = device && device->GetServerParam(0x101FF, 0, snapshot.data(), int(snapshot.size())) == 0;
  ShowPage(kScheduledSnapshot, snap);
  CParamSheet::AttachDevice(device);
}

bool CVexaSetDlg::OnSaveParams() {
  auto device = Device();
  if (!device) return false;
  const int result = device->SetServerParam(0x100F1, 0, nullptr, 0);
  if (result != 0) {
    // The notice stays: the device still has unsaved parameters.
    CDialog::ShowMessageBox(this, FormatText(GetLangText(kNoteSaveFailed),
                                             {devices::SdkErrorText(result), Number(result)}),
                            ProgramTitle(), MB_OK | MB_ICONWARNING);
    return false;
  }
  SetModified(FALSE);
  return true;
}

BOOL CVexaSetDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == kSaveButton && HIWORD(wparam) == BN_CLICKED) {
    OnSaveParams();
    // The click counts as handled whether or not the save succeeded, so the base never sees this
    // button.
    return TRUE;
  }
  return CParamSheet::OnCommand(wparam, lparam);
}

void CVexaSetDlg::AfterPageWork() { maintenance_->ResetProgress(); }

}  // namespace devparams
