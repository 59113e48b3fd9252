// The users page without the window toolkit: the accounts of Users.cfg, the form (name, the two
// password fields, the seventeen rights), what the logged-in operator may change, validation,
// and the apply step. Stored passwords never reach the form: the password fields start empty, a
// typed value is sealed into the account at once, and an empty field keeps the stored one.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "devices/store_records.h"

namespace devices {
class ClientStores;
}

namespace local_settings {

// Message string ids the pages show.
inline constexpr int kMsgInvalidInput = 117;   // "unvalid input"
inline constexpr int kMsgEmptyName = 118;      // "Password can't be empty!" (also an empty name)
inline constexpr int kMsgPasswordsDiffer = 119;
inline constexpr int kMsgUserExists = 231;
// A page whose file or store could not be written (its step answered -1).
inline constexpr int kMsgNotSaved = 980;

struct LoggedInOperator {
  std::u16string name;
  bool administrator = false;
};

class UsersModel {
 public:
  struct Account {
    alignas(4) devices::UserRecord record{};  // its texts are read as char16_t
    bool has_password = false;  // the stored password is not empty
    std::u16string loaded_name;  // its name in the store as read; empty for a new account
    bool changed = false;        // added or edited on this page
    std::u16string Name() const;
    bool Administrator() const { return record.level != 0; }
  };
  struct Enables {
    bool name_and_add = false, edit_and_passwords = false, remove = false, rights = false;
  };

  UsersModel(devices::ClientStores& stores, LoggedInOperator op);

  // Reads Users.cfg (an administrator entry "admin" first when the store has none), selects
  // the first account.
  void Load();

  const std::vector<Account>& Accounts() const { return accounts_; }
  int Selected() const { return selected_; }
  // Shows the account (or none for -1): its name, empty password fields, its rights (all for the
  // administrator).
  void Select(int index);

  // The form, as the view edits it.
  std::u16string name, password, confirm;
  std::array<bool, devices::kRightCount> rights{};

  Enables Enabled() const;
  // Whether the right's entry (its bit) may be ticked now: the rights rule, and connecting
  // video and recording only while "login device" is on.
  bool RightEnabled(int bit) const;

  // Each returns 0 or the string id of the message that stopped it (nothing changed then).
  int Add();
  int Edit();
  void Remove();
  // A tick changed by the operator: the "login device" rule, then Edit on the shown account.
  int SetRight(int bit, bool on);

  bool Modified() const { return modified_; }
  // Writes Users.cfg when modified, in one step on the store as it is then: the accounts this
  // page added, changed or removed, and every other account as another process left it. 0 when
  // written or not needed; kMsgEmptyName while the administrator account has no password (that
  // account is selected then); -1 when the store refused the write.
  int Apply();

 private:
  int Validate(int editing) const;
  void FillRecord(devices::UserRecord& r, bool administrator, bool keep_password,
                  const devices::UserRecord* old) const;

  devices::ClientStores& stores_;
  LoggedInOperator operator_;
  std::vector<Account> accounts_;
  std::vector<std::u16string> loaded_names_;  // the store's accounts as read
  int selected_ = -1;
  bool shown_ = false;
  bool modified_ = false;
};

}  // namespace local_settings
