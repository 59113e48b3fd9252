#include "lumo_service_tabs.h"

#include <cstddef>

#include "client_base/lang_file.h"
#include "combo_boxes.h"
#include "devparams/fields.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using D = CLumoSetNetDdnsDlg;
using F = CLumoSetNetFtpDlg;
using M = CLumoSetNetEmailDlg;

namespace {

enum : u32 { kInvalidInput = 117, kNone = 277 };

// The services the camera knows, in list order, by the value the camera keeps.
struct Service {
  u32 value;
  const char16_t* text;  // 0: the language's "None"
};
constexpr Service kServices[] = {
    {0, nullptr},
    {1, u"Regional service A (dynamic host)"},
    {2, u"Dynamic DNS (dynamic host)"},
    {3, u"Dynamic DNS (static host)"},
    {4, u"Dynamic DNS (custom host)"},
    {8, u"Regional service B (dynamic host)"},
    {9, u"Regional service B (static host)"},
    {12, u"Regional service C (dynamic host)"},
};

constexpr int kDomainIds[] = {1021, D::kHost};
constexpr int kAccountIds[] = {1024, D::kUser, 1005, D::kPassword};
constexpr int kProxyIds[] = {1578, D::kProxy, 1579, D::kPort, D::kRestart, D::kRestartNote};

constexpr u32 kEdit = ES_AUTOHSCROLL;
constexpr u32 kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

DialogTemplate TabTemplate(int id, const char* name, std::vector<DialogItem> items) {
  DialogTemplate t;
  t.id = id;
  t.name = name;
  t.style = WS_CHILD;
  t.cx = 224, t.cy = 175;
  t.items = std::move(items);
  t.items.push_back(LTEXT(u"", kStatusLine, 2, 165, 146, 10));
  return t;
}

int Row(int n) { return 2 + 13 * n; }
// A label and its edit on row n.
void Field(std::vector<DialogItem>& items, const char16_t* text, int label, int edit, int n,
           u32 style = 0) {
  items.push_back(LTEXT(text, label, 4, Row(n) + 1, 86, 9));
  items.push_back(EDITTEXT(edit, 92, Row(n), 84, 11, kEdit | style));
}

}  // namespace

void RegisterLumoServiceTemplates(int ddns_template, const char* ddns_name, int ftp_template,
                                  const char* ftp_name, int mail_template, const char* mail_name) {
  std::vector<DialogItem> ddns = {
      LTEXT(u"Provider", 276, 4, Row(0) + 1, 56, 9),
      CONTROL(u"", D::kService, u"ComboBox", kList, 62, Row(0), 84, 90)};
  Field(ddns, u"Username", 1024, D::kUser, 1);
  Field(ddns, u"Password", 1005, D::kPassword, 2, ES_PASSWORD);
  Field(ddns, u"Domain Name", 1021, D::kHost, 3);
  Field(ddns, u"DDNS or Proxy Server", 1578, D::kProxy, 4);
  Field(ddns, u"DDNS or Proxy Port", 1579, D::kPort, 5, ES_NUMBER);
  ddns.push_back(AUTOCHECKBOX(u"Re-Update Ignoring All Errors", D::kRestart, 4, Row(6), 142, 10));
  ddns.push_back(LTEXT(u"never do this unless your hostname has been unblocked", D::kRestartNote, 4,
                       Row(7), 142, 18));
  ddns.push_back(PUSHBUTTON(u"Apply", D::kApply, 126, Row(9), 50, 14));
  RegisterDialogTemplate(TabTemplate(ddns_template, ddns_name, std::move(ddns)));

  std::vector<DialogItem> ftp;
  Field(ftp, u"Server URL", 1026, F::kServer, 0);
  Field(ftp, u"Port", 1023, F::kPort, 1, ES_NUMBER);
  Field(ftp, u"Username", 1024, F::kUser, 2);
  Field(ftp, u"Password", 1005, F::kPassword, 3, ES_PASSWORD);
  Field(ftp, u"FTP Upload Folder", 1580, F::kFolder, 4);
  ftp.push_back(LTEXT(u"FTP Mode", 1582, 4, Row(5) + 1, 56, 9));
  ftp.push_back(CONTROL(u"", F::kMode, u"ComboBox", kList, 62, Row(5), 84, 40));
  ftp.push_back(AUTOCHECKBOX(u"Upload Image Now", F::kUpload, 4, Row(6), 142, 10));
  Field(ftp, u"Upload Interval(Seconds)", F::kIntervalLabel, F::kInterval, 7, ES_NUMBER);
  ftp.push_back(PUSHBUTTON(u"Apply", F::kApply, 126, Row(9), 50, 14));
  RegisterDialogTemplate(TabTemplate(ftp_template, ftp_name, std::move(ftp)));

  std::vector<DialogItem> mail;
  Field(mail, u"SMTP Server", 1026, M::kServer, 0);
  Field(mail, u"Server Port", 1123, M::kPort, 1, ES_NUMBER);
  Field(mail, u"Username", 1024, M::kUser, 2);
  Field(mail, u"Password", 1005, M::kPassword, 3, ES_PASSWORD);
  Field(mail, u"Sender E-Mail", 1027, M::kSender, 4);
  const char16_t* receivers[4] = {u"Receiver1", u"Receiver2", u"Receiver3", u"Receiver4"};
  for (int i = 0; i < 4; ++i) Field(mail, receivers[i], 1587 + i, M::kReceivers[i], 5 + i);
  mail.push_back(AUTOCHECKBOX(u"Report Internet IP by Mail", M::kReport, 4, Row(9), 110, 10));
  mail.push_back(PUSHBUTTON(u"Apply", M::kApply, 126, Row(10), 50, 14));
  RegisterDialogTemplate(TabTemplate(mail_template, mail_name, std::move(mail)));
}

// ---- shared ----------------------------------------------------------------------------------

CLumoServiceTab::CLumoServiceTab(int template_id, int title_string, CLumoSetDlg& sheet,
                                 int apply_id)
    : CLumoPage(template_id, title_string, sheet), apply_id_(apply_id) {}

BOOL CLumoServiceTab::OnInitDialog() {
  CLumoPage::OnInitDialog();
  EnableIds({apply_id_}, false);
  return TRUE;
}

BOOL CLumoServiceTab::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == apply_id_) {
    Apply();
    return TRUE;
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

bool CLumoServiceTab::Read(u32 code, void* block, int size, const char* what) {
  ClearStatus();
  read_ = ReadBlock(*Device(), code, block, size, what);
  EnableIds({apply_id_}, read_);
  return read_;
}

void CLumoServiceTab::ShowTexts(const void* block, std::span<const CamTextControl> texts) {
  const int cp = vx::NarrowCodePage();
  for (const CamTextControl& t : texts)
    SetDlgItemText(t.id, ReadField(static_cast<const char*>(block) + t.offset, t.width, cp).text);
}

void CLumoServiceTab::StoreTexts(void* block, std::span<const CamTextControl> texts) const {
  const int cp = vx::NarrowCodePage();
  for (const CamTextControl& t : texts)
    WriteField(static_cast<char*>(block) + t.offset, t.width, GetDlgItemText(t.id), cp);
}

bool CLumoServiceTab::ReadNumber(int id, u32 most, u32& value) {
  const std::u16string text = GetDlgItemText(id);
  unsigned long long n = 0;
  bool ok = !text.empty() && text.size() <= 10;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9')
      ok = false;
    else
      n = n * 10 + u32(c - u'0');
  }
  if (ok && n <= most) {
    value = u32(n);
    return true;
  }
  CDialog::ShowMessageBox(this, GetLangText(kInvalidInput), u"", MB_OK | MB_ICONWARNING);
  if (CWnd* w = GetDlgItem(id)) w->SetFocus();
  return false;
}

// ---- dynamic DNS -----------------------------------------------------------------------------

#define CAM_TEXT(id, type, field) \
  CamTextControl { id, offsetof(type, field), sizeof(type::field) }

namespace {
constexpr CamTextControl kDdnsTexts[] = {
    CAM_TEXT(D::kUser, CamDdnsBlock, user), CAM_TEXT(D::kPassword, CamDdnsBlock, password),
    CAM_TEXT(D::kHost, CamDdnsBlock, host), CAM_TEXT(D::kProxy, CamDdnsBlock, proxy_svr)};
}  // namespace

CLumoSetNetDdnsDlg::CLumoSetNetDdnsDlg(int template_id, int title_string, CLumoSetDlg& sheet)
    : CLumoServiceTab(template_id, title_string, sheet, D::kApply) {}

BOOL CLumoSetNetDdnsDlg::OnInitDialog() {
  CLumoServiceTab::OnInitDialog();
  if (CComboBox* box = ComboBox(*this, kService)) {
    box->ResetContent();
    for (const Service& s : kServices)
      box->SetItemData(box->AddString(s.text ? std::u16string(s.text) : GetLangText(kNone)),
                       LPARAM(s.value));
  }
  return TRUE;
}

void CLumoSetNetDdnsDlg::Load() {
  auto device = Device();
  if (!device) return;
  Read(kCamDdns, &block_, sizeof block_, "CamDdnsBlock");
  // The camera never tells its update-again flag: it shows cleared.
  block_.restart_dyndns = 0;
  ShowTexts(&block_, kDdnsTexts);
  SetDlgItemText(kPort, Number(block_.proxy_port));
  CheckDlgButton(kRestart, BST_UNCHECKED);
  CComboBox* box = ComboBox(*this, kService);
  if (!box) return;
  for (int i = 0; i < box->GetCount(); ++i)
    if (u32(box->GetItemData(i)) == block_.service) {
      box->SetCurSel(i);
      OnServiceChanged();
      return;
    }
  // A service the list lacks: no selection, the fields as they were, and Apply sends it back.
  box->SetCurSel(-1);
}

void CLumoSetNetDdnsDlg::OnServiceChanged() {
  const CComboBox* box = ComboBox(*this, kService);
  const int sel = box ? box->GetCurSel() : -1;
  if (sel < 0) return;
  const u32 service = u32(box->GetItemData(sel));
  const bool account = service != 0;
  const bool proxy = service == 2 || service == 3 || service == 4 || service == 12;
  for (int id : kDomainIds) ShowItem(id, account);
  for (int id : kAccountIds) ShowItem(id, account);
  for (int id : kProxyIds) ShowItem(id, proxy);
}

void CLumoSetNetDdnsDlg::Apply() {
  auto device = Device();
  if (!device || !read_) return;
  CamDdnsBlock out = block_;
  if (!ReadNumber(kPort, 65535, out.proxy_port)) return;
  if (const CComboBox* box = ComboBox(*this, kService); box && box->GetCurSel() >= 0)
    out.service = u32(box->GetItemData(box->GetCurSel()));
  StoreTexts(&out, kDdnsTexts);
  out.restart_dyndns = IsDlgButtonChecked(kRestart) == BST_CHECKED ? 1 : 0;
  if (WriteBlock(*device, kCamDdns, &out, sizeof out)) block_ = out;
}

BOOL CLumoSetNetDdnsDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == CBN_SELCHANGE && LOWORD(wparam) == kService) {
    OnServiceChanged();
    return TRUE;
  }
  return CLumoServiceTab::OnCommand(wparam, lparam);
}

// ---- FTP -------------------------------------------------------------------------------------

namespace {
constexpr CamTextControl kFtpTexts[] = {
    CAM_TEXT(F::kServer, CamFtpBlock, server), CAM_TEXT(F::kUser, CamFtpBlock, user),
    CAM_TEXT(F::kPassword, CamFtpBlock, password), CAM_TEXT(F::kFolder, CamFtpBlock, folder)};
}  // namespace

CLumoSetNetFtpDlg::CLumoSetNetFtpDlg(int template_id, int title_string, CLumoSetDlg& sheet)
    : CLumoServiceTab(template_id, title_string, sheet, F::kApply) {}

BOOL CLumoSetNetFtpDlg::OnInitDialog() {
  CLumoServiceTab::OnInitDialog();
  if (CComboBox* box = ComboBox(*this, kMode)) {
    box->AddString(u"PORT");
    box->AddString(u"PASV");
    box->SetCurSel(-1);
  }
  OnUploadChanged();
  return TRUE;
}

void CLumoSetNetFtpDlg::Load() {
  auto device = Device();
  if (!device) return;
  Read(kCamFtp, &block_, sizeof block_, "CamFtpBlock");
  ShowTexts(&block_, kFtpTexts);
  SetDlgItemText(kPort, Number(block_.port));
  // A mode the list lacks shows none and goes back as the camera holds it.
  if (CComboBox* box = ComboBox(*this, kMode)) box->SetCurSel(block_.mode <= 1 ? int(block_.mode) : -1);
  CheckDlgButton(kUpload, block_.upload_interval != 0 ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kInterval, Number(block_.upload_interval));
  OnUploadChanged();
}

void CLumoSetNetFtpDlg::OnUploadChanged() {
  const bool on = IsDlgButtonChecked(kUpload) == BST_CHECKED;
  ShowItem(kIntervalLabel, on);
  ShowItem(kInterval, on);
}

void CLumoSetNetFtpDlg::Apply() {
  auto device = Device();
  if (!device || !read_) return;
  CamFtpBlock out = block_;
  if (!ReadNumber(kPort, 65535, out.port)) return;
  if (IsDlgButtonChecked(kUpload) == BST_CHECKED) {
    if (!ReadNumber(kInterval, 0xFFFFFFFFu, out.upload_interval)) return;
  } else {
    out.upload_interval = 0;
  }
  if (const CComboBox* box = ComboBox(*this, kMode); box && box->GetCurSel() >= 0)
    out.mode = u32(box->GetCurSel());
  StoreTexts(&out, kFtpTexts);
  if (WriteBlock(*device, kCamFtp, &out, sizeof out)) block_ = out;
}

BOOL CLumoSetNetFtpDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kUpload) {
    OnUploadChanged();
    return TRUE;
  }
  return CLumoServiceTab::OnCommand(wparam, lparam);
}

// ---- e-mail ----------------------------------------------------------------------------------

namespace {
constexpr CamTextControl kMailTexts[] = {
    CAM_TEXT(M::kServer, CamMailBlock, server),
    CAM_TEXT(M::kUser, CamMailBlock, user),
    CAM_TEXT(M::kPassword, CamMailBlock, password),
    CAM_TEXT(M::kSender, CamMailBlock, sender),
    CamTextControl{M::kReceivers[0], offsetof(CamMailBlock, receivers) + 0 * 64, 64},
    CamTextControl{M::kReceivers[1], offsetof(CamMailBlock, receivers) + 1 * 64, 64},
    CamTextControl{M::kReceivers[2], offsetof(CamMailBlock, receivers) + 2 * 64, 64},
    CamTextControl{M::kReceivers[3], offsetof(CamMailBlock, receivers) + 3 * 64, 64}};
}  // namespace

#undef CAM_TEXT

CLumoSetNetEmailDlg::CLumoSetNetEmailDlg(int template_id, int title_string, CLumoSetDlg& sheet)
    : CLumoServiceTab(template_id, title_string, sheet, M::kApply) {}

void CLumoSetNetEmailDlg::Load() {
  auto device = Device();
  if (!device) return;
  Read(kCamMail, &block_, sizeof block_, "CamMailBlock");
  ShowTexts(&block_, kMailTexts);
  SetDlgItemText(kPort, Number(block_.port));
  CheckDlgButton(kReport, block_.inet_ip != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CLumoSetNetEmailDlg::Apply() {
  auto device = Device();
  if (!device || !read_) return;
  CamMailBlock out = block_;
  if (!ReadNumber(kPort, 65535, out.port)) return;
  StoreTexts(&out, kMailTexts);
  out.inet_ip = IsDlgButtonChecked(kReport) == BST_CHECKED ? 1 : 0;
  if (WriteBlock(*device, kCamMail, &out, sizeof out)) block_ = out;
}

}  // namespace devparams
