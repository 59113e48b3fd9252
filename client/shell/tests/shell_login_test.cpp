// The login paths: the first administrator, refusals and their back-off, quit mode, the action
// list, the auto-login keys; and that no path leaves a password where it can be read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/stores.h"
#include "app_log/log_record.h"
#include "shell_fixture.h"
#include "client_base/ini_file.h"
#include "vx/code_page.h"

namespace shell::testing {
namespace {

// Everything the process writes to stdout and stderr while it lives.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::string& path) : path_(path) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedOutput() { Restore(); }
  std::string Restore() {
    if (saved_out_ >= 0) {
      std::fflush(stdout);
      std::fflush(stderr);
      ::dup2(saved_out_, 1);
      ::dup2(saved_err_, 2);
      ::close(saved_out_);
      ::close(saved_err_);
      saved_out_ = saved_err_ = -1;
    }
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  int saved_out_ = -1, saved_err_ = -1;
};

std::string Utf16le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

// The client's notices in the operation log (records of 224 bytes), joined as one text.
std::string NoticeText(const std::string& log) {
  std::string text;
  for (std::size_t at = 0; at + sizeof(app_log::LogRecord) <= log.size(); at += sizeof(app_log::LogRecord)) {
    app_log::LogRecord r;
    std::memcpy(&r, log.data() + at, sizeof r);
    if (r.event != app_log::kClientNotice) continue;
    text += vx::WideToUtf8(std::u16string(r.text, std::find(r.text, r.text + 64, u'\0'))) + " ";
  }
  return text;
}

class ShellLogin : public ShellFixture {
 protected:
  // The password in every form it could leak in.
  std::vector<std::string> Forms(const std::u16string& password) {
    return {vx::WideToUtf8(password), Utf16le(password), vx::EncodeText(password, 936).value_or("")};
  }
  // No form of any of the passwords in the program folder's files, the trace or the output.
  void ExpectNoSecret(const std::vector<std::u16string>& passwords, const std::string& output) {
    std::vector<std::pair<std::string, std::string>> places = {
        {"output", output},
        {"LocalSet.ini", ReadFile("LocalSet.ini")},
        {"Users.cfg", ReadFile("Users.cfg")},
        {"trace", ReadFile("trace.txt")},
        {"VexaLog.dat", ReadFile("Log/VexaLog.dat")},
        {"VexaLogIndex.dat", ReadFile("Log/VexaLogIndex.dat")}};
    for (const auto& p : passwords)
      for (const std::string& form : Forms(p))
        for (const auto& [where, bytes] : places)
          EXPECT_EQ(bytes.find(form), std::string::npos) << "a password is readable in " << where;
  }
  vx::ui::CIniFile Ini() { return vx::ui::CIniFile((folder_ + "LocalSet.ini").c_str()); }
};

const std::u16string kAdminPassword = u"Pw\u5bc6\u94a5-9x";  // with CP936 characters

TEST_F(ShellLogin, FirstStartMakesTheAdministratorFromTwoEqualPasswords) {
  CapturedOutput output(folder_ + "output.txt");
  login_tries_ = {{u"admin", u"", u""},                      // no password
                  {u"admin", kAdminPassword, u"other"},       // the two differ
                  {u"admin", kAdminPassword, kAdminPassword}};
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  ASSERT_EQ(first_start_seen_.size(), 1u);
  EXPECT_EQ(error_colour_, vx::ui::RGB(255, 0, 0));
  EXPECT_TRUE(first_start_seen_[0]);
  EXPECT_EQ(user_limits_[0], 17);  // the store's field
  EXPECT_EQ(login_errors_.size(), 2u);
  std::string error;
  devices::ClientStores stores(folder_, devices::SecretBox::OpenFolder(folder_, &error));
  devices::UsersState state{};
  auto users = stores.ReadUsers(&state).records;
  ASSERT_EQ(users.size(), 1u);
  devices::u8 rights[devices::kRightsBytes] = {};
  EXPECT_EQ(stores.CheckLogin(u"admin", kAdminPassword, rights, devices::LoginCaller::kLocalOperator, ""), 1);
  EXPECT_TRUE(devices::HasRight(rights, devices::UserRight::kConnectVideo) &&
              devices::HasRight(rights, devices::UserRight::kAlarmOutputControl));
  ExpectNoSecret({kAdminPassword, u"other"}, output.Restore());
}

// A deleted key with the stores present: no new key, the dialog and the operation log say why.
TEST_F(ShellLogin, ADeletedKeyIsNamedInTheDialogAndTheLog) {
  TestHome home;
  home.auto_login = false;
  MakeHome(home);
  ASSERT_EQ(::unlink((folder_ + "Secret.key").c_str()), 0);
  const std::string users = ReadFile("Users.cfg");
  login_tries_ = {{u"operator", u"Op-pass-1"}};
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return login_dialogs_ == 1 && login_tries_.empty(); }));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  ASSERT_EQ(login_notices_.size(), 1u);
  // The whole cause, its remedy too, on as many lines as it takes.
  EXPECT_NE(vx::WideToUtf8(login_notices_[0]).find("Secret.key is missing"), std::string::npos)
      << vx::WideToUtf8(login_notices_[0]);
  EXPECT_NE(vx::WideToUtf8(login_notices_[0]).find("until Secret.key is restored"), std::string::npos);
  EXPECT_TRUE(login_notice_whole_[0]);
  EXPECT_FALSE(first_start_seen_[0]);
  EXPECT_EQ(login_errors_.size(), 1u);  // refused: nothing opens without the key
  EXPECT_FALSE(vx::FileExists(folder_ + "Secret.key"));
  EXPECT_EQ(ReadFile("Users.cfg"), users);
  const std::string log = ReadFile("Log/VexaLog.dat");
  EXPECT_NE(log.find(Utf16le(u"Secret.key is missing")), std::string::npos);
  // The log's records hold 63 characters each: the notice goes on in the next ones.
  EXPECT_NE(NoticeText(log).find("until Secret.key is restored"), std::string::npos) << NoticeText(log);
  EXPECT_NE(log.find(Utf16le(u"login refused: user \"operator\"")), std::string::npos);
}

// Random bytes one record long: the dialog says the accounts are damaged, which file and that it
// is kept; every login is refused and nothing is written over it.
TEST_F(ShellLogin, AGrabOfTheLoginShowsADamagedUsersStore) {
  TestHome home;
  home.auto_login = false;
  MakeHome(home);
  std::string bytes(sizeof(devices::UserRecord), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
  std::ofstream(folder_ + "Users.cfg", std::ios::binary | std::ios::trunc) << bytes;
  login_tries_ = {{u"operator", u"Op-pass-1"}};
  login_grab_name_ = "login_damaged_users";
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return login_dialogs_ == 1 && login_tries_.empty(); }));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  ASSERT_EQ(login_notices_.size(), 1u);
  const std::string notice = vx::WideToUtf8(login_notices_[0]);
  EXPECT_NE(notice.find("The accounts are damaged: Users.cfg is damaged"), std::string::npos) << notice;
  EXPECT_NE(notice.find("nothing is written over it"), std::string::npos) << notice;
  EXPECT_TRUE(login_notice_whole_[0]);
  EXPECT_FALSE(first_start_seen_[0]);
  EXPECT_EQ(login_errors_.size(), 1u);
  EXPECT_EQ(ReadFile("Users.cfg"), bytes);
}

// The quit dialog a logged-in operator's close asks, with its list of what follows; Cancel keeps
// the client running.
TEST_F(ShellLogin, AGrabOfTheQuitDialogAndItsCancelKeepsTheClient) {
  TestHome home;
  home.login_on_start = home.connect_on_start = false;
  MakeHome(home);
  login_grab_name_ = "quit_dialog";
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    login_tries_ = {{u"", u"", u"", -1, -1, true}};
    dlg.close_without_asking = false;
    Close(dlg);
    EXPECT_TRUE(dlg.LoggedIn()) << "Cancel keeps the client";
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(login_dialogs_, 1);
  EXPECT_EQ(login_actions_shown_.size(), 1u) << "the quit mode's list of what follows";
}

TEST_F(ShellLogin, ARefusalKeepsTheDialogAndTheNextTryWaitsForTheBackOff) {
  TestHome home;
  home.auto_login = false;
  MakeHome(home);
  CapturedOutput output(folder_ + "output.txt");
  login_tries_ = {{u"operator", u"wrong"},
                  {u"operator", u"Op-pass-1"},  // within the back-off: refused unchecked
                  {u"operator", u"Op-pass-1", u"", -1, -1, false, 1200}};
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    EXPECT_EQ(dlg.LoggedInUser(), u"operator");
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(login_dialogs_, 1);
  EXPECT_EQ(login_errors_.size(), 2u);
  EXPECT_FALSE(first_start_seen_[0]);
  EXPECT_EQ(user_limits_[0], 32);
  ExpectNoSecret({u"wrong", u"Op-pass-1"}, output.Restore());
}

TEST_F(ShellLogin, QuitModeRefusesAnotherValidAccountAndOpensOnTheStoredAction) {
  TestHome home;
  MakeHome(home);
  {
    std::string error;
    devices::ClientStores stores(folder_, devices::SecretBox::OpenFolder(folder_, &error));
    auto users = stores.ReadUsers().records;
    devices::UserRecord other{};
    devices::SetFieldText(other.user, 18, u"other");
    other.level = 1;
    other.encoding = 1;
    ASSERT_TRUE(stores.SetPassword(other, u"Other-3"));
    users.push_back(other);
    ASSERT_TRUE(stores.WriteUsers(users));
  }
  Ini().WriteInt("LOGININFO", "QuitAction", 1);
  CapturedOutput output(folder_ + "output.txt");
  bool still_logged_in = false;
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    // Another valid account refused; a wrong password, then the right one within the back-off
    // refused; then cancelled: nothing changes.
    login_tries_ = {{u"other", u"Other-3"},
                    {u"operator", u"wrong", u"", -1, 0},
                    {u"operator", u"Op-pass-1", u"", -1, 0},
                    {u"", u"", u"", -1, -1, true}};
    Close(dlg);
    still_logged_in = dlg.LoggedIn() && !dlg.Closing();
    login_tries_ = {{u"operator", u"Op-pass-1", u"", -1, 0, false, 1100}};
    Close(dlg);
  });
  EXPECT_TRUE(still_logged_in);
  ASSERT_EQ(login_actions_shown_.size(), 2u);
  EXPECT_EQ(login_actions_shown_[0], 1);  // "Logout server"
  EXPECT_EQ(login_errors_.size(), 3u);
  EXPECT_EQ(Ini().ReadInt("LOGININFO", "QuitAction", -1), 0);
  ExpectNoSecret({u"Other-3", u"Op-pass-1", u"wrong"}, output.Restore());
}

TEST_F(ShellLogin, AutoLoginOnStoresTheProtectedPairAndOffClearsThePassword) {
  TestHome home;
  home.auto_login = false;
  MakeHome(home);
  CapturedOutput output(folder_ + "output.txt");
  login_tries_ = {{u"operator", u"Op-pass-1", u"", 1}};
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(Ini().ReadInt("LOGININFO", "AutoLogin", -1), 1);
  const std::string user = Ini().ReadString("LOGININFO", "UserName", "");
  const std::string sealed = Ini().ReadString("LOGININFO", "Password", "");
  EXPECT_EQ(user, "operator");
  EXPECT_FALSE(sealed.empty());
  struct stat st {};
  ASSERT_EQ(::stat((folder_ + "LocalSet.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next start logs in by itself; a dialog login with the box off writes the switch and
  // clears the password, which serves nothing then.
  ShellTrace::Instance().Open(trace_path_);
  login_tries_ = {{u"operator", u"Op-pass-1", u"", 0, 1}, {u"operator", u"Op-pass-1", u"", 0}};
  RunClient([&](CVexaImageClientDlg& dlg) {
    ASSERT_TRUE(Until([&] { return dlg.LoggedIn(); }));
    Close(dlg);  // "Logout server", then the dialog again
    ASSERT_TRUE(dlg.LoggedIn());
    dlg.close_without_asking = true;
    Close(dlg);
  });
  EXPECT_EQ(login_dialogs_, 3);  // no dialog at the auto-login
  EXPECT_EQ(Ini().ReadInt("LOGININFO", "AutoLogin", -1), 0);
  EXPECT_EQ(std::string(Ini().ReadString("LOGININFO", "UserName", "")), user);
  EXPECT_EQ(std::string(Ini().ReadString("LOGININFO", "Password", "")), "");
  ExpectNoSecret({u"Op-pass-1"}, output.Restore());
}

}  // namespace
}  // namespace shell::testing
