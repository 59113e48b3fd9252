/*
 * Appends fixed-size records to the log file, keeps an index of the days it holds, and removes old
 * days from its front. WriteLog builds the text first, then under lock_ stamps the record, calls
 * the alarm sink, appends, and saves the index if the day is new. StartUp purges before it loads
 * or rebuilds the index. index_ and keys_ change together, index_ for order and keys_ to find
 * repeated days. Methods holding lock_ call others that take it again, such as LogPath and
 * SaveLogIndex, so the mutex has to allow re-entry by the same thread.
 */
#include "app_log/operation_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vx/code_page.h"
#include "vx/file.h"

namespace app_log {
namespace {

constexpr std::size_t kRecordSize = sizeof(LogRecord);
// Has to stay a whole multiple of the record size, so that a full chunk ends on a record boundary.
constexpr std::size_t kPurgeChunk = 200 * kRecordSize;  // 44,800 bytes moved at a time
// 86,400 seconds of 10,000,000 units of 100 ns each.
constexpr vx::u64 kDay = 864000000000ull;               // in FILETIME units

// The limit is units - 1, so a 64-unit field takes at most 63 and the zero fill leaves a
// terminator. units must be at least 1.
void CopyText(char16_t* field, std::size_t units, std::u16string_view text) {
  std::size_t n = vx::CharBoundary(text, std::min(text.size(), units - 1));
  std::memset(field, 0, units * sizeof(char16_t));
  std::memcpy(field, text.data(), n * sizeof(char16_t));
}

bool SameDate(const LogTime& a, const LogTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// A calendar date of the years a system time holds.
bool IsDate(const LogTime& t) {
  // The month is checked here before it indexes kDays below.
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  return t.wDay <= kDays[t.wMonth - 1] + (t.wMonth == 2 && leap ? 1 : 0);
}

}  // namespace

void ChannelNameCache::SetServer(const std::u16string& server,
                                 std::vector<std::u16string> channel_names) {
  vx::MutexGuard g(lock_);
  servers_[server] = std::move(channel_names);
}

void ChannelNameCache::Clear() {
  vx::MutexGuard g(lock_);
  servers_.clear();
}

std::u16string ChannelNameCache::Lookup(const std::u16string& server, int channel) const {
  vx::MutexGuard g(lock_);
  auto it = servers_.find(server);
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (it == servers_.end() || channel < 0 || static_cast<std::size_t>(channel) >= it->second.size())
    return {};
  return it->second[static_cast<std::size_t>(channel)];
}

std::vector<LogRecord> ParseLogRecords(std::string_view bytes) {
  // The division drops a partial tail: 500 bytes give 2 records, and the last 52 bytes are
  // ignored.
  std::vector<LogRecord> out(bytes.size() / kRecordSize);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * kRecordSize);
  return out;
}

std::vector<LogIndexEntry> ParseLogIndex(std::string_view bytes) {
  std::vector<LogIndexEntry> out(bytes.size() / sizeof(LogIndexEntry));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(LogIndexEntry));
  return out;
}

// Works from noon of the date, ignoring its time of day, and returns the date unchanged if either
// conversion fails. One day before 1 March 2024 is 29 February.
LogTime DaysBefore(const LogTime& date, int days) {
  LogTime noon{};
  noon.wYear = date.wYear;
  noon.wMonth = date.wMonth;
  noon.wDay = date.wDay;
  noon.wHour = 12;
  vx::FileTime ft{};
  if (!vx::SystemTimeToFileTime(noon, ft)) return date;
  const vx::i64 shift = static_cast<vx::i64>(days) * static_cast<vx::i64>(kDay);
  // Unsigned arithmetic wraps, so subtracting a negative shift moves the date forward.
  vx::FileTime moved = vx::FileTime::FromValue(ft.value() - static_cast<vx::u64>(shift));
  LogTime out{};
  if (!vx::FileTimeToSystemTime(moved, out)) return date;
  return out;
}

OperationLog::OperationLog(std::string folder, Now now) : now_(std::move(now)), folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  if (!now_) now_ = [] { return vx::LocalTimeNow(); };
}

std::string OperationLog::LogPath() const {
  vx::MutexGuard g(lock_);
  return folder_ + kLogFile;
}
std::string OperationLog::IndexPath() const {
  vx::MutexGuard g(lock_);
  return folder_ + kLogIndexFile;
}

void OperationLog::SetFolder(std::string folder) {
  // Done before the comparison, so "logs" and "logs/" count as the same folder and cause no
  // reload.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  vx::MutexGuard g(lock_);
  if (folder == folder_) return;
  folder_ = std::move(folder);
  // The day index is the new folder's: its own file, or rebuilt from its log.
  index_.clear();
  // Both are emptied here because LoadLogIndex only adds, and RebuildLogIndex leaves the index
  // alone when there is no log.
  keys_.clear();
  if (vx::FileExists(IndexPath()))
    LoadLogIndex();
  else
    RebuildLogIndex();
}

void OperationLog::SetChannelNameLookup(ChannelName lookup) {
  vx::MutexGuard g(lock_);
  lookup_ = std::move(lookup);
}
void OperationLog::SetAlarmSink(AlarmSink sink) {
  vx::MutexGuard g(lock_);
  alarm_sink_ = std::move(sink);
}
void OperationLog::SetUser(std::u16string_view user) {
  vx::MutexGuard g(lock_);
  user_ = user;
}
void OperationLog::SetProbeText(std::u16string text) {
  vx::MutexGuard g(lock_);
  probe_text_ = std::move(text);
}

// The caller holds lock_. True means a new day was added and the index file is out of date; a
// repeated day or an invalid date changes nothing.
bool OperationLog::AddToIndexLocked(const LogTime& t) {
  if (!IsDate(t) || !keys_.insert(DayKey(t)).second) return false;
  index_.push_back(t);
  return true;
}

void OperationLog::WriteLog(int type, int event, std::u16string_view text, int channel, int param) {
  // The channel's name is looked up before the lock: the lookup takes the tree's cache lock.
  std::u16string full(text);
  // For a positive channel the text names the server, and the channel's name follows it. Alarm
  // input 3 adds "->Probe03" with the default probe text.
  if (channel > 0) {
    full += u"->";
    if (event == kProbeAlarm) {
      std::u16string probe;
      {
        vx::MutexGuard g(lock_);
        probe = probe_text_;
      }
      char digits[16];
      std::snprintf(digits, sizeof digits, "%02d", channel);
      full += probe + vx::Utf8ToWide(digits);
    } else {
      // The function is copied under the lock and called after it is released, so the lookup can
      // take its own locks.
      ChannelName lookup;
      {
        vx::MutexGuard g(lock_);
        lookup = lookup_;
      }
      const std::u16string server(text);
      full += lookup ? lookup(server, channel - 1) : names_.Lookup(server, channel - 1);
    }
  }

  vx::MutexGuard g(lock_);
  LogRecord r{};
  // The clock is read under the lock, so file order follows the order of the readings; PurgeLog
  // relies on records being in time order.
  r.time = now_();
  r.type = type;
  CopyText(r.text, 64, full);
  r.channel = channel;
  CopyText(r.user, 18, user_);
  r.event = event;
  r.param = param;
  r.flag = 1;
  // Runs before the file is opened, so the sink is called even if the write then fails. It gets
  // the caller's text, without the channel name added above.
  if ((type == kAlarmLog || type == kConnectLog) && IsAlarmEvent(event) && alarm_sink_)
    alarm_sink_(r, std::u16string(text));

  // Under the lock: the folder may change (SetFolder).
  vx::MakeDirectories(folder_);
  vx::File f;
  if (f.Open(LogPath(), vx::File::kReadWrite, vx::File::kShareRead,
             vx::File::Disposition::OpenAlways) != vx::FileError::Ok)
    return;
  const vx::i64 size = f.Size();
  if (size < 0) return;
  // A record cut off by a crash is overwritten, so every later record stays on its boundary.
  const vx::i64 end = size - size % static_cast<vx::i64>(kRecordSize);
  // (the cut-off part is shorter than a record, so the new record covers all of it)
  if (f.Seek(end) != end || !f.Write(&r, kRecordSize)) return;
  f.Close();
  // Reached only after a complete write. The index file is rewritten for the first record of a
  // day, not for each record.
  if (AddToIndexLocked(r.time)) SaveLogIndex();
}

bool OperationLog::SaveLogIndex() {
  vx::MutexGuard g(lock_);
  vx::MakeDirectories(folder_);
  return vx::WriteFileAtomic(IndexPath(), index_.data(), index_.size() * sizeof(LogIndexEntry));
}

void OperationLog::LoadLogIndex() {
  vx::MutexGuard g(lock_);
  std::string bytes;
  const std::size_t max_bytes = kMaxIndexEntries * sizeof(LogIndexEntry);
  // A failed read may mean a missing file or one over the limit of 1,171,200 bytes. Only the
  // second leads to a rebuild; otherwise the index stays as it was.
  if (!vx::ReadWholeFile(IndexPath(), bytes, max_bytes)) {
    vx::File f;
    const bool too_long = f.Open(IndexPath(), vx::File::kRead, vx::File::kShareReadWrite,
                                 vx::File::Disposition::OpenExisting) == vx::FileError::Ok &&
                          f.Size() > vx::i64(max_bytes);
    f.Close();
    if (too_long) {
      RebuildLocked();
      SaveLogIndex();
    }
    return;
  }
  for (const LogIndexEntry& e : ParseLogIndex(bytes)) AddToIndexLocked(e);
}

// The caller holds lock_ and saves the result. If the log cannot be opened, the index is left
// empty.
void OperationLog::RebuildLocked() {
  index_.clear();
  keys_.clear();
  vx::File f;
  if (f.Open(LogPath(), vx::File::kRead, vx::File::kShareReadWrite,
             vx::File::Disposition::OpenExisting) != vx::FileError::Ok)
    return;
  // Only the time fields are read, chunk by chunk.
  std::vector<char> chunk(kPurgeChunk);
  for (;;) {
    const vx::i64 got = f.Read(chunk.data(), chunk.size());
    if (got <= 0) break;
    for (std::size_t at = 0; at + kRecordSize <= static_cast<std::size_t>(got); at += kRecordSize) {
      LogTime t;
      // The time is the first field of a record, so its offset is the record's own.
      std::memcpy(&t, chunk.data() + at, sizeof t);
      AddToIndexLocked(t);
    }
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
}

void OperationLog::RebuildLogIndex() {
  vx::MutexGuard g(lock_);
  // Tests for a readable log first, so that without one neither the index in memory nor its file
  // is replaced by an empty one.
  vx::File probe;
  if (probe.Open(LogPath(), vx::File::kRead, vx::File::kShareReadWrite,
                 vx::File::Disposition::OpenExisting) != vx::FileError::Ok)
    return;
  probe.Close();
  RebuildLocked();
  SaveLogIndex();
}

void OperationLog::PurgeLog(int year, int month, int day) {
  // Keys grow with the date because a month spans 31: 31 January 2024 gives 752990 and 1 February
  // gives 752991.
  const i32 cutoff = DayKey(year, month, day);
  vx::MutexGuard g(lock_);
  vx::File in;
  if (in.Open(LogPath(), vx::File::kRead, vx::File::kShareRead,
              vx::File::Disposition::OpenExisting) != vx::FileError::Ok)
    return;
  // Records are in time order: count those at the start up to the cut-off day.
  vx::i64 drop = 0;
  std::vector<char> chunk(kPurgeChunk);
  bool done = false;
  while (!done) {
    const vx::i64 got = in.Read(chunk.data(), chunk.size());
    if (got <= 0) break;
    std::size_t at = 0;
    for (; at + kRecordSize <= static_cast<std::size_t>(got); at += kRecordSize) {
      LogTime t;
      std::memcpy(&t, chunk.data() + at, sizeof t);
      // The first later record ends the count, and everything from it on is kept.
      if (DayKey(t) > cutoff) {
        done = true;
        break;
      }
      ++drop;
    }
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  if (drop == 0) return;

  // The rest goes to a temporary file that then takes the log's name.
  const std::string temp = LogPath() + ".purge";
  vx::File out;
  if (out.Open(temp, vx::File::kWrite, vx::File::kShareNone, vx::File::Disposition::CreateAlways) !=
      vx::FileError::Ok)
    return;
  // Copying starts at the first kept record. If all were dropped, the copy is empty and still
  // replaces the log.
  bool ok = in.Seek(drop * static_cast<vx::i64>(kRecordSize)) >= 0;
  while (ok) {
    const vx::i64 got = in.Read(chunk.data(), chunk.size());
    if (got < 0) ok = false;
    if (got <= 0) break;
    // A cut-off last record is not carried over.
    const std::size_t whole = static_cast<std::size_t>(got) -
                              static_cast<std::size_t>(got) % kRecordSize;
    ok = out.Write(chunk.data(), whole);
    if (static_cast<std::size_t>(got) < chunk.size()) break;
  }
  ok = ok && out.Flush();
  out.Close();
  in.Close();
  // On failure the temporary file is removed, and the log and its index stay as they were.
  if (!ok || std::rename(temp.c_str(), LogPath().c_str()) != 0) {
    vx::RemoveFile(temp);
    return;
  }
  vx::SyncFolderOf(LogPath());  // so a power cut keeps the old log or the purged one
  RebuildLocked();
  SaveLogIndex();
}

void OperationLog::CheckLogPurge(int saved_days) {
  const LogTime today = now_();
  {
    vx::MutexGuard g(lock_);
    if (SameDate(today, last_check_)) return;
    // Marked under the lock before purging, so two threads cannot both purge on one day. The day
    // counts as checked even when saved_days is -1.
    last_check_ = today;
  }
  if (saved_days == -1) return;
  // With 30 saved days on 31 March the cut is 1 March, and that day's records go too. With 0,
  // today's go as well.
  const LogTime cut = DaysBefore(today, saved_days);
  PurgeLog(cut.wYear, cut.wMonth, cut.wDay);
}

void OperationLog::StartUp(int saved_days) {
  // Comes first so that the index matches the purged log. A purge that removed records has already
  // filled the index, and loading then adds no day twice.
  CheckLogPurge(saved_days);
  if (vx::FileExists(IndexPath()))
    LoadLogIndex();
  else
    RebuildLogIndex();
}

std::vector<LogIndexEntry> OperationLog::Index() const {
  vx::MutexGuard g(lock_);
  return index_;
}

}  // namespace app_log
