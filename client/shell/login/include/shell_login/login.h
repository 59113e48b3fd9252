// What the login dialog decides, without the dialog: login mode checks a pair against the
// operator store (or, while the store holds no account, makes the first administrator), quit
// mode asks the logged-in operator's pair again, and the start-up auto-login. The dialog shows
// the fields, the error label and the action list, and calls these on OK.
//
// The logged-in operator's password is kept only in its protected text form. A refusal keeps the
// dialog open and makes the next check wait: 1 s, doubling up to 30 s, until a success (of that
// name in login mode, the operator store's check; of any name in quit mode).
#pragma once

#include <string>

#include "devices/store_records.h"
#include "vx/clock.h"
#include "vx/types.h"

namespace devices {
class ClientStores;
}
namespace settings {
class LocalSettingsFile;
struct LocalSettings;
}  // namespace settings

namespace shell_login {

inline constexpr std::size_t kDialogFieldChars = 32;  // the dialog's user and password edits
inline constexpr std::size_t kStoredChars = 17;       // what an account holds

enum class LoginResult {
  kAccepted,
  kRefused,        // wrong pair, or asked again before the wait after a refusal was over
  kEmptyPassword,  // first start: an administrator needs a password
  kEmptyUser,
  kMismatch,       // first start: the two passwords differ
  kTooLong,        // first start: more than the store keeps
  kNotStored,      // first start: the account could not be written
};

struct Operator {
  std::u16string user;
  std::string protected_password;  // the [LOGININFO] Password text form
  vx::u8 rights[devices::kRightsBytes] = {};
  bool administrator = false;
};

class LoginLogic {
 public:
  LoginLogic(devices::ClientStores& stores, const settings::LocalSettingsFile& file,
             settings::LocalSettings& settings, vx::Clock& clock = vx::SystemClock());

  // While true, the login-mode dialog asks for a new administrator (name, password twice).
  bool FirstStart() const;

  // The dialog's presets: the auto-login check box and the action list (0 "Close", 1 "Logout
  // server").
  int AutoLoginPreset() const;
  int QuitActionPreset() const;

  // Login mode OK. Accepted: the operator is logged in and [LOGININFO] AutoLogin is written
  // (with UserName and Password when it is on).
  LoginResult Login(const std::u16string& user, const std::u16string& password, bool auto_login);
  // Login mode OK at the first start.
  LoginResult CreateFirstAdministrator(const std::u16string& user, const std::u16string& password,
                                       const std::u16string& again, bool auto_login);
  // Quit mode OK: the pair must be the logged-in operator's (compared in constant time).
  // Accepted: [LOGININFO] QuitAction = action.
  LoginResult ConfirmQuit(const std::u16string& user, const std::u16string& password, int action);
  // Start-up: with AutoLogin on, the stored pair through the store's check. False sends the
  // caller to the dialog.
  bool AutoLogin();

  // What keeps accounts from logging in, for the dialog to show: the problem the caller set (a
  // lost key), else a damaged account store; empty when there is none.
  void SetProblem(std::u16string problem) { problem_ = std::move(problem); }
  std::u16string Problem() const;

  bool LoggedIn() const { return logged_in_; }
  const Operator& LoggedInOperator() const { return operator_; }
  // Forgets the operator (closing, "Logout server").
  void Logout();

 private:
  bool Waiting() const;
  void Refused();
  void Accept(const std::u16string& user, const std::u16string& password, const vx::u8* rights);
  bool SameAsLoggedIn(const std::u16string& user, const std::u16string& password);

  devices::ClientStores& stores_;
  const settings::LocalSettingsFile& file_;
  settings::LocalSettings& settings_;
  vx::Clock& clock_;
  bool logged_in_ = false;
  std::u16string problem_;
  Operator operator_;
  struct Backoff {
    vx::u32 since = 0;
    vx::u32 delay = 0;
  };
  // Quit mode accepts one pair only, so every refusal counts against it, whatever name was typed.
  Backoff quit_backoff_;
};

// True when a and b are equal; the time taken depends on neither text (each is compared as a
// fixed field of kDialogFieldChars + 1 units).
bool SameSecret(std::u16string_view a, std::u16string_view b);

}  // namespace shell_login
