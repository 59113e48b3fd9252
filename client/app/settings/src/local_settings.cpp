/*
 * Keeps the client's settings in one profile file inside the program folder. LoadAll starts from
 * Defaults and lets one loader after another overwrite its part, correcting out-of-range values on
 * the way; a load can also write, when it picks a record disk or seals a clear login password. A
 * save runs KeepOwnerOnly first and then changes its keys through Update, so nothing is written
 * when the file's mode could not be set. The key tables serve both directions, which keeps loading
 * and saving on the same names. The stores may be null, and then no search server password is read
 * or kept.
 */
#include "settings/local_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "devices/stores.h"
#include "vx/bytes.h"
#include "vx/code_page.h"
#include "vx/profile.h"
#include "vx/record_disks.h"

namespace settings {
namespace {

// ReadNarrow and ReadText apply this limit on a character boundary, so a value can come out a byte
// shorter than 1023.
constexpr std::size_t kMaxReadBytes = 1023;  // a value read keeps at most this many bytes
constexpr std::size_t kPathLimit = 260;      // byte limits count the terminating zero
// Leaves 15 bytes, exactly the length of the longest dotted IPv4 address, such as 192.168.100.200.
constexpr std::size_t kAddressLimit = 16;
constexpr std::size_t kDisksLimit = 40;
// Compared with "more than", so a drive with exactly 200 MB free is passed over. ApplyRecordSet
// passes its own 200 for the current disk; the two have to change together to keep agreeing.
constexpr unsigned kRecordDiskThresholdMb = 200;

// Entry i belongs to sound_files[i], in LoadAlarmSet as well as in SaveAlarmSet.
const char* const kSoundKeys[4] = {"SoundFile1", "SoundFile2", "SoundFile3", "SoundFile4"};

// Integer keys of a section, with the field each fills and its default.
template <class Section>
struct IntKey {
  const char* key;
  // A member pointer, so one table entry can read the default from one object, fill another and
  // supply the value when saving.
  int Section::*field;
};

// Adding a row is enough to load and save another GENERAL integer; a range check still has to be
// added in LoadGeneralSet.
const IntKey<GeneralSet> kGeneralInts[] = {
    {"ConnectOnStart", &GeneralSet::connect_on_start},
    {"LoginOnStart", &GeneralSet::login_on_start},
    {"ShowMapOnSecondMonitor", &GeneralSet::show_map_on_second_monitor},
    {"ShowSnapshot", &GeneralSet::show_snapshot},
    {"ShowLastFrame", &GeneralSet::show_last_frame},
    {"ReconnectTimes", &GeneralSet::reconnect_times},
    {"LogSavedDays", &GeneralSet::log_saved_days},
    {"SnapshotType", &GeneralSet::snapshot_type},
    {"SnapshotQuality", &GeneralSet::snapshot_quality},
    {"LastFrameTime", &GeneralSet::last_frame_time},
    {"BufferCount", &GeneralSet::buffer_count},
};
// The spaces are part of the key names in the file; changing one would orphan the stored value and
// bring back the default.
const IntKey<AlarmSet> kAlarmInts[] = {
    {"Play sound", &AlarmSet::play_sound},
    {"Popup map", &AlarmSet::popup_map},
    {"Popup dialog", &AlarmSet::popup_dialog},
    {"Send email", &AlarmSet::send_email},
    {"Email interval", &AlarmSet::email_interval},
    {"Alarm video", &AlarmSet::alarm_video},
    {"Alarm record", &AlarmSet::alarm_record},
    {"Alarm rectime", &AlarmSet::alarm_rectime},
    {"Prerecord time", &AlarmSet::prerecord_time},
    {"Alarm autoclear", &AlarmSet::alarm_autoclear},
    {"Alarm cleartime", &AlarmSet::alarm_cleartime},
};
// These live in RECORDSET, while the disk letters of the same struct are kept apart under DISKSET.
const IntKey<RecordSet> kRecordInts[] = {
    {"SizeMode", &RecordSet::size_mode},
    {"FileLen", &RecordSet::file_len},
    {"TimeLen", &RecordSet::time_len},
    {"NoDiskProc", &RecordSet::no_disk_proc},
};
const IntKey<TransSet> kTransInts[] = {
    {"EnableTrans", &TransSet::enable_trans},
    {"RelayHubPort", &TransSet::relay_hub_port},
    {"TransMultiPort", &TransSet::trans_multi_port},
    {"AcceptBackCon", &TransSet::accept_back_con},
    {"MaxUserCount", &TransSet::max_user_count},
    {"AutoDisConnect", &TransSet::auto_disconnect},
    {"AutoDisTimeOut", &TransSet::auto_dis_timeout},
};
const IntKey<VaultServerSet> kVaultInts[] = {
    {"EnableVaultServer", &VaultServerSet::enable_vault_server},
    {"VaultServerPort", &VaultServerSet::vault_server_port},
};

// Encodes at most limit - 1 bytes: a limit of 260 leaves 259, which holds 129 two-byte characters
// in 258 bytes. Text that cannot be encoded gives an empty string, which for the two folders is
// replaced by the default on the next load.
std::string Narrow(std::u16string_view text, std::size_t limit) {
  auto bytes = vx::EncodeText(text, vx::NarrowCodePage(), limit - 1);
  return bytes ? *bytes : std::string();
}

std::string CutNarrow(const std::string& value, std::size_t limit) {
  return value.substr(0, vx::CharBoundary(value, limit - 1, vx::NarrowCodePage()));
}

// Reads, changes and writes back within one UpdateFileLocked call, so several keys set by one
// change land together and the other lines of the file are carried over.
bool Update(const std::string& path, const std::function<void(vx::ProfileText&)>& change) {
  return vx::UpdateFileLocked(path, [&](std::string& bytes) {
    // The bytes are moved out here, so they must be assigned back after the change or the file's
    // text would be lost.
    vx::ProfileText text(std::move(bytes));
    change(text);
    bytes = text.bytes();
  });
}

}  // namespace

// Only the pointer to the stores is kept, so they have to outlive this object.
LocalSettingsFile::LocalSettingsFile(std::string program_folder, devices::ClientStores* stores)
    : folder_(std::move(program_folder)), stores_(stores) {
  // The empty check comes first because back() on an empty string is undefined.
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  path_ = folder_ + kLocalSetFile;
}

// Only the paths need the program folder; the other defaults come from the initial values of the
// structs themselves.
LocalSettings LocalSettingsFile::Defaults() const {
  LocalSettings s;
  const std::u16string folder = vx::Utf8ToWide(folder_);
  s.general.log_file_path = folder + u"Log/";
  s.general.snapshot_path = folder + u"Snapshot/";
  for (auto& f : s.alarm.sound_files) f = folder + u"alert.wav";
  return s;
}

std::string LocalSettingsFile::ReadNarrow(const char* section, const char* key,
                                          const char* fallback) const {
  std::string v = vx::ReadProfileString(path_, section, key, fallback);
  // Cutting on a character boundary keeps a two-byte character from being split at the end.
  return v.substr(0, vx::CharBoundary(v, kMaxReadBytes, vx::NarrowCodePage()));
}

// The fallback covers a missing key and bytes that do not decode. A key that is present but empty
// does not take it, which is why LoadGeneralSet checks its folders once more.
std::u16string LocalSettingsFile::ReadText(const char* section, const char* key,
                                           std::u16string_view fallback) const {
  auto v = vx::ReadProfileString(path_, section, key);
  if (!v) return std::u16string(fallback);
  std::string bytes = v->substr(0, vx::CharBoundary(*v, kMaxReadBytes, vx::NarrowCodePage()));
  auto text = vx::DecodeText(bytes, vx::NarrowCodePage());
  return text ? *text : std::u16string(fallback);
}

int LocalSettingsFile::ReadInt(const char* section, const char* key, int fallback) const {
  return vx::ReadProfileInt(path_, section, key, fallback);
}

// Creates the file when it is missing, so a secret is never first written under a wider mode. The
// mode is set through the open descriptor and therefore applies to the very file that was checked:
// 0644 becomes 0600 and 0444 becomes 0400.
bool LocalSettingsFile::KeepOwnerOnly() const {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and the save
  // then stops.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A file made read-only stays read-only; others lose every group and other bit.
  if (ok) ok = ::fchmod(fd, (st.st_mode & 0200) ? 0600 : 0400) == 0;
  ::close(fd);
  return ok;
}

// Takes the first drive with enough room in the order RecordDrives gives them: with 150 MB free on
// D and 300 MB on E the answer is "E". It is empty when no drive qualifies.
std::string LocalSettingsFile::DefaultSelDisks() {
  int count = 0;
  for (const vx::RecordDrive& d : vx::RecordDrives()) {
    if (d.letter == 'A' || d.letter == 'B') continue;
    // A and B are skipped before this count, so up to 32 other drives are examined.
    if (++count > 32) break;
    if (vx::GetDiskFreeMB(d.letter) > kRecordDiskThresholdMb) return std::string(1, d.letter);
  }
  return {};
}

// A default-built TransSet supplies the fallback for each key, so the defaults are stated in the
// struct alone.
void LocalSettingsFile::LoadLocalTransSet(LocalSettings& s) const {
  const TransSet d;
  for (const auto& k : kTransInts) s.trans.*k.field = ReadInt("TRANSSET", k.key, d.*k.field);
  s.trans.relay_hub_ip = ReadNarrow("TRANSSET", "RelayHubIp", d.relay_hub_ip.c_str());
  s.trans.trans_multi_ip = ReadNarrow("TRANSSET", "TransMultiIp", d.trans_multi_ip.c_str());
}

void LocalSettingsFile::LoadVaultServerSet(LocalSettings& s) const {
  const VaultServerSet d;
  for (const auto& k : kVaultInts)
    s.vault.*k.field = ReadInt("VAULTSERVERSET", k.key, d.*k.field);
  s.vault.vault_server_ip = ReadNarrow("VAULTSERVERSET", "VaultServerIp", d.vault_server_ip.c_str());
}

// Besides GENERAL this reads LANGUAGE and LOGININFO, and it may rewrite the stored login password.
void LocalSettingsFile::LoadGeneralSet(LocalSettings& s) const {
  const LocalSettings d = Defaults();
  for (const auto& k : kGeneralInts)
    s.general.*k.field = ReadInt("GENERAL", k.key, d.general.*k.field);
  // Zero and negative values both become 180; larger ones are taken as they are.
  if (s.general.last_frame_time < 1) s.general.last_frame_time = 180;
  // Together with the next check this keeps the count within -1 to 50: -7 becomes -1, 80 becomes
  // 50 and 12 stays.
  if (s.general.buffer_count < -1) s.general.buffer_count = -1;
  if (s.general.buffer_count > 50) s.general.buffer_count = 50;
  // An empty folder would put the log and snapshots wherever the program was started.
  s.general.log_file_path = ReadText("GENERAL", "LogFilePath", d.general.log_file_path);
  if (s.general.log_file_path.empty()) s.general.log_file_path = d.general.log_file_path;
  s.general.snapshot_path = ReadText("GENERAL", "SnapshotPath", d.general.snapshot_path);
  if (s.general.snapshot_path.empty()) s.general.snapshot_path = d.general.snapshot_path;
  // Kept as a 16-bit language id, as it is written.
  s.lang_id = ReadInt("LANGUAGE", "LangID", 0) & 0xFFFF;

  s.logininfo.auto_login = ReadInt("LOGININFO", "AutoLogin", 0);
  s.logininfo.quit_action = ReadInt("LOGININFO", "QuitAction", 0);
  // Any value other than 1 counts as 0, so a stored 2 or -1 loads as 0.
  if (s.logininfo.quit_action != 1) s.logininfo.quit_action = 0;
  s.logininfo.user_name = ReadText("LOGININFO", "UserName", u"");
  std::string stored = ReadNarrow("LOGININFO", "Password", "");
  // The "v1:" prefix marks a value that is already sealed; without this test each load would seal
  // it again.
  if (stores_ && !stored.empty() && stored.rfind("v1:", 0) != 0) {
    // A clear password from an earlier installation: protected now, the clear text gone.
    std::string sealed = stores_->ProtectText(stored, kLoginPasswordKey);
    // Overwrites the clear text before the string is assigned or cleared below, as neither step is
    // sure to erase the old bytes.
    vx::Wipe(stored.data(), stored.size());
    // The sealed text is used only once it has been written. If sealing, the mode or the write
    // fails, the loaded password is empty, and a later load tries again if the file still holds
    // clear text.
    if (!sealed.empty() && KeepOwnerOnly() &&
        Update(path_, [&](vx::ProfileText& t) { t.Set("LOGININFO", "Password", sealed); }))
      stored = sealed;
    else
      stored.clear();
  }
  s.logininfo.protected_password = stored;
}

void LocalSettingsFile::LoadRecordSet(LocalSettings& s) const {
  const RecordSet d;
  s.record.sel_disks = ReadNarrow("DISKSET", "SelDisks", "");
  // An empty value counts as missing. When no drive has room the empty choice is stored, and the
  // next load searches again.
  if (s.record.sel_disks.empty()) {
    s.record.sel_disks = DefaultSelDisks();
    // The results of this call and of the write are ignored: the chosen disk is valid in memory
    // even if it cannot be saved.
    KeepOwnerOnly();
    Update(path_, [&](vx::ProfileText& t) { t.Set("DISKSET", "SelDisks", s.record.sel_disks); });
  }
  for (const auto& k : kRecordInts) s.record.*k.field = ReadInt("RECORDSET", k.key, d.*k.field);
}

void LocalSettingsFile::LoadAlarmSet(LocalSettings& s) const {
  const LocalSettings d = Defaults();
  for (int i = 0; i < 4; ++i)
    s.alarm.sound_files[i] = ReadText("ALARMSET", kSoundKeys[i], d.alarm.sound_files[i]);
  for (const auto& k : kAlarmInts) s.alarm.*k.field = ReadInt("ALARMSET", k.key, d.alarm.*k.field);
  // Raises a short interval to 10, so a stored 5 loads as 10 while 25 stays.
  if (s.alarm.email_interval < 10) s.alarm.email_interval = 10;
}

void LocalSettingsFile::LoadDisplaySet(LocalSettings& s) const {
  s.display.image_count = ReadInt("DISPLAY", "ImageCount", 36);
  s.display.show_server_ip = ReadInt("DISPLAY", "ShowServerIp", 1);
}

// Starting from Defaults gives fields without a key in the file, such as current_disk, a defined
// value.
LocalSettings LocalSettingsFile::LoadAll() const {
  LocalSettings s = Defaults();
  LoadDisplaySet(s);
  LoadLocalTransSet(s);
  LoadVaultServerSet(s);
  LoadGeneralSet(s);
  LoadRecordSet(s);
  LoadAlarmSet(s);
  return s;
}

bool LocalSettingsFile::SaveAlarmSet(const LocalSettings& s) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           for (int i = 0; i < 4; ++i)
             t.Set("ALARMSET", kSoundKeys[i], Narrow(s.alarm.sound_files[i], kPathLimit));
           for (const auto& k : kAlarmInts)
             t.Set("ALARMSET", k.key, std::to_string(s.alarm.*k.field));
         });
}

// The user name and password come from the parameters, not from s.logininfo. The password is
// written as given, so the caller must have protected it already.
bool LocalSettingsFile::SaveGeneralSet(const LocalSettings& s, const std::u16string& login_user,
                                       const std::string& protected_login_password) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           for (const auto& k : kGeneralInts)
             t.Set("GENERAL", k.key, std::to_string(s.general.*k.field));
           t.Set("GENERAL", "LogFilePath", Narrow(s.general.log_file_path, kPathLimit));
           t.Set("GENERAL", "SnapshotPath", Narrow(s.general.snapshot_path, kPathLimit));
           t.Set("LOGININFO", "AutoLogin", std::to_string(s.logininfo.auto_login));
           // With auto login off the given name and password are ignored. An existing Password is
           // emptied, but no key is created where there was none.
           if (s.logininfo.auto_login) {
             t.Set("LOGININFO", "UserName", Narrow(login_user, 1024));
             t.Set("LOGININFO", "Password", protected_login_password);
           } else if (t.Get("LOGININFO", "Password")) {
             // Auto login off: no password stays behind, in the same write as the switch.
             t.Set("LOGININFO", "Password", "");
           }
           // The text takes six characters and the zero, for example "0x0804"; ReadInt accepts
           // this hexadecimal form again.
           char lang[16];
           std::snprintf(lang, sizeof lang, "0x%04x", static_cast<unsigned>(s.lang_id) & 0xFFFF);
           t.Set("LANGUAGE", "LangID", lang);
         });
}

// The current disk is not saved; ApplyRecordSet selects it anew.
bool LocalSettingsFile::SaveRecordSet(const LocalSettings& s) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           t.Set("DISKSET", "SelDisks", CutNarrow(s.record.sel_disks, kDisksLimit));
           for (const auto& k : kRecordInts)
             t.Set("RECORDSET", k.key, std::to_string(s.record.*k.field));
         });
}

bool LocalSettingsFile::SaveLocalTransSet(const LocalSettings& s) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           for (const auto& k : kTransInts)
             t.Set("TRANSSET", k.key, std::to_string(s.trans.*k.field));
           t.Set("TRANSSET", "RelayHubIp", CutNarrow(s.trans.relay_hub_ip, kAddressLimit));
           t.Set("TRANSSET", "TransMultiIp", CutNarrow(s.trans.trans_multi_ip, kAddressLimit));
         });
}

bool LocalSettingsFile::SaveVaultServerSet(const LocalSettings& s) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           for (const auto& k : kVaultInts)
             t.Set("VAULTSERVERSET", k.key, std::to_string(s.vault.*k.field));
           t.Set("VAULTSERVERSET", "VaultServerIp",
                 CutNarrow(s.vault.vault_server_ip, kAddressLimit));
         });
}

// The key names partly match those in VAULTSERVERSET, so only the section keeps the two servers
// apart.
SearchServer LocalSettingsFile::LoadSearchServer() const {
  const SearchServer d;
  SearchServer s;
  s.address = ReadText("SEARCHSERVER", "VaultServerIp", d.address);
  s.port = ReadInt("SEARCHSERVER", "VaultServerPort", d.port);
  s.user = ReadText("SEARCHSERVER", "VaultServerUser", d.user);
  std::string stored = ReadNarrow("SEARCHSERVER", "VaultServerPasswd", "");
  if (stores_ && !stored.empty()) {
    // Text that cannot be revealed leaves the password empty. Unlike the login password, one
    // stored in the clear is not taken over.
    if (auto clear = stores_->RevealText(stored, kSearchServerPasswordKey)) {
      s.password = vx::Utf8ToWide(*clear);
      vx::Wipe(clear->data(), clear->size());
    }
  }
  return s;
}

// Address and user are cut to 31 bytes each; the password is sealed whole, without that limit.
bool LocalSettingsFile::SaveSearchServer(const SearchServer& server) const {
  constexpr std::size_t kLimit = 32;
  // Stays empty without stores or without a password, and is written all the same, so such a save
  // erases a password stored earlier.
  std::string sealed;
  if (stores_ && !server.password.empty()) {
    std::string clear = vx::WideToUtf8(server.password);
    sealed = stores_->ProtectText(clear, kSearchServerPasswordKey);
    vx::Wipe(clear.data(), clear.size());
  }
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           t.Set("SEARCHSERVER", "VaultServerIp", Narrow(server.address, kLimit));
           t.Set("SEARCHSERVER", "VaultServerPort", std::to_string(server.port));
           t.Set("SEARCHSERVER", "VaultServerUser", Narrow(server.user, kLimit));
           t.Set("SEARCHSERVER", "VaultServerPasswd", sealed);
         });
}

// Writes ImageCount alone; ShowServerIp has its own save, so neither call disturbs the other's
// key.
bool LocalSettingsFile::SaveDisplaySet(const LocalSettings& s) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           t.Set("DISPLAY", "ImageCount", std::to_string(s.display.image_count));
         });
}

bool LocalSettingsFile::SaveShowServerIp(const LocalSettings& s) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           t.Set("DISPLAY", "ShowServerIp", std::to_string(s.display.show_server_ip));
         });
}

// Stores the number unchecked; LoadGeneralSet maps it to 0 or 1.
bool LocalSettingsFile::SaveQuitAction(int action) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           t.Set("LOGININFO", "QuitAction", std::to_string(action));
         });
}

// Any nonzero auto_login is stored as 1. Switching it off leaves UserName as it was and sets
// Password to empty even if the key did not exist, unlike SaveGeneralSet.
bool LocalSettingsFile::SaveAutoLogin(int auto_login, const std::u16string& user,
                                      const std::string& protected_password) const {
  return KeepOwnerOnly() && Update(path_, [&](vx::ProfileText& t) {
           t.Set("LOGININFO", "AutoLogin", auto_login ? "1" : "0");
           if (auto_login) {
             t.Set("LOGININFO", "UserName", Narrow(user, 1024));
             t.Set("LOGININFO", "Password", protected_password);
           } else {
             t.Set("LOGININFO", "Password", "");  // serves nothing without auto-login
           }
         });
}

}  // namespace settings
