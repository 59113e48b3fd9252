/*
 * Searches, plays and downloads a device's files on a worker and keeps a view of the state for the
 * window. Public methods change view_ on the window's thread and queue jobs through Run; only
 * those jobs touch work_ and its handles. A job sends its outcome back as a function through Post,
 * and Deliver runs it on the window's thread, so view_ needs no lock. Answers can arrive late, so
 * search_ and play_value_ mark which search or playback they belong to. Jobs must run one at a
 * time in the order queued, and Close must come before the devices go.
 */
#include "local_files/remote_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "recording/record_folders.h"
#include "recording/record_index.h"
#include "vx/code_page.h"
#include "vx/window_registry.h"

namespace local_files {

namespace {

// Codes for ControlPlayFile. kPosition is a question, answered through the last argument; the
// others pass null there.
constexpr int kPlayStart = 1, kPause = 3, kResume = 4, kSpeedUp = 5, kSpeedDown = 6, kNormal = 7,
              kStepCode = 8, kSoundOn = 9, kSoundOff = 10, kVolume = 11, kSeek = 13, kPosition = 14;
constexpr u32 kAllKinds = 0xFF;
constexpr u32 kWholeMask = 0xFFFFFFFF;

// Sends nothing finer than minutes: 23:59:59 goes out as 23:59.
void SpanOf(const vx::SystemTime& t, u32 out[5]) {
  out[0] = t.wYear;
  out[1] = t.wMonth;
  out[2] = t.wDay;
  out[3] = t.wHour;
  out[4] = t.wMinute;
}

// The file-name part of a remote name: after its last '\' or '/'.
std::string LastPart(const std::string& name) {
  const std::size_t at = name.find_last_of("\\/");
  return at == std::string::npos ? name : name.substr(at + 1);
}

// Plain replacement and not printf, so other percent signs in a translation do no harm. "Get %s"
// with "a.avi" gives "Get a.avi"; a text without %s gets the name at its end, and a name that
// cannot be decoded counts as empty.
std::u16string WithName(const std::u16string& format, const std::string& name) {
  std::u16string text = format;
  const std::size_t at = text.find(u"%s");
  const std::u16string part = vx::DecodeText(name, vx::NarrowCodePage()).value_or(u"");
  if (at == std::string::npos) return text + part;
  return text.replace(at, 2, part);
}

// Ignores the data handed to it; the picture goes to the video window given to PlayFileByName.
void NoPlayData(VEXANET_HANDLE, unsigned, const vx::u8*, unsigned, std::uintptr_t) {}

}  // namespace

// disks may be null: Snapshot and Download then do nothing, while search and playback still work.
RemoteFilesSession::RemoteFilesSession(vx::WindowId window, recording::RecordDisks* disks,
                                       RemoteTexts texts)
    : window_(window), disks_(disks), texts_(std::move(texts)) {
  worker_.Start(1, [](Job& job) { job(); });
}

RemoteFilesSession::~RemoteFilesSession() { Close(); }

// Queues a job for the worker, or drops it once the session is closed. Call it from the window's
// thread, which owns closed_ and asked_.
void RemoteFilesSession::Run(Job job) {
  if (closed_) return;
  // Each job ends with an empty result: when all have come back, the worker is idle.
  Job marked = [this, job = std::move(job)] {
    // The job is wrapped, so an early return inside it still reaches the Post below and is
    // counted.
    job();
    Post({});
  };
  ++asked_;
  worker_.Push(marked);
}

// The lock covers only the list. The message goes out after it is released, so a woken Deliver
// does not have to wait for it.
void RemoteFilesSession::Post(Job result) {
  {
    vx::MutexGuard guard(done_lock_);
    done_.push_back(std::move(result));
  }
  vx::PostWindowMessage(window_, kMsgRemoteWork, 0, 0);
}

// has_device_ and the names are copies for the window's thread, which must not read work_.
void RemoteFilesSession::SetDevice(devices::CDevice* device, std::u16string server_name) {
  has_device_ = device != nullptr;
  server_name_ = server_name;
  device_name_ = device ? device->Name() : std::u16string();
  Run([this, device, name = std::move(server_name)] {
    if (work_.device && work_.device != device) {
      if (work_.find) work_.device->CloseFindFile(work_.find);
      if (work_.play) work_.device->ClosePlayFile(work_.play);
      work_.find = work_.play = nullptr;
    }
    work_.device = device;
    work_.server_name = name;
  });
}

// Raising search_ makes the rows and answers of the earlier search fail their comparison, so those
// still on their way are dropped when they arrive.
void RemoteFilesSession::TrimResults() {
  view_.rows.clear();
  rows_.Clear();
  ++search_;
  view_.search_polling = false;
}

void RemoteFilesSession::SelectChannel(int channel) {
  if (channel == channel_) return;
  channel_ = channel;
  TrimResults();
}

// Clearing search_enabled blocks a second search until the first start is answered. The refusals
// at the top leave the view as it was.
bool RemoteFilesSession::Search(const SearchRequest& request) {
  if (closed_ || !has_device_ || request.channel < 0 || !view_.search_enabled) return false;
  channel_ = request.channel;
  TrimResults();
  const u32 search = search_;
  view_.search_enabled = false;
  view_.status = texts_.searching;
  // Rows may come before the start is answered: they are shown as this search's kind.
  view_.search_file_type = request.file_type;
  Run([this, request, search] {
    if (!work_.device) {
      Post([this] { view_.search_enabled = true; view_.status = texts_.failed; });
      return;
    }
    if (work_.find) work_.device->CloseFindFile(work_.find);
    work_.find = nullptr;
    rows_.Clear();
    // Set after the old search is closed and its rows are cleared. OnRow stamps rows with this
    // number, so rows that came in earlier keep the old one and Deliver drops them.
    accepting_.store(search);
    u32 start[5], end[5];
    SpanOf(request.start, start);
    SpanOf(request.end, end);
    VEXANET_HANDLE handle = nullptr;
    const int result = work_.device->ServerFindFile(request.channel, request.file_type, kAllKinds,
                                                    start, end, &OnRow, std::uintptr_t(this),
                                                    &handle);
    if (result == 0) work_.find = handle;
    Post([this, result, search] {
      // The button comes back even when the results were dropped meanwhile; the rest applies only
      // to the search still current.
      view_.search_enabled = true;
      if (search != search_) return;
      if (result != 0) {
        view_.status = texts_.failed;
        return;
      }
      view_.search_polling = true;
    });
  });
  return true;
}

// The device calls this for a found file. It uses just the row queue, the atomics and the window
// handle, and leaves view_ to Deliver.
void RemoteFilesSession::OnRow(std::uintptr_t, int channel, const char* name, u32 size,
                               u32 length, const void* start, std::uintptr_t user) {
  auto* self = reinterpret_cast<RemoteFilesSession*>(user);
  auto row = MakeRemoteFileRow(channel, name, size, length, start);
  if (!row) return;
  row->search = self->accepting_.load();
  if (!self->rows_.Push(std::move(*row))) return;
  // Only the first row after a Deliver posts a message: a hundred rows arriving before the window
  // reacts cost one message, not a hundred.
  if (!self->posted_.exchange(true)) vx::PostWindowMessage(self->window_, kMsgRemoteWork, 0, 0);
}

// One poll at a time, so a slow device does not pile up jobs behind the timer. A failed query
// counts as state -1, and a state other than 0 closes the handle.
void RemoteFilesSession::PollSearch() {
  if (!view_.search_polling || search_poll_waiting_) return;
  search_poll_waiting_ = true;
  const u32 search = search_;
  Run([this, search] {
    int state = 0;
    bool open = work_.find != nullptr;
    if (open && work_.device->GetFindFileState(work_.find, &state) != 0) state = -1;
    if (open && state != 0) {
      work_.device->CloseFindFile(work_.find);
      work_.find = nullptr;
    }
    Post([this, search, open, state] {
      // Reset before the comparison; otherwise an answer to a dropped search would block polling
      // for good.
      search_poll_waiting_ = false;
      if (search != search_) return;
      // Reached when an earlier poll closed the handle but its state had no text. There is nothing
      // left to ask, so polling just ends.
      if (!open) {
        view_.search_polling = false;
        return;
      }
      if (auto text = SearchStateText(state, texts_.completed, texts_.failed)) {
        view_.status = *text;
        view_.search_polling = false;
      }
    });
  });
}

// Copies the row, since the list may be emptied before the job runs. Only a recording has a
// length, and it is in milliseconds: 95000 shows as 95 seconds.
void RemoteFilesSession::Play(std::size_t index) {
  if (index >= view_.rows.size()) return;
  const RemoteFileRow row = view_.rows[index];
  const int type = view_.search_file_type;
  const u32 total = type == kRecordFiles ? row.length : 0;
  view_.paused = false;
  const int volume = volume_;
  Run([this, row, type, total, volume, video = video_window_] {
    if (work_.play) work_.device->ClosePlayFile(work_.play);
    work_.play = nullptr;
    VEXANET_HANDLE handle = nullptr;
    const int result = work_.device ? work_.device->PlayFileByName(row.name.c_str(), 1, video, type, &handle) : -1;
    bool sound = false;
    if (result == 0 && handle) {
      work_.play = handle;
      work_.device->SetPlayCallback(handle, &NoPlayData, 0);
      work_.device->PlayFileSetMsgHWnd(handle, kMsgPlayPosition, window_);
      work_.device->ControlPlayFile(handle, kPlayStart, 0, nullptr);
      sound = work_.device->ControlPlayFile(handle, kSoundOn, 0, nullptr) == 0;
      // The device takes hundredths of a percent: slider position 50 is sent as 5000. It is sent
      // only if the sound could be turned on.
      if (sound) work_.device->ControlPlayFile(handle, kVolume, volume * 100, nullptr);
    }
    // The handle's value serves as the playback's identity on the window's thread. A failed start
    // gives 0, which leaves the view as not playing.
    Post([this, value = std::uintptr_t(work_.play), total, sound] {
      play_value_ = value;
      ended_polls_ = 0;
      view_.playing = value != 0;
      view_.stepping = false;
      view_.position = 0;
      view_.length_seconds = value ? total / 1000 : 0;
      view_.sound = value && sound;
      view_.end_polling = value != 0;
    });
  });
}

// done runs if the device accepts the code, refused if it does not or if the file was closed
// before the job ran. Both go through Post, so they may change view_.
void RemoteFilesSession::Control(int code, int in, std::function<void()> done,
                                 std::function<void()> refused) {
  if (!view_.playing) return;
  Run([this, code, in, done = std::move(done), refused = std::move(refused)] {
    const bool ok = work_.play && work_.device->ControlPlayFile(work_.play, code, in, nullptr) == 0;
    if (ok && done) Post(done);
    if (!ok && refused) Post(refused);
  });
}

// Paused is tested before stepping, so a playback in both states first resumes and leaves step
// mode at the next press. The flags change only once the device has accepted.
void RemoteFilesSession::PlayPause(std::optional<std::size_t> selected) {
  if (!view_.playing) {
    if (selected) Play(*selected);
  } else if (view_.paused) {
    Control(kResume, 0, [this] { view_.paused = false; });
  } else if (view_.stepping) {
    Control(kNormal, 0, [this] { view_.stepping = false; });
  } else {
    Control(kPause, 0, [this] { view_.paused = true; });
  }
}

// The view is cleared without waiting for the worker. With play_value_ at 0, position messages and
// end polls of the closed file no longer match.
void RemoteFilesSession::StopPlay() {
  Run([this] {
    if (work_.play) work_.device->ClosePlayFile(work_.play);
    work_.play = nullptr;
  });
  play_value_ = 0;
  ended_polls_ = 0;
  view_.playing = view_.paused = view_.stepping = view_.end_polling = false;
  view_.position = 0;
  view_.length_seconds = 0;
}

void RemoteFilesSession::ChangeSpeed(bool faster) {
  if (!view_.playing) return;
  // Taken at once, so presses in quick succession send 2, 4, 8; a refusal goes back to the
  // factor before it.
  const PlaySpeed before = speed_;
  const PlaySpeed::Code code = faster ? speed_.Faster() : speed_.Slower();
  const u32 change = ++speed_changes_;
  // Only the latest press may be undone. If press 1 is refused after press 2 was made, change is 1
  // and speed_changes_ is 2, so the factor stays as press 2 left it.
  Control(code.code, code.value, {}, [this, before, change] {
    if (change == speed_changes_) speed_ = before;
  });
}

void RemoteFilesSession::Slower() { ChangeSpeed(false); }

void RemoteFilesSession::Faster() { ChangeSpeed(true); }

void RemoteFilesSession::Step() {
  Control(kStepCode, 0, [this] { view_.stepping = true; });
}

void RemoteFilesSession::ToggleSound() {
  if (!view_.playing) return;
  // Taken at once like the speed; a refusal gives the flag back.
  const bool on = !view_.sound;
  view_.sound = on;
  // The flag is given back only if it still has the value set here, since another press may have
  // changed it meanwhile.
  Control(on ? kSoundOn : kSoundOff, 0, {}, [this, on] {
    if (view_.sound == on) view_.sound = !on;
  });
}

// Remembered even when nothing plays, so the next Play starts at this volume.
void RemoteFilesSession::SetVolume(int position) {
  volume_ = std::clamp(position, 0, 100);
  Control(kVolume, volume_ * 100, [] {});
}

void RemoteFilesSession::DragStart() { view_.dragging = true; }

// The slider works in seconds and the device in milliseconds: 95 is sent as 95000. The view takes
// the new position at once, so the thumb does not jump back before the device reports.
void RemoteFilesSession::DragEnd(int seconds) {
  view_.dragging = false;
  const int at = std::clamp(seconds, 0, int(view_.length_seconds));
  view_.position = at;
  Control(kSeek, at * 1000, [] {});
}

// A message may still be queued from a file already closed, so its handle is compared first. A
// negative position means the end; during a drag the thumb is left to the user.
void RemoteFilesSession::OnPosition(std::uintptr_t play_handle, std::intptr_t seconds) {
  if (!view_.playing || play_handle != play_value_) return;
  if (seconds < 0) {
    StopPlay();
    return;
  }
  if (!view_.dragging) view_.position = int(std::min<std::intptr_t>(seconds, view_.length_seconds));
}

// Asks the device whether the data has ended, where position -1 means yes. Playback stops only
// after enough such polls, which leaves time to show what is still buffered.
void RemoteFilesSession::PollEnd() {
  if (!view_.end_polling || end_poll_waiting_) return;
  end_poll_waiting_ = true;
  Run([this] {
    int position = 0;
    const std::uintptr_t value = std::uintptr_t(work_.play);
    const bool ended = work_.play && work_.device &&
                       work_.device->ControlPlayFile(work_.play, kPosition, 0, &position) == 0 &&
                       position == -1;
    Post([this, value, ended] {
      end_poll_waiting_ = false;
      if (value != play_value_ || !view_.playing) return;
      if (!ended) ended_polls_ = 0;  // a seek back: the data goes on
      // Pausing holds the count where it is, because nothing more is being shown.
      if (!ended || view_.paused) return;
      // A poll stands for less of the file below normal speed (step mode plays at 0.05).
      ended_polls_ += view_.stepping ? 0.05 : std::min(1.0, speed_.Factor());
      // At half speed a poll adds 0.5, so the wait doubles; at 4 times it adds 1, so the wait is
      // not shortened. In step mode twenty polls count as one.
      if (ended_polls_ >= kEndGracePolls) StopPlay();
    });
  });
}

// The path is made here from the copied device name. The job tests work_.play again, as playback
// may end before it runs.
void RemoteFilesSession::Snapshot(int channel) {
  if (!view_.playing || !has_device_ || !disks_) return;
  const std::string path = disks_->GetSnapshotFilePath(device_name_, channel, true);
  if (path.empty()) return;
  Run([this, path] {
    if (work_.play) work_.device->PlayCaptureImage(work_.play, 1, 75, path.c_str());
  });
}

// One button for both actions: while a download runs, a press stops it and index is ignored. The
// view shows the stop at once, and the worker settles the file afterwards in EndDownload.
void RemoteFilesSession::Download(std::optional<std::size_t> index) {
  if (view_.downloading) {
    Run([this] {
      if (work_.download) EndDownload(false);
    });
    view_.downloading = false;
    view_.status = texts_.stopped;
    view_.progress = 0;
    return;
  }
  if (!index || *index >= view_.rows.size() || !has_device_ || !disks_) return;
  RemoteFileRow row = view_.rows[*index];
  // The folder and the Index entry are the searched channel's: the rows listed are that
  // search's (another channel empties the list), and a device's rows count the channel in their
  // names from 1.
  row.channel = u32(channel_);
  const int type = view_.search_file_type;
  const std::string path =
      disks_->GetDownloadFilePath(server_name_, int(row.channel), row.start, type == kPictures);
  if (path.empty()) return;
  view_.downloading = true;
  view_.progress = 0;
  Run([this, row, type, path] {
    devices::DownloadValues values;
    VEXANET_HANDLE handle = nullptr;
    const int result = work_.device ? work_.device->DownloadByName(row.name.c_str(), path.c_str(),
                                                                   values, type, &handle)
                                    : -1;
    if (result == 0 && handle) {
      work_.download = handle;
      // Kept apart from work_.device, so polls and the stop go to the device that opened the
      // handle even after SetDevice has chosen another.
      work_.download_device = work_.device;
      work_.download_path = path;
      work_.download_row = row;
      work_.download_type = type;
    }
    // If the user stopped meanwhile, downloading is already false and the stopped text stays.
    Post([this, ok = result == 0 && handle, name = row.name] {
      if (!ok) view_.downloading = false;
      else if (view_.downloading) view_.status = WithName(texts_.downloading, LastPart(name));
    });
  });
}

void RemoteFilesSession::PollDownload() {
  if (!view_.downloading || download_poll_waiting_) return;
  download_poll_waiting_ = true;
  Run([this] {
    int progress = 0;
    // running is read before EndDownload clears the handle, so the answer still counts as
    // belonging to a live download.
    bool done = false, running = work_.download != nullptr;
    devices::CDevice* device = work_.download_device;
    // Progress -1 means finished, not an error; the view then shows 100 and not the raw value.
    if (running && device->GetDownloadProgress(work_.download, &progress) == 0 && progress == -1) {
      done = true;
      EndDownload(true);
    }
    Post([this, running, done, progress] {
      download_poll_waiting_ = false;
      if (!view_.downloading || !running) return;
      if (done) {
        view_.downloading = false;
        view_.progress = 100;
        view_.status = texts_.download_done;
      } else {
        view_.progress = std::clamp(progress, 0, 100);
      }
    });
  });
}

// Stops the download and decides what becomes of its file. Runs on the worker only, and
// work_.download must be set.
void RemoteFilesSession::EndDownload(bool whole) {
  devices::CDevice* device = work_.download_device;
  int progress = 0;
  // Stopped just after its last byte: it is whole.
  if (!whole) whole = device->GetDownloadProgress(work_.download, &progress) == 0 && progress == -1;
  // Progress had to be asked while the handle was open. The file is measured after the stop, when
  // the download no longer writes to it.
  device->StopDownloadFile(work_.download);
  work_.download = nullptr;
  struct stat st {};
  if (::stat(work_.download_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const bool record = work_.download_type == kRecordFiles;
  if (st.st_size == 0 || (!record && !whole)) {
    // Nothing to show, or a picture without its end.
    std::remove(work_.download_path.c_str());
    return;
  }
  // Pictures are kept as plain files; only recordings get an Index entry.
  if (!record) return;
  const RemoteFileRow& r = work_.download_row;
  // The Index takes 32 bits, so a 5 GiB file is entered as 4294967295 bytes. For a cut recording
  // of 1000000 bytes and 60000 ms with 250000 bytes saved, the length is 60000 * 250000 / 1000000
  // = 15000 ms. The product is past 32 bits, hence the 64-bit arithmetic.
  const vx::u64 bytes = std::min<vx::u64>(vx::u64(st.st_size), UINT32_MAX);
  // Cut short: the part of the row's length its bytes hold.
  const u32 length = !whole && r.size > bytes ? u32(vx::u64(r.length) * bytes / r.size) : r.length;
  recording::WriteRecordIndex(device->Name(), work_.download_path, r.channel, r.start, 0, u32(bytes), length,
                              kWholeMask);
}

void RemoteFilesSession::Deliver() {
  // Cleared before the rows are taken. If it came last, a row pushed in between would find the
  // flag set, post no message and wait for some later one.
  posted_.store(false);
  std::vector<Job> done;
  {
    vx::MutexGuard guard(done_lock_);
    // Taken out in one swap so the results run without the lock, and the worker can go on posting
    // meanwhile.
    done.swap(done_);
  }
  for (Job& job : done) {
    if (job)
      job();
    else
      ++answered_;
  }
  // Rows come after the results, and those stamped with an older search number are dropped here.
  for (RemoteFileRow& row : rows_.TakeAll())
    if (row.search == search_) view_.rows.push_back(std::move(row));
}

// Ends the session; a second call does nothing, so the window and the destructor can both make it.
void RemoteFilesSession::Close() {
  if (closed_) return;
  Run([this] {
    // Done before the device test because a download has its own device pointer. A partly fetched
    // recording still gets its Index entry.
    if (work_.download) EndDownload(false);
    if (!work_.device) return;
    if (work_.find) work_.device->CloseFindFile(work_.find);
    if (work_.play) work_.device->ClosePlayFile(work_.play);
    work_.download = work_.find = work_.play = nullptr;
  });
  // Set only after the closing job is queued, since Run drops whatever comes later. Results still
  // undelivered are discarded below, as they refer to this object.
  closed_ = true;
  worker_.Settle();
  worker_.Stop();
  vx::MutexGuard guard(done_lock_);
  done_.clear();
}

}  // namespace local_files
