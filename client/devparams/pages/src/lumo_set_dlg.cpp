/*
 * Builds the camera's settings sheet with its seven pages and gives the pages their common way of
 * reading and writing blocks. A read first fills the block with a marker byte, so that whatever
 * still carries the marker after the reply is known to be absent and is named in the status line.
 * Templates must be registered before a sheet is shown, and both the template rows and the page
 * slots follow the PageIndex order.
 */
#include "lumo_set_dlg.h"

#include <algorithm>
#include <cstring>

#include "client_base/lang_file.h"
#include "client_base/text.h"
#include "devices/lumo_device.h"
#include "devparams/cam_fields.h"
#include "lumo_alarm_page.h"
#include "lumo_network_page.h"
#include "lumo_pages.h"
#include "lumo_system_page.h"
#include "lumo_video_page.h"
#include "maintenance_page.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;

namespace {

enum : u32 { kNoteAbsent = 975 };  // "Not in the camera's reply, shown empty: %s"

// The rows must stay in PageIndex order, as the registration below picks names by that enum:
// kTerminal is 5, and row 5 is template 478.
struct PageRow {
  int template_id;
  int title;
  const char* name;
};
constexpr PageRow kPageRows[CLumoSetDlg::kPages] = {
    {472, 102, "IDD_VEXASET_SYSTEM_DLG"},   {475, 103, "IDD_VEXASET_NETWORK_DLG"},
    {474, 104, "IDD_VEXASET_USER_DLG"},     {466, 105, "IDD_VEXASET_VIDEO_DLG"},
    {477, 238, "IDD_VEXASET_ALARM_DLG"},    {478, 110, "IDD_VEXASET_TERMINAL_DLG"},
    {479, 433, "IDD_VEXASET_MAINTENANCE_DLG"},
};

// The library's all-parameters block is the record the pages read.
static_assert(sizeof(CamParamsBlock) == devices::CamAllParamsLayout::kSize &&
              kCamAllParams == devices::CamAllParamsLayout::kCode &&
              offsetof(CamParamsBlock, network.ip) == devices::CamAllParamsLayout::kAddress &&
              offsetof(CamParamsBlock, network.mask) == devices::CamAllParamsLayout::kMask &&
              offsetof(CamParamsBlock, network.gateway) == devices::CamAllParamsLayout::kGateway &&
              offsetof(CamParamsBlock, network.dns) == devices::CamAllParamsLayout::kDns &&
              sizeof(CamNetworkBlock::ip) == devices::CamAllParamsLayout::kText &&
              offsetof(CamParamsBlock, network.port) == devices::CamAllParamsLayout::kPort);

}  // namespace

void RegisterCameraSheetTemplates() {
  // "Save Changes" is there and hidden: the camera's pages apply at once.
  RegisterDialogTemplate(SheetTemplate(kCameraSheetTemplate, false));
  // Gives each page a bare frame. The calls after the loop hand the same frame, with the same id,
  // to the pages' own functions, which add the controls; the literal ids there must agree with the
  // rows.
  for (const PageRow& row : kPageRows)
    RegisterDialogTemplate(SheetPageTemplate(row.template_id, row.name));
  RegisterLumoTerminalTemplate(SheetPageTemplate(478, kPageRows[CLumoSetDlg::kTerminal].name));
  RegisterLumoUserTemplate(SheetPageTemplate(474, kPageRows[CLumoSetDlg::kUser].name));
  RegisterLumoNetworkTemplates(SheetPageTemplate(475, kPageRows[CLumoSetDlg::kNetwork].name));
  RegisterLumoSystemTemplate(SheetPageTemplate(472, kPageRows[CLumoSetDlg::kSystem].name));
  RegisterLumoAlarmTemplate(SheetPageTemplate(477, kPageRows[CLumoSetDlg::kAlarm].name));
  RegisterLumoVideoTemplate(SheetPageTemplate(466, kPageRows[CLumoSetDlg::kVideo].name));
  RegisterMaintenanceTemplate(SheetPageTemplate(479, kPageRows[CLumoSetDlg::kMaintenance].name), kCameraMaintenance);
}

CLumoPage::CLumoPage(int template_id, int title_string, CLumoSetDlg& sheet)
    : CSheetPage(template_id, title_string, sheet), sheet_(sheet) {}

bool CLumoPage::ReadBlock(devices::CDevice& device, vx::u32 code, void* block, int size,
                          const char* what) {
  // The marker has to be in place before the request: zeros could not be told from a zero the
  // camera really sent.
  std::memset(block, kCamUnfilled, std::size_t(size));
  const int result = device.GetServerParam(code, 0, block, size);
  // Counted before the result is looked at, so a failed request counts as well.
  sheet_.CountRoundTrips(1);
  if (result != 0) {
    // Replaces the marker with zeros, so a caller that shows the block after a failure shows empty
    // texts and zeros.
    std::memset(block, 0, std::size_t(size));
    NoteRead(ReadOutcome{result, 0, 1}, size, what);
    return false;
  }
  const std::vector<std::string> absent = TakeAbsentFields(code, block, std::size_t(size));
  // Without field names the whole value counts as absent when every byte is still the marker; a
  // single different byte makes it a received value. It is recorded under the name the caller
  // passed, for IsAbsent, while the status line below is built from field names alone.
  if (CamFields(code).empty()) {
    // A block without named fields (a plain value) that the reply left as it was.
    const auto* bytes = static_cast<const vx::u8*>(block);
    if (std::all_of(bytes, bytes + size, [](vx::u8 b) { return b == kCamUnfilled; })) {
      std::memset(block, 0, std::size_t(size));
      absent_.push_back(what);
    }
  }
  absent_.insert(absent_.end(), absent.begin(), absent.end());
  if (!absent.empty()) {
    std::u16string names;
    for (const std::string& n : absent) names += (names.empty() ? u"" : u", ") + vx::Utf8ToWide(n);
    AddStatus(FormatText(GetLangText(kNoteAbsent), {names}));
  }
  // Missing fields do not make the read fail: the page still gets true and may enable its Apply.
  return true;
}

bool CLumoPage::IsAbsent(const std::string& name) const {
  return std::find(absent_.begin(), absent_.end(), name) != absent_.end();
}

// Command comes through here with a null block and size 0, so neither may be rejected at this
// point.
bool CLumoPage::WriteBlock(devices::CDevice& device, vx::u32 code, const void* block, int size) {
  return WriteRecord(device, code, 0, block, size, false);
}

std::u16string CLumoPage::SectionText(vx::u32 key, const char16_t* english) const {
  // The section is the page's template name and the key is the number as text. An empty entry
  // counts as missing, so the English text is used for it too.
  const std::string value =
      GlobalLangFile().Lookup(GetTemplateName().c_str(), std::to_string(key).c_str(), "");
  return !value.empty() ? MbcsToWide(value, -1, 1023) : std::u16string(english);
}

void CLumoPage::EnableIds(std::initializer_list<int> ids, bool on) {
  // An id without a control is passed over.
  for (int id : ids)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
}

CLumoSetDlg::CLumoSetDlg(CWnd* parent, std::function<void()> forget)
    : CParamSheet(kCameraSheetTemplate, parent, std::move(forget)) {
  pages_.resize(kPages);
  // These three are created apart to take their typed pointers before the move, which leaves the
  // local unique_ptr null. The pointers do not own anything; pages_ does. The pages receive a
  // sheet that is still being constructed, so their constructors should do no more than keep the
  // reference.
  auto network = std::make_unique<CLumoSetNetworkDlg>(*this);
  auto video = std::make_unique<CLumoSetVideoDlg>(*this);
  auto maintenance = std::make_unique<CLumoSetMaintenanceDlg>(*this);
  network_ = network.get();
  video_ = video.get();
  maintenance_ = maintenance.get();
  pages_[kSystem] = std::make_unique<CLumoSetSystemDlg>(*this);
  pages_[kNetwork] = std::move(network);
  pages_[kUser] = std::make_unique<CLumoSetUserDlg>(*this);
  pages_[kVideo] = std::move(video);
  pages_[kAlarm] = std::make_unique<CLumoSetAlarmDlg>(*this);
  pages_[kTerminal] = std::make_unique<CLumoSetTerminalDlg>(*this);
  pages_[kMaintenance] = std::move(maintenance);
}

// The pages refer back to this sheet, so they are destroyed here, while the derived part of the
// object still exists, rather than in the base destructor.
CLumoSetDlg::~CLumoSetDlg() { DestroyPages(); }

BOOL CLumoSetDlg::OnInitDialog() {
  CParamSheet::OnInitDialog();
  if (CWnd* save = GetDlgItem(kSaveButton)) save->ShowWindow(SW_HIDE);
  return TRUE;
}

// The argument is ignored: either value clears the mark, and a sheet that is not marked is left
// alone.
void CLumoSetDlg::ResetModified(BOOL) {
  if (IsModified()) SetModified(FALSE);
}

void CLumoSetDlg::AfterPageWork() { maintenance_->ResetProgress(); }

}  // namespace devparams
