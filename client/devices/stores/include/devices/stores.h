// The client's configuration stores in the program folder: readers that convert older records
// (narrow CP936 texts, clear passwords) and rewrite the store at once (the file as it was kept
// as <store>.bak in the protected text form, so no clear password stays), writers that replace a store whole (temporary file, fsync, rename, mode 0600)
// under the folder's store lock, the password form of each store, and the operator login check
// shared by the login dialog and the relay and record services.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "devices/secret.h"
#include "devices/store_records.h"
#include "vx/clock.h"
#include "vx/file.h"
#include "vx/mutex.h"

namespace devices {

inline constexpr const char* kServerGroupFile = "ServerGroup.cfg";
inline constexpr const char* kUsersFile = "Users.cfg";
inline constexpr const char* kElecMapsFile = "ElecMaps.cfg";
inline constexpr const char* kCycleSetFile = "CycleSet.cfg";
inline constexpr const char* kEmailSetFile = "EmailSet.cfg";
inline constexpr const char* kScheduleRecFile = "ScheduleRec.cfg";
inline constexpr const char* kTransSetFile = "TransSet.cfg";
// Held while a store is read, converted or replaced, by every process on the folder.
inline constexpr const char* kStoresLockFile = "Stores.lock";
// How long a read or write waits for another process's hold on it before it says who holds it.
inline constexpr u32 kStoresLockWaitMs = 10000;

// A store larger than this is damaged (and left alone): no installation comes near it.
inline constexpr std::size_t kMaxStoreBytes = 64u << 20;

template <class Record>
struct StoreContents {
  std::vector<Record> records;
  std::string tail;        // the bytes of a cut-off last record, kept as read
  bool converted = false;  // older records were converted (and the store rewritten)
  bool damaged = false;    // the store is there but does not read cleanly: nothing replaces it
  std::string problem;     // when damaged: which file and why, for the operator
};

// What Users.cfg says about accounts: only an absent or empty file means there is none yet.
enum class UsersState { kNoAccount, kAccounts, kDamaged };

enum class LoginCaller { kLocalOperator, kRelayService, kRecordService };

class ClientStores {
 public:
  // folder ends in '/'. The clock paces the login back-off.
  ClientStores(std::string folder, std::shared_ptr<SecretBox> box,
               vx::Clock& clock = vx::SystemClock());

  const std::string& Folder() const { return folder_; }
  std::string PathOf(const char* file) const { return folder_ + file; }
  // Where refusals and unreadable values are logged (never with a password). Default: stderr.
  void SetLogSink(std::function<void(const std::string&)> sink);

  // Readers: a missing store is empty; one that is there but cannot be read (no permission, not
  // a file, too large) is empty and damaged, and logged; a cut-off last record is left out.
  // Records are converted only when they are plausible in the older form, and only with a key.
  // A record that is neither sound nor of the older kind is left out, and its store is damaged:
  // a damaged store is never rewritten by a read.
  StoreContents<ServerRecord> ReadServers();
  StoreContents<UserRecord> ReadUsers(UsersState* state = nullptr);
  StoreContents<ElecMapRecord> ReadElecMaps();
  StoreContents<CyclePage> ReadCyclePages();
  StoreContents<EmailSetRecord> ReadEmailSets();
  StoreContents<ScheduleRecRecord> ReadScheduleRecs();
  StoreContents<TransSetRecord> ReadTransSets();

  // The bytes of the store as they were before its last converting rewrite, or nullopt.
  std::optional<std::string> ReadBackup(const char* file);

  // Writers: false leaves the old store as it was; a damaged store is never replaced.
  bool WriteServers(const std::vector<ServerRecord>& records);
  bool WriteUsers(const std::vector<UserRecord>& records);
  bool WriteElecMaps(const std::vector<ElecMapRecord>& records);
  bool WriteCyclePages(const std::vector<CyclePage>& records);
  bool WriteEmailSets(const std::vector<EmailSetRecord>& records);
  bool WriteScheduleRecs(const std::vector<ScheduleRecRecord>& records);
  // Records with both permissions off are not written.
  bool WriteTransSets(const std::vector<TransSetRecord>& records);
  // Reads, changes and writes Users.cfg under the store lock, so what another process writes
  // meanwhile is not lost. change sees the accounts and the state and returns false to write
  // nothing; a damaged store is handed over but never written.
  bool UpdateUsers(const std::function<bool(std::vector<UserRecord>&, UsersState)>& change);

  // Passwords in and out of their record's protected form. A value that does not open reads
  // as empty and is logged once.
  bool SetPassword(ServerRecord& record, std::u16string_view clear) const;
  bool SetPassword(UserRecord& record, std::u16string_view clear) const;
  bool SetPassword(EmailSetRecord& record, std::u16string_view clear) const;
  std::u16string Password(const ServerRecord& record);
  std::u16string Password(const UserRecord& record);
  std::u16string Password(const EmailSetRecord& record);
  // The text form for ini values; key names the setting ("LOGININFO/Password").
  std::string ProtectText(std::string_view clear, std::string_view key) const;
  std::optional<std::string> RevealText(std::string_view stored, std::string_view key);

  // 1 accepted (rights filled: the mask, or all ones for an administrator), 0 refused. A refusal
  // refuses the same (caller, user) unchecked for 1 s, doubling up to 60 s, until a success:
  // from the addresses refused on it lately always, from any other but one a minute (so its
  // owner gets in while somebody guesses from elsewhere, and a flood from ever new addresses
  // gets two checks a minute). The waits of accounts are kept whatever the number of made-up
  // names. Checks run one at a time and a name without an account costs the same work. Only a
  // local-operator check sets OperatorLevel().
  int CheckLogin(std::u16string_view user, std::u16string_view password, u8 rights[kRightsBytes],
                 LoginCaller caller, std::string_view peer);
  u32 OperatorLevel() const;
  // Set while another program held Stores.lock past the wait at the last try: who, and that
  // nothing is written meanwhile; empty once the lock was had.
  std::string LockProblem() const;

 private:
  // What a read makes of one record: as it was, converted from the older kind, or damaged (left
  // out of the list, or kept in it where the record still serves).
  enum class RecordState { kSound, kConverted, kDamaged, kDamagedKept };
  template <class Record>
  StoreContents<Record> ReadStore(const char* file, RecordState (ClientStores::*convert)(Record&));
  template <class Record>
  bool WriteStore(const char* file, const std::vector<Record>& records);
  // The same with the store lock held by the caller.
  template <class Record>
  StoreContents<Record> ReadStoreLocked(const char* file,
                                        RecordState (ClientStores::*convert)(Record&),
                                        bool may_rewrite);
  template <class Record>
  bool WriteStoreLocked(const char* file, const std::vector<Record>& records,
                        const std::string& tail);
  vx::FileError LockStores(vx::FileLock& lock);

  RecordState ConvertServer(ServerRecord& r);
  RecordState ConvertUser(UserRecord& r);
  RecordState ConvertElecMap(ElecMapRecord& r);
  RecordState ConvertCyclePage(CyclePage& r);
  RecordState ConvertEmailSet(EmailSetRecord& r);
  RecordState ConvertNothing(ScheduleRecRecord&) { return RecordState::kSound; }
  RecordState ConvertTrans(TransSetRecord&) { return RecordState::kSound; }

  std::u16string OpenOrLog(const char16_t* field, std::size_t units, const char* aad,
                           const u8* nonce, const u8* tag, const std::string& what);
  void Log(const std::string& line);
  void LogOnce(const std::string& key, const std::string& line);

  std::string folder_;
  std::shared_ptr<SecretBox> box_;
  vx::Clock& clock_;
  // Lock order: login_lock_, then lock_ (a login check sets the operator's level under it).
  mutable vx::Mutex lock_;  // the log sink, the logged set, the level
  std::function<void(const std::string&)> sink_;
  std::set<std::string> logged_;
  vx::Mutex login_lock_;  // one login check at a time; the back-off table, the decoy
  struct Backoff {
    u32 since = 0;
    u32 delay = 0;
    bool account = false;  // the name is an account's: never forgotten for room
    std::vector<std::string> failed_peers;  // the latest addresses refused on it, oldest first
    bool fresh_used = false;  // an address new to it had its check during a wait, at fresh_since
    u32 fresh_since = 0;
  };
  std::map<std::pair<int, std::u16string>, Backoff> backoff_;
  std::unique_ptr<UserRecord> decoy_;
  u32 operator_level_ = 0;
  std::string lock_problem_;
};

// The folder's key for the stores. A missing key is made only while no store holds a value
// sealed with it (or is damaged): a new key would open none of them, so the cause is told
// instead (error) and nothing is made.
std::shared_ptr<SecretBox> OpenStoresKey(const std::string& folder, std::string* error);

// Fixed text fields.
std::u16string FieldText(const char16_t* field, std::size_t units);
// Writes text zero-padded, cut to units - 1 characters on a character boundary.
void SetFieldText(char16_t* field, std::size_t units, std::u16string_view text);
bool SameId(const char* a, const char* b);

// The first record of the list for the server and channel (any channel for -1), or null.
const TransSetRecord* FindTransSet(const std::vector<TransSetRecord>& list, const char* server_id,
                                   int channel);

}  // namespace devices
