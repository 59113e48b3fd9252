/*
 * Keeps a copy of the device's user table, shows entries as text, checks an edit and builds the
 * table to send. Load comes first, since the other methods read that copy. Check is meant to pass
 * before Store, which does no checking of its own and returns a new table without changing the
 * loaded one.
 */
#include "devparams/user_model.h"

#include <cstring>

#include "vx/code_page.h"

namespace devparams {

void UserTableModel::Load(const DeviceUserTable& table, int copied) {
  table_ = table;
  copied_ = copied;
}

// The index goes straight into the array, so the caller must keep it in range.
UserView UserTableModel::Entry(int index) const {
  const DeviceUserEntry& e = table_.entries[index];
  UserView v;
  v.name = ReadField(e.name, sizeof e.name, kCp936);
  v.password = ReadField(e.password, sizeof e.password, kCp936);
  v.restrict = e.restrict_addresses != 0;
  v.first = e.first_address;
  v.last = e.last_address;
  return v;
}

std::vector<Note> UserTableModel::Notes() const {
  std::vector<Note> notes;
  for (int i = 0; i < kUserEntries; ++i) {
    const UserView v = Entry(i);
    if (!v.name.terminated) notes.push_back({kNoteUnterminated, v.name.text});
    if (!v.name.clean) notes.push_back({kNoteBadText, v.name.text});
  }
  return notes;
}

// Compares raw bytes in entries 1 to 10. The entry being edited is skipped, or keeping one's own
// name would count as a clash.
bool UserTableModel::IsUserNameTaken(std::string_view name, int own) const {
  if (name.empty()) return false;
  for (int i = 1; i <= 10; ++i) {
    if (i == own) continue;
    const DeviceUserEntry& e = table_.entries[i];
    if (std::string_view(e.name, ::strnlen(e.name, sizeof e.name)) == name) return true;
  }
  return false;
}

// Returns the first problem found, so the order decides which message appears. Addresses are
// compared only when the restriction is on, and equal ends pass.
UserCheck UserTableModel::Check(int index, const UserEdit& edit) const {
  const bool general = index != kAdminEntry && index != kGuestEntry;
  // An empty administrator password would open the device to anyone.
  if (index == kAdminEntry && (edit.name.empty() || edit.password.empty())) return UserCheck::kEmpty;
  if (index == kGuestEntry && edit.name.empty()) return UserCheck::kEmpty;
  if (edit.password != edit.confirm) return UserCheck::kMismatch;
  if (edit.restrict && edit.first > edit.last) return UserCheck::kRange;
  if (general) {
    if (edit.name == u"admin" || edit.name == u"guest") return UserCheck::kReserved;
    const FieldText shown = Entry(index).name;
    if (edit.name != shown.text) {
      // A changed name is compared in its encoded form, the same form the table holds. One that
      // does not encode within the 31-byte limit is refused.
      auto bytes = vx::EncodeText(edit.name, kCp936, 31);
      if (!bytes) return UserCheck::kBadName;
      if (IsUserNameTaken(*bytes, index)) return UserCheck::kTaken;
    } else {
      // An unchanged name uses the stored bytes, since text with bad characters might not encode
      // back to them.
      const DeviceUserEntry& e = table_.entries[index];
      if (IsUserNameTaken(std::string_view(e.name, ::strnlen(e.name, sizeof e.name)), index))
        return UserCheck::kTaken;
    }
  }
  return UserCheck::kValid;
}

DeviceUserTable UserTableModel::Store(int index, const UserEdit& edit) const {
  DeviceUserTable t = table_;
  DeviceUserEntry& e = t.entries[index];
  const UserView shown = Entry(index);
  e.restrict_addresses = edit.restrict ? 1 : 0;
  e.first_address = edit.first;
  e.last_address = edit.last;
  // The text as shown goes along with the edited text, so both are taken from the same loaded
  // entry.
  StoreField(e.name, sizeof e.name, shown.name, edit.name, kCp936);
  StoreField(e.password, sizeof e.password, shown.password, edit.password, kCp936);
  return t;
}

}  // namespace devparams
