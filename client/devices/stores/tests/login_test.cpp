#include <gtest/gtest.h>

#include <cstring>

#include "devices/stores.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/code_page.h"
#include "vx/file.h"

namespace devices {
namespace {

constexpr u32 kFreshMinute = 60000;

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.Path() + "/";
    stores_ = std::make_unique<ClientStores>(folder_, std::make_shared<SecretBox>(SecretKey{1}),
                                             clock_);
    stores_->SetLogSink([this](const std::string& line) { log_ += line + "\n"; });
  }
  UserRecord User(const char16_t* name, const char16_t* password, u32 level, u8 rights_byte1) {
    UserRecord u{};
    SetFieldText(u.user, 18, name);
    EXPECT_TRUE(stores_->SetPassword(u, password));
    u.level = level;
    u.rights[1] = rights_byte1;
    u.encoding = 1;
    return u;
  }
  int Check(std::u16string_view user, std::u16string_view pw,
            LoginCaller caller = LoginCaller::kRelayService, std::string_view peer = "127.0.0.9") {
    return stores_->CheckLogin(user, pw, rights_, caller, peer);
  }

  vx::testing::TempFolder dir_;
  std::string folder_, log_;
  vx::VirtualClock clock_{1000};
  std::unique_ptr<ClientStores> stores_;
  u8 rights_[16];
};

TEST_F(LoginTest, Table) {
  ASSERT_TRUE(stores_->WriteUsers({User(u"admin", u"adm!n", 1, 0), User(u"op", u"", 0, 0x01),
                                   User(u"op2", u"seventeen-chars-x", 0, 0x02)}));
  struct Case {
    const char16_t* user;
    const char16_t* password;
    int result;
    u8 byte0, byte1, byte15;
  } cases[] = {
      {u"admin", u"adm!n", 1, 0xFF, 0xFF, 0xFF},  // administrator: every right, whatever the mask
      {u"op", u"", 1, 0x00, 0x01, 0x00},          // operator: the mask; an empty password
      {u"op2", u"seventeen-chars-x", 1, 0x00, 0x02, 0x00},  // a password filling the field
      {u"Admin", u"adm!n", 0, 0, 0, 0},                     // letter case counts
      {u"admin", u"ADM!N", 0, 0, 0, 0},
      {u"admin", u"adm!n ", 0, 0, 0, 0},
      {u"op2", u"seventeen-chars-", 0, 0, 0, 0},  // a prefix
      {u"op2", u"seventeen-chars-xy", 0, 0, 0, 0},  // longer than the field
      {u"nobody", u"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    clock_.Advance(60000);  // past any back-off
    std::memset(rights_, 0x5A, sizeof(rights_));
    EXPECT_EQ(Check(c.user, c.password), c.result) << vx::WideToUtf8(c.user) << "/" << vx::WideToUtf8(c.password);
    EXPECT_EQ(rights_[0], c.byte0);
    EXPECT_EQ(rights_[1], c.byte1);
    EXPECT_EQ(rights_[15], c.byte15);
  }
}

TEST_F(LoginTest, OnlyTheLocalOperatorSetsTheLevel) {
  ASSERT_TRUE(stores_->WriteUsers({User(u"admin", u"a", 1, 0), User(u"op", u"o", 0, 0)}));
  EXPECT_EQ(Check(u"admin", u"a", LoginCaller::kRecordService), 1);
  EXPECT_EQ(stores_->OperatorLevel(), 0u);
  EXPECT_EQ(Check(u"admin", u"a", LoginCaller::kLocalOperator, ""), 1);
  EXPECT_EQ(stores_->OperatorLevel(), 1u);
  EXPECT_EQ(Check(u"op", u"o", LoginCaller::kRelayService), 1);
  EXPECT_EQ(stores_->OperatorLevel(), 1u);
}

TEST_F(LoginTest, NoAccountRefusesEveryLoginAndAPartialRecordIsDamaged) {
  UsersState state;
  stores_->ReadUsers(&state);
  EXPECT_EQ(state, UsersState::kNoAccount);
  EXPECT_EQ(Check(u"", u""), 0);
  ASSERT_TRUE(vx::WriteFileAtomic(folder_ + kUsersFile, "", 0));
  stores_->ReadUsers(&state);
  EXPECT_EQ(state, UsersState::kNoAccount);

  UserRecord u[2] = {User(u"a", u"1", 1, 0), User(u"b", u"2", 1, 0)};
  std::string bytes(reinterpret_cast<const char*>(u), sizeof(u) - 10);
  ASSERT_TRUE(vx::WriteFileAtomic(folder_ + kUsersFile, bytes.data(), bytes.size()));
  stores_->ReadUsers(&state);
  EXPECT_EQ(state, UsersState::kDamaged);
  EXPECT_EQ(Check(u"a", u"1"), 1);  // its whole records still check
  EXPECT_EQ(Check(u"b", u"2", LoginCaller::kRelayService, "127.0.0.10"), 0);
}

TEST_F(LoginTest, RefusalsBackOffPerCallerAndUser) {
  ASSERT_TRUE(stores_->WriteUsers({User(u"op", u"right", 0, 0)}));
  EXPECT_EQ(Check(u"op", u"wrong"), 0);
  // Within the second even the right password is refused, unchecked, from the refused address.
  clock_.Advance(999);
  EXPECT_EQ(Check(u"op", u"right"), 0);
  // Other callers are not held back.
  EXPECT_EQ(Check(u"op", u"right", LoginCaller::kRecordService), 1);
  clock_.Advance(1);
  // Doubling: 2, 4, 8, 16, 32, then 60 s at most.
  u32 waits[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
  EXPECT_EQ(Check(u"op", u"wrong"), 0);
  for (u32 wait : waits) {
    clock_.Advance(wait - 1);
    EXPECT_EQ(Check(u"op", u"right"), 0) << wait;
    clock_.Advance(1);
    EXPECT_EQ(Check(u"op", u"wrong"), 0) << wait;
  }
  clock_.Advance(60000);
  EXPECT_EQ(Check(u"op", u"right"), 1);
  // A success ends it: the next refusal starts again at 1 s.
  EXPECT_EQ(Check(u"op", u"wrong"), 0);
  clock_.Advance(1000);
  EXPECT_EQ(Check(u"op", u"right"), 1);
  EXPECT_NE(log_.find("login refused: user \"op\" from 127.0.0.9"), std::string::npos);
  EXPECT_EQ(log_.find("wrong"), std::string::npos);
}

// One wrong guess every 30 s from one address keeps the account waiting, but not from its owner:
// an address that has not failed on it gets its check (one a minute), and the guesser's
// address stays refused unchecked.
TEST_F(LoginTest, TheOwnerGetsInFromAnotherAddressWhileOneAddressGuesses) {
  ASSERT_TRUE(stores_->WriteUsers({User(u"op", u"right", 0, 0)}));
  for (int i = 0; i < 20; ++i) {  // ten minutes of guessing
    EXPECT_EQ(Check(u"op", u"guess", LoginCaller::kRelayService, "10.1.1.1"), 0);
    clock_.Advance(30000);
  }
  EXPECT_EQ(Check(u"op", u"right", LoginCaller::kRelayService, "10.1.1.1"), 0);  // still waiting
  // Another address's first try is checked, within the wait: a wrong one keeps it waiting, and
  // the next new address waits for the next minute.
  EXPECT_EQ(Check(u"op", u"typo", LoginCaller::kRelayService, "10.2.2.2"), 0);
  EXPECT_EQ(Check(u"op", u"right", LoginCaller::kRelayService, "10.3.3.3"), 0);
  EXPECT_EQ(Check(u"op", u"right", LoginCaller::kRelayService, "10.2.2.2"), 0);
  clock_.Advance(kFreshMinute);
  EXPECT_EQ(Check(u"op", u"guess", LoginCaller::kRelayService, "10.1.1.1"), 0);  // the wait again
  EXPECT_EQ(Check(u"op", u"right", LoginCaller::kRelayService, "10.3.3.3"), 1);
  // The guesser's address starts again from the first wait, as any refusal after a success.
  EXPECT_EQ(Check(u"op", u"guess", LoginCaller::kRelayService, "10.1.1.1"), 0);
  clock_.Advance(999);
  EXPECT_EQ(Check(u"op", u"right", LoginCaller::kRelayService, "10.1.1.1"), 0);
}

// The back-off table is bounded; filling it with made-up names must not free a long wait.
TEST_F(LoginTest, AFloodOfNamesKeepsTheWaitOfTheAccountBeingGuessed) {
  ASSERT_TRUE(stores_->WriteUsers({User(u"op", u"right", 0, 0)}));
  for (u32 wait : {0u, 1000u, 2000u, 4000u}) {  // refused four times: the wait is now 8 s
    clock_.Advance(wait);
    EXPECT_EQ(Check(u"op", u"wrong"), 0);
  }
  for (int i = 0; i < 5000; ++i)
    Check(u"zz-" + vx::Utf8ToWide(std::to_string(i)), u"x");  // sorted after "op"
  clock_.Advance(7000);
  EXPECT_EQ(Check(u"op", u"right"), 0);
  clock_.Advance(1000);
  EXPECT_EQ(Check(u"op", u"right"), 1);
}

// Guesses on an account from ever new addresses, between floods of made-up names held at their
// longest wait, get no more checks than the schedule: two a minute once the wait is 60 s.
TEST_F(LoginTest, AFloodOfNamesAndAddressesGetsNoMoreGuessesThanTheSchedule) {
  ASSERT_TRUE(stores_->WriteUsers({User(u"op", u"right", 0, 0)}));
  int peer = 0;
  auto next_peer = [&] {
    ++peer;
    return "10.0." + std::to_string(peer / 250) + "." + std::to_string(peer % 250);
  };
  // A checked guess is logged as a refusal; an unchecked one as waiting.
  auto checked = [&] { return log_.find("login refused: user \"op\"") != std::string::npos ? 1u : 0u; };
  // Made-up names, each refused six times: all of them wait 30 s.
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 4095; ++i) Check(u"zz-" + vx::Utf8ToWide(std::to_string(i)), u"x");
    clock_.Advance(30000);
    log_.clear();
  }
  std::size_t per_minute[4] = {};
  for (int step = 0; step < 4 * 600; ++step) {  // 4 minutes in steps of 100 ms
    for (int i = 0; i < 8; ++i) Check(u"yy-" + vx::Utf8ToWide(std::to_string(step * 8 + i)), u"x", LoginCaller::kRelayService, next_peer());
    log_.clear();
    EXPECT_EQ(Check(u"op", u"guess", LoginCaller::kRelayService, next_peer()), 0);
    per_minute[step / 600] += checked();
    clock_.Advance(100);
  }
  // 1, 2, 4, 8, 16, 32 s and then 60 s, and one check a minute from an address new to the
  // account: 6 checks in the first minute, 2 in each after.
  EXPECT_LE(per_minute[0], 6u);
  for (int m = 1; m < 4; ++m) EXPECT_LE(per_minute[m], 2u) << m;
  EXPECT_GE(per_minute[3], 1u);
}

}  // namespace
}  // namespace devices
