/*
 * Finds one day's recordings or pictures by walking drives, device folders and channels 1 to 4,
 * handing each match to a sink. SearchAllDrives calls ScanRecordFolders, which reads an Index or
 * lists pictures by the kind asked for. RecordSearch runs this walk on its own thread: Walk is the
 * sink, appending to results_ under lock_ and announcing counts after letting the lock go. stop_
 * is polled between entries, so a stop keeps what was found until then. A new Start joins the
 * earlier walk before it touches the shared state.
 */
#include "player_search/record_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "client_base/paths.h"
#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "vx/code_page.h"
#include "vx/record_disks.h"
#include "vx/time.h"

namespace player {

namespace {

int Minutes(int hour, int minute) { return hour * 60 + minute; }

// Both ends count, to the whole minute. A start after the end matches nothing, so no window runs
// across midnight: 14:00 to 10:00 would need t >= 840 and t <= 600.
bool InWindow(int t, const SearchParams& p) {
  return t >= Minutes(p.from_hour, p.from_minute) && t <= Minutes(p.to_hour, p.to_minute);
}

bool IsRegularFile(const std::string& path, vx::u64* size = nullptr) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = vx::u64(st.st_size);
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each entry of a folder but "." and ".." while the sink is not stopped.
template <typename Each>
void ListFolder(const std::string& folder, const SearchSink& sink, Each each) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Entries come in the order the system lists them, unsorted. The stop is asked before each one,
  // so a huge folder does not delay it.
  while (!sink.Stopped()) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    each(name);
  }
  ::closedir(dir);
}

// Creation time by statx where the file system keeps one, else the modification time.
bool PictureTime(const std::string& path, std::time_t& when) {
  struct statx sx{};
  // stx_mask tells which times were really filled in, so the creation time is used only when its
  // bit came back.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return false;
  when = (sx.stx_mask & STATX_BTIME) ? std::time_t(sx.stx_btime.tv_sec) : std::time_t(sx.stx_mtime.tv_sec);
  return true;
}

bool IsPictureName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot);
  // The cast matters: tolower is undefined for a negative char, which a UTF-8 byte can be.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bmp" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

std::string DeviceDisplayName(const std::string& folder) {
  const std::size_t open = folder.rfind('(');
  if (open == std::string::npos || folder.empty() || folder.back() != ')') return folder;
  // The number as a standard conversion reads it: leading digits, 0 without.
  const long number = std::strtol(folder.c_str() + open + 1, nullptr, 10);
  return (vx::u64(number) & 0xFFFFu) != 0 ? folder.substr(0, open) : folder;
}

bool PassesFilter(const SearchResult& result, const std::u16string& server, int channel) {
  return (server.empty() || server == result.server_name) && (channel == 0 || channel == result.channel);
}

bool AddDeviceName(std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& n : names)
    if (n == name) return false;
  names.push_back(name);
  return true;
}

std::u16string SizeText(vx::u64 bytes) {
  // The division rounds down: 2000000 / 1024 gives "1,953KB", and anything under 1024 bytes shows
  // "0KB".
  return vx::Utf8ToWide(vx::ui::FormatThousands(std::to_string(bytes / 1024)) + "KB");
}

void ReadIndexFile(const std::u16string& server, int channel, const std::string& folder,
                   const SearchParams& params, SearchSink& sink) {
  // The callback's true moves on to the next entry, so a filter drops only its own entry; false,
  // given on a stop, ends the reading.
  recording::ReadIndexEntriesWhile(
      folder,
      [&](const recording::RecordIndexEntry& entry) {
        if (sink.Stopped()) return false;
        const std::optional<std::string> name = recording::EntryFileName(entry);
        if (!name) return true;
        // An entry stored as 00:00 but named "11_30_00.asf" becomes 11 * 60 + 30 = 690. A file
        // really begun at midnight reads 0 again from its name.
        int t = Minutes(entry.start.wHour, entry.start.wMinute);
        // Midnight: the time from the name, "HH_MM_SS.asf".
        if (t == 0 && name->size() >= 5) t = Minutes(std::atoi(name->substr(0, 2).c_str()), std::atoi(name->substr(3, 2).c_str()));
        if (!InWindow(t, params)) return true;
        const vx::u32 mask = entry.kind_mask;
        // A mask of 0 passes whatever the boxes say. Otherwise one ticked kind among the mask's
        // bits is enough.
        if (mask != 0 && !((params.alarm && (mask & recording::kKindAlarm)) ||
                           (params.manual && (mask & recording::kKindManual)) ||
                           (params.schedule && (mask & recording::kKindSchedule))))
          return true;
        const std::string path = folder + "/" + *name;
        // The size tested and shown is the Index's, not the file's own; testing it first saves a
        // stat for small entries.
        if (entry.byte_count <= 1024 || !IsRegularFile(path)) return true;
        sink.Found({server, SizeText(entry.byte_count), path, channel});
        return true;
      });
}

void ScanPictureFolder(const std::u16string& server, int channel, const std::string& folder,
                       const SearchParams& params, SearchSink& sink) {
  ListFolder(folder, sink, [&](const std::string& name) {
    const std::string path = folder + "/" + name;
    vx::u64 size = 0;
    if (!IsPictureName(name) || !IsRegularFile(path, &size)) return;
    std::time_t when = 0;
    if (!PictureTime(path, when)) return;
    // The window is in local time of day. Only hour and minute are compared: the date is given by
    // the day folder alone.
    const vx::SystemTime local = vx::LocalTimeFromUnix(when);
    if (!InWindow(Minutes(local.wHour, local.wMinute), params)) return;
    sink.Found({server, SizeText(size), path, channel});
  });
}

void ScanRecordFolders(char letter, const SearchParams& params, SearchSink& sink) {
  const std::string mount = vx::RecordDriveRoot(letter);
  if (mount.empty()) return;
  char day[16];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", params.year, params.month, params.day);
  // A mount of "/" is dropped here because the next "/" would double it.
  const std::string day_folder =
      (mount == "/" ? "" : mount) + "/" + recording::kRecordRootName + "/" + day;
  using recording::FolderKind;
  const FolderKind kind = params.kind == 0 ? (params.source == 0 ? FolderKind::kRecord : FolderKind::kDownload)
                                           : (params.source == 0 ? FolderKind::kSnapshot : FolderKind::kCapture);
  ListFolder(day_folder, sink, [&](const std::string& device) {
    const std::string device_folder = day_folder + "/" + device;
    // The listing also yields plain files lying beside the device folders.
    if (!IsFolder(device_folder)) return;
    const std::string shown = DeviceDisplayName(device);
    if (shown.empty()) return;
    const std::u16string server = vx::Utf8ToWide(shown);
    // ListFolder asks for a stop only between devices, so it is asked again between channels.
    for (int channel = 1; channel <= 4 && !sink.Stopped(); ++channel) {
      char ch[8];
      std::snprintf(ch, sizeof ch, "CH_%02d", channel);
      const std::string folder = device_folder + "/" + ch + "/" + recording::FolderKindName(kind);
      if (params.kind == 0)
        ReadIndexFile(server, channel, folder, params, sink);
      else
        ScanPictureFolder(server, channel, folder, params, sink);
    }
  });
}

void SearchAllDrives(const SearchParams& params, SearchSink& sink) {
  for (const vx::RecordDrive& drive : vx::RecordDrives()) {
    if (sink.Stopped()) break;
    ScanRecordFolders(drive.letter, params, sink);
  }
}

// The walk's sink: results into the search's list, announced in batches.
class RecordSearch::Walk : public SearchSink {
 public:
  Walk(RecordSearch& search, vx::u32 generation) : search_(search), generation_(generation) {}
  // Relaxed order is enough: the flag carries no other data, and the results are guarded by the
  // lock.
  bool Stopped() const override { return search_.stop_.load(std::memory_order_relaxed); }
  void Found(SearchResult result) override {
    std::size_t end;
    {
      std::lock_guard<vx::Mutex> hold(search_.lock_);
      search_.results_.push_back(std::move(result));
      end = search_.results_.size();
    }
    const auto now = std::chrono::steady_clock::now();
    // The lock is already released, so the callback may call Count, At or Copy. The 50 ms are
    // checked only when a result arrives; a last small batch waits for Finish.
    if (end - announced_ >= kBatchResults || now - last_ >= std::chrono::milliseconds(kBatchMs)) Announce(end);
  }
  void Finish() {
    std::size_t end;
    {
      std::lock_guard<vx::Mutex> hold(search_.lock_);
      end = search_.results_.size();
    }
    // A walk that found nothing makes no announcement, only the done call.
    if (end != announced_) Announce(end);
  }

 private:
  void Announce(std::size_t end) {
    announced_ = end;
    last_ = std::chrono::steady_clock::now();
    if (search_.announce_) search_.announce_(generation_, end);
  }
  RecordSearch& search_;
  const vx::u32 generation_;
  std::size_t announced_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

RecordSearch::RecordSearch(Announce announce, Done done)
    : announce_(std::move(announce)), done_(std::move(done)) {}

// The thread's function uses this object, so it must be joined before the members go.
RecordSearch::~RecordSearch() { Stop(); }

vx::u32 RecordSearch::Start(const SearchParams& params) {
  // Must come before stop_ is reset: it joins the old walk, which would otherwise go on and add to
  // the new results.
  Clear();
  stop_ = false;
  const vx::u32 generation = ++generation_;
  // Set before the thread starts; set afterwards, it could overwrite the false of a walk that had
  // already ended.
  searching_ = true;
  const bool started = thread_.Start([this, params, generation](vx::Thread&) {
    Walk walk(*this, generation);
    SearchAllDrives(params, walk);
    walk.Finish();
    // Cleared before done_, so a done handler sees Searching() false. Both callbacks run on this
    // thread and must not call Start, Stop, Wait or Clear, which join it.
    searching_ = false;
    if (done_) done_(generation);
  });
  if (!started) {
    searching_ = false;
    return 0;
  }
  return generation;
}

void RecordSearch::Stop() {
  stop_ = true;
  Wait();
}

void RecordSearch::Wait() {
  if (thread_.Joinable()) thread_.Join();
}

void RecordSearch::Clear() {
  // Joined before the lock is taken: the walk needs the same lock in Found, and joining while
  // holding it would deadlock.
  Stop();
  std::lock_guard<vx::Mutex> hold(lock_);
  results_.clear();
}

std::size_t RecordSearch::Count() {
  std::lock_guard<vx::Mutex> hold(lock_);
  return results_.size();
}

bool RecordSearch::At(std::size_t index, SearchResult& out) {
  std::lock_guard<vx::Mutex> hold(lock_);
  if (index >= results_.size()) return false;
  // A copy, since a reference into the vector could dangle when the walk appends.
  out = results_[index];
  return true;
}

void RecordSearch::Copy(std::size_t from, std::size_t to, std::vector<SearchResult>& out) {
  std::lock_guard<vx::Mutex> hold(lock_);
  if (to > results_.size()) to = results_.size();
  // Appends to out without clearing it; from at or past to adds nothing.
  for (std::size_t i = from; i < to; ++i) out.push_back(results_[i]);
}

}  // namespace player
