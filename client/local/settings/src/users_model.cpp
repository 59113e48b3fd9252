/*
 * Keeps a working copy of the stored users, lets the logged-in operator change it within his
 * rights, and merges it back into the store. Load fills accounts_, and Select copies one account
 * into the shared fields name, password, confirm and rights. Add and Edit check those fields and
 * write them into a record, and SetRight goes through Edit. Changes wait in accounts_ until Apply,
 * which matches records by the name they had when loaded, so that users other processes added or
 * changed meanwhile are kept.
 */
#include "local_settings/users_model.h"

#include <algorithm>
#include <cstring>

#include "devices/stores.h"

namespace local_settings {

using devices::UserRecord;

namespace {

using devices::UserRight;
constexpr std::size_t kTextUnits = 18;  // 17 characters and the zero

constexpr std::size_t At(UserRight right) { return std::size_t(devices::RightIndex(right)); }

// Cuts to 17 units without leaving half a surrogate pair at the end. Sixteen letters and an emoji
// make 18 units: the cut keeps 17, the last one a lone high surrogate, which is dropped to leave
// the 16 letters.
std::u16string Cut(const std::u16string& text) {
  std::u16string s = text.substr(0, kTextUnits - 1);
  if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) s.pop_back();
  return s;
}

}  // namespace

std::u16string UsersModel::Account::Name() const {
  return devices::FieldText(record.user, kTextUnits);
}

UsersModel::UsersModel(devices::ClientStores& stores, LoggedInOperator op)
    : stores_(stores), operator_(std::move(op)) {}

// Starts over from the store and discards pending edits. loaded_names_ remembers each name read,
// even after its account is removed here, so that Apply can tell a removed user from one added
// elsewhere.
void UsersModel::Load() {
  accounts_.clear();
  loaded_names_.clear();
  for (const UserRecord& r : stores_.ReadUsers().records) {
    Account a{r, false};
    a.loaded_name = a.Name();
    loaded_names_.push_back(a.loaded_name);
    // Only whether there is one: the password itself is dropped at once.
    a.has_password = !stores_.Password(r).empty();
    accounts_.push_back(a);
  }
  // The first account has to be an administrator, so one is put in front when the store does not
  // begin with one. Its loaded_name stays empty because no stored record matches it, and changed
  // makes Apply write it.
  if (accounts_.empty() || !accounts_.front().Administrator()) {
    Account admin{};
    devices::SetFieldText(admin.record.user, kTextUnits, u"admin");
    admin.record.level = 1;
    admin.record.encoding = 1;
    admin.changed = true;
    accounts_.insert(accounts_.begin(), admin);
  }
  Select(0);
  modified_ = false;
}

// An index out of range becomes -1, meaning no account, and clears the fields. An administrator
// shows every right ticked whatever his record holds, as FillRecord stores no right bits for him.
void UsersModel::Select(int index) {
  shown_ = false;
  selected_ = index >= 0 && index < int(accounts_.size()) ? index : -1;
  password.clear();
  confirm.clear();
  if (selected_ < 0) {
    name.clear();
    rights = {};
  } else {
    const Account& a = accounts_[std::size_t(selected_)];
    name = a.Name();
    for (int n = 0; n < devices::kRightCount; ++n)
      rights[std::size_t(n)] = a.Administrator() || devices::HasRight(a.record.rights, devices::RightAt(n));
  }
  shown_ = true;
}

// An operator "op" without administrator rights gets the password fields on the account named "op"
// and nothing on the others. An administrator may edit any account, but administrator accounts can
// be neither removed nor given rights.
UsersModel::Enables UsersModel::Enabled() const {
  Enables e;
  const bool admin = operator_.administrator;
  const Account* shown = selected_ >= 0 ? &accounts_[std::size_t(selected_)] : nullptr;
  e.name_and_add = admin;
  e.remove = admin && shown && !shown->Administrator();
  e.rights = admin && shown && !shown->Administrator();
  e.edit_and_passwords = shown && (admin || shown->Name() == operator_.name);
  return e;
}

// Two of the rights need the login right. The test uses the ticks now in rights, not the stored
// record, so it follows the page at once.
bool UsersModel::RightEnabled(int bit) const {
  if (!Enabled().rights) return false;
  const UserRight right = devices::RightAt(bit);
  if (right == UserRight::kConnectVideo || right == UserRight::kStartRecording)
    return rights[At(UserRight::kLogInToDevices)];
  return true;
}

// Returns 0 or the message of the first rule broken. editing is the index to leave out of the
// duplicate check, or -1 for a new account. Names are compared after the cut, so two that differ
// only from the 18th unit on count as the same.
int UsersModel::Validate(int editing) const {
  if (Cut(name).empty()) return kMsgEmptyName;
  if (password != confirm) return kMsgPasswordsDiffer;
  const std::u16string wanted = Cut(name);
  for (int i = 0; i < int(accounts_.size()); ++i)
    if (i != editing && accounts_[std::size_t(i)].Name() == wanted) return kMsgUserExists;
  return 0;
}

void UsersModel::FillRecord(UserRecord& r, bool administrator, bool keep_password,
                            const UserRecord* old) const {
  // The record is rebuilt from zero, so old must be a separate copy: a reference to r itself would
  // be blank by the time the password is taken from it.
  r = UserRecord{};
  r.level = administrator ? 1 : 0;
  r.encoding = 1;
  devices::SetFieldText(r.user, kTextUnits, Cut(name));
  if (keep_password && old) {
    // Password, nonce and tag belong together and must be copied as a set, or the sealed password
    // could not be opened again.
    std::memcpy(r.password, old->password, sizeof r.password);
    std::memcpy(r.password_nonce, old->password_nonce, sizeof r.password_nonce);
    std::memcpy(r.password_tag, old->password_tag, sizeof r.password_tag);
  } else {
    stores_.SetPassword(r, Cut(password));
  }
  if (!administrator)
    for (int n = 0; n < devices::kRightCount; ++n)
      if (rights[std::size_t(n)]) devices::GrantRight(r.rights, devices::RightAt(n));
}

int UsersModel::Add() {
  if (!Enabled().name_and_add) return 0;
  if (int msg = Validate(-1)) return msg;
  Account a{};
  FillRecord(a.record, false, false, nullptr);
  // This has to come before Select, which clears the password field.
  a.has_password = !Cut(password).empty();
  a.changed = true;
  accounts_.push_back(a);
  Select(int(accounts_.size()) - 1);
  modified_ = true;
  return 0;
}

// An empty password field means the stored password stays. For an operator who is not an
// administrator that leaves nothing to change, so the account is not marked.
int UsersModel::Edit() {
  if (selected_ < 0 || !Enabled().edit_and_passwords) return 0;
  if (int msg = Validate(selected_)) return msg;
  Account& a = accounts_[std::size_t(selected_)];
  const bool admin_operator = operator_.administrator;
  const UserRecord old = a.record;
  const bool keep = password.empty();
  if (admin_operator) {
    FillRecord(a.record, a.Administrator(), keep, &old);
  } else {
    // An operator changes his own password only: name and rights stay as stored.
    if (keep) return 0;
    stores_.SetPassword(a.record, Cut(password));
  }
  if (!keep) a.has_password = !Cut(password).empty();
  a.changed = true;
  password.clear();
  confirm.clear();
  modified_ = true;
  return 0;
}

void UsersModel::Remove() {
  if (!Enabled().remove) return;
  accounts_.erase(accounts_.begin() + selected_);
  // The following account moves into the freed index. With three accounts and index 2 removed, 2
  // is no longer below the new size 2, so index 1 is selected.
  Select(selected_ < int(accounts_.size()) ? selected_ : int(accounts_.size()) - 1);
  modified_ = true;
}

// Taking away the login right clears three further rights with it. The result is stored through
// Edit, so its checks on name and password apply and its message is returned.
int UsersModel::SetRight(int bit, bool on) {
  if (bit < 0 || bit >= devices::kRightCount || !RightEnabled(bit)) return 0;
  rights[std::size_t(bit)] = on;
  if (devices::RightAt(bit) == UserRight::kLogInToDevices && !on) {
    rights[At(UserRight::kConnectVideo)] = rights[At(UserRight::kStartRecording)] =
        rights[At(UserRight::kSwitchCycles)] = false;
  }
  return shown_ ? Edit() : 0;
}

// Returns 0 when saved or when there is nothing to do, a message id when an administrator has no
// password, and -1 when the store was not updated.
int UsersModel::Apply() {
  if (!modified_) return 0;
  for (int i = 0; i < int(accounts_.size()); ++i) {
    if (accounts_[std::size_t(i)].Administrator() && !accounts_[std::size_t(i)].has_password) {
      Select(i);
      return kMsgEmptyName;
    }
  }
  bool ok = false;
  if (operator_.administrator) {
    ok = stores_.UpdateUsers([&](std::vector<UserRecord>& records, devices::UsersState) {
      // Looks up by the loaded name, so a rename is followed. If "op" became "ops" here, the
      // stored "op" still finds its account and is replaced in its old position.
      auto shown = [&](const std::u16string& loaded) -> const Account* {
        for (const Account& a : accounts_)
          if (!a.loaded_name.empty() && a.loaded_name == loaded) return &a;
        return nullptr;
      };
      std::vector<UserRecord> out;
      std::vector<const Account*> placed;
      for (const UserRecord& r : records) {
        const std::u16string stored = devices::FieldText(r.user, kTextUnits);
        const bool was_loaded =
            std::find(loaded_names_.begin(), loaded_names_.end(), stored) != loaded_names_.end();
        const Account* a = was_loaded ? shown(stored) : nullptr;
        // A name that was not loaded belongs to a user another process added, and that record
        // falls through to be kept.
        if (was_loaded && !a) continue;  // removed on this page
        if (a && a->changed) {
          out.push_back(a->record);
          placed.push_back(a);
        } else {
          out.push_back(r);  // as the store holds it now
          if (a) placed.push_back(a);
        }
      }
      for (const Account& a : accounts_) {
        // Skips accounts already written. An unchanged account with no place left was removed from
        // the store by someone else and is not brought back.
        if (std::find(placed.begin(), placed.end(), &a) != placed.end() || !a.changed) continue;
        // A new account takes the place of one of its name another process added meanwhile.
        auto same = std::find_if(out.begin(), out.end(), [&](const UserRecord& r) {
          return devices::FieldText(r.user, kTextUnits) == a.Name();
        });
        if (same != out.end()) *same = a.record;
        else if (a.Administrator()) out.insert(out.begin(), a.record);  // the store's first
        else out.push_back(a.record);
      }
      records = std::move(out);
      return true;
    });
    if (ok) {
      // The names just written become the loaded ones, so that a second Apply finds renamed and
      // new accounts in the store.
      loaded_names_.clear();
      for (Account& a : accounts_) {
        a.loaded_name = a.Name();
        a.changed = false;
        loaded_names_.push_back(a.loaded_name);
      }
    }
  } else {
    // The rules again, on the store as it is now: only the operator's own password moves.
    const Account* own = nullptr;
    for (const Account& a : accounts_)
      if (a.Name() == operator_.name) own = &a;
    if (!own) return 0;
    ok = stores_.UpdateUsers([&](std::vector<UserRecord>& records, devices::UsersState) {
      for (UserRecord& r : records) {
        if (devices::FieldText(r.user, kTextUnits) != operator_.name) continue;
        std::memcpy(r.password, own->record.password, sizeof r.password);
        std::memcpy(r.password_nonce, own->record.password_nonce, sizeof r.password_nonce);
        std::memcpy(r.password_tag, own->record.password_tag, sizeof r.password_tag);
        return true;
      }
      return false;
    });
  }
  return ok ? 0 : -1;
}

}  // namespace local_settings
