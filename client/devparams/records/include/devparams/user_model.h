// The device's account table as the user page edits it, without the window toolkit: one table
// behind the administrator, general user and guest groups, the checks of each Apply, and the
// table each Apply sends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devparams/fields.h"
#include "devparams/records.h"
#include "devparams/system_model.h"

namespace devparams {

inline constexpr int kAdminEntry = 0, kGuestEntry = 11, kUserEntries = 12;

// What a group shows of one entry.
struct UserView {
  FieldText name, password;
  bool restrict = false;
  u32 first = 0, last = 0;  // host order, the first octet high
};

// What a group holds when its Apply is pressed.
struct UserEdit {
  std::u16string name, password, confirm;
  bool restrict = false;
  u32 first = 0, last = 0;
};

// The first check that fails: a language string and the control to focus (none for 117, 231).
enum class UserCheck { kValid, kEmpty, kMismatch, kRange, kReserved, kTaken, kBadName };

class UserTableModel {
 public:
  void Load(const DeviceUserTable& table, int copied);
  // Only a whole table may be sent: a short or refused read leaves nothing to send over.
  bool Settable() const { return copied_ == int(sizeof(DeviceUserTable)); }
  UserView Entry(int index) const;
  const DeviceUserTable& Table() const { return table_; }
  std::vector<Note> Notes() const;

  UserCheck Check(int index, const UserEdit& edit) const;
  // The table as loaded (or last applied) with the entry of the edit.
  DeviceUserTable Store(int index, const UserEdit& edit) const;
  void Sent(const DeviceUserTable& table) { Load(table, copied_); }

  // Another general user (1 .. 10) has the name (code page 936 bytes, compared exactly).
  bool IsUserNameTaken(std::string_view name, int own) const;

 private:
  DeviceUserTable table_{};
  int copied_ = 0;
};

}  // namespace devparams
