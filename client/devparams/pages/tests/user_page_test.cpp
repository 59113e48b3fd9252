// The user page against the simulated device: one table behind three Apply buttons, the checks
// of each, and a table read that failed or came short.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "network_fixture.h"
#include "user_page.h"
#include "vx/code_page.h"

namespace devparams::testing {
namespace {

using U = CVexaSetUserDlg;

// Each test here starts with the "full" profile loaded and the user page already open. The page is
// reached by its number on the page bar, 2, so a change in the order of the sheet's pages must be
// followed in Open and Page.
class UserPage : public NetworkFixture {
 protected:
  // The profile comes before Open because the page fills its controls from what the device holds
  // when it is shown. The tests compare those controls and the tables sent with the golden table.
  void SetUp() override {
    NetworkFixture::SetUp();
    Profile("full");
    Open();
  }
  void Open() {
    Show(device);
    sheet->PageBar().SelectPage(2);
    QApplication::processEvents();
  }
  U& Page() { return static_cast<U&>(sheet->Page(2)); }
  // User numbers count from 1 and the list's rows from 0, so user 3 is row 2. SetCurSel changes
  // the row without telling the page, as in Win32. The page loads the chosen user only on
  // CBN_SELCHANGE, which is therefore sent by hand.
  void SelectUser(int number) {
    static_cast<vx::ui::CComboBox*>(Page().GetDlgItem(U::kUserNumber))->SetCurSel(number - 1);
    Page().SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(U::kUserNumber, vx::ui::CBN_SELCHANGE), 0);
  }
  // The confirmation gets the same text as the password, so the check that the two agree passes. A
  // test of a mismatch sets the two fields one by one.
  void Type(const U::Group& g, const std::u16string& name, const std::u16string& password) {
    Page().SetDlgItemText(g.name, name);
    Page().SetDlgItemText(g.password, password);
    Page().SetDlgItemText(g.confirm, password);
  }
  // Applies the group: the table sent ("" for none) and the message shown ("" for none).
  std::pair<std::string, std::u16string> Apply(const U::Group& g) {
    // Both counts are taken before the click, so a table or message left from an earlier Apply is
    // not taken for a result of this one.
    const std::size_t sets = Sent(0x100C9).size(), shown = boxes.size();
    Click(Page(), g.apply);
    const auto after = Sent(0x100C9);
    return {after.size() > sets ? after.back() : "", boxes.size() > shown ? boxes.back() : u""};
  }
  DeviceUserTable Golden() { return GoldenRecord<DeviceUserTable>("DeviceUserTable"); }
  // The whole field is zeroed first because tables are compared byte by byte: a shorter name must
  // leave no tail of the old one. The name has to fit the field with its terminating zero.
  static void Name(DeviceUserEntry& e, const char* name) {
    std::memset(e.name, 0, sizeof e.name);
    std::strcpy(e.name, name);
  }
  // Some controls are made of several widgets, and the keyboard focus then sits on an inner one,
  // so a focused descendant counts as well.
  bool Focused(int id) { return Page().GetDlgItem(id)->GetWidget()->hasFocus() ||
                                Page().GetDlgItem(id)->GetWidget()->isAncestorOf(QApplication::focusWidget()); }
};

TEST_F(UserPage, GeneralUsersAreCheckedByNameAndSentWholeWithTheOthersAsLoaded) {
  EXPECT_EQ(Page().GetDlgItemText(U::kAdmin.name), u"admin");
  EXPECT_EQ(Page().GetDlgItemText(U::kUser.name), u"user1");
  EXPECT_EQ(Page().GetDlgItemText(U::kGuest.name), u"guest");
  // The expected table grows with the cases: a name that was taken stays in it, and later tables
  // must still carry it. Refused cases leave it as it was.
  DeviceUserTable want = Golden();
  struct Case {
    const char* what;
    int user;
    const char16_t* name;
    const char* sent_name;  // null: refused
    const char16_t* message;
  } cases[] = {
      {"user 3 to user 5's name", 3, u"user5", nullptr, u"the user already exists!"},
      {"user 3 its own name", 3, u"user3", "user3", u""},
      {"admin", 4, u"admin", nullptr, u"unvalid input"},
      {"Admin", 4, u"Admin", "Admin", u""},
      {"guest", 6, u"guest", nullptr, u"unvalid input"},
      {"a CJK name taken", 7, u"\u7528\u62372", nullptr, u"the user already exists!"},
      {"emptied", 9, u"", "", u""},
  };
  // User 3 may keep the name user3, so the search for duplicates must skip the entry being edited.
  // "admin" is refused but "Admin" is taken, so the comparison minds the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectUser(c.user);
    Type(U::kUser, c.name, u"pw-" + vx::Utf8ToWide(std::to_string(c.user)));
    const auto [sent, message] = Apply(U::kUser);
    EXPECT_EQ(message, c.message);
    if (!c.sent_name) {
      EXPECT_EQ(sent, "");
      continue;
    }
    // User n is entry n, between the administrator's entry 0 and the guest's entry 11. Just the
    // name is changed here, so the golden table must already hold the typed password, "pw-3" for
    // user 3.
    Name(want.entries[c.user], c.sent_name);
    EXPECT_EQ(sent, HexOf(want));  // bytes 64-79 and 92-95 of every entry as read
  }
  // Another user drops the unsent edits and empties the confirmation.
  SelectUser(2);
  Page().SetDlgItemText(U::kUser.name, u"edited");
  Page().SetDlgItemText(U::kUser.confirm, u"x");
  // Going to user 1 and back makes the page load user 2 again from its table, where the applied
  // name still stands.
  SelectUser(1);
  SelectUser(2);
  EXPECT_EQ(Page().GetDlgItemText(U::kUser.name), u"\u7528\u62372");
  EXPECT_EQ(Page().GetDlgItemText(U::kUser.confirm), u"");
}

TEST_F(UserPage, AddressRangesPasswordsAndTheGuestAfterAnUnappliedAdministratorEdit) {
  // A range that runs backwards is refused with the focus on its first address.
  SelectUser(2);
  Type(U::kUser, u"\u7528\u62372", u"pw-2");
  Page().CheckDlgButton(U::kUser.restrict, vx::ui::BST_CHECKED);
  // The last address, ending in 10, lies below the first, ending in 200. The order is checked
  // while the restriction box is ticked, and the addresses are sent even when it is not.
  Ip(Page(), U::kUser.first).SetWindowText(u"192.168.1.200");
  Ip(Page(), U::kUser.last).SetWindowText(u"192.168.1.10");
  auto [sent, message] = Apply(U::kUser);
  EXPECT_EQ(sent, "");
  EXPECT_EQ(message, u"unvalid IP address");
  // Cleared, the same range is sent; the device reads the words as those addresses.
  Page().CheckDlgButton(U::kUser.restrict, vx::ui::BST_UNCHECKED);
  std::tie(sent, message) = Apply(U::kUser);
  ASSERT_NE(sent, "");
  const auto fields = sim.LogWith({"\"event\":\"param_fields\"", Code(0x100C9) + ","});
  ASSERT_FALSE(fields.empty());
  EXPECT_NE(fields.back().find(R"([0,"192.168.1.200","192.168.1.10"])"), std::string::npos);
  DeviceUserTable want = Golden();
  want.entries[2].restrict_addresses = 0;
  want.entries[2].first_address = 0xC0A801C8u;
  want.entries[2].last_address = 0xC0A8010Au;
  EXPECT_EQ(sent, HexOf(want));

  // Passwords that differ, and an empty administrator password: refused.
  Page().SetDlgItemText(U::kAdmin.password, u"new-admin");
  Page().SetDlgItemText(U::kAdmin.confirm, u"other");
  std::tie(sent, message) = Apply(U::kAdmin);
  EXPECT_EQ(message, u"Password is not correct!");
  EXPECT_TRUE(Focused(U::kAdmin.password));
  // With both fields empty the two agree, so Apply gets past the comparison and reaches the check
  // for an empty password.
  Page().SetDlgItemText(U::kAdmin.password, u"");
  Page().SetDlgItemText(U::kAdmin.confirm, u"");
  std::tie(sent, message) = Apply(U::kAdmin);
  EXPECT_EQ(message, u"Password can't be empty!");
  EXPECT_EQ(sent, "");
  // The administrator's edit was never applied: the guest's Apply sends it as loaded.
  Page().SetDlgItemText(U::kAdmin.password, u"unapplied");
  Page().SetDlgItemText(U::kGuest.password, u"guest-pw");
  Page().SetDlgItemText(U::kGuest.confirm, u"guest-pw");
  std::tie(sent, message) = Apply(U::kGuest);
  EXPECT_EQ(message, u"");
  // The expected table still has user 2's addresses from above, since those were applied. The
  // guest's password is the one further change; the text "unapplied" must appear nowhere in what
  // is sent.
  std::memcpy(want.entries[11].password, "guest-pw", 8);
  EXPECT_EQ(sent, HexOf(want));
}

// A device that sent an empty administrator or guest name: refused with the focus on the name.
TEST_F(UserPage, AnEmptyFixedNameIsRefusedWithTheFocusOnIt) {
  DeviceUserTable odd = Golden();
  Name(odd.entries[0], "");
  Name(odd.entries[11], "");
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{"0x100CA":")" + HexOf(odd) + R"("}})"));
  Open();
  // The page reads the table again when it is shown, so hiding and showing it brings in the record
  // just seeded.
  Page().ShowWindow(vx::ui::SW_HIDE);
  Page().ShowWindow(vx::ui::SW_SHOW);
  for (const U::Group* g : {&U::kAdmin, &U::kGuest}) {
    ASSERT_EQ(Page().GetDlgItemText(g->name), u"");
    Type(*g, u"", u"pw-1");
    // The focus is first put on the password, so finding it on the name afterwards shows that
    // Apply moved it. The password is filled and confirmed, which leaves the empty name as the
    // reason for the refusal, although the message speaks of the password.
    Page().GetDlgItem(g->password)->SetFocus();
    const auto [sent, message] = Apply(*g);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(message, u"Password can't be empty!");
    EXPECT_TRUE(Focused(g->name));
  }
}

TEST_F(UserPage, BadTablesAreListedBoundedAndARefusedReadRefusesEveryApply) {
  DeviceUserTable odd = Golden();
  // The text is exactly 32 bytes and fills the field with no terminating zero. memcpy is needed
  // here, as strcpy would write a 33rd byte into what follows.
  std::memcpy(odd.entries[1].name, "u-name-of-thirty-two-bytes-long!", 32);
  ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{"0x100CA":")" + HexOf(odd) + R"("}})"));
  Open();
  Page().ShowWindow(vx::ui::SW_HIDE);
  Page().ShowWindow(vx::ui::SW_SHOW);
  EXPECT_EQ(Page().GetDlgItemText(U::kUser.name), u"u-name-of-thirty-two-bytes-long!");
  EXPECT_NE(Page().StatusText().find(u"without an end"), std::u16string::npos);
  // Unedited, the full name goes back as read.
  Type(U::kUser, u"u-name-of-thirty-two-bytes-long!", u"pw-1");
  auto [sent, message] = Apply(U::kUser);
  EXPECT_EQ(sent, HexOf(odd));

  // A refused read and a short one must end alike. An entry has at least 96 bytes, so the guest's
  // entry 11 starts at byte 1056 or later, and an answer of 600 bytes cannot reach it.
  for (const char* fault : {R"({"kind":"refuse","code":4})", R"({"kind":"short","n":600})"}) {
    SCOPED_TRACE(fault);
    ASSERT_TRUE(sim.Steer(std::string(R"({"cmd":"params","faults":{"0x100CA":)") + fault + "}}"));
    Page().ShowWindow(vx::ui::SW_HIDE);
    Page().ShowWindow(vx::ui::SW_SHOW);
    for (const U::Group* g : {&U::kAdmin, &U::kUser, &U::kGuest}) {
      EXPECT_FALSE(Page().GetDlgItem(g->apply)->IsWindowEnabled());
      // Text is typed into the group although its button is disabled, so an Apply that still
      // worked would have something to send.
      Type(*g, u"x", u"y");
      EXPECT_EQ(Apply(*g).first, "");
    }
    EXPECT_NE(Page().StatusText().find(u"the user accounts"), std::u16string::npos);
  }
}

}  // namespace
}  // namespace devparams::testing

namespace devparams::testing {
namespace {

// Standard error (where traces go) into a file while the object lives.
class StderrCapture {
 public:
  // The descriptor itself is redirected, so writes that go past the stdio stream are caught too.
  // The flush sends text buffered earlier to the old target, and the process id keeps test
  // processes running side by side out of one another's file.
  StderrCapture() : path_(std::filesystem::temp_directory_path() / ("w48_stderr_" + std::to_string(::getpid()))) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Take ends the capture and is called once: it puts the saved descriptor back, closes it and
  // deletes the file. The flush must come before the restore, or buffered traces would miss the
  // file.
  std::string Take() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::ifstream in(path_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path_);
    return text;
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

TEST_F(NetworkFixture, NoPasswordOfTheseRecordsReachesTheTracesOrTheLog) {
  Profile("full");
  const std::u16string secret = u"s3cr\u5bc6\u7801";  // CJK, so its CP936 and UTF-8 bytes differ
  StderrCapture capture;
  OpenNetwork(device);
  box_answer = vx::ui::IDNO;
  Net().CheckDlgButton(CVexaSetNetworkDlg::kLan, 0);
  Net().CheckDlgButton(CVexaSetNetworkDlg::kPppoe, 1);
  Net().SetDlgItemText(CVexaSetNetworkDlg::kPassword, secret);
  Click(Net(), CVexaSetNetworkDlg::kApply);
  OpenTab(u"FTP");
  Net().Tab(kTabFtp).SetDlgItemText(1278, secret);
  Click(Net().Tab(kTabFtp), 1247);
  sheet->PageBar().SelectPage(2);
  QApplication::processEvents();
  auto& users = static_cast<CVexaSetUserDlg&>(sheet->Page(2));
  users.SetDlgItemText(CVexaSetUserDlg::kAdmin.password, secret);
  users.SetDlgItemText(CVexaSetUserDlg::kAdmin.confirm, secret);
  Click(users, CVexaSetUserDlg::kAdmin.apply);
  // The capture ends before the ASSERTs below, since a failing one leaves the test at once and
  // standard error would stay redirected.
  const std::string traced = capture.Take();
  // These counts show that the records really went out; without them the search below would also
  // pass if nothing had been sent.
  ASSERT_EQ(Sent(0x100C9).size(), 1u);
  ASSERT_EQ(Sent(0x100A1).size(), 1u);
  std::string logged = traced;
  for (const auto& entry : host.Logs()) logged += vx::WideToUtf8(entry.device);
  for (const std::string& bytes : {vx::WideToUtf8(secret), *vx::EncodeText(secret, 936)})
    EXPECT_EQ(logged.find(bytes), std::string::npos);
}

}  // namespace
}  // namespace devparams::testing
