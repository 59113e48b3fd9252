// The remote files window's work without a window: a search, a playback and a download on one
// device. Every device call (a record server logs in inside them, a device connects) runs in
// order on the session's own worker thread; results and rows come back to the window's thread
// through Deliver, which the window calls for each kMsgRemoteWork posted to it.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/device.h"
#include "local_files/remote_files.h"
#include "vx/mutex.h"
#include "vx/work_queue.h"

namespace recording {
class RecordDisks;
}

namespace local_files {

constexpr u32 kMsgRemoteWork = 0x0400 + 1010;   // results wait for Deliver
constexpr u32 kMsgPlayPosition = 0x0400 + 1004;  // the library's: wParam play handle, lParam s

// The language texts the session shows (strings 135-139, 392).
struct RemoteTexts {
  std::u16string searching = u"searching......";
  std::u16string failed = u"search failed!";
  std::u16string completed = u"search completed";
  std::u16string downloading = u"downloading:%s......";
  std::u16string download_done = u"download completed";
  std::u16string stopped = u"stopped by user!";
};

struct SearchRequest {
  int channel = 0;
  int file_type = kRecordFiles;
  vx::SystemTime start{}, end{};  // to the minute
};

// What the window shows; read after each call and each Deliver.
struct RemoteView {
  std::u16string status;
  bool search_enabled = true;
  bool search_polling = false;  // timer 1001
  int search_file_type = -1;
  std::vector<RemoteFileRow> rows;  // the list, in arrival order
  // Playback.
  bool playing = false, paused = false, stepping = false, sound = false;
  bool end_polling = false;  // timer 1003
  u32 length_seconds = 0;    // the position slider's range
  int position = 0;          // seconds
  bool dragging = false;
  // Download.
  bool downloading = false;  // timer 1002; the button reads "stop"
  int progress = 0;
};

class RemoteFilesSession {
 public:
  // window: where kMsgRemoteWork goes; disks: where downloads and snapshots are put (none: no
  // downloads or snapshots).
  RemoteFilesSession(vx::WindowId window, recording::RecordDisks* disks, RemoteTexts texts = {});
  ~RemoteFilesSession();  // Close()
  RemoteFilesSession(const RemoteFilesSession&) = delete;
  RemoteFilesSession& operator=(const RemoteFilesSession&) = delete;

  const RemoteView& View() const { return view_; }
  // The device of the next search (not owned; it outlives the session or the next SetDevice).
  void SetDevice(devices::CDevice* device, std::u16string server_name);
  // Where the library's player shows a played record file.
  void SetVideoWindow(vx::WindowId window) { video_window_ = window; }

  // A channel other than the current one empties the list; rows of that search still coming
  // are dropped.
  void SelectChannel(int channel);
  // False (nothing done) without a device, with no channel or while a search is starting.
  bool Search(const SearchRequest& request);
  void PollSearch();  // timer 1001

  void Play(std::size_t row);
  void PlayPause(std::optional<std::size_t> selected);
  void StopPlay();
  void Slower();
  void Faster();
  void Step();
  void ToggleSound();
  void SetVolume(int position);  // 0..100
  void DragStart();
  void DragEnd(int seconds);
  // kMsgPlayPosition; -1 (the last picture shown) ends the playback.
  void OnPosition(std::uintptr_t play_handle, std::intptr_t seconds);
  // Timer 1003. The library's position reads -1 once the file's data has ended, while the
  // player may still hold pictures to show; the end message ends the playback then, this poll
  // only when that message has not come within kEndGracePolls unpaused polls (more below
  // normal speed).
  void PollEnd();
  static constexpr int kEndGracePolls = 20;
  static constexpr unsigned kEndPollMs = 500;  // the poll's timer period
  void Snapshot(int channel);
  double SpeedFactor() const { return speed_.Factor(); }
  // Every call asked of the worker so far has been answered here.
  bool Settled() const { return answered_ == asked_; }

  // Starts a download of the row, or stops the running one.
  void Download(std::optional<std::size_t> row);
  void PollDownload();  // timer 1002

  // Runs what the worker left for this thread: results, then the rows of the current search.
  void Deliver();
  // Stops a running download (kept as a stopped one is), closes the search and the playback,
  // and joins the worker once what it runs has returned.
  void Close();

 private:
  using Job = std::function<void()>;
  void Run(Job job);
  void Post(Job result);
  // done or refused comes back to this thread after the device's answer.
  void Control(int code, int in, std::function<void()> done, std::function<void()> refused = {});
  void ChangeSpeed(bool faster);
  void TrimResults();
  // On the worker: the download ends and its file is left where local search finds it. A record
  // file gets its Index entry, a whole one with the row's length, one cut short with the part of
  // that length its bytes hold; an empty file, or a picture cut short, is removed.
  void EndDownload(bool whole);
  static void OnRow(std::uintptr_t value, int channel, const char* name, u32 size, u32 length,
                    const void* start, std::uintptr_t user);

  const vx::WindowId window_;
  recording::RecordDisks* const disks_;
  const RemoteTexts texts_;
  RemoteView view_;
  PlaySpeed speed_;
  int channel_ = 0;
  int volume_ = 100;
  u32 speed_changes_ = 0;
  u32 asked_ = 0, answered_ = 0;
  u32 search_ = 0;  // the current search's number (this thread)
  bool closed_ = false;
  bool search_poll_waiting_ = false, end_poll_waiting_ = false, download_poll_waiting_ = false;
  std::uintptr_t play_value_ = 0;  // the play handle as the position message names it
  double ended_polls_ = 0;         // unpaused polls since the data ended, by the speed
  vx::WindowId video_window_ = 0;
  bool has_device_ = false;
  std::u16string server_name_, device_name_;

  // The worker's own: only jobs touch these.
  struct Work {
    devices::CDevice* device = nullptr;
    std::u16string server_name;
    VEXANET_HANDLE find = nullptr, play = nullptr, download = nullptr;
    devices::CDevice* download_device = nullptr;  // a download goes on after a device change
    std::string download_path;
    RemoteFileRow download_row;
    int download_type = 0;
  } work_;

  std::atomic<u32> accepting_{0};  // the search whose rows are kept
  std::atomic<bool> posted_{false};
  RemoteRowQueue rows_;
  vx::Mutex done_lock_;
  std::vector<Job> done_;
  vx::WorkQueue<Job> worker_;
};

}  // namespace local_files
