/*
 * Describes three camera settings tabs as tables of rows, from which both the dialog templates and
 * the transfer between a block's bytes and the controls are made. On a load, Read fills the block,
 * AfterRead may correct it, ShowRows fills the controls and AfterLoad sets what the table cannot.
 * On Apply, StoreRows, BeforeSend and Write work in that order on a copy, which replaces the kept
 * block once the write succeeded. StoreRows skips the rows marked as the page's own, so BeforeSend
 * has to put their values into the copy.
 */
#include "lumo_service_tabs.h"

#include <cstddef>
#include <cstring>

#include "client_base/lang_file.h"
#include "combo_boxes.h"
#include "devparams/fields.h"
#include "vx/code_page.h"

namespace devparams {

using namespace vx::ui;
using D = CLumoSetNetDdnsDlg;
using F = CLumoSetNetFtpDlg;
using M = CLumoSetNetEmailDlg;
using K = FormField;

namespace {

// The first two are numbers of language strings; kPortMost is the highest port number, the limit
// ReadNumber gets for the port rows.
enum : u32 { kInvalidInput = 117, kNone = 277, kPortMost = 65535 };

// The services the camera knows, in list order, by the value the camera keeps.
struct Service {
  u32 value;
  const char16_t* text;  // 0: the language's "None"
};
// The values have gaps, so a list position cannot stand for the value: "Regional service B
// (dynamic host)" is at position 5 but has value 8. The value therefore travels as the list item's
// data.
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

// The groups pair labels with their controls because OnServiceChanged has to hide both; 1021, for
// instance, is the label beside kHost.
constexpr int kDomainIds[] = {1021, D::kHost};
constexpr int kAccountIds[] = {1024, D::kUser, 1005, D::kPassword};
constexpr int kProxyIds[] = {1578, D::kProxy, 1579, D::kPort, D::kRestart, D::kRestartNote};

// Rows 13 units apart; labels 86 units wide (a list's 56) before 84-unit controls.
const TabLayout kLayout{224, 175, 2, 13, 1, 86, 9, 92, 84, 11, 56, 62, 60,
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 142, 10,
                        ES_NUMBER, {126, 0, 50, 14}, {2, 165, 146, 10}};

}  // namespace

// A field of a block; what follows its width goes on as FormField's members.
#define CAM_FIELD(id, kind, type, field, ...) \
  FormField { id, kind, offsetof(type, field), sizeof(type::field), __VA_ARGS__ }

const TabSpec& CLumoSetNetDdnsDlg::Spec() {
  using B = CamDdnsBlock;
  // Built on the first call and alive until the program ends, which matters because the tab keeps
  // a reference to it, not a copy. The provider row is the page's own: its control holds a list
  // position, not the value the block needs.
  static const TabSpec spec{
      480, 262, "IDD_VEXASET_NET_DDNS_DLG", "CamDdnsBlock", kCamDdns, kCamDdns, sizeof(B), kApply, u"Apply",
      {{CAM_FIELD(kService, K::kIndex, B, service), 276, u"Provider", {}, 0xFFFFFFFFu, true, false, 0, 90},
       {CAM_FIELD(kUser, K::kText, B, user), 1024, u"Username"},
       {CAM_FIELD(kPassword, K::kText, B, password, 0, 0, 0, true), 1005, u"Password"},
       {CAM_FIELD(kHost, K::kText, B, host), 1021, u"Domain Name"},
       {CAM_FIELD(kProxy, K::kText, B, proxy_svr), 1578, u"DDNS or Proxy Server"},
       {CAM_FIELD(kPort, K::kUnsigned, B, proxy_port), 1579, u"DDNS or Proxy Port", {}, kPortMost},
       {CAM_FIELD(kRestart, K::kFlag, B, restart_dyndns), -1, u"Re-Update Ignoring All Errors"},
       {{kRestartNote, K::kText, 0}, kRestartNote, u"never do this unless your hostname has been unblocked",
        {}, 0, true, true, 142, 18}},
      9};
  return spec;
}

namespace {

// The server, its port and the account (the same ids on both tabs): the rows the FTP and mail
// tabs begin with, then rest.
template <class B>
std::vector<TabRow> ServerRows(const char16_t* server, int port_label, const char16_t* port,
                               std::initializer_list<TabRow> rest) {
  // In the first two rows the name inside CAM_FIELD is the block's member, while the same name at
  // the end is the parameter with the label text. The block type must have the members server,
  // port, user and password.
  std::vector<TabRow> rows = {
      {CAM_FIELD(F::kServer, K::kText, B, server), 1026, server},
      {CAM_FIELD(F::kPort, K::kUnsigned, B, port), port_label, port, {}, kPortMost},
      {CAM_FIELD(F::kUser, K::kText, B, user), 1024, u"Username"},
      {CAM_FIELD(F::kPassword, K::kText, B, password, 0, 0, 0, true), 1005, u"Password"}};
  rows.insert(rows.end(), rest);
  return rows;
}

}  // namespace

const TabSpec& CLumoSetNetFtpDlg::Spec() {
  using B = CamFtpBlock;
  // The upload box and the interval edit are two views of one field. With an interval of 30 the
  // box is ticked and the edit shows 30. Both rows are the page's own: stored by the table, the
  // box's 1 would take the place of the 30, or the edit would undo an unticked box.
  static const TabSpec spec{
      481, 264, "IDD_VEXASET_NET_FTP_DLG", "CamFtpBlock", kCamFtp, kCamFtp, sizeof(B), kApply, u"Apply",
      ServerRows<B>(
          u"Server URL", 1023, u"Port",
          {{CAM_FIELD(kFolder, K::kText, B, folder), 1580, u"FTP Upload Folder"},
           {CAM_FIELD(kMode, K::kIndex, B, mode), 1582, u"FTP Mode", {u"PORT", u"PASV"}, 0xFFFFFFFFu,
            false, false, 0, 40},
           // Upload on: a picture every interval; off: interval 0.
           {CAM_FIELD(kUpload, K::kFlag, B, upload_interval), -1, u"Upload Image Now", {}, 0xFFFFFFFFu,
            true},
           {CAM_FIELD(kInterval, K::kUnsigned, B, upload_interval), kIntervalLabel,
            u"Upload Interval(Seconds)", {}, 0xFFFFFFFFu, true}}),
      9};
  return spec;
}

const TabSpec& CLumoSetNetEmailDlg::Spec() {
  using B = CamMailBlock;
  // The receivers are four 64-byte slots in a row in the block. For i = 2 the text starts 128
  // bytes into receivers and the label has id 1589.
  auto receiver = [](int i) {
    static const char16_t* const kTexts[4] = {u"Receiver1", u"Receiver2", u"Receiver3", u"Receiver4"};
    return TabRow{{kReceivers[i], K::kText, offsetof(B, receivers) + std::size_t(i) * 64, 64}, 1587 + i,
                  kTexts[i]};
  };
  static const TabSpec spec{
      482, 266, "IDD_VEXASET_NET_EMAIL_DLG", "CamMailBlock", kCamMail, kCamMail, sizeof(B), kApply, u"Apply",
      ServerRows<B>(u"SMTP Server", 1123, u"Server Port",
                    {{CAM_FIELD(kSender, K::kText, B, sender), 1027, u"Sender E-Mail"},
                     receiver(0), receiver(1), receiver(2), receiver(3),
                     {CAM_FIELD(kReport, K::kFlag, B, inet_ip), -1, u"Report Internet IP by Mail", {},
                      0xFFFFFFFFu, false, false, 110}}),
      10};
  return spec;
}

#undef CAM_FIELD

// The templates come from the same tables the tabs work with, so a control added to a table is
// both created and transferred.
void RegisterLumoServiceTemplates() {
  for (const TabSpec* s : {&D::Spec(), &F::Spec(), &M::Spec()})
    RegisterDialogTemplate(TabTemplate(*s, kLayout));
}

// ---- shared ----------------------------------------------------------------------------------

CLumoServiceTab::CLumoServiceTab(const TabSpec& spec, CLumoSetDlg& sheet)
    : CLumoPage(spec.template_id, spec.title, sheet), spec_(spec) {}

BOOL CLumoServiceTab::OnInitDialog() {
  CLumoPage::OnInitDialog();
  // Apply stays off until Read has succeeded; before that there is no camera block to change and
  // send back.
  EnableIds({spec_.apply}, false);
  // Fills the lists whose items stand in the table. The provider list has none there and is filled
  // by its own tab.
  for (const TabRow& r : spec_.rows)
    if (r.field.kind == FormField::kIndex && !r.items.empty())
      if (CComboBox* box = ComboBox(*this, r.field.control)) {
        for (const char16_t* item : r.items) box->AddString(item);
        box->SetCurSel(-1);
      }
  return TRUE;
}

BOOL CLumoServiceTab::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == spec_.apply) {
    Apply();
    return TRUE;
  }
  return CLumoPage::OnCommand(wparam, lparam);
}

// The caller must have checked Device(), since it is dereferenced here. read_ decides both the
// button's state and whether Apply goes ahead, so the two cannot disagree after a load.
bool CLumoServiceTab::Read(void* block) {
  ClearStatus();
  read_ = ReadBlock(*Device(), spec_.get, block, spec_.size, spec_.record);
  EnableIds({spec_.apply}, read_);
  return read_;
}

bool CLumoServiceTab::Write(const void* block) {
  auto device = Device();
  return device && WriteBlock(*device, spec_.set, block, spec_.size);
}

void CLumoServiceTab::ShowRows(const void* block) {
  const int cp = vx::NarrowCodePage();
  const char* bytes = static_cast<const char*>(block);
  for (const TabRow& r : spec_.rows) {
    if (r.note) continue;
    const FormField& f = r.field;
    u32 word = 0;
    // The table's fields that are not text must be 32 bits wide, as four bytes are copied whatever
    // the row's width. Copying avoids reading through a cast pointer into raw bytes.
    if (f.kind != FormField::kText) std::memcpy(&word, bytes + f.offset, 4);
    switch (f.kind) {
      case FormField::kText: SetDlgItemText(f.control, ReadField(bytes + f.offset, f.width, cp).text); break;
      case FormField::kFlag: CheckDlgButton(f.control, word != 0 ? BST_CHECKED : BST_UNCHECKED); break;
      case FormField::kIndex:
        // A value the list lacks shows none and goes back as the camera holds it.
        if (CComboBox* box = ComboBox(*this, f.control)) box->SetCurSel(word < u32(box->GetCount()) ? int(word) : -1);
        break;
      default: SetDlgItemText(f.control, Number(word)); break;
    }
  }
}

// Fields are written as the rows are walked, so a refused number leaves the earlier rows already
// changed. The block passed in must be a copy, as in Apply, which drops it on false.
bool CLumoServiceTab::StoreRows(void* block) {
  const int cp = vx::NarrowCodePage();
  char* bytes = static_cast<char*>(block);
  for (const TabRow& r : spec_.rows) {
    if (r.note || r.own) continue;
    const FormField& f = r.field;
    u32 word = 0;
    switch (f.kind) {
      case FormField::kText: WriteField(bytes + f.offset, f.width, GetDlgItemText(f.control), cp); continue;
      case FormField::kFlag: word = IsDlgButtonChecked(f.control) == BST_CHECKED ? 1 : 0; break;
      case FormField::kIndex: {
        const CComboBox* box = ComboBox(*this, f.control);
        // Goes on to the next row instead of leaving the switch, since the copy below would write
        // word's initial 0 over the camera's value.
        if (!box || box->GetCurSel() < 0) continue;
        word = u32(box->GetCurSel());
        break;
      }
      default:
        if (!ReadNumber(f.control, r.most, word)) return false;
        break;
    }
    std::memcpy(bytes + f.offset, &word, 4);
  }
  return true;
}

// Accepts plain digits only: an empty text, a sign or a space is refused, while "0080" gives 80.
// The value is left untouched on refusal.
bool CLumoServiceTab::ReadNumber(int id, u32 most, u32& value) {
  const std::u16string text = GetDlgItemText(id);
  unsigned long long n = 0;
  // Ten digits are enough for 4294967295, the largest 32-bit number, and ten nines still fit the
  // 64-bit sum, so the comparison with most is exact. Longer texts may wrap the sum but are
  // already refused. For a port, "65535" passes and "65536" does not.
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

BOOL CLumoSetNetDdnsDlg::OnInitDialog() {
  CLumoServiceTab::OnInitDialog();
  if (CComboBox* box = ComboBox(*this, kService)) {
    box->ResetContent();
    // AddString's returned index is used to attach the value, so finding and sending a service do
    // not depend on the order of the list.
    for (const Service& s : kServices)
      box->SetItemData(box->AddString(s.text ? std::u16string(s.text) : GetLangText(kNone)),
                       LPARAM(s.value));
  }
  return TRUE;
}

void CLumoSetNetDdnsDlg::AfterRead(CamDdnsBlock& block) {
  // The camera never tells its update-again flag: it shows cleared.
  block.restart_dyndns = 0;
}

// Has to run after ShowRows, which takes the service for a list position. For service 8 ShowRows
// finds no ninth item and selects none; the search by item data then selects position 5.
void CLumoSetNetDdnsDlg::AfterLoad() {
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

// Service 0 hides all three groups, 8 shows the domain and account but no proxy, and 2 shows
// everything. Without a selection the visibility stays as it is. Hiding a control does not take it
// out of the table: StoreRows still reads its row.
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

// StoreRows left the provider out, so its value is fetched from the item data here. Without a
// selection the copy keeps the service it got from the camera's block.
bool CLumoSetNetDdnsDlg::BeforeSend(CamDdnsBlock& out) {
  if (const CComboBox* box = ComboBox(*this, kService); box && box->GetCurSel() >= 0)
    out.service = u32(box->GetItemData(box->GetCurSel()));
  return true;
}

BOOL CLumoSetNetDdnsDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == CBN_SELCHANGE && LOWORD(wparam) == kService) {
    OnServiceChanged();
    return TRUE;
  }
  return CLumoServiceTab::OnCommand(wparam, lparam);
}

// ---- FTP -------------------------------------------------------------------------------------

BOOL CLumoSetNetFtpDlg::OnInitDialog() {
  CLumoServiceTab::OnInitDialog();
  // Nothing is loaded yet and the box is unticked, so this hides the interval and its label from
  // the start.
  OnUploadChanged();
  return TRUE;
}

void CLumoSetNetFtpDlg::OnUploadChanged() {
  const bool on = IsDlgButtonChecked(kUpload) == BST_CHECKED;
  ShowItem(kIntervalLabel, on);
  ShowItem(kInterval, on);
}

// An unticked box sends 0 without looking at the hidden edit, so whatever is left in it cannot
// stop the Apply. A ticked box needs a valid number; a typed 0 is accepted and is the same value
// as off.
bool CLumoSetNetFtpDlg::BeforeSend(CamFtpBlock& out) {
  if (IsDlgButtonChecked(kUpload) != BST_CHECKED) {
    out.upload_interval = 0;
    return true;
  }
  return ReadNumber(kInterval, 0xFFFFFFFFu, out.upload_interval);
}

BOOL CLumoSetNetFtpDlg::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The click changes the visibility alone; the camera learns of it on Apply, through BeforeSend.
  if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kUpload) {
    OnUploadChanged();
    return TRUE;
  }
  return CLumoServiceTab::OnCommand(wparam, lparam);
}

}  // namespace devparams
