// The client's operation log: one record per login, logout, device and channel event, appended
// by any thread, and the day index beside it. One lock serialises every write, index change and
// purge; each record opens, appends to and closes the file, so other programs may read the log
// while the client runs. Whole-file rewrites (the index, a purge) go to a temporary file renamed
// into place.
//
// Lock order of the log: a writer looks the channel's name up first (ChannelNameCache::lock_,
// or the tree's lock through the lookup set), each taken alone, and only then takes
// OperationLog::lock_; nothing of ours is taken under lock_ but the alarm sink's call, which
// may only queue or post. ChannelNameCache::lock_ is a leaf.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_log/log_record.h"
#include "vx/mutex.h"

namespace app_log {

// Channel names by server name, filled by the device tree on the UI thread and read by writers
// on any thread.
class ChannelNameCache {
 public:
  void SetServer(const std::u16string& server, std::vector<std::u16string> channel_names);
  void Clear();
  // Empty when the server or its channel (0-based) is unknown.
  std::u16string Lookup(const std::u16string& server, int channel) const;

 private:
  mutable vx::Mutex lock_;
  // The following field is protected by lock_.
  std::map<std::u16string, std::vector<std::u16string>> servers_;
};

// Whole records and entries of the two files; a cut-off tail is left out.
std::vector<LogRecord> ParseLogRecords(std::string_view bytes);
std::vector<LogIndexEntry> ParseLogIndex(std::string_view bytes);

// A date that lies days before (after, for negative days) the given one.
LogTime DaysBefore(const LogTime& date, int days);

class OperationLog {
 public:
  // Two hundred years of days.
  static constexpr std::size_t kMaxIndexEntries = 200 * 366;

  // server name and 0-based channel -> the channel's name, empty when none.
  using ChannelName = std::function<std::u16string(const std::u16string& server, int channel)>;
  // The record and the caller's text, for the alarm window; called under the log lock.
  using AlarmSink = std::function<void(const LogRecord& record, const std::u16string& text)>;
  using Now = std::function<LogTime()>;

  // folder: the log folder (LocalSettings' LogFilePath, UTF-8); a missing '/' is added.
  explicit OperationLog(std::string folder, Now now = {});

  std::string LogPath() const;
  std::string IndexPath() const;
  // Any thread: later records and the day index go to the new folder (its index loaded, or
  // rebuilt when it has none); the files of the old folder stay as they are.
  void SetFolder(std::string folder);

  // The channel names: the cache unless a lookup is set.
  ChannelNameCache& ChannelNames() { return names_; }
  void SetChannelNameLookup(ChannelName lookup);
  void SetAlarmSink(AlarmSink sink);
  void SetUser(std::u16string_view user);
  // String 208 of the language file ("Probe"): the alarm-input name in texts.
  void SetProbeText(std::u16string text);

  // Any thread.
  void WriteLog(int type, int event, std::u16string_view text, int channel, int param);

  // Entries that are not dates are left out; a file longer than any real index (more than
  // kMaxIndexEntries days) is damaged, and the index is rebuilt from the log.
  void LoadLogIndex();
  void RebuildLogIndex();
  bool SaveLogIndex();
  // Removes the records of that day and of every earlier day.
  void PurgeLog(int year, int month, int day);
  // Once a day (the first call on a new date): with saved_days other than -1, the records of
  // the day saved_days days ago and before are removed.
  void CheckLogPurge(int saved_days);
  // At start-up: the daily purge check, then the index loaded, or rebuilt when it has no file.
  void StartUp(int saved_days);

  std::vector<LogIndexEntry> Index() const;

 private:
  void RebuildLocked();
  bool AddToIndexLocked(const LogTime& t);

  Now now_;
  ChannelNameCache names_;
  mutable vx::Mutex lock_;
  // The following fields (and the files) are protected by lock_.
  std::string folder_;
  ChannelName lookup_;
  AlarmSink alarm_sink_;
  std::u16string user_;
  std::u16string probe_text_ = u"Probe";
  std::vector<LogIndexEntry> index_;  // in the file's order
  std::set<i32> keys_;                 // the days index_ holds
  LogTime last_check_{};
};

}  // namespace app_log
