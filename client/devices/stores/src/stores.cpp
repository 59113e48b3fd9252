/*
 * Reads and writes the client's store files, each an array of fixed-size records, and checks
 * logins against the stored accounts. A read takes the folder lock, runs a convert method on each
 * record and, if that changed something, seals a backup and rewrites the file. A write replaces
 * the whole file, but not one that exists and cannot be read. Passwords are sealed and opened
 * through the shared SecretBox, and without one nothing is converted on disk. login_lock_ covers a
 * whole login check with its table of waits, and lock_ is taken inside it for short steps such as
 * logging.
 */
#include "devices/stores.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vx/bytes.h"
#include "vx/code_page.h"
#include "vx/designed_wait.h"
#include "vx/file.h"

namespace devices {
namespace {

// Used for the narrow texts of older records; a map's picture name tries the system language's
// page first.
constexpr int kLegacyCodePage = 936;
// Groups, servers, channels; the alarm inputs and outputs of the run-time trees.
constexpr u32 kMaxStoredKind = 4;
// The wait doubles with each refusal: 1, 2, 4, 8, 16 and 32 seconds, then 60 from the seventh
// refusal on, where 64 is cut to the limit.
constexpr u32 kFirstBackoffMs = 1000;
constexpr u32 kLastBackoffMs = 60000;
// While an account waits, one check a minute goes to an address that has not failed on it
// lately (its owner's, while somebody guesses from elsewhere): with the longest wait, two
// checked guesses a minute at most, however many addresses guess.
constexpr u32 kFreshCheckMs = 60000;
// Addresses remembered per wait. When the list is full the one whose last failure is oldest is
// dropped, and it then counts as fresh again.
constexpr std::size_t kFailedPeersKept = 16;
constexpr std::size_t kMaxBackoffEntries = 4096;
// The text form pads its clear text to whole blocks of this: the dialog's 32 characters fit one.
constexpr std::size_t kTextBlock = 128;

// Passed both when sealing and when opening, so a sealed password copied into another kind of
// store does not open there. Changing one of these texts makes the passwords already sealed with
// it unreadable.
constexpr const char* kServerAad = "ServerGroup.cfg/password";
constexpr const char* kUserAad = "Users.cfg/password";
constexpr const char* kEmailAad = "EmailSet.cfg/smtp_password";

// Accepts arrays only: a pointer does not compile, where a sizeof division would give a wrong
// count.
template <std::size_t N>
constexpr std::size_t Units(const char16_t (&)[N]) {
  return N;
}

// A narrow text of an older record, read from the field's bytes and rewritten as UTF-16.
void ConvertNarrowField(char16_t* field, std::size_t units, std::size_t max_chars, int code_page) {
  // Decoding goes into a separate string because the result overwrites the bytes being read. Bytes
  // that do not decode leave an empty field. units must be at least 1, since units - 1 wraps
  // around at 0.
  const char* bytes = reinterpret_cast<const char*>(field);
  std::size_t length = strnlen(bytes, units * sizeof(char16_t));
  std::u16string text = vx::DecodeText(std::string_view(bytes, length), code_page).value_or(u"");
  text.resize(vx::CharBoundary(text, std::min(max_chars, units - 1)));
  SetFieldText(field, units, text);
  // Passwords are converted here too, so the copy is cleared before its memory is released.
  vx::Wipe(text.data(), text.size() * sizeof(char16_t));
}

// Only an absent or empty Users.cfg means there is no account yet.
UsersState StateOf(const StoreContents<UserRecord>& users) {
  // Damage is tested before emptiness: a file whose records were all refused also yields an empty
  // list, and must not pass for a store without accounts.
  return users.damaged || !users.tail.empty() ? UsersState::kDamaged
         : users.records.empty()              ? UsersState::kNoAccount
                                              : UsersState::kAccounts;
}

// Whether a field holds what an older record keeps there: a narrow text of the code page and
// zeros after it. A newer record whose encoding word was damaged holds UTF-16 (zeros between
// the characters) or a protected password (the marker in its last unit), so it fails this.
bool NarrowFieldPlausible(const char16_t* field, std::size_t units) {
  // UTF-16 "AB" is stored as the bytes 41 00 42 00, so the narrow text ends after one byte and the
  // 42 behind it makes the test fail. A text that fills the field without a terminator is
  // accepted; ConvertNarrowField shortens it.
  const char* bytes = reinterpret_cast<const char*>(field);
  const std::size_t size = units * sizeof(char16_t);
  const std::size_t length = strnlen(bytes, size);
  for (std::size_t i = length; i < size; ++i)
    if (bytes[i] != 0) return false;
  return vx::DecodeText(std::string_view(bytes, length), kLegacyCodePage).has_value();
}

template <class... Fields>
bool NarrowFieldsPlausible(const Fields&... fields) {
  // The fold stops at the first field that fails. The fields must be arrays, as their length is
  // taken from sizeof.
  return (NarrowFieldPlausible(fields, sizeof(fields) / sizeof(char16_t)) && ...);
}

// Whether a UTF-16 field holds what this system writes there: a text of printable characters,
// its terminator inside the field and zeros after it.
bool WideFieldPlausible(const char16_t* field, std::size_t units) {
  std::size_t n = 0;
  while (n < units && field[n] != 0) {
    if (field[n] < 0x20) return false;
    ++n;
  }
  // No terminator was found: a field of 18 units holds 17 characters at most. An empty field
  // passes, provided the rest is zero as well.
  if (n == units) return false;
  for (std::size_t i = n; i < units; ++i)
    if (field[i] != 0) return false;
  return true;
}

template <class... Fields>
bool WideFieldsPlausible(const Fields&... fields) {
  return (WideFieldPlausible(fields, sizeof(fields) / sizeof(char16_t)) && ...);
}

bool AllZero(const u8* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// An older record with a password: plausible texts, a clear password, no seal beside it.
template <class Record, class... Fields>
bool OlderPasswordRecord(const Record& r, const Fields&... texts) {
  // The password must pass as narrow text and also lack the marker, since a record that was
  // already sealed would be ruined by decoding it again.
  return NarrowFieldsPlausible(texts..., r.password) &&
         !IsProtectedField(r.password, sizeof(r.password) / sizeof(char16_t)) &&
         AllZero(r.password_nonce, sizeof(r.password_nonce)) &&
         AllZero(r.password_tag, sizeof(r.password_tag));
}

// A newer record's password: sealed (its marker in the last unit), or a clear text of a record
// written before passwords were sealed (no seal beside it). Anything else is damage, and a damaged
// field is never taken for a clear password to seal.
template <std::size_t N>
bool NewerPasswordPlausible(const char16_t (&password)[N], const u8 (&nonce)[12],
                            const u8 (&tag)[16]) {
  // The marker alone is enough at this point. Whether the seal really opens shows only when
  // OpenField is called, from Password or CheckLogin.
  return IsProtectedField(password, N) ||
         (WideFieldPlausible(password, N) && AllZero(nonce, sizeof(nonce)) &&
          AllZero(tag, sizeof(tag)));
}

// Why the store at path cannot be read, for the operator.
std::string UnreadableCause(const std::string& path, std::size_t max_bytes) {
  // Runs after a failed read and looks for the cause afresh, from the general to the particular.
  // The trial open finds what stat does not report, such as a missing read permission. If nothing
  // is found any more, the last text is used.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a file";
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return "it is too large";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "it cannot be read";
}

// The file's name is bound into the seal, so the backup of one store does not open as that of
// another.
std::string BackupAad(const char* file) { return std::string(file) + ".bak"; }

// An id may fill all kIdSize bytes without a terminator, hence the bounded length.
std::string IdText(const char* id) { return std::string(id, strnlen(id, kIdSize)); }

std::string LoginCallerName(LoginCaller c) {
  switch (c) {
    case LoginCaller::kLocalOperator: return "login dialog";
    case LoginCaller::kRelayService: return "relay service";
    case LoginCaller::kRecordService: return "record service";
  }
  return "?";
}

// Clear passwords of the field form: zero-padded to units - 1 so the compare covers the field.
template <std::size_t N>
bool PadPassword(std::u16string_view text, char16_t (&out)[N]) {
  // Cleared before the length test, so a refused text leaves zeros and the compares in CheckLogin
  // still read defined values. With 18 units, 17 characters fit and 18 are refused, not cut: a cut
  // text could equal a shorter password.
  std::memset(out, 0, sizeof(out));
  if (text.size() > N - 1) return false;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  return true;
}

}  // namespace

// A field without a terminator gives all its units; nothing past them is read.
std::u16string FieldText(const char16_t* field, std::size_t units) {
  std::size_t n = 0;
  while (n < units && field[n] != 0) ++n;
  return std::u16string(field, n);
}

void SetFieldText(char16_t* field, std::size_t units, std::u16string_view text) {
  // The rest of the field stays zero, which WideFieldPlausible demands on the next read. text must
  // not point into field, as it would be cleared before it is copied.
  std::memset(field, 0, units * sizeof(char16_t));
  if (units == 0) return;
  std::size_t n = vx::CharBoundary(text, std::min(text.size(), units - 1));
  std::memcpy(field, text.data(), n * sizeof(char16_t));
}

// Decides whether a missing key may be replaced by a new one. That is allowed only while no store
// holds a sealed password or damage; otherwise null is returned with the reason in error, if the
// caller gave one.
std::shared_ptr<SecretBox> OpenStoresKey(const std::string& folder, std::string* error) {
  struct stat st{};
  // Only ENOENT counts as missing. A key that exists but cannot be reached, or a link that leads
  // nowhere, goes to OpenFolder with false, so it is not mistaken for a first start.
  if (::lstat((folder + kSecretKeyFile).c_str(), &st) == 0 || errno != ENOENT)
    return SecretBox::OpenFolder(folder, error, false);
  // With a null box ReadStoreLocked rewrites nothing, so this look leaves the stores as they are.
  ClientStores keyless(folder, nullptr);
  keyless.SetLogSink([](const std::string&) {});
  bool sealed = false, damaged = false;
  // Takes the contents by value, so the records can be wiped once their password field was looked
  // at.
  auto look = [&](auto contents, auto field_of) {
    damaged = damaged || contents.damaged;
    for (auto& r : contents.records) {
      auto& field = field_of(r);
      sealed = sealed || IsProtectedField(field, sizeof(field) / sizeof(char16_t));
      vx::Wipe(&r, sizeof(r));
    }
  };
  // The lambdas return auto&, which keeps the field an array. With plain auto it would decay to a
  // pointer, and the sizeof in look would give the pointer's size.
  look(keyless.ReadUsers(), [](UserRecord& r) -> auto& { return r.password; });
  look(keyless.ReadServers(), [](ServerRecord& r) -> auto& { return r.password; });
  look(keyless.ReadEmailSets(), [](EmailSetRecord& r) -> auto& { return r.smtp_password; });
  // Damage alone also refuses: a damaged record may be left out of the list, so a sealed password
  // in it would go unseen.
  if (sealed || damaged) {
    if (error)
      *error = "Secret.key is missing, but the stored passwords were sealed with it: no account "
               "can log in and no device password opens until Secret.key is restored";
    return nullptr;
  }
  return SecretBox::OpenFolder(folder, error, true);
}

bool SameId(const char* a, const char* b) { return std::memcmp(a, b, kIdSize) == 0; }

// With channel -1 the first record of the server is returned, whatever its channel. The pointer
// leads into list and holds only until that vector changes.
const TransSetRecord* FindTransSet(const std::vector<TransSetRecord>& list, const char* server_id,
                                   int channel) {
  for (const TransSetRecord& r : list)
    if (SameId(r.server_id, server_id) && (channel == -1 || r.channel == static_cast<u32>(channel)))
      return &r;
  return nullptr;
}

ClientStores::ClientStores(std::string folder, std::shared_ptr<SecretBox> box, vx::Clock& clock)
    : folder_(std::move(folder)), box_(std::move(box)), clock_(clock) {}

void ClientStores::SetLogSink(std::function<void(const std::string&)> sink) {
  vx::MutexGuard g(lock_);
  sink_ = std::move(sink);
}

void ClientStores::Log(const std::string& line) {
  // The sink runs while lock_ is held, which keeps lines from different threads apart, so it
  // should not call back into this object.
  vx::MutexGuard g(lock_);
  if (sink_)
    sink_(line);
  else
    std::fprintf(stderr, "stores: %s\n", line.c_str());
}

void ClientStores::LogOnce(const std::string& key, const std::string& line) {
  {
    // The insert decides which of several threads logs. The scope ends before Log, because Log
    // takes lock_ itself. Keys are not removed, so a line appears once in the lifetime of this
    // object.
    vx::MutexGuard g(lock_);
    if (!logged_.insert(key).second) return;
  }
  Log(line);
}

// ---- reading and writing ----

vx::FileError ClientStores::LockStores(vx::FileLock& lock) {
  std::string holder;
  // After one wait that ran out, the next tries take the lock only if it is free at once: a
  // program that keeps the folder does not cost every read the whole wait.
  const u32 limit = LockProblem().empty() ? vx::DesignedWait(kStoresLockWaitMs) : 0;
  const vx::FileError e = lock.AcquireWithin(PathOf(kStoresLockFile), limit, &holder);
  std::string problem;
  if (e == vx::FileError::Sharing)
    problem = "the stores of " + folder_ + " are held by " +
              (holder.empty() ? std::string("another program") : holder) +
              " (" + kStoresLockFile + "); they are read but nothing is written until it lets go";
  {
    // Stored when empty too: once the lock was got again, the next try is allowed the full wait.
    vx::MutexGuard g(lock_);
    lock_problem_ = problem;
  }
  // Keyed by the holder, so another program holding the lock gets a line of its own.
  if (!problem.empty()) LogOnce("lock/" + holder, problem);
  return e;
}

std::string ClientStores::LockProblem() const {
  vx::MutexGuard g(lock_);
  return lock_problem_;
}

template <class Record>
StoreContents<Record> ClientStores::ReadStore(const char* file,
                                              RecordState (ClientStores::*convert)(Record&)) {
  // Held until the method returns, so conversion and rewriting fall under the same lock as the
  // read.
  vx::FileLock lock;
  // Without the lock (a folder that cannot be written) the store is read but never rewritten.
  const bool locked = LockStores(lock) == vx::FileError::Ok;
  return ReadStoreLocked(file, convert, locked);
}

// The caller must hold the folder lock if may_rewrite is true. An absent file gives an empty
// result without damage. Clear passwords may remain in the returned records if there is no key, so
// callers wipe what they no longer need.
template <class Record>
StoreContents<Record> ClientStores::ReadStoreLocked(const char* file,
                                                    RecordState (ClientStores::*convert)(Record&),
                                                    bool may_rewrite) {
  StoreContents<Record> out;
  std::string bytes;
  const std::string path = PathOf(file);
  if (!vx::ReadWholeFile(path, bytes, kMaxStoreBytes)) {
    struct stat st{};
    // Only a file that is truly absent passes for an empty store. Anything else is reported as
    // damage, so that UpdateUsers, for one, does not start a new account list over it.
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
      out.damaged = true;
      out.problem = std::string(file) + " cannot be read (" + UnreadableCause(path, kMaxStoreBytes) +
                    "); it is left as it is and nothing is written over it";
      LogOnce("damaged/" + out.problem, out.problem);
    }
    return out;
  }
  // The division rounds down: with records of 100 bytes, a file of 250 gives two records and a
  // tail of 50 bytes. A tail that is not empty marks the store as damaged below.
  const std::size_t count = bytes.size() / sizeof(Record);
  out.records.reserve(count);
  out.tail = bytes.substr(count * sizeof(Record));
  std::size_t damaged = 0;
  for (std::size_t i = 0; i < count; ++i) {
    Record r;
    // Copied out, because the bytes of a string need not be aligned for Record.
    std::memcpy(&r, bytes.data() + i * sizeof(Record), sizeof(Record));
    const RecordState state = (this->*convert)(r);
    // Both states count as damage and so prevent rewriting, but a kDamagedKept record is still
    // handed to the caller.
    if (state == RecordState::kDamaged || state == RecordState::kDamagedKept) ++damaged;
    if (state == RecordState::kDamaged) {
      // Not shown and never used; the file keeps it.
    } else {
      out.converted = out.converted || state == RecordState::kConverted;
      out.records.push_back(r);
    }
    vx::Wipe(&r, sizeof(r));
  }
  if (damaged > 0 || !out.tail.empty()) {
    out.damaged = true;
    out.problem = std::string(file) + " is damaged (" +
                  (damaged > 0 ? std::to_string(damaged) + " of " + std::to_string(count) +
                                     " records cannot be read"
                               : std::string("its last record is cut off")) +
                  "); it is left as it is and nothing is written over it";
    // The count of damaged records is part of the key, so the line is logged again when the damage
    // grows.
    LogOnce("damaged/" + out.problem, out.problem);
  }
  // No clear password stays on disk: the converted store replaces the old one at once, after
  // the old one is kept as it was. Without a key nothing is rewritten (it would stay clear), nor
  // is a store that did not read cleanly (its .bak would be replaced by the damage).
  if (out.converted && !out.damaged && may_rewrite && box_) {
    // The backup is sealed because bytes still holds the passwords in their old form. It must be
    // on disk before the store is replaced. If it cannot be written the file keeps its old form,
    // while the caller still gets the converted records.
    const std::string backup = path + ".bak";
    std::string sealed = box_->SealText(bytes, BackupAad(file));
    if (!sealed.empty() && vx::WriteFileAtomic(backup, sealed.data(), sealed.size(), 0600))
      WriteStoreLocked(file, out.records, out.tail);
    else
      LogOnce(backup, "cannot keep " + std::string(file) + " as " + file +
                          ".bak; the converted store is not written");
  }
  vx::Wipe(bytes.data(), bytes.size());
  return out;
}

// Gives nothing without a key, without a backup or if the seal does not open. The read limit is
// doubled because the sealed form is longer than the store it was made from.
std::optional<std::string> ClientStores::ReadBackup(const char* file) {
  std::string sealed;
  if (!box_ || !vx::ReadWholeFile(PathOf(file) + ".bak", sealed, 2 * kMaxStoreBytes))
    return std::nullopt;
  return box_->OpenText(sealed, BackupAad(file), sealed.size());
}

template <class Record>
bool ClientStores::WriteStore(const char* file, const std::vector<Record>& records) {
  vx::FileLock lock;
  // A read goes on without the lock, but a write does not: it could overwrite what the holder is
  // about to store.
  if (LockStores(lock) != vx::FileError::Ok) return false;
  return WriteStoreLocked(file, records, {});
}

template <class Record>
bool ClientStores::WriteStoreLocked(const char* file, const std::vector<Record>& records,
                                    const std::string& tail) {
  {
    std::string old;
    struct stat st{};
    const std::string path = PathOf(file);
    const bool present = ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
    // The old content is read only to learn whether it can be read, then wiped. An unreadable file
    // blocks the write and gives false, while an absent one is simply created.
    const bool readable = vx::ReadWholeFile(path, old, kMaxStoreBytes);
    vx::Wipe(old.data(), old.size());
    if (present && !readable) {
      LogOnce(std::string("damaged/") + file,
              std::string(file) + " cannot be read (" + UnreadableCause(path, kMaxStoreBytes) +
                  "); it is left as it is and nothing is written over it");
      return false;
    }
  }
  // The records are copied into bytes so that the clearing below leaves the caller's run-time
  // values in place.
  std::string bytes(records.size() * sizeof(Record), '\0');
  if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
  // Run-time fields are never stored.
  for (std::size_t i = 0; i < records.size(); ++i) {
    char* base = bytes.data() + i * sizeof(Record);
    if constexpr (std::is_same_v<Record, ServerRecord>) {
      std::memset(base + offsetof(ServerRecord, run_device), 0, 8);
      std::memset(base + offsetof(ServerRecord, run_mutex), 0, 4);
    } else if constexpr (std::is_same_v<Record, ElecMapRecord>) {
      std::memset(base + offsetof(ElecMapRecord, run_item), 0, 8);
    } else if constexpr (std::is_same_v<Record, CyclePage>) {
      // Each pane's password is found from the start of the page: the offset of panes, p whole
      // entries, then the offset inside the entry. It is cleared on each write, whatever the
      // caller left there.
      for (u32 p = 0; p < kMaxPanes; ++p)
        std::memset(base + offsetof(CyclePage, panes) + p * sizeof(CyclePaneEntry) +
                        offsetof(CyclePaneEntry, password),
                    0, sizeof(CyclePaneEntry::password));
    }
  }
  bytes += tail;
  // Mode 0600 lets only the owner read the file.
  bool ok = vx::WriteFileAtomic(PathOf(file), bytes.data(), bytes.size(), 0600);
  vx::Wipe(bytes.data(), bytes.size());
  return ok;
}

StoreContents<ServerRecord> ClientStores::ReadServers() {
  return ReadStore<ServerRecord>(kServerGroupFile, &ClientStores::ConvertServer);
}
StoreContents<UserRecord> ClientStores::ReadUsers(UsersState* state) {
  auto out = ReadStore<UserRecord>(kUsersFile, &ClientStores::ConvertUser);
  // Tells a caller whether an empty list means no account yet or a store that could not be read.
  if (state) *state = StateOf(out);
  return out;
}
// The lock spans reading, changing and writing, so no change that another program makes under the
// same lock is lost in between. Returns false if the lock is not free, change declines, the store
// is damaged or the write fails.
bool ClientStores::UpdateUsers(
    const std::function<bool(std::vector<UserRecord>&, UsersState)>& change) {
  vx::FileLock lock;
  if (LockStores(lock) != vx::FileError::Ok) return false;
  auto users = ReadStoreLocked<UserRecord>(kUsersFile, &ClientStores::ConvertUser, true);
  const UsersState state = StateOf(users);
  // change runs first, even on a damaged store, so it can see the state, but then its edits are
  // thrown away. WriteStoreLocked is called because the lock is already held here; WriteStore
  // would try to take it a second time.
  bool ok = change(users.records, state) && state != UsersState::kDamaged &&
            WriteStoreLocked(kUsersFile, users.records, {});
  for (UserRecord& r : users.records) vx::Wipe(&r, sizeof(r));
  return ok;
}
StoreContents<ElecMapRecord> ClientStores::ReadElecMaps() {
  return ReadStore<ElecMapRecord>(kElecMapsFile, &ClientStores::ConvertElecMap);
}
StoreContents<CyclePage> ClientStores::ReadCyclePages() {
  return ReadStore<CyclePage>(kCycleSetFile, &ClientStores::ConvertCyclePage);
}
StoreContents<EmailSetRecord> ClientStores::ReadEmailSets() {
  return ReadStore<EmailSetRecord>(kEmailSetFile, &ClientStores::ConvertEmailSet);
}
StoreContents<ScheduleRecRecord> ClientStores::ReadScheduleRecs() {
  return ReadStore<ScheduleRecRecord>(kScheduleRecFile, &ClientStores::ConvertNothing);
}
StoreContents<TransSetRecord> ClientStores::ReadTransSets() {
  return ReadStore<TransSetRecord>(kTransSetFile, &ClientStores::ConvertTrans);
}

bool ClientStores::WriteServers(const std::vector<ServerRecord>& r) {
  return WriteStore(kServerGroupFile, r);
}
bool ClientStores::WriteUsers(const std::vector<UserRecord>& r) {
  return WriteStore(kUsersFile, r);
}
bool ClientStores::WriteElecMaps(const std::vector<ElecMapRecord>& r) {
  return WriteStore(kElecMapsFile, r);
}
bool ClientStores::WriteCyclePages(const std::vector<CyclePage>& r) {
  return WriteStore(kCycleSetFile, r);
}
bool ClientStores::WriteEmailSets(const std::vector<EmailSetRecord>& r) {
  return WriteStore(kEmailSetFile, r);
}
bool ClientStores::WriteScheduleRecs(const std::vector<ScheduleRecRecord>& r) {
  return WriteStore(kScheduleRecFile, r);
}
bool ClientStores::WriteTransSets(const std::vector<TransSetRecord>& records) {
  std::vector<TransSetRecord> kept;
  // A record that allows neither is not stored, so on the next read FindTransSet finds none for it
  // and the caller must take that as no permission.
  for (const TransSetRecord& r : records)
    if (r.allow_params || r.allow_live) kept.push_back(r);
  return WriteStore(kTransSetFile, kept);
}

// ---- conversion of older records ----

ClientStores::RecordState ClientStores::ConvertServer(ServerRecord& r) {
  bool changed = false;
  if (r.encoding == 0) {
    // Tested before anything is converted, because decoding UTF-16 or a sealed password as narrow
    // text would destroy it.
    if (!OlderPasswordRecord(r, r.name, r.address, r.user, r.address2)) {
      LogOnce(std::string("older/") + kServerGroupFile + "/" + IdText(r.id),
              "server " + IdText(r.id) + " is marked as an older record but is not one; it is "
                                         "left as it is");
      return RecordState::kDamaged;
    }
    ConvertNarrowField(r.name, Units(r.name), 17, kLegacyCodePage);
    ConvertNarrowField(r.address, Units(r.address), 31, kLegacyCodePage);
    ConvertNarrowField(r.user, Units(r.user), 17, kLegacyCodePage);
    ConvertNarrowField(r.password, Units(r.password), 17, kLegacyCodePage);
    ConvertNarrowField(r.address2, Units(r.address2), 31, kLegacyCodePage);
    r.encoding = 1;
    changed = true;
  } else if (r.encoding != 1 || r.kind > kMaxStoredKind ||
             !WideFieldsPlausible(r.name, r.address, r.user, r.address2) ||
             !NewerPasswordPlausible(r.password, r.password_nonce, r.password_tag)) {
    return RecordState::kDamaged;
  }
  if (!IsProtectedField(r.password, Units(r.password))) {
    std::u16string clear = FieldText(r.password, Units(r.password));
    // SetPassword stands first on purpose: with changed already true, the reverse order would skip
    // the call and leave the password clear. Without a key it returns false. The record may then
    // still count as converted, but ReadStoreLocked writes nothing.
    changed = SetPassword(r, clear) || changed;
    vx::Wipe(clear.data(), clear.size() * sizeof(char16_t));
  }
  return changed ? RecordState::kConverted : RecordState::kSound;
}

// Works like ConvertServer except for a record marked as older that does not look like one. That
// record is kept unconverted and reported as damage, so its account can still be found while the
// file is not rewritten.
ClientStores::RecordState ClientStores::ConvertUser(UserRecord& r) {
  bool changed = false;
  if (r.encoding == 0) {
    if (!OlderPasswordRecord(r, r.user)) {
      LogOnce(std::string("older/") + kUsersFile + "/" + vx::WideToUtf8(FieldText(r.user, Units(r.user))),
              "an account of " + std::string(kUsersFile) +
                  " is marked as an older record but is not one; it is left as it is");
      // A sealed password keeps its account (a flipped encoding word); the store is not sound.
      return RecordState::kDamagedKept;
    }
    ConvertNarrowField(r.user, Units(r.user), 17, kLegacyCodePage);
    ConvertNarrowField(r.password, Units(r.password), 17, kLegacyCodePage);
    r.encoding = 1;
    changed = true;
  } else if (r.encoding != 1 || !WideFieldPlausible(r.user, Units(r.user)) ||
             !NewerPasswordPlausible(r.password, r.password_nonce, r.password_tag)) {
    return RecordState::kDamaged;
  }
  if (!IsProtectedField(r.password, Units(r.password))) {
    std::u16string clear = FieldText(r.password, Units(r.password));
    changed = SetPassword(r, clear) || changed;
    vx::Wipe(clear.data(), clear.size() * sizeof(char16_t));
  }
  return changed ? RecordState::kConverted : RecordState::kSound;
}

// A record with encoding 1 is taken as it is, without a look at its texts. There is no password
// here, so only the encoding is converted.
ClientStores::RecordState ClientStores::ConvertElecMap(ElecMapRecord& r) {
  if (r.encoding == 1) return RecordState::kSound;
  if (r.encoding != 0 || !NarrowFieldsPlausible(r.name, r.picture)) return RecordState::kDamaged;
  ConvertNarrowField(r.name, Units(r.name), 17, kLegacyCodePage);
  int page = vx::LcidToCodePage(vx::SystemLanguage());
  // A language without a known page gives no positive number, and the legacy page is used instead.
  ConvertNarrowField(r.picture, Units(r.picture), 15, page > 0 ? page : kLegacyCodePage);
  r.encoding = 1;
  return RecordState::kConverted;
}

ClientStores::RecordState ClientStores::ConvertCyclePage(CyclePage& r) {
  bool changed = false;
  bool older = r.encoding == 0 && NarrowFieldsPlausible(r.name);
  // One pane that does not look like narrow text is enough to refuse the whole page, so no page is
  // left half converted. The pane passwords are not tested, as they are cleared below in any case.
  for (const CyclePaneEntry& p : r.panes)
    older = older && NarrowFieldsPlausible(p.group_name, p.server_name, p.channel_name, p.address,
                                           p.user);
  if (r.encoding > 1 || (r.encoding == 0 && !older)) return RecordState::kDamaged;
  if (older) {
    ConvertNarrowField(r.name, Units(r.name), 63, kLegacyCodePage);
    for (CyclePaneEntry& p : r.panes) {
      ConvertNarrowField(p.group_name, Units(p.group_name), 17, kLegacyCodePage);
      ConvertNarrowField(p.server_name, Units(p.server_name), 17, kLegacyCodePage);
      ConvertNarrowField(p.channel_name, Units(p.channel_name), 17, kLegacyCodePage);
      ConvertNarrowField(p.address, Units(p.address), 31, kLegacyCodePage);
      ConvertNarrowField(p.user, Units(p.user), 17, kLegacyCodePage);
    }
    r.encoding = 1;
    changed = true;
  }
  // The panes' password copies serve no list: they are never kept.
  for (CyclePaneEntry& p : r.panes) {
    // Any unit that is not zero marks the page as changed, so the store is rewritten without the
    // copy even if its encoding was already 1.
    for (char16_t c : p.password)
      if (c != 0) changed = true;
    vx::Wipe(p.password, sizeof(p.password));
  }
  return changed ? RecordState::kConverted : RecordState::kSound;
}

ClientStores::RecordState ClientStores::ConvertEmailSet(EmailSetRecord& r) {
  // No encoding word is consulted for this record: the marker alone tells a sealed password from a
  // clear one.
  if (IsProtectedField(r.smtp_password, Units(r.smtp_password))) return RecordState::kSound;
  if (!NewerPasswordPlausible(r.smtp_password, r.password_nonce, r.password_tag))
    return RecordState::kDamaged;
  std::u16string clear = FieldText(r.smtp_password, Units(r.smtp_password));
  bool changed = SetPassword(r, clear);
  vx::Wipe(clear.data(), clear.size() * sizeof(char16_t));
  return changed ? RecordState::kConverted : RecordState::kSound;
}

// ---- passwords ----

bool ClientStores::SetPassword(ServerRecord& r, std::u16string_view clear) const {
  return box_ && box_->SealField(r.password, Units(r.password), clear, kServerAad,
                                 r.password_nonce, r.password_tag);
}
bool ClientStores::SetPassword(UserRecord& r, std::u16string_view clear) const {
  return box_ && box_->SealField(r.password, Units(r.password), clear, kUserAad, r.password_nonce,
                                 r.password_tag);
}
bool ClientStores::SetPassword(EmailSetRecord& r, std::u16string_view clear) const {
  return box_ && box_->SealField(r.smtp_password, Units(r.smtp_password), clear, kEmailAad,
                                 r.password_nonce, r.password_tag);
}

// A password that cannot be opened comes back empty, so the caller cannot tell it from one that
// really is empty; only the log does. CheckLogin therefore opens the field itself.
std::u16string ClientStores::OpenOrLog(const char16_t* field, std::size_t units, const char* aad,
                                       const u8* nonce, const u8* tag, const std::string& what) {
  std::optional<std::u16string> clear;
  if (box_) clear = box_->OpenField(field, units, aad, nonce, tag);
  if (clear) return std::move(*clear);
  LogOnce(std::string(aad) + "/" + what,
          "the stored password of " + what + " cannot be read; it is taken as empty");
  return {};
}

std::u16string ClientStores::Password(const ServerRecord& r) {
  return OpenOrLog(r.password, Units(r.password), kServerAad, r.password_nonce, r.password_tag,
                   "server " + IdText(r.id));
}
std::u16string ClientStores::Password(const UserRecord& r) {
  return OpenOrLog(r.password, Units(r.password), kUserAad, r.password_nonce, r.password_tag,
                   "user " + vx::WideToUtf8(FieldText(r.user, Units(r.user))));
}
std::u16string ClientStores::Password(const EmailSetRecord& r) {
  return OpenOrLog(r.smtp_password, Units(r.smtp_password), kEmailAad, r.password_nonce,
                   r.password_tag, "the e-mail set of server " + IdText(r.server_id));
}

// Returns an empty string without a key. RevealText must be given the same key text, or the seal
// does not open.
std::string ClientStores::ProtectText(std::string_view clear, std::string_view key) const {
  if (!box_) return {};
  // Zero-padded to whole blocks so the text form does not show the length.
  std::string padded(clear);
  // One block more than the whole blocks of the text: 32 characters give 128 bytes, 128 give 256.
  // So at least one zero follows the text, and RevealText finds its end.
  padded.resize((clear.size() / kTextBlock + 1) * kTextBlock, '\0');
  std::string sealed = box_->SealText(padded, key);
  vx::Wipe(padded.data(), padded.size());
  return sealed;
}

std::optional<std::string> ClientStores::RevealText(std::string_view stored,
                                                    std::string_view key) {
  std::optional<std::string> clear;
  if (box_) clear = box_->OpenText(stored, key);
  // Cut at the first zero, so a text that itself contains a zero byte comes back shortened.
  if (clear) clear->resize(strnlen(clear->data(), clear->size()));  // the padding
  // An empty stored value is no failure worth a line; the caller still gets nullopt if it did not
  // open.
  if (!clear && !stored.empty())
    LogOnce("ini/" + std::string(key),
            "the stored value of " + std::string(key) + " cannot be read; it is taken as empty");
  return clear;
}

// ---- the login check ----

u32 ClientStores::OperatorLevel() const {
  vx::MutexGuard g(lock_);
  return operator_level_;
}

// Returns 1 with the account's rights filled in, or 0 with rights all zero. A call first passes
// the wait for this caller and user name, then the compare, and last removes or lengthens the
// wait. rights must have room for kRightsBytes.
int ClientStores::CheckLogin(std::u16string_view user, std::u16string_view password,
                             u8 rights[kRightsBytes], LoginCaller caller, std::string_view peer) {
  // Cleared at the start, so no refusal below can leave old rights in the caller's buffer.
  std::memset(rights, 0, kRightsBytes);
  // The wait is the account's, whatever the peer: another address buys no more guesses.
  const auto key = std::make_pair(static_cast<int>(caller), std::u16string(user));
  const std::string who = "user \"" + vx::WideToUtf8(user) + "\" from " +
                          (peer.empty() ? std::string("this computer") : std::string(peer)) +
                          " (" + LoginCallerName(caller) + ")";
  // One check at a time: the wait is looked up, the pair compared and the refusal counted before
  // the next check starts, so parallel callers pass no more guesses than one.
  vx::MutexGuard check(login_lock_);
  // Read after the lock was taken: time spent queueing behind other checks counts towards the
  // wait.
  const u32 now = clock_.Now();
  auto it = backoff_.find(key);
  const std::string from(peer);
  // The unsigned difference stays right when the clock wraps: since 0xFFFFFF00 and now 0x100 give
  // 0x200, so 512 ms.
  if (it != backoff_.end() && now - it->second.since < it->second.delay) {
    Backoff& b = it->second;
    const bool failed_here =
        std::find(b.failed_peers.begin(), b.failed_peers.end(), from) != b.failed_peers.end();
    // An address that already failed here is turned away at once, another one only if this
    // minute's check is used up. If the check let through fails as well, the wait is lengthened
    // below and the address joins failed_peers.
    if (failed_here || (b.fresh_used && now - b.fresh_since < kFreshCheckMs)) {
      // Unchecked: this refusal does not lengthen the wait.
      Log("login refused, waiting after a refusal: " + who);
      return 0;
    }
    b.fresh_used = true;  // this address's check: the minute's one
    b.fresh_since = now;
  }

  // The size must match the user and password fields of UserRecord, since whole fields are
  // compared.
  char16_t given_user[18], given_password[18], stored[18];
  // Both padded whatever the first gives, so a long name costs the same time as a long password.
  const bool user_fits = PadPassword(user, given_user);
  const bool password_fits = PadPassword(password, given_password);
  bool fits = user_fits && password_fits;
  const UserRecord* match = nullptr;
  bool account = false;
  auto users = ReadUsers();
  for (const UserRecord& r : users.records) {
    // The first record with this name decides, and later duplicates are passed over. There is no
    // early exit, so the loop visits the whole list wherever the account stands.
    if (account || !fits || std::memcmp(r.user, given_user, sizeof(given_user)) != 0) continue;
    account = true;
    if (!IsProtectedField(r.password, Units(r.password))) continue;  // not converted: refused
    std::optional<std::u16string> clear;
    // Password() is not used for the compare: it turns an unreadable password into an empty one,
    // which an empty input would then match.
    if (box_)
      clear = box_->OpenField(r.password, Units(r.password), kUserAad, r.password_nonce,
                              r.password_tag);
    if (!clear) {
      Password(r);  // logs the unreadable value once; such an account never logs in
      continue;
    }
    PadPassword(*clear, stored);
    vx::Wipe(clear->data(), clear->size() * sizeof(char16_t));
    // CRYPTO_memcmp takes the same time wherever the first difference lies. Both sides are
    // zero-padded, so the full 36 bytes are defined.
    if (CRYPTO_memcmp(stored, given_password, sizeof(stored)) == 0) match = &r;
    vx::Wipe(stored, sizeof(stored));
  }
  if (!account && box_) {
    // A name without an account costs what an account does: a decoy is opened and compared.
    if (!decoy_) {
      // Sealed once with an empty password and then kept. The outcome of its compare is dropped,
      // so an unknown name is refused even when the given password is empty.
      decoy_ = std::make_unique<UserRecord>();
      box_->SealField(decoy_->password, Units(decoy_->password), u"", kUserAad,
                      decoy_->password_nonce, decoy_->password_tag);
    }
    if (auto clear = box_->OpenField(decoy_->password, Units(decoy_->password), kUserAad,
                                     decoy_->password_nonce, decoy_->password_tag)) {
      PadPassword(*clear, stored);
      (void)CRYPTO_memcmp(stored, given_password, sizeof(stored));
      vx::Wipe(stored, sizeof(stored));
    }
  }
  vx::Wipe(given_password, sizeof(given_password));

  if (match) {
    // Removes only the wait of this caller and name; the same name has a separate wait for each of
    // the other callers.
    backoff_.erase(key);
    {
      vx::MutexGuard g(lock_);
      // match still points into users.records here, so the records are wiped only after level and
      // rights were taken from it.
      if (caller == LoginCaller::kLocalOperator) operator_level_ = match->level;
    }
    // Only level 0 is bound to the rights stored in its record; any other level gets every bit
    // set.
    if (match->level == 0)
      std::memcpy(rights, match->rights, kRightsBytes);
    else
      std::memset(rights, 0xFF, kRightsBytes);
    for (UserRecord& r : users.records) vx::Wipe(&r, sizeof(r));
    return 1;
  }
  for (UserRecord& r : users.records) vx::Wipe(&r, sizeof(r));
  // The iterator from the lookup is still valid, as backoff_ is changed only under login_lock_,
  // held since then.
  if (it == backoff_.end()) {
    if (backoff_.size() >= kMaxBackoffEntries) {
      // Made-up names make room for each other; an account's wait is never given up for them.
      for (auto e = backoff_.begin(); e != backoff_.end();)
        e = !e->second.account && now - e->second.since >= e->second.delay ? backoff_.erase(e)
                                                                             : std::next(e);
      // Reached when dropping the expired waits of made-up names was not enough. The one with the
      // least time left then goes. If only accounts are in the table nothing is removed, and it
      // grows past the limit.
      if (backoff_.size() >= kMaxBackoffEntries && !account) {
        auto soonest = backoff_.end();
        u32 least = ~0u;
        for (auto e = backoff_.begin(); e != backoff_.end(); ++e) {
          // Cannot wrap for a name without an account, since its expired entries were erased just
          // above. For accounts it may, but the test below ignores their value.
          const u32 left = e->second.delay - (now - e->second.since);
          if (!e->second.account && left < least) least = left, soonest = e;
        }
        if (soonest != backoff_.end()) backoff_.erase(soonest);
      }
    }
    backoff_[key] = Backoff{now, kFirstBackoffMs, account, {from}};
  } else {
    // A wait that ran out is not forgotten: a refusal much later still doubles it. Only a
    // successful login, or making room, removes the entry.
    Backoff& b = it->second;
    b.since = now;
    b.delay = std::min(b.delay * 2, kLastBackoffMs);
    // Once set it stays set, so the entry keeps its protection from being removed to make room.
    b.account = b.account || account;
    // Taken out and added again at the end, which keeps the list free of duplicates and its front
    // the address that has gone longest without failing.
    std::erase(b.failed_peers, from);
    if (b.failed_peers.size() >= kFailedPeersKept) b.failed_peers.erase(b.failed_peers.begin());
    b.failed_peers.push_back(from);
  }
  Log("login refused: " + who);
  return 0;
}

}  // namespace devices
