/*
 * Provides the wired network form and its tab sheet for two page families, as a template over the
 * family's page class. The wired functions supply the dialog items, and the class runs their
 * behaviour: the radios decide which address and account rows are enabled. A derived page adds its
 * tabs before the window is created, calls ShowMode with what it read and implements Apply. The
 * tab pages are owned by tab_pages_, while the tab sheet is handed plain pointers to them.
 */
#include "wired_page.h"

#include "client_base/lang_file.h"
#include "lumo_set_dlg.h"

namespace devparams {

using namespace vx::ui;

namespace {

using W = WiredIds;
constexpr int kAddressGroup[] = {1010, W::kIp, 1011, W::kMask, 1012, W::kGateway, 1015, W::kDns};
constexpr int kPppoeGroup[] = {W::kUserLabel, W::kUser, W::kPasswordLabel, W::kPassword};

}  // namespace

namespace wired {

std::vector<DialogItem> Items(const Layout& l) {
  const std::u16string ip = u"SysIPAddress32";
  const u32 ipstyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  std::vector<DialogItem> items = {
      GROUPBOX(u"Network Type", 532, 2, 0, 162, 22),
      AUTORADIOBUTTON(u"LAN", W::kLan, 8, 9, 40, 10, WS_GROUP), AUTORADIOBUTTON(u"PPPoE", W::kPppoe, 60, 9, 50, 10)};
  if (l.general_label) items.push_back(LTEXT(u"General", 1009, 4, l.mode_y - 9, 40, 9));
  // WS_GROUP starts a second radio group here, so choosing DHCP or a static address does not clear
  // LAN or PPPoE.
  items.push_back(AUTORADIOBUTTON(u"DHCP Connection", W::kDhcp, 8, l.mode_y, 86, 10, WS_GROUP));
  items.push_back(AUTORADIOBUTTON(u"Static IP Address", W::kStatic, 96, l.mode_y, 68, 10));
  // The labels, kLabelIds and W::kAddressIds are matched by index and must keep the same order.
  const char16_t* labels[4] = {u"IP Address:", u"Subnet Mask:", u"Default Gateway:", u"Primary DNS:"};
  constexpr int kLabelIds[4] = {1010, 1011, 1012, 1015};
  int y = l.first_row_y;
  // With first_row_y 50 and row_step 13 the labels stand at 50, 63, 76 and 89, and each address
  // control 2 units higher.
  for (int i = 0; i < 4; ++i, y += l.row_step) {
    items.push_back(LTEXT(labels[i], kLabelIds[i], 4, y, 80, 9));
    items.push_back(CONTROL(u"", W::kAddressIds[i], ip, ipstyle, 86, y - 2, 76, 11));
  }
  y = l.account_y;
  items.push_back(LTEXT(u"Username:", W::kUserLabel, 4, y, 80, 9));
  items.push_back(EDITTEXT(W::kUser, 86, y - 2, 76, 11, ES_AUTOHSCROLL));
  y += l.row_step;
  items.push_back(LTEXT(u"Password:", W::kPasswordLabel, 4, y, 80, 9));
  items.push_back(EDITTEXT(W::kPassword, 86, y - 2, 76, 11, ES_AUTOHSCROLL | ES_PASSWORD));
  return items;
}

// Created without WS_VISIBLE, as it merely marks the area. The height is 192 - top, so the bottom
// edge stays at 192: a top of 20 gives a height of 172.
DialogItem TabsPlaceholder(int top) { return CONTROL(u"", W::kTabs, u"Static", WS_CHILD, 168, top, 228, 192 - top); }

}  // namespace wired

// tabs_ is declared after tab_pages_ and would otherwise be destroyed before the pages it
// contains.
template <class Page>
CWiredNetworkPage<Page>::~CWiredNetworkPage() {
  // The tabs are windows inside the tab sheet: they go first.
  for (auto& t : tab_pages_) t.page.reset();
}

// Takes ownership of the page. Its position here is the index that Tab and ShowTab use, and a
// hidden tab keeps that index.
template <class Page>
void CWiredNetworkPage<Page>::AddTab(vx::u32 title, std::unique_ptr<Page> page) {
  tab_pages_.push_back({title, std::move(page)});
}

template <class Page>
void CWiredNetworkPage<Page>::BindControls() {
  for (int i = 0; i < 4; ++i) this->Bind(WiredIds::kAddressIds[i], addresses_[std::size_t(i)]);
}

template <class Page>
BOOL CWiredNetworkPage<Page>::OnInitDialog() {
  Page::OnInitDialog();
  CRect area;
  if (CWnd* f = this->GetDlgItem(WiredIds::kTabs)) {
    // The rectangle comes in screen coordinates, while Create needs them relative to this page.
    f->GetWindowRect(&area);
    this->ScreenToClient(&area);
    f->ShowWindow(SW_HIDE);
    // Gives up the id, so that looking up kTabs finds the tab sheet created next.
    f->SetDlgCtrlID(0);
  }
  tabs_.Create(WS_CHILD | WS_VISIBLE | tab_style_, area, this, WiredIds::kTabs);
  for (TabEntry& t : tab_pages_) tabs_.AddPageById(t.title, t.page.get());
  this->CheckDlgButton(WiredIds::kLan, BST_CHECKED);
  this->CheckDlgButton(dhcp_first_ ? WiredIds::kDhcp : WiredIds::kStatic, BST_CHECKED);
  // Runs after the radios are checked, because OnLan asks DhcpChecked whether the address rows are
  // editable.
  OnLan();
  // Nothing in this class enables the button again; that is left to the family's page.
  this->EnableItem(WiredIds::kApply, false);
  return TRUE;
}

template <class Page>
void CWiredNetworkPage<Page>::ApplyLanguage() {
  Page::ApplyLanguage();
  if (!tabs_.IsCreated()) return;
  for (TabEntry& t : tab_pages_) tabs_.SetPageTitle(t.page.get(), GetLangText(t.title));
}

// Hiding a tab takes it out of the sheet but does not delete the page. Before the sheet exists the
// call has no effect.
template <class Page>
void CWiredNetworkPage<Page>::ShowTab(int index, bool show) {
  if (!tabs_.IsCreated()) return;
  TabEntry& t = tab_pages_[std::size_t(index)];
  tabs_.ShowPage(t.page.get(), GetLangText(t.title), show ? TRUE : FALSE);
}

template <class Page>
void CWiredNetworkPage<Page>::SetDevice(std::weak_ptr<devices::CDevice> device) {
  // The tabs get their copies first, since the move below empties the pointer.
  for (TabEntry& t : tab_pages_) t.page->SetDevice(device);
  Page::SetDevice(std::move(device));
}

template <class Page>
void CWiredNetworkPage<Page>::EnableAddresses(bool enable) {
  for (int id : kAddressGroup) this->EnableItem(id, enable);
}

template <class Page>
void CWiredNetworkPage<Page>::OnLan() {
  for (int id : {int(WiredIds::kDhcp), int(WiredIds::kStatic)}) this->EnableItem(id, true);
  for (int id : kPppoeGroup) this->EnableItem(id, false);
  EnableAddresses(!DhcpChecked());
}

// Greys the mode radios without unchecking them, so OnLan can later return to the same DHCP or
// static choice.
template <class Page>
void CWiredNetworkPage<Page>::OnPppoe() {
  for (int id : {int(WiredIds::kDhcp), int(WiredIds::kStatic)}) this->EnableItem(id, false);
  EnableAddresses(false);
  for (int id : kPppoeGroup) this->EnableItem(id, true);
}

// Sets all four radios explicitly, because CheckDlgButton does not clear the others in a group.
// They must be set before OnLan, which reads the DHCP radio.
template <class Page>
void CWiredNetworkPage<Page>::ShowMode(bool pppoe, bool dhcp) {
  this->CheckDlgButton(WiredIds::kDhcp, dhcp ? BST_CHECKED : BST_UNCHECKED);
  this->CheckDlgButton(WiredIds::kStatic, dhcp ? BST_UNCHECKED : BST_CHECKED);
  this->CheckDlgButton(WiredIds::kPppoe, pppoe ? BST_CHECKED : BST_UNCHECKED);
  this->CheckDlgButton(WiredIds::kLan, pppoe ? BST_UNCHECKED : BST_CHECKED);
  if (pppoe) OnPppoe();
  else OnLan();
}

template <class Page>
bool CWiredNetworkPage<Page>::PppoeChecked() const {
  return this->IsDlgButtonChecked(WiredIds::kPppoe) == BST_CHECKED;
}

template <class Page>
bool CWiredNetworkPage<Page>::DhcpChecked() const {
  return this->IsDlgButtonChecked(WiredIds::kDhcp) == BST_CHECKED;
}

template <class Page>
void CWiredNetworkPage<Page>::RefuseInput(int focus_id, const std::u16string& caption) {
  CDialog::ShowMessageBox(this, GetLangText(WiredIds::kInvalidInput), caption, MB_OK | MB_ICONWARNING);
  // The focus moves once the message box has been closed.
  if (CWnd* w = this->GetDlgItem(focus_id)) w->SetFocus();
}

// Just asks; restarting the device is up to the caller. Any answer other than Yes counts as no.
template <class Page>
bool CWiredNetworkPage<Page>::AskReboot() {
  return CDialog::ShowMessageBox(this, GetLangText(WiredIds::kRebootText), GetLangText(WiredIds::kRebootCaption),
                                 MB_YESNO | MB_ICONQUESTION) == IDYES;
}

template <class Page>
BOOL CWiredNetworkPage<Page>::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (HIWORD(wparam) == BN_CLICKED) {
    switch (LOWORD(wparam)) {
      case WiredIds::kApply: Apply(); return TRUE;
      case WiredIds::kLan: OnLan(); return TRUE;
      case WiredIds::kPppoe: OnPppoe(); return TRUE;
      // The address rows can follow the mode radios directly, since those radios are enabled under
      // LAN and greyed under PPPoE.
      case WiredIds::kDhcp: EnableAddresses(false); return TRUE;
      case WiredIds::kStatic: EnableAddresses(true); return TRUE;
      default: break;
    }
  }
  return Page::OnCommand(wparam, lparam);
}

// The member bodies are in this source file, so a further page family needs its own instantiation
// here or it will not link.
template class CWiredNetworkPage<CDevParamPage>;
template class CWiredNetworkPage<CLumoPage>;

}  // namespace devparams
