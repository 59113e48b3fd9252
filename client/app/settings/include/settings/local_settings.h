// LocalSet.ini, the client's settings file in the program folder, and LocalSettings, its copy in
// memory that the rest of the client reads. Texts are kept in the file in the narrow code page
// and cut to their byte limits when written; numbers are decimal; missing keys read as their
// defaults. The file holds the auto-login password (in the stores' protected text form), so every
// saver keeps it readable and writable by its owner only.
//
// Loads and saves run on the UI thread; other threads only read.
#pragma once

#include <string>
#include <string_view>

namespace devices {
class ClientStores;
}

namespace settings {

inline constexpr const char* kLocalSetFile = "LocalSet.ini";
inline constexpr const char* kLoginPasswordKey = "LOGININFO/Password";  // its protection's name

struct GeneralSet {
  int connect_on_start = 0;
  int login_on_start = 0;
  int show_map_on_second_monitor = 0;
  int show_snapshot = 0;
  int show_last_frame = 1;
  int reconnect_times = -1;
  std::u16string log_file_path;  // default: program folder + "Log/"
  int log_saved_days = -1;
  std::u16string snapshot_path;  // default: program folder + "Snapshot/"
  int snapshot_type = 1;         // 0 BMP, 1 JPEG
  int snapshot_quality = 75;
  int last_frame_time = 180;     // below 1 reads as 180
  int buffer_count = -1;         // -1..50
};

struct LoginInfo {
  int auto_login = 0;
  int quit_action = 0;  // 0 or 1
  std::u16string user_name;
  std::string protected_password;  // the protected text form; never the clear password
};

struct AlarmSet {
  std::u16string sound_files[4];  // default: program folder + "alert.wav"
  int play_sound = 1;
  int popup_map = 0;
  int popup_dialog = 0;
  int send_email = 0;
  int email_interval = 20;  // below 10 reads as 10
  int alarm_video = 0;
  int alarm_record = 1;
  int alarm_rectime = 120;
  int prerecord_time = 10;
  int alarm_autoclear = 1;
  int alarm_cleartime = 10;
};

struct RecordSet {
  std::string sel_disks;  // drive letters, no separator
  int size_mode = 0;      // 0 by time, 1 by size
  int file_len = 1;       // MB
  int time_len = 60;      // seconds
  int no_disk_proc = 0;   // 0 delete the oldest day, 1 stop recording
};

struct TransSet {
  int enable_trans = 0;
  std::string relay_hub_ip = "0.0.0.0";
  int relay_hub_port = 5000;
  std::string trans_multi_ip = "234.5.6.7";
  int trans_multi_port = 6000;
  int accept_back_con = 1;
  int max_user_count = 100;
  int auto_disconnect = 1;
  int auto_dis_timeout = 120;
};

struct VaultServerSet {
  int enable_vault_server = 0;
  std::string vault_server_ip = "0.0.0.0";
  int vault_server_port = 6000;
};

// [SEARCHSERVER]: the record server the remote files window searches. The window keeps these
// fields; the password is in the clear only in memory.
inline constexpr const char* kSearchServerPasswordKey = "SEARCHSERVER/VaultServerPasswd";
struct SearchServer {
  std::u16string address;
  int port = 6000;
  std::u16string user = u"admin";
  std::u16string password;
};

struct DisplaySet {
  int image_count = 36;
  int show_server_ip = 1;  // the device tree shows each server's address and port
};

struct LocalSettings {
  GeneralSet general;
  LoginInfo logininfo;
  int lang_id = 0;  // [LANGUAGE] LangID as last chosen (0: by locale)
  AlarmSet alarm;
  RecordSet record;
  TransSet trans;
  VaultServerSet vault;
  DisplaySet display;
  char current_disk = 0;  // the record disk in use, 0 before one is chosen
};

// The loaders and savers of one program folder's LocalSet.ini. With stores, a clear
// [LOGININFO] Password left by an earlier installation is protected and rewritten as it is read.
class LocalSettingsFile {
 public:
  explicit LocalSettingsFile(std::string program_folder, devices::ClientStores* stores = nullptr);

  const std::string& Path() const { return path_; }
  const std::string& ProgramFolder() const { return folder_; }

  // Every field at its default (the program-folder paths filled).
  LocalSettings Defaults() const;

  void LoadLocalTransSet(LocalSettings& s) const;
  void LoadVaultServerSet(LocalSettings& s) const;
  void LoadGeneralSet(LocalSettings& s) const;  // [GENERAL] and [LOGININFO]
  // [DISKSET] and [RECORDSET]; an absent or empty SelDisks gets the first drive with more than
  // 200 MB free, written at once. The current disk is the recorder's to choose (record_handoff.h).
  void LoadRecordSet(LocalSettings& s) const;
  void LoadAlarmSet(LocalSettings& s) const;
  void LoadDisplaySet(LocalSettings& s) const;
  // [SEARCHSERVER]; a password that does not open (or any, without stores) reads as empty.
  SearchServer LoadSearchServer() const;
  // Texts cut to 31 bytes; the password stored protected, or empty without stores.
  bool SaveSearchServer(const SearchServer& server) const;
  // All of the above in the start-up order.
  LocalSettings LoadAll() const;

  // Each writes every key of its sections; false when the file cannot be written.
  bool SaveAlarmSet(const LocalSettings& s) const;
  // [GENERAL], [LOGININFO] AutoLogin (and, while it is on, UserName and the given operator's
  // protected password), [LANGUAGE] LangID.
  bool SaveGeneralSet(const LocalSettings& s, const std::u16string& login_user,
                      const std::string& protected_login_password) const;
  bool SaveRecordSet(const LocalSettings& s) const;
  bool SaveLocalTransSet(const LocalSettings& s) const;
  bool SaveVaultServerSet(const LocalSettings& s) const;
  bool SaveDisplaySet(const LocalSettings& s) const;
  // [DISPLAY] ShowServerIp alone.
  bool SaveShowServerIp(const LocalSettings& s) const;
  // What the login dialog writes: quit mode [LOGININFO] QuitAction; login mode AutoLogin and,
  // when it is on, UserName and Password.
  bool SaveQuitAction(int action) const;
  bool SaveAutoLogin(int auto_login, const std::u16string& user,
                     const std::string& protected_password) const;

  // The file made (empty) or narrowed to mode 0600; false when neither works.
  bool KeepOwnerOnly() const;

  // The drive SelDisks defaults to: the first of the table, not A: or B:, with more than
  // 200 MB free; empty when none.
  static std::string DefaultSelDisks();

 private:
  std::u16string ReadText(const char* section, const char* key, std::u16string_view fallback) const;
  std::string ReadNarrow(const char* section, const char* key, const char* fallback) const;
  int ReadInt(const char* section, const char* key, int fallback) const;

  std::string folder_;
  std::string path_;
  devices::ClientStores* stores_;
};

}  // namespace settings
