// The network page against the simulated device: the tabs a device gets, the change test of the
// wired settings, the checks before Apply, and the save and reboot that follow.
#include "network_fixture.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

using N = CVexaSetNetworkDlg;

// The order is part of the expectation: TabTitles() reads the tabs from left to right, and the
// profile and kind cases compare against this list with titles taken out.
const std::vector<std::u16string> kAllTabs = {u"DDNS", u"FTP", u"TFTP", u"E-Mail", u"central mode",
                                              u"P2P", u"WIFI", u"3G"};

// Takes the list by value, so kAllTabs stays whole for the next case. The titles left keep their
// order: without TFTP the list runs DDNS, FTP, E-Mail and so on. A title that is not in the list
// removes nothing.
std::vector<std::u16string> Without(std::vector<std::u16string> all, const std::vector<std::u16string>& gone) {
  for (const auto& g : gone) all.erase(std::remove(all.begin(), all.end(), g), all.end());
  return all;
}

class NetworkPage : public NetworkFixture {};

// Two rules act independently. The "plain" profile loses P2P, WIFI and 3G, and kinds 4, 5 and 6
// lose TFTP, while kinds 0 and 3 keep it. The "plain" case of kind 5 meets both and is left with
// DDNS, FTP, E-Mail and central mode.
TEST_F(NetworkPage, TabsFollowTheProfileAndTheKindAndKeepTheirPlaces) {
  struct Case {
    const char* profile;
    int kind;
    std::vector<std::u16string> gone;
  } cases[] = {
      {"full", 3, {}},
      {"plain", 3, {u"P2P", u"WIFI", u"3G"}},
      {"full", 4, {u"TFTP"}},
      {"plain", 5, {u"TFTP", u"P2P", u"WIFI", u"3G"}},
      {"full", 6, {u"TFTP"}},
      {"full", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " kind " + std::to_string(c.kind));
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","reset":true})"));
    Profile(c.profile);
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","device_type":)" + std::to_string(c.kind) + "}"));
    // The kind was set after the fixture had connected its own device, so each case makes a new
    // connection and opens the page on that one.
    auto d = Connect();
    ASSERT_TRUE(d);
    OpenNetwork(d);
    EXPECT_EQ(TabTitles(), Without(kAllTabs, c.gone));
  }
}

// The "other" label names the tab sheet from above: it lies wholly above the tab row.
TEST_F(NetworkPage, TheOtherLabelSitsAboveTheTabRow) {
  OpenNetwork(device);
  vx::ui::CWnd* other = Net().GetDlgItem(1020);
  ASSERT_NE(other, nullptr);
  vx::ui::CRect label, tabs;
  other->GetWindowRect(&label);
  Net().Tabs().GetWindowRect(&tabs);
  // Both rectangles come from GetWindowRect, so their edges compare directly. Touching edges pass.
  EXPECT_LE(label.bottom, tabs.top);
  EXPECT_GE(label.left, tabs.left);
}

TEST_F(NetworkPage, ShowsTheRecordsAndSendsOnlyWhatTheChangeTableSays) {
  Profile("full");
  OpenNetwork(device);
  const NetworkBlock block = GoldenRecord<NetworkBlock>("NetworkBlock");
  const PppoeRecord pppoe = GoldenRecord<PppoeRecord>("PppoeRecord");
  EXPECT_EQ(Ip(Net(), N::kIp).GetWindowText(), u"192.168.1.64");
  EXPECT_EQ(Ip(Net(), N::kMulticast).GetWindowText(), u"239.1.2.3");
  EXPECT_EQ(Net().GetDlgItemText(N::kDataPort), u"8000");
  EXPECT_EQ(Net().GetDlgItemText(N::kMac), u"00-1A-2B-3C-4D-5E");
  EXPECT_EQ(Net().IsDlgButtonChecked(N::kStatic), vx::ui::BST_CHECKED);
  EXPECT_EQ(Net().IsDlgButtonChecked(N::kLan), vx::ui::BST_CHECKED);
  EXPECT_EQ(Net().GetDlgItemText(N::kUser), u"pppuser");

  // Each step starts from the page as loaded; the expectation is the loaded record with the
  // edits of the step.
  struct Step {
    const char* what;
    bool dhcp_device;  // the device runs DHCP
    std::function<void()> edit;
    // The exact record the step must send, with 0x100B5 for the PPPoE record and 0x10065 for the
    // network block. Empty means that nothing may go under that code.
    std::optional<PppoeRecord> pppoe;
    std::optional<NetworkBlock> block;
  };
  // Serves twice: it is the block given to the simulated device in the DHCP steps, and the base of
  // what those steps expect to be sent.
  NetworkBlock dhcp_block = block;
  dhcp_block.dhcp = 1;
  // The record is passed by value, so each edit works on a copy and the loaded record stays intact
  // for the steps after it. with_pppoe does the same from the golden PPPoE record.
  auto with_block = [](NetworkBlock b, auto f) { f(b); return std::optional<NetworkBlock>(b); };
  auto with_pppoe = [&](auto f) { PppoeRecord p = pppoe; f(p); return std::optional<PppoeRecord>(p); };
  // Under DHCP an edited multicast address alone sends nothing, while an edited multicast port
  // sends the block. A change of mode clears the old radio button and checks the new one by hand,
  // so that two buttons of a pair are not left checked.
  const Step steps[] = {
      {"nothing changed", false, [] {}, std::nullopt, std::nullopt},
      {"LAN to PPPoE, the loaded user", false,
       [&] { Net().CheckDlgButton(N::kLan, 0); Net().CheckDlgButton(N::kPppoe, 1); },
       with_pppoe([](PppoeRecord& p) { p.on = 1; }), std::nullopt},
      {"DHCP, an edited multicast address", true, [&] { SetIp(Net(), N::kMulticast, u"239.9.9.9"); },
       std::nullopt, std::nullopt},
      {"DHCP, an edited multicast port", true, [&] { Net().SetDlgItemText(N::kMulticastPort, u"9100"); },
       std::nullopt, with_block(dhcp_block, [](NetworkBlock& b) { b.multicast_port = 9100; })},
      {"static after DHCP", true,
       [&] { Net().CheckDlgButton(N::kDhcp, 0); Net().CheckDlgButton(N::kStatic, 1); },
       std::nullopt, with_block(dhcp_block, [](NetworkBlock& b) { b.dhcp = 0; })},
      {"static to DHCP", false,
       [&] { Net().CheckDlgButton(N::kStatic, 0); Net().CheckDlgButton(N::kDhcp, 1); },
       std::nullopt, with_block(block, [](NetworkBlock& b) { b.dhcp = 1; })},
      {"static, an edited gateway", false, [&] { SetIp(Net(), N::kGateway, u"192.168.1.254"); },
       std::nullopt, with_block(block, [](NetworkBlock& b) {
         // The comparison covers every byte of the record. The new address takes 13 characters and
         // a zero, so the last two of the 16 bytes must be cleared here, or the expectation would
         // depend on what the field held before.
         std::memset(b.gateway, 0, 16);
         std::strcpy(b.gateway, "192.168.1.254");
       })},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The device as loaded: each step's writes are put back.
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","reset":true})"));
    Profile("full");
    if (s.dhcp_device) {
      // The page reads its block under 0x10066 and writes it under 0x10065, so the block is
      // planted under the read code. It must be in place before Load().
      ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{"0x10066":")" + HexOf(dhcp_block) + R"("}})"));
    }
    Net().Load();
    // Sent() returns everything since the mark, and no step sets a new mark, so the lists grow
    // from step to step. The sizes taken here let each step count its own sets alone.
    const std::size_t boxes_before = boxes.size(), p_before = Sent(0x100B5).size(), b_before = Sent(0x10065).size();
    // No to the reboot question keeps the device connected, so the next step can go on with the
    // same page.
    box_answer = vx::ui::IDNO;
    s.edit();
    Click(Net(), N::kApply);
    const auto ps = Sent(0x100B5), bs = Sent(0x10065);
    // These two counts must hold before back() is used below: one new entry means that the last
    // entry belongs to this step and not to an earlier one.
    ASSERT_EQ(ps.size() - p_before, s.pppoe ? 1u : 0u);
    ASSERT_EQ(bs.size() - b_before, s.block ? 1u : 0u);
    if (s.pppoe) { EXPECT_EQ(ps.back(), HexOf(*s.pppoe)); }
    if (s.block) { EXPECT_EQ(bs.back(), HexOf(*s.block)); }
    // A question only after something was sent.
    EXPECT_EQ(boxes.size() - boxes_before, (s.pppoe || s.block) ? 1u : 0u);
    // The first step opens no box, so the captions may still be empty there. back() is read only
    // where a question must have come.
    if (s.pppoe || s.block) { EXPECT_EQ(captions.back(), u"Reboot Notice"); }
  }
  // The unshown four bytes went as read in every block above.
  EXPECT_EQ(HexOf(block.unused96, 4), "deadbeef");
}

TEST_F(NetworkPage, RefusesBadValuesWithTheFocusOnTheField) {
  Profile("full");
  OpenNetwork(device);
  // Qt reports the keyboard focus only for a widget in the active window, so the sheet is shown
  // and activated before the focus checks.
  Net().ShowWindow(vx::ui::SW_SHOW);
  sheet->activateWindow();
  struct Case {
    const char* what;
    int id;
    const char16_t* value;
    // Usually the edited field itself. A web port of 8000 equals the loaded data port, and there
    // the focus goes to the data port although the web port was edited.
    int focus;
  } cases[] = {
      {"IP 0.0.0.0", N::kIp, u"0.0.0.0", N::kIp},
      {"mask 255.255.255.255", N::kMask, u"255.255.255.255", N::kMask},
      {"gateway blank", N::kGateway, u"", N::kGateway},
      {"multicast 0.0.0.0", N::kMulticast, u"0.0.0.0", N::kMulticast},
      {"data port 1023", N::kDataPort, u"1023", N::kDataPort},
      {"multicast port 65536", N::kMulticastPort, u"65536", N::kMulticastPort},
      {"web port 0", N::kWebPort, u"0", N::kWebPort},
      {"web port -80", N::kWebPort, u"-80", N::kWebPort},
      {"web port 65536", N::kWebPort, u"65536", N::kWebPort},
      {"web port the data port", N::kWebPort, u"8000", N::kDataPort},
      {"data port not a number", N::kDataPort, u"80a", N::kDataPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Net().Load();
    const std::size_t before = boxes.size();
    if (c.id == N::kIp || c.id == N::kMask || c.id == N::kGateway || c.id == N::kMulticast)
      SetIp(Net(), c.id, c.value);
    else
      Net().SetDlgItemText(c.id, c.value);
    Click(Net(), N::kApply);
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back(), u"unvalid input");
    EXPECT_EQ(captions.back(), CVexaSetDlg::ProgramTitle());
    vx::ui::CWnd* focus = Net().GetDlgItem(c.focus);
    // An address control can hold the focus in one of its inner widgets, so the focus counts when
    // it is on the control or anywhere below it.
    EXPECT_TRUE(focus->GetWidget()->hasFocus() || focus->GetWidget()->isAncestorOf(QApplication::focusWidget()));
  }
  EXPECT_TRUE(Sent(0x10065).empty());
  EXPECT_TRUE(Sent(0x100B5).empty());
  // With DHCP the address rows are not checked.
  Net().Load();
  Net().CheckDlgButton(N::kStatic, 0);
  Net().CheckDlgButton(N::kDhcp, 1);
  SetIp(Net(), N::kIp, u"0.0.0.0");
  box_answer = vx::ui::IDNO;
  Click(Net(), N::kApply);
  EXPECT_EQ(Sent(0x10065).size(), 1u);
}

// The enable rules: LAN lets the address mode be chosen and locks the PPPoE account; PPPoE the
// reverse and locks the addresses too; DHCP locks the addresses, static frees them; the ports,
// the multicast address and the MAC stay enabled. A PPPoE record read as on shows its rule, and
// the PPPoE Apply sends the account with the mode.
TEST_F(NetworkPage, TheLanPppoeAndDhcpRulesEnableTheirControls) {
  Profile("full");
  PppoeRecord on = GoldenRecord<PppoeRecord>("PppoeRecord");
  on.on = 1;
  // Planted under the read code before the page opens, because the first expectation is about what
  // the page shows straight after reading.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{"0x100B6":")" + HexOf(on) + R"("}})"));
  OpenNetwork(device);
  const std::vector<int> modes = {N::kDhcp, N::kStatic}, addresses = {1010, N::kIp, 1011, N::kMask, 1012, N::kGateway, 1015, N::kDns},
                         account = {N::kUserLabel, N::kUser, N::kPasswordLabel, N::kPassword},
                         always = {N::kMulticast, N::kDataPort, N::kMulticastPort, N::kWebPort, N::kMac};
  // The three flags give the enabled state of the mode buttons, the address rows and the account,
  // in that order: PPPoE is false, false, true. The fourth group takes no flag, since it must be
  // enabled in each state. A failure names the state and the control id.
  const auto expect = [&](const char* what, bool mode, bool address, bool pppoe) {
    SCOPED_TRACE(what);
    for (int id : modes) EXPECT_EQ(Net().GetDlgItem(id)->IsWindowEnabled(), mode) << id;
    for (int id : addresses) EXPECT_EQ(Net().GetDlgItem(id)->IsWindowEnabled(), address) << id;
    for (int id : account) EXPECT_EQ(Net().GetDlgItem(id)->IsWindowEnabled(), pppoe) << id;
    for (int id : always) EXPECT_TRUE(Net().GetDlgItem(id)->IsWindowEnabled()) << id;
  };
  EXPECT_EQ(Net().IsDlgButtonChecked(N::kPppoe), vx::ui::BST_CHECKED);
  expect("read as PPPoE", false, false, true);
  // Sets both buttons of a pair first and then clicks, so the page's handler finds the final state
  // when it works out what to enable. The off list names only the partner in the same pair: LAN
  // with PPPoE, DHCP with static.
  const auto choose = [&](int radio, std::initializer_list<int> off) {
    for (int id : off) Net().CheckDlgButton(id, vx::ui::BST_UNCHECKED);
    Net().CheckDlgButton(radio, vx::ui::BST_CHECKED);
    Click(Net(), radio);
  };
  choose(N::kLan, {N::kPppoe});
  choose(N::kStatic, {N::kDhcp});
  expect("LAN, static", true, true, false);
  choose(N::kDhcp, {N::kStatic});
  expect("LAN, DHCP", true, false, false);
  choose(N::kStatic, {N::kDhcp});
  expect("LAN, static again", true, true, false);
  choose(N::kPppoe, {N::kLan});
  expect("PPPoE", false, false, true);

  Net().SetDlgItemText(N::kUser, u"dsl-user");
  box_answer = vx::ui::IDNO;
  Mark();
  Click(Net(), N::kApply);
  const auto sent = Sent(0x100B5);
  ASSERT_EQ(sent.size(), 1u);
  // Starts from the record as read with PPPoE on, so fields other than the user name must come
  // back unchanged. The memcpy copies 8 characters without an end, and the bytes after them are
  // zero from the memset.
  PppoeRecord want = on;
  std::memset(want.user, 0, sizeof want.user);
  std::memcpy(want.user, "dsl-user", 8);
  EXPECT_EQ(sent[0], HexOf(want));
}

TEST_F(NetworkPage, YesSavesThenRebootsAndARefusedSaveKeepsTheNoticeAndDoesNotReboot) {
  Profile("full");
  OpenNetwork(device);
  Net().SetDlgItemText(N::kWebPort, u"8080");
  box_answer = vx::ui::IDYES;
  // Read before the click, because the Yes answer starts the reboot and the link can drop at any
  // moment after it.
  const std::size_t drops = Drops();
  Click(Net(), N::kApply);
  ASSERT_EQ(Sent(0x10065).size(), 1u);
  const auto commands = sim.LogWith({"\"event\":\"param_command\""});
  // The order matters: 0x100F1 saves and 0x100F3 reboots. A reboot sent first would bring back the
  // old settings, as the notice text further down says of unsaved changes.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(vx::sim::JsonInt(commands[0], "type"), 0x100F1);
  EXPECT_EQ(vx::sim::JsonInt(commands[1], "type"), 0x100F3);
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
  // The device rebooted: the link drops and the saved port is what it comes back with.
  ASSERT_TRUE(WaitForDrops(drops + 1));
  auto again = Connect();
  ASSERT_TRUE(again);
  OpenNetwork(again);
  EXPECT_EQ(Net().GetDlgItemText(N::kWebPort), u"8080");

  // Only the save is made to fail, and box_answer is still Yes from above. The page therefore gets
  // as far as the save and must stop there.
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","faults":{"0x100F1":{"kind":"refuse","code":3}}})"));
  Net().SetDlgItemText(N::kWebPort, u"8081");
  Click(Net(), N::kApply);
  EXPECT_EQ(sim.LogWith({"\"event\":\"param_get\"", Code(0x100F3) + ","}).size(), 1u);  // the first only
  EXPECT_EQ(sheet->NoticeText(), u"Some parameters are changed but not saved.  These parameters will be restored after the device reboot.");
  EXPECT_NE(boxes.back().find(u"Not saved"), std::u16string::npos);
}

TEST_F(NetworkPage, ARecordReadRefusedOrShortTurnsItsApplyOffAndSendsNothing) {
  struct Case {
    const char* faults;
    const char16_t* tab;  // null: the page's own records
    int apply;
    // The write code of the record whose read is spoiled, one below the read code in the faults:
    // 0x10066 is read and 0x10065 written.
    vx::u32 set;
    const char16_t* status;
  } cases[] = {
      {R"({"0x10066":{"kind":"refuse","code":4}})", nullptr, CVexaSetNetworkDlg::kApply, 0x10065, u"The device did not send the network settings ("},
      {R"({"0x100B6":{"kind":"short","n":40}})", nullptr, CVexaSetNetworkDlg::kApply, 0x100B5, u"The device did not answer the PPPoE settings;"},
      {R"({"0x100A2":{"kind":"short","n":50}})", u"FTP", 1247, 0x100A1, u"The device did not answer the FTP settings;"},
      {R"({"0x10068":{"kind":"refuse","code":2}})", u"central mode", 395, 0x10067, u"The device did not send the central mode settings ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","reset":true})"));
    Profile("full");
    ASSERT_TRUE(sim.Steer(std::string(R"({"cmd":"params","faults":)") + c.faults + "}"));
    OpenNetwork(device);
    // The last two cases spoil a record that a tab reads, so the button and the status text are
    // looked up on the tab shown and not on the network page.
    CDevParamPage* page = &Net();
    if (c.tab) {
      OpenTab(c.tab);
      page = static_cast<CDevParamPage*>(Net().Tabs().ShownPage());
    }
    EXPECT_FALSE(page->GetDlgItem(c.apply)->IsWindowEnabled());
    // The table holds only the beginning of each message, so the text is searched for and not
    // compared whole.
    EXPECT_NE(page->StatusText().find(c.status), std::u16string::npos) << vx::WideToUtf8(page->StatusText());
    const std::size_t before = Sent(c.set).size();
    // Gives the page's own Apply a real change. An unchanged page sends nothing in any case, so
    // without the edit the first two cases would prove little.
    Net().SetDlgItemText(CVexaSetNetworkDlg::kWebPort, u"8088");
    Click(*page, c.apply);
    EXPECT_EQ(Sent(c.set).size(), before);
    // Leaves the network page, so that opening it in the next case is a real change of page.
    sheet->PageBar().SelectPage(0);
  }
}

}  // namespace
}  // namespace devparams::testing
