/*
 * Decides who is logged in and keeps that operator's name, rights and protected password. Login
 * and AutoLogin pass a pair through the store's CheckLogin and then to Accept, which fills the
 * operator; CreateFirstAdministrator writes the account and then takes the Login path. ConfirmQuit
 * needs an operator already logged in and compares the typed pair with that one instead of asking
 * the store. Its waits are counted here, while those of login mode belong to the store.
 */
#include "shell_login/login.h"

#include <algorithm>
#include <cstring>

#include "devices/stores.h"
#include "settings/local_settings.h"
#include "vx/bytes.h"
#include "vx/code_page.h"

namespace shell_login {
namespace {

constexpr vx::u32 kFirstWaitMs = 1000;
constexpr vx::u32 kLastWaitMs = 30000;

}  // namespace

bool SameSecret(std::u16string_view a, std::u16string_view b) {
  constexpr std::size_t kUnits = kDialogFieldChars + 1;
  char16_t fa[kUnits] = {}, fb[kUnits] = {};
  // Longer texts than the field never match, and cost the same.
  const bool fit = a.size() < kUnits && b.size() < kUnits;
  // A longer text is cut to the field, so two texts that differ only past it look equal here; fit
  // is what refuses them.
  std::copy_n(a.data(), std::min(a.size(), kUnits), fa);
  std::copy_n(b.data(), std::min(b.size(), kUnits), fb);
  // The zero padding makes "a" and "a" plus a zero unit the same field; only the sizes tell them
  // apart.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  // Differences are gathered over the entire field, with no early exit that would show where the
  // first one is.
  for (std::size_t i = 0; i < kUnits; ++i) diff |= static_cast<unsigned>(fa[i] ^ fb[i]);
  vx::Wipe(fa, sizeof fa);
  vx::Wipe(fb, sizeof fb);
  return (static_cast<unsigned>(fit) & static_cast<unsigned>(diff == 0)) != 0;
}

LoginLogic::LoginLogic(devices::ClientStores& stores, const settings::LocalSettingsFile& file,
                       settings::LocalSettings& settings, vx::Clock& clock)
    : stores_(stores), file_(file), settings_(settings), clock_(clock) {}

bool LoginLogic::FirstStart() const {
  // Starts from the damaged state, so only a read that reports kNoAccount counts as a first start.
  devices::UsersState state = devices::UsersState::kDamaged;
  auto users = stores_.ReadUsers(&state);
  // Only the state is wanted here; the account records read along with it are wiped.
  for (auto& r : users.records) vx::Wipe(&r, sizeof r);
  return state == devices::UsersState::kNoAccount;
}

std::u16string LoginLogic::Problem() const {
  // The caller's text comes first, then a problem with the store's lock, then a damaged store.
  if (!problem_.empty()) return problem_;
  devices::UsersState state = devices::UsersState::kNoAccount;
  auto users = stores_.ReadUsers(&state);
  for (auto& r : users.records) vx::Wipe(&r, sizeof r);
  if (const std::string busy = stores_.LockProblem(); !busy.empty()) return vx::Utf8ToWide(busy) + u".";
  // The store's own words: which file, what is wrong with it, that it is kept.
  if (state == devices::UsersState::kDamaged)
    return u"The accounts are damaged: " + vx::Utf8ToWide(users.problem) + u".";
  return {};
}

int LoginLogic::AutoLoginPreset() const { return settings_.logininfo.auto_login ? 1 : 0; }
int LoginLogic::QuitActionPreset() const { return settings_.logininfo.quit_action == 1 ? 1 : 0; }

// rights must hold kRightsBytes bytes. OperatorLevel is asked without a name, so both callers run
// Accept straight after CheckLogin has admitted this user.
void LoginLogic::Accept(const std::u16string& user, const std::u16string& password,
                        const vx::u8* rights) {
  std::string clear = vx::WideToUtf8(password);
  operator_.user = user;
  operator_.protected_password = stores_.ProtectText(clear, settings::kLoginPasswordKey);
  vx::Wipe(clear);
  std::memcpy(operator_.rights, rights, devices::kRightsBytes);
  operator_.administrator = stores_.OperatorLevel() != 0;
  logged_in_ = true;
}

void LoginLogic::Logout() {
  logged_in_ = false;
  // Wiped before the assignment, which would drop the text without clearing its memory. The
  // quit-mode wait is not reset by a logout.
  vx::Wipe(operator_.protected_password);
  operator_ = Operator{};
}

LoginResult LoginLogic::Login(const std::u16string& user, const std::u16string& password,
                              bool auto_login) {
  vx::u8 rights[devices::kRightsBytes];
  // Only 1 admits the user. Anything else leaves the operator and the settings as they were, and
  // rights is not read.
  if (stores_.CheckLogin(user, password, rights, devices::LoginCaller::kLocalOperator, "") != 1)
    return LoginResult::kRefused;
  Accept(user, password, rights);
  settings_.logininfo.auto_login = auto_login ? 1 : 0;
  if (auto_login) {
    settings_.logininfo.user_name = user;
    settings_.logininfo.protected_password = operator_.protected_password;
  } else {
    vx::Wipe(settings_.logininfo.protected_password);
    settings_.logininfo.protected_password.clear();
  }
  // Gets the protected text even with auto_login off; the file then holds an empty Password, as
  // the AutoLoginKeys test expects.
  file_.SaveAutoLogin(auto_login ? 1 : 0, user, operator_.protected_password);
  return LoginResult::kAccepted;
}

LoginResult LoginLogic::CreateFirstAdministrator(const std::u16string& user,
                                                 const std::u16string& password,
                                                 const std::u16string& again, bool auto_login) {
  // The order settles which answer a doubly wrong input gets: with both fields empty it is
  // kEmptyUser. All of this comes before the store is touched.
  if (user.empty()) return LoginResult::kEmptyUser;
  if (password.empty()) return LoginResult::kEmptyPassword;
  if (user.size() > kStoredChars || password.size() > kStoredChars) return LoginResult::kTooLong;
  if (!SameSecret(password, again)) return LoginResult::kMismatch;
  // Only while the store holds no account, decided under the store lock so a second client
  // cannot make a first administrator too; a damaged store is never replaced from here.
  bool first = false;
  // A false result has two causes, and first tells them apart: accounts exist or the store is
  // damaged (kRefused), or sealing or writing failed (kNotStored).
  const bool stored = stores_.UpdateUsers([&](std::vector<devices::UserRecord>& users,
                                              devices::UsersState state) {
    first = state == devices::UsersState::kNoAccount;
    if (!first) return false;
    devices::UserRecord r{};
    // 18 units are the 17 characters allowed above and the closing zero.
    devices::SetFieldText(r.user, 18, user);
    r.level = 1;
    std::memset(r.rights, 0xFF, sizeof r.rights);
    r.encoding = 1;
    const bool sealed = stores_.SetPassword(r, password);
    // The list is replaced only once the password is sealed, so no account without one is written.
    if (sealed) users = {r};
    vx::Wipe(&r, sizeof r);
    return sealed;
  });
  if (!first) return LoginResult::kRefused;
  if (!stored) return LoginResult::kNotStored;
  // The new account goes through the ordinary check, which proves that it can be read back and
  // used.
  return Login(user, password, auto_login) == LoginResult::kAccepted ? LoginResult::kAccepted
                                                                     : LoginResult::kNotStored;
}

bool LoginLogic::Waiting() const {
  return quit_backoff_.delay != 0 && clock_.Now() - quit_backoff_.since < quit_backoff_.delay;
}

void LoginLogic::Refused() {
  quit_backoff_.since = clock_.Now();
  // The waits run 1000, 2000, 4000, 8000, 16000 and then 30000 ms, since 32000 is cut to the
  // limit.
  quit_backoff_.delay =
      quit_backoff_.delay == 0 ? kFirstWaitMs : std::min(quit_backoff_.delay * 2, kLastWaitMs);
}

bool LoginLogic::SameAsLoggedIn(const std::u16string& user, const std::u16string& password) {
  std::u16string kept;
  if (auto clear = stores_.RevealText(operator_.protected_password, settings::kLoginPasswordKey)) {
    kept = vx::Utf8ToWide(*clear);
    vx::Wipe(*clear);
  }
  // Both are compared whatever the first gives.
  const bool same = (static_cast<unsigned>(SameSecret(user, operator_.user)) &
                     static_cast<unsigned>(SameSecret(password, kept))) != 0;
  vx::Wipe(kept);
  return same;
}

LoginResult LoginLogic::ConfirmQuit(const std::u16string& user, const std::u16string& password,
                                    int action) {
  // Unchecked while waiting after a refusal; such a refusal does not lengthen the wait.
  if (!logged_in_ || Waiting()) return LoginResult::kRefused;
  if (!SameAsLoggedIn(user, password)) {
    Refused();
    return LoginResult::kRefused;
  }
  // The next refusal starts again at one second.
  quit_backoff_ = Backoff{};
  settings_.logininfo.quit_action = action;
  file_.SaveQuitAction(action);
  return LoginResult::kAccepted;
}

// Writes no settings. The stored pair is checked like a typed one, since the account may have
// changed since it was saved.
bool LoginLogic::AutoLogin() {
  if (!settings_.logininfo.auto_login || settings_.logininfo.user_name.empty()) return false;
  auto clear = stores_.RevealText(settings_.logininfo.protected_password, settings::kLoginPasswordKey);
  if (!clear) return false;
  std::u16string password = vx::Utf8ToWide(*clear);
  vx::Wipe(*clear);
  vx::u8 rights[devices::kRightsBytes];
  const bool ok = stores_.CheckLogin(settings_.logininfo.user_name, password, rights,
                                     devices::LoginCaller::kLocalOperator, "") == 1;
  if (ok) Accept(settings_.logininfo.user_name, password, rights);
  vx::Wipe(password);
  return ok;
}

}  // namespace shell_login
