// The record tree on every record disk, the choice of the disk to write to, and the recycling
// that frees room by deleting the oldest day folder:
//
//   <mount>/VexaFile/YYYY-MM-DD/<device>/CH_nn/{record,snapshot,download,capture}/HH_MM_SS.ext
//
// Path builders never delete: with no room they return an empty path and wake the recycler, a
// thread of its own that deletes ahead of need (while the best selected disk has less than twice
// the threshold free).
#pragma once

#include <functional>
#include <atomic>
#include <condition_variable>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/time.h"
#include "vx/types.h"

namespace recording {

using vx::u32;

inline constexpr const char* kRecordRootName = "VexaFile";
inline constexpr u32 kRecordThresholdMB = 200;
inline constexpr u32 kSnapshotThresholdMB = 10;

// One folder name for a device, the same for writer, search, record service and player:
// characters a Windows name refuses, control characters, and a name that is "." or ".." become
// '_' (UTF-8 out). An empty name is "_".
std::string DeviceFolderName(const std::u16string& device_name);

// The record tree the client writes and the player reads: the first record drive's VexaFile
// folder that exists; empty when no drive has one. File dialogs that name no folder start here.
std::string RecordTreeFolder();

// "YYYY-MM-DD" of a date.
std::string DayFolderName(const vx::SystemTime& day);
// True when name is a day folder of the layout: 10 characters, "%04d-%02d-%02d", all nonzero.
bool IsDayFolderName(const std::string& name);

enum class FolderKind { kRecord, kSnapshot, kDownload, kCapture };
// "record", "snapshot", "download" or "capture".
const char* FolderKindName(FolderKind kind);

class RecordDisks {
 public:
  // Event 9 (nothing could be deleted) for the operation log.
  using LogEvent = std::function<void(int event)>;
  using Now = std::function<vx::SystemTime()>;
  explicit RecordDisks(LogEvent log = {}, Now now = {});
  ~RecordDisks();
  RecordDisks(const RecordDisks&) = delete;
  RecordDisks& operator=(const RecordDisks&) = delete;

  // [DISKSET] SelDisks and [RECORDSET] NoDiskProc.
  void SetSettings(const std::string& selected_disks, bool no_disk_proc);
  std::string SelectedDisks();
  vx::SystemTime LocalNow() { return now_(); }

  // "<mount>/VexaFile/YYYY-MM-DD/<device>/CH_nn/<kind>" on a letter; empty for an unknown one.
  static std::string ChannelFolder(char letter, const vx::SystemTime& day,
                                   const std::u16string& device, int channel, FolderKind kind);

  // A new record file's path (HH_MM_SS.asf, or HH_MM_SS_1.asf, ... when taken), its folders
  // made; empty when no selected disk has more than 200 MB free.
  std::string GetRecordFilePath(const std::u16string& device, int channel);
  // The same into path, whose room is kept (a recorder's cut allocates nothing once warm);
  // false, path empty, when there is none.
  bool GetRecordFilePath(const std::u16string& device, int channel, std::string& path);
  std::string GetSnapshotFilePath(const std::u16string& device, int channel, bool jpeg);
  // Day folder and name from the given time; download (.asf) or capture (.jpg).
  std::string GetDownloadFilePath(const std::u16string& device, int channel,
                                  const vx::SystemTime& time, bool capture);

  // The disk to write to or 0 (the recycler woken then). The current letter is kept under a lock.
  char SelectRecordDisk(u32 threshold_mb);
  char CurrentDisk();

  // Deletes the oldest day folder over all selected disks, never today's nor one holding an open
  // writer, following no symbolic link: the letter it deleted on, or 0 (event 9 when there was
  // nothing to delete and report is set, once until a deletion or room again; nothing at all
  // with NoDiskProc).
  char RecycleOldestDay(bool report = true);
  // Deletes until the best selected disk has twice the record threshold free, or nothing more
  // can go; event 9 only when no disk is left with room (not for a deletion ahead of need). The recycler thread runs this; tests call it directly.
  void RecycleUntilRoom();
  // Starts the recycler thread (idempotent).
  void StartRecycler();
  void WakeRecycler();
  // Returns once the recycler has handled every wake so far (tests).
  void WaitRecyclerIdle();

  // Files being written: their day folders are never deleted.
  void NoteWriterOpen(const std::string& path);
  void NoteWriterClosed(const std::string& path);
  // Room for count files being written at once, paths of up to path_room bytes: noting them
  // then allocates nothing.
  void ReserveOpenWriters(std::size_t count, std::size_t path_room);

 private:
  bool BuildPath(const std::u16string& device, int channel, FolderKind kind,
                 const vx::SystemTime& time, u32 threshold_mb, const char* ext,
                 std::string& path);
  std::string BuildPath(const std::u16string& device, int channel, FolderKind kind,
                        const vx::SystemTime& time, u32 threshold_mb, const char* ext);
  u32 BestFreeMB();
  bool DayHasOpenWriter(const std::string& day_folder);
  void RecyclerThread(vx::Thread& self);

  LogEvent log_;
  Now now_;
  vx::Mutex lock_;  // settings, current letter, open writers
  std::string selected_;
  bool no_disk_proc_ = false;
  char current_ = 0;
  // Paths of files being written with their writers; a slot whose count is 0 is free and keeps
  // its string's room for the next path.
  std::vector<std::pair<std::string, int>> open_writers_;
  vx::Mutex recycle_lock_;  // one deletion at a time
  vx::Thread recycler_;
  std::atomic<bool> recycler_started_{false};
  vx::Event wake_{vx::Event::Reset::Auto};
  std::mutex idle_lock_;
  std::condition_variable idle_cv_;
  u32 wakes_ = 0, handled_ = 0;
  std::atomic<bool> nothing_reported_{false};  // event 9 given since the last room or deletion
};

}  // namespace recording
