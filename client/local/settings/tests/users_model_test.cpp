/*
 * Tests the model of the user accounts page: who may change what, which messages a bad entry
 * gives, and what ends up in the users file. A model is built on the stores for one operator, Load
 * reads the accounts, Select fills the form, Add, Edit, Remove and SetRight change the model, and
 * Apply writes to the store. Most checks therefore look twice, at the model after a change and at
 * the file after Apply. The accounts are stored as admin, bob and carol, and the tests address
 * them by the rows 0, 1 and 2.
 */
#include "local_settings/users_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "command_output.h"
#include "devices/stores.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/file.h"

namespace local_settings {
namespace {

using devices::UserRecord;
using R = devices::UserRight;
// The right's position in the form's list of rights, as RightEnabled and SetRight take it.
constexpr int Bit(R right) { return devices::RightIndex(right); }

// Builds a complete account record; its password goes through the stores, so the same stores can
// read it back with Password.
UserRecord Account(devices::ClientStores& stores, const std::u16string& name,
                   const std::u16string& password, bool admin, std::initializer_list<devices::UserRight> rights) {
  UserRecord r{};
  devices::SetFieldText(r.user, 18, name);
  stores.SetPassword(r, password);
  r.level = admin ? 1 : 0;
  r.encoding = 1;
  for (devices::UserRight n : rights) devices::GrantRight(r.rights, n);
  return r;
}

class UsersModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.Path() + "/";
    std::string error;
    box_ = devices::SecretBox::OpenFolder(folder_, &error);
    ASSERT_TRUE(box_) << error;
    stores_ = std::make_unique<devices::ClientStores>(folder_, box_);
    // Gathers what the stores log, so that the last test can search it for passwords.
    stores_->SetLogSink([this](const std::string& line) { log_ += line + "\n"; });
  }
  // admin (with a password), bob (login device, connect image, start recording, loop switch),
  // carol (snapshot).
  void ThreeAccounts() {
    ASSERT_TRUE(stores_->WriteUsers({Account(*stores_, u"admin", u"Adm1n", true, {}),
                                     Account(*stores_, u"bob", u"bobpw", false,
                                             {R::kSwitchCycles, R::kLogInToDevices, R::kConnectVideo, R::kStartRecording}),
                                     Account(*stores_, u"carol", u"carolpw", false, {R::kSnapshot})}));
  }
  // The raw bytes of the users file, for comparisons at fixed offsets; Python below gives the
  // decoded view.
  std::string File() {
    std::string bytes;
    vx::ReadWholeFile(folder_ + devices::kUsersFile, bytes);
    return bytes;
  }
  std::string Python() {
    return vx::testing::CommandOutputIfOk("python3 " VX_STORE_READER " users " + folder_ +
                                          devices::kUsersFile);
  }
  vx::testing::TempFolder dir_;
  // log_ stands before stores_ and so outlives it, as the stores' log sink writes into it.
  std::string folder_, log_;
  std::shared_ptr<devices::SecretBox> box_;
  std::unique_ptr<devices::ClientStores> stores_;
};

// Each case pairs an operator with a shown account. An administrator can't remove his own account
// or change its rights, and an ordinary operator gets no more than the password of his own.
TEST_F(UsersModelTest, EnableRulesFollowTheOperatorAndTheShownAccount) {
  ThreeAccounts();
  struct Case {
    const char16_t* op;
    bool admin;
    int shown;
    bool name_and_add, edit, remove, rights;
  } cases[] = {
      {u"admin", true, 0, true, true, false, false},   // the administrator account
      {u"admin", true, 2, true, true, true, true},     // another account
      {u"bob", false, 1, false, true, false, false},   // his own: the password only
      {u"bob", false, 2, false, false, false, false},  // another's: nothing
  };
  for (const Case& c : cases) {
    UsersModel m(*stores_, {c.op, c.admin});
    m.Load();
    m.Select(c.shown);
    const auto e = m.Enabled();
    SCOPED_TRACE(testing::Message() << vx::WideToUtf8(c.op) << " shows " << c.shown);
    EXPECT_EQ(e.name_and_add, c.name_and_add);
    EXPECT_EQ(e.edit_and_passwords, c.edit);
    EXPECT_EQ(e.remove, c.remove);
    EXPECT_EQ(e.rights, c.rights);
    EXPECT_TRUE(m.password.empty() && m.confirm.empty()) << "a stored password reached the form";
  }
}

TEST_F(UsersModelTest, AdministratorHasEveryRightAndStays) {
  ThreeAccounts();
  UsersModel m(*stores_, {u"admin", true});
  m.Load();
  // No Select is needed here: Load has already put the administrator's account, row 0, in the
  // form.
  for (bool r : m.rights) EXPECT_TRUE(r);
  for (int n = 0; n < devices::kRightCount; ++n) EXPECT_FALSE(m.RightEnabled(n));
  // Removing the administrator is ignored without a message, and the model doesn't count as
  // modified.
  m.Remove();
  EXPECT_EQ(m.Accounts().size(), 3u);
  EXPECT_FALSE(m.Modified());
}

// Switching off the login right takes the rights that depend on it along. The change reaches the
// account's record at once, without Edit, but the file only with Apply.
TEST_F(UsersModelTest, LoginDeviceOffClearsItsRightsAndStoresAtOnce) {
  ThreeAccounts();
  UsersModel m(*stores_, {u"admin", true});
  m.Load();
  m.Select(1);
  EXPECT_TRUE(m.RightEnabled(Bit(R::kConnectVideo)));
  EXPECT_EQ(m.SetRight(Bit(R::kLogInToDevices), false), 0);
  EXPECT_FALSE(m.RightEnabled(Bit(R::kConnectVideo)));
  EXPECT_FALSE(m.RightEnabled(Bit(R::kStartRecording)));
  const UserRecord& bob = m.Accounts()[1].record;
  // All four of bob's rights are gone, the loop switch included, and not just the two whose boxes
  // were checked above.
  EXPECT_EQ(bob.rights[0], 0) << int(bob.rights[0]);
  EXPECT_EQ(bob.rights[1], 0);
  EXPECT_EQ(stores_->Password(bob), u"bobpw") << "an empty field keeps the stored password";
  ASSERT_EQ(m.Apply(), 0);
  const std::string out = Python();
  EXPECT_NE(out.find(R"({"user": "bob", "level": 0, "rights": [], "encoding": 1)"), std::string::npos) << out;
  // Carol's snapshot right shows that the clearing stays within the selected account.
  EXPECT_NE(out.find(R"({"user": "carol", "level": 0, "rights": [9], "encoding": 1)"), std::string::npos) << out;
}

TEST_F(UsersModelTest, ValidationMessages) {
  ThreeAccounts();
  UsersModel m(*stores_, {u"admin", true});
  m.Load();
  struct Case {
    const char16_t *name, *password, *confirm;
    bool add;
    int message;
  } cases[] = {
      {u"", u"", u"", true, kMsgEmptyName},
      {u"dave", u"x", u"y", true, kMsgPasswordsDiffer},
      {u"bob", u"x", u"x", true, kMsgUserExists},
      {u"carol", u"", u"", false, kMsgUserExists},  // bob renamed to carol
      {u"bob", u"", u"", false, 0},                 // bob keeps his own name
  };
  for (const Case& c : cases) {
    // Selecting again refills the form from bob's account, so nothing typed in an earlier case is
    // left over.
    m.Select(1);
    m.name = c.name;
    m.password = c.password;
    m.confirm = c.confirm;
    // The duplicate check leaves out the edited account itself: bob may keep his name, but taking
    // carol's is refused.
    EXPECT_EQ(c.add ? m.Add() : m.Edit(), c.message) << vx::WideToUtf8(c.name);
  }
  EXPECT_EQ(m.Accounts().size(), 3u);
  m.Select(1);
  m.name = u"dave";
  m.password = m.confirm = u"davepw";
  // The form still holds bob's rights from Select; without clearing them the new account would be
  // given them too.
  m.rights = {};
  m.rights[std::size_t(Bit(R::kSnapshot))] = true;
  ASSERT_EQ(m.Add(), 0);
  // A new account goes to the end of the list and becomes the selected one.
  EXPECT_EQ(m.Selected(), 3);
  ASSERT_EQ(m.Apply(), 0);
  // The text includes the closing bracket and the line break, so dave must also be the last
  // account in the file.
  EXPECT_NE(Python().find(R"({"user": "dave", "level": 0, "rights": [9], "encoding": 1}]
)"),
            std::string::npos)
      << Python();
}

// With no users file, Load offers a single admin account without a password. Other accounts can be
// added, but Apply refuses to write until the administrator has one, and goes back to his row so
// that it can be entered.
TEST_F(UsersModelTest, EmptyStoreWaitsForTheAdministratorsPassword) {
  UsersModel m(*stores_, {u"admin", true});
  m.Load();
  ASSERT_EQ(m.Accounts().size(), 1u);
  EXPECT_EQ(m.Accounts()[0].Name(), u"admin");
  m.name = u"op";
  m.password = m.confirm = u"oppw";
  ASSERT_EQ(m.Add(), 0);
  EXPECT_EQ(m.Apply(), kMsgEmptyName);
  EXPECT_EQ(m.Selected(), 0);
  // A refused Apply must not leave a file behind, not even one with the new account.
  EXPECT_FALSE(vx::FileExists(folder_ + devices::kUsersFile));
  m.password = m.confirm = u"S3cret";
  ASSERT_EQ(m.Edit(), 0);
  ASSERT_EQ(m.Apply(), 0);
  const std::string out = Python();
  // A search from position 0 that gives 0 means the output starts with the administrator's
  // account.
  EXPECT_EQ(out.rfind(R"([{"user": "admin", "level": 1, "rights": [], "encoding": 1)", 0), 0u) << out;
}

TEST_F(UsersModelTest, AnOperatorChangesOnlyHisOwnPassword) {
  ThreeAccounts();
  const std::string before = File();
  UsersModel m(*stores_, {u"bob", false});
  m.Load();
  m.Select(1);
  m.name = u"bobby";  // not his to change
  m.rights = {};
  m.password = m.confirm = u"n3wpass";
  // Edit reports success although the name and rights are not taken over; just the password is.
  ASSERT_EQ(m.Edit(), 0);
  m.Select(2);
  m.password = m.confirm = u"hijack";
  // For someone else's account Edit also returns 0, but it changes nothing, as carol's bytes and
  // password below show.
  EXPECT_EQ(m.Edit(), 0);
  ASSERT_EQ(m.Apply(), 0);
  const std::string after = File();
  ASSERT_EQ(after.size(), before.size());
  // The records are 124 bytes each: admin from 0, bob from 124, carol from 248. Within bob's, the
  // name is the first 36 bytes (18 UTF-16 units) and the rights are the 24 bytes from 72. Only
  // what lies outside those two ranges may differ.
  EXPECT_EQ(after.substr(0, 124), before.substr(0, 124));
  EXPECT_EQ(after.substr(248), before.substr(248)) << "carol's account changed";
  EXPECT_EQ(after.substr(124, 36), before.substr(124, 36)) << "bob's name changed";
  EXPECT_EQ(after.substr(124 + 72, 24), before.substr(124 + 72, 24)) << "bob's rights changed";
  auto users = stores_->ReadUsers().records;
  EXPECT_EQ(stores_->Password(users[1]), u"n3wpass");
  EXPECT_EQ(stores_->Password(users[2]), u"carolpw");
}

// The page writes in one step on the store as it is then: accounts another process adds while
// the page is open are kept, and so are the page's.
TEST_F(UsersModelTest, TwoProcessesAddingAccountsLoseNone) {
  ThreeAccounts();
  constexpr int kEach = 100;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens stores of its own on the same folder, so the two processes meet only in the
    // file.
    devices::ClientStores s(folder_, box_);
    s.SetLogSink([](const std::string&) {});
    bool ok = true;
    for (int i = 0; i < kEach; ++i)
      ok = s.UpdateUsers([&](std::vector<UserRecord>& users, devices::UsersState) {
             users.push_back(Account(s, vx::Utf8ToWide("other" + std::to_string(i)), u"pw", false, {}));
             return true;
           }) && ok;
    // Ends the child right here, without returning into the test runner, so that reporting and
    // teardown are left to the parent.
    std::_Exit(ok ? 0 : 1);
  }
  for (int i = 0; i < kEach; ++i) {
    // A new model each round stands for a page just opened. The child may add accounts between
    // this Load and the Apply below, and those must survive.
    UsersModel m(*stores_, {u"admin", true});
    m.Load();
    m.name = vx::Utf8ToWide("page" + std::to_string(i));
    m.password = m.confirm = u"pw";
    ASSERT_EQ(m.Add(), 0);
    // Rounds 0, 10 and so on up to 90 also change bob's password, so the last one set is bob90.
    if (i % 10 == 0) {  // and an edit of an account the page shows
      m.Select(1);
      m.password = m.confirm = vx::Utf8ToWide("bob" + std::to_string(i));
      ASSERT_EQ(m.Edit(), 0);
    }
    ASSERT_EQ(m.Apply(), 0);
  }
  int status = 0;
  // The file is read only after the child has ended, and its exit code tells whether all its
  // updates succeeded.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto users = stores_->ReadUsers().records;
  std::set<std::u16string> names;
  for (const UserRecord& u : users) names.insert(devices::FieldText(u.user, 18));
  // 3 + 2 * 100 = 203 different names. The next check, that there are as many records as names,
  // rules out an account written twice.
  EXPECT_EQ(names.size(), 3u + 2 * kEach);
  EXPECT_EQ(users.size(), names.size());
  EXPECT_EQ(devices::FieldText(users[0].user, 18), u"admin");
  EXPECT_EQ(stores_->Password(users[1]), u"bob90");
}

TEST_F(UsersModelTest, NoPasswordInTheClear) {
  // Chinese characters and ASCII together make the three encodings searched for below differ from
  // one another.
  const std::u16string password = u"密码Pw9";
  UsersModel m(*stores_, {u"admin", true});
  m.Load();
  m.password = m.confirm = password;
  ASSERT_EQ(m.Edit(), 0);
  ASSERT_EQ(m.Apply(), 0);
  // Every file the folder holds, and the stores' trace.
  std::string all = log_;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    std::string bytes;
    if (vx::ReadWholeFile(entry.path().string(), bytes)) all += bytes;
  }
  // The password's bytes as they lie in memory, two for each UTF-16 unit.
  const std::string utf16(reinterpret_cast<const char*>(password.data()), password.size() * 2);
  const std::string forms[] = {utf16, *vx::EncodeText(password, 936), vx::WideToUtf8(password)};
  for (const std::string& f : forms) EXPECT_EQ(all.find(f), std::string::npos);
  UsersModel again(*stores_, {u"admin", true});
  again.Load();
  // A page opened later learns only that a password exists, not what it is.
  EXPECT_TRUE(again.password.empty());
  EXPECT_TRUE(again.Accounts()[0].has_password);
}

}  // namespace
}  // namespace local_settings
