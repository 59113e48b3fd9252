/*
 * Chooses the disk for each recording, snapshot or download, makes its day, device and channel
 * folders, and frees room by deleting old days. A request goes through BuildPath, which gets a
 * drive letter from SelectRecordDisk, makes the folders and finds an unused file name. When space
 * runs short the request wakes the recycler thread, which deletes whole day folders, oldest first.
 * lock_ guards the settings, the current disk and the open writers; idle_lock_ guards the wake
 * counters. Writers have to report each open and close with the same path, because a day with an
 * open writer is left alone.
 */
#include "recording/record_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "vx/code_page.h"
#include "vx/file.h"
#include "vx/record_disks.h"
#include "vx/trace.h"

namespace recording {
namespace {

// "/" already ends in the separator, so it is not followed by a second one.
std::string Join(const std::string& mount, const std::string& rest) {
  return mount == "/" ? "/" + rest : mount + "/" + rest;
}

// lstat does not follow links, so a link to a directory gives false, as does a missing path.
bool RealDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Made level by level; errors are the caller's when the file cannot be created.
void MakeFolder(const char* path) { ::mkdir(path, 0777); }
void MakeFolder(const std::string& path) { MakeFolder(path.c_str()); }

// The remainders hold each part to two digits, so the eight characters and the null fit in text;
// 9:05:07 gives "09_05_07".
void AppendTimeName(std::string& out, const vx::SystemTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u_%02u_%02u", unsigned(t.wHour) % 100,
                unsigned(t.wMinute) % 100, unsigned(t.wSecond) % 100);
  out += text;
}

}  // namespace

namespace {

bool NotInFolderName(char16_t c) {
  return c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' ||
         c == '\\' || c == '|' || c == '?' || c == '*';
}

// Into out without a copy of the name: a cut makes the device's folder each time.
void AppendDeviceFolderName(std::string& out, std::u16string_view name) {
  // An empty name would drop a level of the layout, and "." or ".." would lead to the day folder
  // or the one above it.
  if (name.empty() || name == u"." || name == u"..") {
    out += '_';
    return;
  }
  // The characters replaced are ASCII, so a run between them never splits a surrogate pair.
  std::size_t run = 0;
  // i goes one past the end so that the last run is written too: "a:b" appends "a" and "_" at i =
  // 1, then "b" at i = 3.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !NotInFolderName(name[i])) continue;
    vx::AppendWideAsUtf8(out, name.substr(run, i - run));
    if (i < name.size()) out += '_';
    run = i + 1;
  }
}

}  // namespace

// Different names can share a folder: "a:b" and "a?b" both give "a_b".
std::string DeviceFolderName(const std::u16string& device_name) {
  std::string out;
  AppendDeviceFolderName(out, device_name);
  return out;
}

// The first drive in the list that has the folder wins; a drive that cannot be examined counts as
// having none. Empty when no drive has it.
std::string RecordTreeFolder() {
  for (const vx::RecordDrive& d : vx::RecordDrives()) {
    const std::string folder = (d.mount == "/" ? "" : d.mount) + "/" + kRecordRootName;
    std::error_code ignored;
    if (std::filesystem::is_directory(folder, ignored)) return folder;
  }
  return {};
}

// Zero-padded from year to day, so text order is date order; RecycleOldestDay sorts by that.
std::string DayFolderName(const vx::SystemTime& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(day.wYear) % 10000,
                unsigned(day.wMonth) % 100, unsigned(day.wDay) % 100);
  return text;
}

// The digits are tested before std::stoi, which would throw on other text. A year, month or day of
// zero is refused.
bool IsDayFolderName(const std::string& name) {
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (name[i] < '0' || name[i] > '9') return false;
  return std::stoi(name.substr(0, 4)) != 0 && std::stoi(name.substr(5, 2)) != 0 &&
         std::stoi(name.substr(8, 2)) != 0;
}

// An empty now falls back to the local clock; a caller can pass its own to control the dates.
RecordDisks::RecordDisks(LogEvent log, Now now)
    : log_(std::move(log)), now_(now ? std::move(now) : Now(&vx::LocalTimeNow)) {}

// The thread's function uses this object, so it is stopped before the members go.
RecordDisks::~RecordDisks() { recycler_.Stop(); }

// current_ is left as it is: SelectRecordDisk tests whether it is still among the selected
// letters.
void RecordDisks::SetSettings(const std::string& selected_disks, bool no_disk_proc) {
  vx::MutexGuard guard(lock_);
  selected_ = vx::SelectedDriveLetters(selected_disks);
  no_disk_proc_ = no_disk_proc;
}

std::string RecordDisks::SelectedDisks() {
  vx::MutexGuard guard(lock_);
  return selected_;
}

char RecordDisks::CurrentDisk() {
  vx::MutexGuard guard(lock_);
  return current_;
}

namespace {

// The channel's folder under mount into out (its capacity reused); false when there is none.
bool AppendChannelFolder(std::string& out, const std::string& mount, const vx::SystemTime& day,
                         const std::u16string& device, int channel, FolderKind kind) {
  // Channels count from 0 and folders from 1, so 98 gives "CH_99", the last that fits two digits.
  if (mount.empty() || channel < 0 || channel >= 99) return false;
  if (mount != "/") out += mount;
  out += '/';
  out += kRecordRootName;
  out += '/';
  out += DayFolderName(day);
  out += '/';
  AppendDeviceFolderName(out, device);
  char ch[16];
  std::snprintf(ch, sizeof ch, "/CH_%02d/", channel + 1);
  out += ch;
  out += FolderKindName(kind);
  return true;
}

}  // namespace

// Only names the folder and makes nothing; empty when the drive has no root or the channel is out
// of range.
std::string RecordDisks::ChannelFolder(char letter, const vx::SystemTime& day,
                                       const std::u16string& device, int channel,
                                       FolderKind kind) {
  std::string folder;
  if (!AppendChannelFolder(folder, vx::RecordDriveRoot(letter), day, device, channel, kind))
    return {};
  return folder;
}

// The table is indexed by the enum's value, so its order must follow FolderKind and a new kind
// needs a name here.
const char* FolderKindName(FolderKind kind) {
  static const char* const kKinds[] = {"record", "snapshot", "download", "capture"};
  return kKinds[int(kind)];
}

// Stays on the current disk while it has more than the threshold free, then takes the first
// selected disk that has, not the emptiest. With "DEF" selected and D full, E is taken even if F
// has more room. Returns 0 when none qualifies.
char RecordDisks::SelectRecordDisk(u32 threshold_mb) {
  const std::string selected = SelectedDisks();
  char chosen = 0;
  {
    vx::MutexGuard guard(lock_);
    chosen = current_;
  }
  // No current disk, or one no longer selected, counts as 0 MB free, which always leads into the
  // search below.
  u32 free_mb = chosen == 0 || selected.find(chosen) == std::string::npos
                    ? 0
                    : vx::GetDiskFreeMB(chosen);
  if (free_mb <= threshold_mb) {
    chosen = 0;
    for (char letter : selected)
      if ((free_mb = vx::GetDiskFreeMB(letter)) > threshold_mb) {
        chosen = letter;
        break;
      }
  }
  // The request fails at once and does not wait for the recycler; a later one may find the room it
  // made.
  if (chosen == 0) {
    WakeRecycler();
    return 0;
  }
  nothing_reported_ = false;
  // Ahead of need: the recycler frees room before the next request finds none.
  if (free_mb < 2 * kRecordThresholdMB && threshold_mb >= kRecordThresholdMB) WakeRecycler();
  vx::MutexGuard guard(lock_);
  current_ = chosen;
  return chosen;
}

std::string RecordDisks::BuildPath(const std::u16string& device, int channel, FolderKind kind,
                                   const vx::SystemTime& time, u32 threshold_mb,
                                   const char* ext) {
  std::string path;
  BuildPath(device, channel, kind, time, threshold_mb, ext, path);
  return path;
}

// True only with a path whose folder exists and whose name is unused; otherwise path is left
// empty. The file itself is not created, so the name is taken only once the caller creates it.
bool RecordDisks::BuildPath(const std::u16string& device, int channel, FolderKind kind,
                            const vx::SystemTime& time, u32 threshold_mb, const char* ext,
                            std::string& path) {
  path.clear();
  const char letter = SelectRecordDisk(threshold_mb);
  if (letter == 0) return false;
  // One buffer for the folder, its levels and the file's name: a cut makes a path each time.
  thread_local std::string mount;  // its room kept across cuts
  vx::AssignRecordDriveRoot(letter, mount);
  // One UTF-16 unit takes at most three bytes in UTF-8, hence three times the device name's
  // length.
  path.reserve(mount.size() + 96 + 3 * device.size());
  const auto refuse = [&path] {
    path.clear();
    return false;
  };
  if (!AppendChannelFolder(path, mount, time, device, channel, kind)) return refuse();
  // Level by level from the root of the layout down.
  for (std::size_t slash = (mount == "/" ? 1 : mount.size() + 1) + std::strlen(kRecordRootName);
       ; slash = path.find('/', slash + 1)) {
    // The search begins at the slash after the root folder: for mount "/mnt/d" that is index 7
    // plus the root name's length. The mount itself is never made, so if it is missing every mkdir
    // fails. No further slash means the last level, the whole path.
    if (slash == std::string::npos) {
      MakeFolder(path);
      break;
    }
    // The path is cut in place so that mkdir sees only this level, and the slash is put back
    // before the next search.
    path[slash] = '\0';
    MakeFolder(path.c_str());
    path[slash] = '/';
  }
  // The results of mkdir were ignored, since a folder that exists is fine; this one test catches
  // real failures and a link or file in the folder's place.
  if (!RealDirectory(path)) return refuse();
  // A name taken already (an hour repeated at a clock change, a restart in the same second)
  // gets "_1", "_2", ... after the seconds.
  path += '/';
  AppendTimeName(path, time);
  // Each try goes back to this length, so suffixes replace one another: "10_20_30.asf",
  // "10_20_30_1.asf", "10_20_30_2.asf".
  const std::size_t stem = path.size();
  path += ext;
  for (int n = 1; vx::FileExists(path) && n < 1000; ++n) {
    path.resize(stem);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%d", n);
    path += suffix;
    path += ext;
  }
  // After "_999" the name may still be taken, and then the request is refused rather than given an
  // existing file.
  return !vx::FileExists(path) || refuse();
}

std::string RecordDisks::GetRecordFilePath(const std::u16string& device, int channel) {
  return BuildPath(device, channel, FolderKind::kRecord, now_(), kRecordThresholdMB, ".asf");
}

bool RecordDisks::GetRecordFilePath(const std::u16string& device, int channel,
                                    std::string& path) {
  return BuildPath(device, channel, FolderKind::kRecord, now_(), kRecordThresholdMB, ".asf",
                   path);
}

std::string RecordDisks::GetSnapshotFilePath(const std::u16string& device, int channel,
                                             bool jpeg) {
  return BuildPath(device, channel, FolderKind::kSnapshot, now_(), kSnapshotThresholdMB,
                   jpeg ? ".jpg" : ".bmp");
}

// Filed under the day of the given time, not today, so a download of an old day can be among the
// first the recycler deletes.
std::string RecordDisks::GetDownloadFilePath(const std::u16string& device, int channel,
                                             const vx::SystemTime& time, bool capture) {
  return BuildPath(device, channel, capture ? FolderKind::kCapture : FolderKind::kDownload, time,
                   kRecordThresholdMB, capture ? ".jpg" : ".asf");
}

// Opens of the same path are counted, and each needs its own close. Slots at zero are reused with
// their string's room.
void RecordDisks::NoteWriterOpen(const std::string& path) {
  vx::MutexGuard guard(lock_);
  std::pair<std::string, int>* free = nullptr;
  for (auto& slot : open_writers_) {
    if (slot.second > 0 && slot.first == path) {
      ++slot.second;
      return;
    }
    // The search goes on past a free slot, because the path may be counted in a later one.
    if (slot.second <= 0 && !free) free = &slot;
  }
  if (!free) free = &open_writers_.emplace_back();
  free->first.assign(path);
  free->second = 1;
}

void RecordDisks::NoteWriterClosed(const std::string& path) {
  vx::MutexGuard guard(lock_);
  for (auto& slot : open_writers_)
    if (slot.second > 0 && slot.first == path) {
      --slot.second;
      return;
    }
}

// Slots added here have a count of zero and so are free; the list is never made shorter.
void RecordDisks::ReserveOpenWriters(std::size_t count, std::size_t path_room) {
  vx::MutexGuard guard(lock_);
  if (open_writers_.size() < count) open_writers_.resize(count);
  for (auto& slot : open_writers_) slot.first.reserve(path_room);
}

// The added slash limits the match to paths inside the folder. It is a comparison of text, so both
// sides must spell the drive's root alike.
bool RecordDisks::DayHasOpenWriter(const std::string& day_folder) {
  vx::MutexGuard guard(lock_);
  const std::string prefix = day_folder + "/";
  for (const auto& [path, count] : open_writers_)
    if (count > 0 && path.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Deletes one day, the oldest across all selected disks whichever of them is full, and returns its
// disk's letter. Returns 0 when deleting is switched off or no day could be deleted.
char RecordDisks::RecycleOldestDay(bool report) {
  // Held for the whole deletion, while lock_ is taken only briefly, so path requests need not wait
  // for a slow disk.
  vx::MutexGuard one(recycle_lock_);
  std::string selected;
  bool no_disk_proc;
  {
    vx::MutexGuard guard(lock_);
    selected = selected_;
    no_disk_proc = no_disk_proc_;
  }
  if (no_disk_proc) return 0;
  const std::string today = DayFolderName(now_());
  struct Day {
    std::string name, path;
    char letter;
  };
  std::vector<Day> days;
  for (char letter : selected) {
    thread_local std::string mount;  // its room kept across cuts
    vx::AssignRecordDriveRoot(letter, mount);
    if (mount.empty()) continue;
    const std::string root = Join(mount, kRecordRootName);
    if (!RealDirectory(root)) continue;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const std::string path = it->path().string();
      // Exactly a directory: a link to one, or a file named like a date, is never taken.
      if (!IsDayFolderName(name) || !RealDirectory(path) || name == today) continue;
      if (DayHasOpenWriter(path)) continue;
      // Oldest first; equal dates keep the order found.
      auto at = std::upper_bound(days.begin(), days.end(), name,
                                 [](const std::string& n, const Day& d) { return n < d.name; });
      // With 12-03 and 12-01 on D and 12-01 on E, the list becomes D 12-01, E 12-01, D 12-03.
      days.insert(at, Day{name, path, letter});
    }
  }
  for (const Day& day : days) {
    std::error_code ec;
    // remove_all deletes a link, never what it points to.
    std::filesystem::remove_all(day.path, ec);
    // A day that could not be fully deleted is traced and the next oldest is tried.
    if (!ec) {
      nothing_reported_ = false;
      return day.letter;
    }
    VX_TRACE("recycle: %s not deleted: %s\n", day.path.c_str(), ec.message().c_str());
  }
  // Once until something is deleted or a disk has room again: the writers ask many times a
  // second while the disks are full.
  if (report && log_ && !nothing_reported_.exchange(true)) log_(9);
  return 0;
}

u32 RecordDisks::BestFreeMB() {
  u32 best = 0;
  for (char letter : SelectedDisks()) best = std::max(best, vx::GetDiskFreeMB(letter));
  return best;
}

// One selected disk with enough room ends the loop; the others may stay full.
void RecordDisks::RecycleUntilRoom() {
  {
    vx::MutexGuard guard(lock_);
    if (no_disk_proc_ || selected_.empty()) return;
  }
  // Free space is tested again after each deletion.
  while (BestFreeMB() < 2 * kRecordThresholdMB) {
    // Between one and two thresholds recording still works, so finding nothing to delete is not
    // reported there. The 0 ends the loop, which would otherwise spin.
    if (RecycleOldestDay(BestFreeMB() <= kRecordThresholdMB) == 0) break;
    if (recycler_.StopRequested()) break;
  }
}

// A second call does nothing. The flag takes the result of Start, so after a failure the call can
// be repeated.
void RecordDisks::StartRecycler() {
  vx::MutexGuard guard(lock_);
  if (recycler_started_) return;
  recycler_started_.store(recycler_.Start([this](vx::Thread& self) { RecyclerThread(self); }));
}

// Counted before the event is set, so the woken thread already sees this wake in wakes_.
void RecordDisks::WakeRecycler() {
  {
    std::lock_guard<std::mutex> guard(idle_lock_);
    ++wakes_;
  }
  wake_.Set();
}

// Waits for the wakes made so far: with wakes_ at 3 it returns once handled_ reaches 3, whatever
// is added later. Returns at once when no recycler was started.
void RecordDisks::WaitRecyclerIdle() {
  std::unique_lock<std::mutex> guard(idle_lock_);
  const u32 target = wakes_;
  idle_cv_.wait(guard, [&] { return handled_ >= target || !recycler_started_; });
}

void RecordDisks::RecyclerThread(vx::Thread& self) {
  for (;;) {
    const int which = vx::WaitAny({&self.StopEvent(), &wake_}, vx::kInfinite);
    if (which != 1 || self.StopRequested()) break;
    u32 seen;
    {
      // Read before the pass: a wake that comes during it, raising wakes_ from 4 to 5, leaves
      // handled_ at 4 and is not taken as done.
      std::lock_guard<std::mutex> guard(idle_lock_);
      seen = wakes_;
    }
    RecycleUntilRoom();
    {
      std::lock_guard<std::mutex> guard(idle_lock_);
      handled_ = std::max(handled_, seen);
    }
    idle_cv_.notify_all();
  }
  std::lock_guard<std::mutex> guard(idle_lock_);
  handled_ = wakes_ = 0;
  idle_cv_.notify_all();
}

}  // namespace recording
