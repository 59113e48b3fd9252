/*
 * Runs the login rules against a real account store and settings file in a temporary folder. A
 * virtual clock shared by the store and the logic makes the waits exact to the millisecond without
 * any real waiting. Tests add accounts, call LoginLogic as the dialog would, and then look at the
 * result, the keys in the settings file and the raw bytes on disk. Restart stands for a new
 * program start and shows what was really saved.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "devices/stores.h"
#include "settings/local_settings.h"
#include "shell_login/login.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/profile.h"

namespace shell_login {
namespace {

class LoginTest : public ::testing::Test {
 protected:
  // The order matters: the store needs folder_, the settings file needs the store, and the logic
  // made in Restart needs both.
  void SetUp() override {
    folder_ = dir_.Path() + "/";
    stores_ = std::make_unique<devices::ClientStores>(
        folder_, std::make_shared<devices::SecretBox>(devices::SecretKey{3}), clock_);
    // Collects the store's messages, so that tests can look for an expected one and for passwords
    // that must not be there.
    stores_->SetLogSink([this](const std::string& line) { store_log_ += line + "\n"; });
    file_ = std::make_unique<settings::LocalSettingsFile>(folder_, stores_.get());
    Restart();
  }
  // A new start of the program: settings read again, nobody logged in.
  void Restart() {
    // Assigned in place, because the logic holds a reference to settings_. The store and the clock
    // are kept, so only settings and login state start afresh.
    settings_ = file_->Defaults();
    file_->LoadGeneralSet(settings_);
    logic_ = std::make_unique<LoginLogic>(*stores_, *file_, settings_, clock_);
  }
  // Adds to the accounts already stored. A failed ASSERT leaves only this helper, not the test
  // that called it.
  void AddUser(const char16_t* name, const char16_t* password, vx::u32 level) {
    auto users = stores_->ReadUsers().records;
    devices::UserRecord r{};
    devices::SetFieldText(r.user, 18, name);
    ASSERT_TRUE(stores_->SetPassword(r, password));
    r.level = level;
    // A recognisable value in the first byte, with the others zero, lets a test see that the
    // rights arrive unchanged.
    r.rights[0] = 0x21;
    r.encoding = 1;
    users.push_back(r);
    ASSERT_TRUE(stores_->WriteUsers(users));
  }
  std::string Ini(const char* section, const char* key) {
    // The default "(none)" keeps an absent key apart from one that is there but empty.
    return vx::ReadProfileString(file_->Path(), section, key, "(none)");
  }
  // No file of the folder, nor the store's log, holds the password in any of its encodings.
  void ExpectNowhere(const std::u16string& password) {
    std::vector<std::string> forms = {vx::WideToUtf8(password)};
    std::string utf16;
    // Low byte first, as in a UTF-16LE file: U+5BC6 becomes C6 5B.
    for (char16_t c : password) utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    forms.push_back(utf16);
    // Code page 936 is tried as well, since a text in that encoding would match neither of the
    // other two forms.
    if (auto gbk = vx::EncodeText(password, 936)) forms.push_back(*gbk);
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::string bytes;
      ASSERT_TRUE(vx::ReadWholeFile(entry.path().string(), bytes));
      for (const std::string& f : forms) EXPECT_EQ(std::string::npos, bytes.find(f)) << entry.path();
    }
    for (const std::string& f : forms) EXPECT_EQ(std::string::npos, store_log_.find(f));
  }

  vx::testing::TempFolder dir_;
  std::string folder_, store_log_;
  vx::VirtualClock clock_{5000};
  std::unique_ptr<devices::ClientStores> stores_;
  std::unique_ptr<settings::LocalSettingsFile> file_;
  settings::LocalSettings settings_;
  // Declared last and so destroyed first, while the store, file, settings and clock it refers to
  // still exist.
  std::unique_ptr<LoginLogic> logic_;
};

TEST_F(LoginTest, FirstStart) {
  ASSERT_TRUE(logic_->FirstStart());
  // One row for each way the input can be refused. "pW" and "pw " show that neither case nor a
  // trailing space is forgiven; "eighteen-chars-xyz" is one character over the limit of 17.
  struct Case {
    const char16_t *user, *password, *again;
    LoginResult result;
  } refused[] = {
      {u"", u"pw", u"pw", LoginResult::kEmptyUser},
      {u"boss", u"", u"", LoginResult::kEmptyPassword},
      {u"boss", u"pw", u"pW", LoginResult::kMismatch},
      {u"boss", u"pw", u"pw ", LoginResult::kMismatch},
      {u"boss", u"eighteen-chars-xyz", u"eighteen-chars-xyz", LoginResult::kTooLong},
      {u"eighteen-chars-xyz", u"pw", u"pw", LoginResult::kTooLong},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(c.result, logic_->CreateFirstAdministrator(c.user, c.password, c.again, false));
    EXPECT_TRUE(logic_->FirstStart());
    EXPECT_FALSE(logic_->LoggedIn());
  }
  // None of the refused attempts may have created the store.
  EXPECT_FALSE(vx::FileExists(folder_ + devices::kUsersFile));
  // Exactly 17 characters, the longest that is accepted.
  const std::u16string password = u"seventeen-chars-x";
  EXPECT_EQ(LoginResult::kAccepted,
            logic_->CreateFirstAdministrator(u"boss", password, password, false));
  EXPECT_TRUE(logic_->LoggedIn());
  EXPECT_TRUE(logic_->LoggedInOperator().administrator);
  // A byte well past the first shows that the rights were filled, not just begun.
  EXPECT_EQ(0xFF, logic_->LoggedInOperator().rights[15]);
  EXPECT_FALSE(logic_->FirstStart());
  // Once an account exists, no second first administrator.
  EXPECT_EQ(LoginResult::kRefused, logic_->CreateFirstAdministrator(u"x", u"y", u"y", false));
  Restart();
  EXPECT_EQ(LoginResult::kAccepted, logic_->Login(u"boss", password, false));
  ExpectNowhere(password);
}

// Only a missing or empty Users.cfg is "no account yet". A store that is there but cannot be
// read asks for no administrator and is left byte for byte as it was.
TEST_F(LoginTest, ADamagedStoreIsNoFirstStart) {
  const std::string path = folder_ + devices::kUsersFile;
  const std::string copy = dir_.File("copy");
  // make puts a broken store in place. as_other_user marks the case that proves nothing when run
  // as root, who can read a file whatever its mode.
  struct Case {
    const char* name;
    std::function<void()> make;
    bool as_other_user;
  } cases[] = {
      {"a cut-off record",
       [&] { ASSERT_TRUE(vx::WriteFileAtomic(path, std::string(60, 'x').data(), 60)); }, false},
      {"a folder", [&] { ASSERT_TRUE(vx::MakeDirectories(path)); }, false},
      {"a 70 MB file",
       [&] {
         std::ofstream(path).close();
         // Sets the length alone, so the test need not write 70 MB of data.
         std::filesystem::resize_file(path, 70u << 20);
       },
       false},
      {"mode 000 to another user",
       [&] {
         AddUser(u"boss", u"pw", 1);
         ASSERT_EQ(0, ::chmod(path.c_str(), 0));
         // Lets the other user pass through the folder, so that it is the mode of Users.cfg that
         // stops the read.
         ASSERT_EQ(0, ::chmod(dir_.Path().c_str(), 0711));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    c.make();
    const bool regular = std::filesystem::is_regular_file(path);
    if (regular) std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    // Gives a bool instead of using EXPECT, because it may run in a forked child whose recorded
    // failures the parent would not see.
    auto check = [&] {
      return !logic_->FirstStart() &&
             logic_->CreateFirstAdministrator(u"boss", u"pw", u"pw", false) ==
                 LoginResult::kRefused &&
             !logic_->LoggedIn();
    };
    if (c.as_other_user && ::geteuid() == 0) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The group goes first: once the user id is no longer root, the process may not change its
        // group.
        const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && check();
        // Ends the child without running exit handlers or flushing output buffers copied from the
        // parent.
        std::_Exit(ok ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(child, ::waitpid(child, &status, 0));
      // WEXITSTATUS means something only after a normal exit, so a child killed by a signal counts
      // as a failure.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      EXPECT_TRUE(check());
    }
    if (regular) {
      // cmp gives 0 only when the two files are the same byte for byte.
      EXPECT_EQ(0, std::system(("cmp -s '" + path + "' '" + copy + "'").c_str()));
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(path));
    }
    ::chmod(dir_.Path().c_str(), 0700);
    ::chmod(path.c_str(), 0600);
  }
  // Looked for after the loop, as the log gathers the lines of all cases run in this process; what
  // a child logs is lost with it.
  EXPECT_NE(std::string::npos, store_log_.find("Users.cfg cannot be read")) << store_log_;
}

// Counted from the first refusal: the right pair is refused at 0 and 999 ms, a wrong one is
// checked at 1000 and sets a wait of 2000, so the right one fails at 2999 and passes at 3000.
TEST_F(LoginTest, ARefusalKeepsTheDialogAndWaits) {
  AddUser(u"op", u"right", 0);
  EXPECT_EQ(LoginResult::kRefused, logic_->Login(u"op", u"wrong", false));
  EXPECT_EQ(LoginResult::kRefused, logic_->Login(u"op", u"right", false));  // waiting: unchecked
  clock_.Advance(999);
  EXPECT_EQ(LoginResult::kRefused, logic_->Login(u"op", u"right", false));
  clock_.Advance(1);
  EXPECT_EQ(LoginResult::kRefused, logic_->Login(u"op", u"wrong", false));
  clock_.Advance(1999);  // the second refusal doubled the wait
  EXPECT_EQ(LoginResult::kRefused, logic_->Login(u"op", u"right", false));
  clock_.Advance(1);
  EXPECT_EQ(LoginResult::kAccepted, logic_->Login(u"op", u"right", false));
  EXPECT_FALSE(logic_->LoggedInOperator().administrator);
  EXPECT_EQ(0x21, logic_->LoggedInOperator().rights[0]);
  EXPECT_EQ(0, logic_->LoggedInOperator().rights[1]);
  ExpectNowhere(u"right");
}

TEST_F(LoginTest, QuitModeChecksTheOperatorLoggedIn) {
  // Characters outside ASCII make the UTF-8, UTF-16 and code page 936 forms differ, so the search
  // at the end tests each of them.
  AddUser(u"admin", u"\u5bc6\u7801-1", 1);
  AddUser(u"op", u"op-pw", 0);
  ASSERT_EQ(LoginResult::kAccepted, logic_->Login(u"admin", u"\u5bc6\u7801-1", false));
  EXPECT_EQ(0, logic_->QuitActionPreset());
  // Another valid account is refused, and so is the right pair until the wait is over.
  EXPECT_EQ(LoginResult::kRefused, logic_->ConfirmQuit(u"op", u"op-pw", 0));
  EXPECT_EQ(LoginResult::kRefused, logic_->ConfirmQuit(u"admin", u"\u5bc6\u7801-2", 1));
  EXPECT_EQ(LoginResult::kRefused, logic_->ConfirmQuit(u"admin", u"\u5bc6\u7801-1", 1));
  // The first wait ends exactly here, so the next pair is really checked; its refusal sets the
  // wait to 2000 ms.
  clock_.Advance(1000);
  EXPECT_EQ(LoginResult::kRefused, logic_->ConfirmQuit(u"Admin", u"\u5bc6\u7801-1", 1));  // case counts
  // The wait is the dialog's, whatever name is typed: made-up names neither free nor skip it.
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(LoginResult::kRefused, logic_->ConfirmQuit(u"x" + vx::Utf8ToWide(std::to_string(i)), u"p", 1));
  // Had one of the 300 tries counted, the wait would have grown and the right pair would still
  // fail at 2000 ms.
  clock_.Advance(1999);
  EXPECT_EQ(LoginResult::kRefused, logic_->ConfirmQuit(u"admin", u"\u5bc6\u7801-1", 1));
  clock_.Advance(1);
  EXPECT_EQ(LoginResult::kAccepted, logic_->ConfirmQuit(u"admin", u"\u5bc6\u7801-1", 1));
  EXPECT_EQ("1", Ini("LOGININFO", "QuitAction"));
  // Next time the list opens on "Logout server".
  Restart();
  EXPECT_EQ(1, logic_->QuitActionPreset());
  EXPECT_EQ(LoginResult::kRefused, logic_->ConfirmQuit(u"admin", u"\u5bc6\u7801-1", 0));  // nobody in
  ExpectNowhere(u"\u5bc6\u7801-1");
}

TEST_F(LoginTest, AutoLoginKeys) {
  AddUser(u"admin", u"adm!n", 1);
  // An account exists, but no pair has been saved for the start-up login yet.
  EXPECT_FALSE(logic_->AutoLogin());
  ASSERT_EQ(LoginResult::kAccepted, logic_->Login(u"admin", u"adm!n", true));
  EXPECT_EQ("1", Ini("LOGININFO", "AutoLogin"));
  EXPECT_EQ("admin", Ini("LOGININFO", "UserName"));
  const std::string sealed = Ini("LOGININFO", "Password");
  // rfind with position 0 looks at the start only, so this tests the prefix.
  EXPECT_EQ(0u, sealed.rfind("v1:", 0));
  Restart();
  EXPECT_EQ(1, logic_->AutoLoginPreset());
  EXPECT_TRUE(logic_->AutoLogin());
  EXPECT_EQ(u"admin", logic_->LoggedInOperator().user);
  // The text form shows nothing of the length: a one-letter and a 32-letter password seal alike.
  EXPECT_EQ(sealed.size(), stores_->ProtectText("a", settings::kLoginPasswordKey).size());
  EXPECT_EQ(sealed.size(), stores_->ProtectText(std::string(32, 'x'), settings::kLoginPasswordKey).size());
  // Turning it off writes AutoLogin = 0 and clears the password, which serves nothing then.
  logic_->Logout();
  EXPECT_FALSE(logic_->LoggedIn());
  ASSERT_EQ(LoginResult::kAccepted, logic_->Login(u"admin", u"adm!n", false));
  EXPECT_EQ("0", Ini("LOGININFO", "AutoLogin"));
  EXPECT_EQ("admin", Ini("LOGININFO", "UserName"));
  EXPECT_EQ("", Ini("LOGININFO", "Password"));
  Restart();
  EXPECT_FALSE(logic_->AutoLogin());
  // A stored pair the store refuses sends the caller to the dialog.
  ASSERT_TRUE(file_->SaveAutoLogin(1, u"admin", stores_->ProtectText("changed", settings::kLoginPasswordKey)));
  // AutoLogin reads settings_ and not the file, so the changed pair counts only after the settings
  // are read again.
  Restart();
  EXPECT_FALSE(logic_->AutoLogin());
  EXPECT_FALSE(logic_->LoggedIn());
  ExpectNowhere(u"adm!n");
}

TEST(SameSecret, Table) {
  struct Case {
    const char16_t *a, *b;
    bool same;
  } cases[] = {
      {u"", u"", true},
      {u"abc", u"abc", true},
      {u"abc", u"abd", false},
      {u"abc", u"ab", false},
      {u"ab", u"abc", false},
  };
  for (const Case& c : cases) {
    std::u16string a(c.a), b(c.b);
    EXPECT_EQ(c.same, SameSecret(a, b)) << vx::WideToUtf8(a);
  }
  // The length is given because a plain literal would end at the zero. Padded to the field both
  // texts are equal, so only the size check can tell them apart.
  EXPECT_FALSE(SameSecret(std::u16string(u"a\0", 2), u"a"));
  // 32 units still leave room for the closing zero in the 33-unit field; 33 do not, so that text
  // does not even match itself.
  const std::u16string full(32, u'x'), over(33, u'x');
  EXPECT_TRUE(SameSecret(full, full));
  EXPECT_FALSE(SameSecret(over, over));  // longer than the dialog lets anyone type
}

}  // namespace
}  // namespace shell_login
