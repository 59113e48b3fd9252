// The client's model of one configured server: its login, its channel table, the requests
// windows post, the connect and reconnect threads, and the events it reports.
//
// A device reaches its library only through an adapter (a subclass); everything it needs of the
// client program comes through the DeviceHost it is given, so two installations can share a
// process. Windows are ids of the window registry; messages carry the device's id, never its
// address.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VexaNetClient.h"
#include "VexaPlayerSDK.h"
#include "vx/clock.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/window_registry.h"
#include "vx/hand_off.h"
#include "vx/spsc_ring.h"

namespace devices {

using vx::u16;
using vx::u32;
using vx::u64;
using vx::u8;
using vx::WindowId;

class CDevice;

constexpr int kMaxChannels = 16;
constexpr vx::u32 kPictureCapacity = 2048000;
constexpr u32 kWmUser = 0x0400;
constexpr u32 kMsgLoginState = kWmUser + 2001;    // wParam device id; -1, 0 or the error code
constexpr u32 kMsgChannelState = kWmUser + 2002;  // wParam device id; -1, 0, 1 or the error code
constexpr u32 kMsgSnapshotState = kWmUser + 2003; // wParam device id; -1, 0, 1
constexpr u32 kMsgDrawSnapshot = kWmUser + 103;
constexpr u32 kMsgTreeState = kWmUser + 1007;     // wParam tree item
constexpr u32 kWmSysCommand = 0x0112;
constexpr u32 kScClose = 0xF060;

// Ids never reused in a process: a late message names a device or display that is gone,
// never another one.
using DeviceId = std::uint64_t;
using DisplayId = std::uint64_t;  // 0 is none
using TreeItem = std::uintptr_t;  // 0 is none

// Device events (the log's event codes).
enum DeviceEvent : int {
  kEventLoggedIn = 1,
  kEventLoginFailed = 2,
  kEventLoginRefused = 3,    // user name or password (-12)
  kEventUserLimit = 4,       // -13
  kEventLoggedOut = 5,
  kEventChannelFailed = 6,
  kEventChannelOpened = 7,
  kEventDisplayRemoved = 8,
  kEventRecycleFailed = 9,
  kEventMotion = 10,
  kEventAlarmInput = 11,
  kEventVideoLoss = 12,
  kEventVideoCover = 13,
  kEventConnectionLost = 14,
  kEventStreamStalled = 16,
  kEventStreamRestored = 17,
  kEventNoSuchChannel = 21,
};

using PacketSink = void (*)(DeviceId device, const u8* packet, int length, std::uintptr_t user);
using FrameSink = void (*)(DeviceId device, int channel, const VEXANET_FRAMEHEAD* head,
                           const u8* data, std::uintptr_t extra, std::uintptr_t user);

// Where the connect thread leaves the id of the display it added for a request; shared with
// the requester, so it stays valid whoever lets go first.
using DisplaySlot = std::shared_ptr<std::atomic<DisplayId>>;

struct ChannelDisplay {
  int kind = 0;  // 0 window, 1 sink (neither sink: the channel's record display)
  std::uintptr_t user = 0;
  PacketSink packet_sink = nullptr;
  FrameSink frame_sink = nullptr;
  WindowId window = 0;
  VEXAPLAYER_DISPLAY player_display = nullptr;
  int key_frame_wait = 1;
  DisplayId id = 0;  // ours: displays are named by id across threads
};

// Requests that steer the device: they run on the connect thread in the order posted, each
// once, so a device that does not answer never holds the window that asked.
constexpr int kRequestPtz = 2;          // PtzControl(channel, command, value)
constexpr int kRequestAlarmOutput = 3;  // SetAlarmOutput(channel: the output, value: on)
// Steering requests a device keeps waiting; one more drops the oldest that has not begun.
constexpr std::size_t kMaxQueuedSteering = 32;
inline bool IsSteeringRequest(int operation) {
  return operation == kRequestPtz || operation == kRequestAlarmOutput;
}

struct ChannelRequest {
  int channel = 0;
  int transport = 0;   // 0 TCP, 1 UDP, 2 multicast
  int operation = 0;   // -1 log in only, 0 show, 1 device snapshot, or a steering request
  u32 command = 0, value = 0;  // a steering request's
  PacketSink packet_sink = nullptr;
  FrameSink frame_sink = nullptr;
  std::uintptr_t user = 0;
  WindowId window = 0;
  DisplaySlot display;  // may be null for operations other than 0
};

// A sink display as the channel's sink thread serves it.
struct SinkDisplay {
  DisplayId id = 0;
  PacketSink packet_sink = nullptr;
  FrameSink frame_sink = nullptr;
  std::uintptr_t user = 0;
  int key_frame_wait = 1;
  u64 first_item = 0;  // items handed over before it was added are not its
};

// One packet or frame on its way to the sinks: copied once, whatever their number.
struct SinkItem {
  std::vector<u8> bytes;  // the packet, or the frame's video and audio
  bool frame = false;
  bool key = false;
  bool resync = false;  // items were left out before this one: the sinks wait for a key frame
  u64 number = 0;
  VEXANET_FRAMEHEAD head{};
  std::uintptr_t extra = 0;
};

// What the sink thread may hold before the receive thread leaves packets out (about 30 s of a
// 4 Mbit/s stream); a larger frame only into an empty queue.
constexpr std::size_t kSinkQueueBytes = 16u << 20;
// The sink thread looks this often: the receive thread never wakes it (a wake costs as much as
// the local player's whole packet), and relayed frames wait this long at most.
constexpr u32 kSinkLookMs = 4;
// The items the sink thread may hold, by count: about 5 s of a 2 Mbit/s stream's packets (the
// sinks hand on without waiting: only a stalled sink fills it). The slots are made with the
// channel's first sink, on the opening stream's way: kept small, they cost it little.
constexpr std::size_t kSinkQueueItems = 1024;
// The packet buffers the sink thread gives back, at most (their bytes are bounded as well).
constexpr std::size_t kSpareItems = 1024;

// A channel's hand-off to its sink thread, with no lock and no system call on the receive
// thread, and the packet buffers the sink thread gives back so a warm channel makes none (the
// sink thread pushes them; the receive thread, under display_lock, takes them).
struct SinkHandOff {
  vx::SpscRing<std::vector<u8>> spares{kSpareItems};
  std::atomic<std::size_t> spare_bytes{0};  // the spares' capacity
  vx::HandOff<SinkItem> items{kSinkQueueItems};  // last: its thread stops before the spares go
};

// A stored picture: immutable once stored; a getter's share keeps it alive.
using Picture = std::shared_ptr<const std::vector<u8>>;

struct DeviceChannel {
  int number = 0;
  std::vector<ChannelDisplay> displays;
  std::atomic<VEXAPLAYER_HANDLE> player{nullptr};  // set under display_lock
  // Counts the players made; the stored last frame names the one it came from, so a late
  // picture of that player (decoded before it was released) does not drop it.
  std::atomic<u32> player_generation{0};
  int window_displays = 0;
  int player_key_frame_wait = 1;
  // Made with the slot, not at login: a stream callback may wait on them while a login resizes
  // the table. Taken in this order (CDevice's lock order); record_lock serialises a recording's
  // start and stop, open_lock a channel's open and close.
  vx::Mutex record_lock, open_lock, display_lock;
  // Sinks (a relay client's stream, say) are called on the channel's sink thread, in order,
  // from one copy of each packet or frame, so the receive thread never waits for them or
  // their number. The sink thread holds sink_lock while it calls them; a removed sink is never
  // called again, and a sink may not remove a display (the removal waits for its call). Taken
  // after display_lock.
  vx::Mutex sink_lock;
  std::vector<SinkDisplay> sinks;  // under sink_lock
  int packet_sinks = 0, frame_sinks = 0;  // under display_lock
  bool sink_gap = false;                  // under display_lock: the next item resyncs
  u64 sink_items = 0;                     // under display_lock: items handed over
  u64 player_frames = 0;                  // under display_lock: see PlayerInputOf
  u32 player_frame_tick = 0;              // under display_lock
  std::atomic<std::size_t> sink_bytes{0};  // queued for the sink thread
  std::unique_ptr<SinkHandOff> sink_queue;  // while there are sinks; display_lock
  int transport = 0;
  u32 last_data_tick = 0;
  bool data_since_open = false;  // under display_lock: a packet or frame came since the (re)open
  // Under display_lock. A (re)open or close starts the data time again at tick, with no data
  // seen; each packet or frame moves it on.
  void ResetDataTime(u32 tick) {
    last_data_tick = tick;
    data_since_open = false;
  }
  void NoteData(u32 now) {
    last_data_tick = now;
    data_since_open = true;
  }
  // A video frame handed to the channel's player, at the data time.
  void NotePlayerFrame() {
    ++player_frames;
    player_frame_tick = last_data_tick;
  }
  std::atomic<int> alarm_watch{1};
  VEXA_AVFORMAT format{};
  // The decoded picture's size as the player last reported it (0 before any picture).
  std::atomic<u32> picture_width{0}, picture_height{0};
  // Recording reasons (manual, schedule, alarm) the recorder reads and sets; display_lock.
  struct Reasons {
    bool manual = false, schedule = false, alarm = false;
    bool Any() const { return manual || schedule || alarm; }
  } current, pending;
  bool recording = false;
  // Pictures, under picture_lock.
  vx::Mutex picture_lock;
  bool snapshot_wanted = false;  // a device snapshot was asked for: keep the one that comes
  Picture snapshot;
  Picture last_frame;
  u32 last_frame_time = 0;
  u32 last_frame_generation = 0;
  // Set by the UI thread (a tree reload gives the channel its new item), read by the threads.
  std::atomic<TreeItem> tree_item{0};
};

// The device's e-mail settings as the host's store holds them (password still protected).
struct DeviceEmailSet {
  std::u16string server, user, sender, recipient, copy, title;
  std::array<char16_t, 32> protected_password{};
  std::array<u8, 12> password_nonce{};
  std::array<u8, 16> password_tag{};
  u32 event_bits = 0;  // bit 0 motion, 1 alarm input, 2 video loss, 3 connection failures
  u32 mail_mode = 0;
  u32 port = 25;
};

// The alarm mail a device queues. Field order as designed; the tail (nonce, tag, mode, port and
// the event's minute) is ours, so two mails of the same event within a minute compare equal and
// a repeat a minute later does not.
#pragma pack(push, 1)
struct AlarmMailRecord {
  char16_t smtp_server[32];
  char16_t smtp_user[32];
  char16_t smtp_password[32];  // protected form
  char16_t sender[32];
  char16_t recipient[32];
  char16_t copy[32];
  char16_t subject[100];
  char16_t body[100];
  u32 smtp_port;
  u8 password_nonce[12];
  u8 password_tag[16];
  u32 mail_mode;
  u32 mail_port;
  u32 event_minute;  // minutes since 1970 of the event
};
#pragma pack(pop)
static_assert(sizeof(AlarmMailRecord) == 32 * 2 * 6 + 200 * 2 + 4 + 12 + 16 + 12);
static_assert(offsetof(AlarmMailRecord, smtp_port) == 784);

// The client's current settings that device objects read.
struct DeviceSettings {
  bool send_email = false;
  bool alarm_record = true;
  int prerecord_seconds = 10;
  int buffer_count = -1;
  bool show_last_frame = true;
  int last_frame_seconds = 180;
};

// Starts and stops a channel's local recording and keeps its pre-record buffer (the recorder
// fills the file side). The packet and frame calls run on the library's receive thread under
// the channel's display lock: they copy what they keep and return quickly.
class ChannelRecorder {
 public:
  virtual ~ChannelRecorder() = default;
  virtual void StartChannelRecord(CDevice& device, int channel) = 0;
  virtual void StopChannelRecord(CDevice& device, int channel) = 0;
  virtual void WriteRecordPacket(CDevice&, int /*channel*/, const u8* /*packet*/, int /*length*/) {}
  virtual void WriteRecordFrame(CDevice&, int /*channel*/, const VEXANET_FRAMEHEAD*,
                                const u8* /*data*/) {}
  virtual void PrerecordPacket(CDevice&, int /*channel*/, const u8* /*packet*/, int /*length*/) {}
  virtual void PrerecordFrame(CDevice&, int /*channel*/, const VEXANET_FRAMEHEAD*,
                              const u8* /*data*/) {}
  // The channel's pre-record blocks go back to its free list; with free_buffer the buffer goes.
  virtual void ReleasePrerecord(CDevice&, int /*channel*/, bool /*free_buffer*/) {}
};

// The library's arguments of a record-file download, passed through unchanged.
struct DownloadValues {
  int spare = 0;
  int type = 1;  // 1 .asf, 2 .vxr
  VEXANET_RECORDCALLBACK callback = nullptr;
  std::uintptr_t user = 0;
};

// The library's arguments of saving a remote playback, passed through unchanged.
struct PlaySaveValues {
  int type = 1;  // 1 .asf, 2 .vxr
  const char* path = nullptr;
  VEXANET_RECORDCALLBACK callback = nullptr;
  std::uintptr_t user = 0;
};

// What a disk format sends to the device, and the device's progress record.
#pragma pack(push, 1)
struct DiskFormatRequest {
  u32 disk = 0;       // from 0
  u32 partition = 0;  // 0 or 1
  u32 device_word = 0;
};
struct DiskFormatProgress {
  u32 words[2] = {};
};
#pragma pack(pop)
static_assert(sizeof(DiskFormatRequest) == 12 && offsetof(DiskFormatRequest, device_word) == 8);
static_assert(sizeof(DiskFormatProgress) == 8);

// The two parameter sheets a device shows.
enum class SettingsSheet : int { kDeviceFamily = 0, kCamera = 1 };

// What a device needs of the program hosting it.
class DeviceHost {
 public:
  virtual ~DeviceHost() = default;
  virtual WindowId MainWindow() = 0;
  // type 2 channel events, 3 server events; channel is 1-based (0 for none).
  virtual void WriteLog(int type, int event, const std::u16string& device_name, int channel,
                        u32 value) = 0;
  virtual void QueueAlarmMail(const AlarmMailRecord& record) = 0;
  virtual std::optional<DeviceEmailSet> FindDeviceEmailSet(const std::string& device_id) = 0;
  virtual std::u16string GetEventText(int event) = 0;
  virtual DeviceSettings Settings() = 0;
  virtual vx::Clock& Clock() = 0;
  // Minutes since 1970, for the mail record.
  virtual u32 NowMinutes() = 0;
  // The device the settings sheets are bound to (none at start).
  virtual CDevice* SettingsDevice() = 0;
  virtual void SetSettingsDevice(CDevice* device) = 0;
  // Local recording; none until a recorder is installed.
  virtual ChannelRecorder* Recorder() { return nullptr; }
  // Where a device snapshot of the channel is saved as a JPEG; empty: not saved.
  virtual std::string SnapshotFilePath(CDevice& /*device*/, int /*channel*/) { return {}; }
  // The pane that shows the device's channel is to be drawn again (its picture size changed).
  virtual void RedrawPane(CDevice& /*device*/, int /*channel*/) {}
  // Binds the device to the sheet, selects its first page, gives it the unsaved-parameters
  // flag and shows it; the sheet's window, or 0 when there is none.
  virtual WindowId ShowSettingsSheet(CDevice& /*device*/, SettingsSheet /*sheet*/,
                                     bool /*unsaved*/) {
    return 0;
  }
};

// The process-wide pool of picture buffers (2,048,000 bytes each). A buffer taken from it goes
// back to its free list when the last share of the picture made from it goes.
class PicturePool {
 public:
  static PicturePool& Instance();
  // A buffer of kPictureCapacity bytes (size 0, capacity reserved); null when none can be had.
  std::shared_ptr<std::vector<u8>> Alloc();
  // Deletes every free buffer (buffers in use go when their last share does).
  void FreeBuffers();
  std::size_t FreeCount();
  std::size_t InUseCount();

 private:
  void Release(std::vector<u8>* buffer);
  vx::Mutex lock_;
  std::vector<std::unique_ptr<std::vector<u8>>> free_;
  std::size_t in_use_ = 0;
};

// A channel number a display operation may use.
inline bool ValidChannelIndex(int channel, int count) { return channel >= 0 && channel < count; }

// Lock order of a device and its channels: a lock is only taken while holding locks that come
// before it here, never the other way round.
//   watcher_lock_    held while the watchers are told (a relay host's watcher removes displays)
//   thread_lock_     the starts and stops of the connect and reconnect threads
//   device_lock_     login, relogin, logout and close
//   request_lock_    the request queue (also held over a display's flip and mirror)
//   per channel: record_lock, then open_lock, then display_lock
//   then, each taken alone under the above: sink_lock, picture_lock
//   login_text_lock_ a leaf: nothing is taken under it
// The callbacks' registry (fanout.cpp) and PicturePool's lock_ are leaves too.
class CDevice {
 public:
  CDevice(DeviceHost& host, std::u16string name, std::u16string address, u16 port,
          bool reverse_connect, int type);
  CDevice(const CDevice&) = delete;
  CDevice& operator=(const CDevice&) = delete;

  // ---- The interface, in its order. ----
  virtual ~CDevice();
  virtual int IsOpen() = 0;
  // Narrow texts: name and address in the narrow code page, user and password in 936.
  virtual int OpenServer(const char* name, const char* address, u16 port, const char* user,
                         const char* password) = 0;
  virtual int CloseServer() = 0;
  virtual int OpenChannel(int channel, int transport) = 0;
  virtual int CloseChannel(int channel) = 0;
  virtual int GetAVInfoEx(int channel, VEXA_AVFORMAT* format) = 0;
  virtual int GetServerParam(u32 type, int channel, void* buffer, int size) = 0;
  virtual int SetServerParam(u32 type, int channel, const void* buffer, int size) = 0;
  virtual int UpdateServer(int kind, const char* file, VEXANET_UPGRADECALLBACK callback,
                           std::uintptr_t user) = 0;
  virtual int TalkOpen() = 0;
  virtual int TalkClose() = 0;
  // The PTZ upload, disk format and remote-file operations: -1 from a kind of device that has
  // none (a camera, a record server for what it does not serve).
  virtual int UploadPTZFile(const char* file, int value) { return -1; }
  virtual int FormatDisk(const DiskFormatRequest& request, VEXANET_HANDLE* handle) { return -1; }
  virtual int GetFormatProgress(VEXANET_HANDLE handle, DiskFormatProgress* progress) { return -1; }
  virtual int CloseFormatHandle(VEXANET_HANDLE handle) { return -1; }
  // (the search's value, channel, name, size, duration or picture size, SYSTEMTIME, user)
  using RemoteFileRowCallback = void (*)(std::uintptr_t value, int channel, const char* name,
                                         u32 size, u32 duration, const void* start_time,
                                         std::uintptr_t user);
  // The row callback of the running search: set by ServerFindFile, called on the library's
  // thread for each row.
  class RemoteFileRows {
   public:
    void Set(RemoteFileRowCallback callback, std::uintptr_t user) {
      vx::MutexGuard guard(lock_);
      callback_ = callback;
      user_ = user;
    }
    // One row to the callback set last, called outside the lock; nothing when none is set.
    void Deliver(std::uintptr_t value, int channel, const char* name, u32 size, u32 duration,
                 const void* start_time) const {
      RemoteFileRowCallback callback;
      std::uintptr_t user;
      {
        vx::MutexGuard guard(lock_);
        callback = callback_;
        user = user_;
      }
      if (callback) callback(value, channel, name, size, duration, start_time, user);
    }

   private:
    mutable vx::Mutex lock_;
    RemoteFileRowCallback callback_ = nullptr;
    std::uintptr_t user_ = 0;
  };
  virtual int ServerFindFile(int channel, int file_kind, u32 type_mask, const u32* start,
                             const u32* end, RemoteFileRowCallback callback,
                             std::uintptr_t user, VEXANET_HANDLE* handle) { return -1; }
  virtual int CloseFindFile(VEXANET_HANDLE handle) { return -1; }
  virtual int GetFindFileState(VEXANET_HANDLE handle, int* state) { return -1; }
  virtual int DownloadByName(const char* remote, const char* local, const DownloadValues& values,
                             int jpeg, VEXANET_HANDLE* handle) { return -1; }
  virtual int StopDownloadFile(VEXANET_HANDLE handle) { return -1; }
  virtual int GetDownloadProgress(VEXANET_HANDLE handle, int* progress) { return -1; }
  virtual int DownloadSetName(VEXANET_HANDLE handle, const char* name) { return -1; }
  // show: the library's own player shows the file in window (record files only).
  virtual int PlayFileByName(const char* name, int show, WindowId window, int jpeg,
                             VEXANET_HANDLE* handle) { return -1; }
  virtual int ClosePlayFile(VEXANET_HANDLE handle) { return -1; }
  virtual int ControlPlayFile(VEXANET_HANDLE handle, int code, int in, int* out) { return -1; }
  virtual int PlayFileSetName(VEXANET_HANDLE handle, const char* name) { return -1; }
  virtual int SetPlayCallback(VEXANET_HANDLE handle, VEXANET_PLAYDATACALLBACK callback,
                              std::uintptr_t user) { return -1; }
  virtual int PlaySaveFile(VEXANET_HANDLE handle, const PlaySaveValues& values) { return -1; }
  virtual int StopPlaySave(VEXANET_HANDLE handle) { return -1; }
  // type 1 JPEG of quality, else BMP.
  virtual int PlayCaptureImage(VEXANET_HANDLE handle, int type, int quality,
                               const char* file) { return -1; }
  virtual int PlayFileSetMsgHWnd(VEXANET_HANDLE handle, u32 message, WindowId window) { return -1; }
  virtual int GetServerInfo(VEXANET_DEVICEINFO* info) = 0;
  virtual int PtzControl(int channel, u32 command, u32 value) = 0;
  virtual int SetAlarmOutput(int output, int on) = 0;
  virtual int GetAlarmOutputMask(u32* mask) = 0;
  virtual int ShowSettingsSheet() = 0;
  virtual int IsChannelOpen(int channel) = 0;
  virtual int RequestSnapshot(int channel, int force) = 0;
  virtual int GetDeviceKind() = 0;
  virtual VEXANET_HANDLE GetHandle() = 0;
  // capacity: bytes at buffer; size out: bytes written. -1 when it does not fit.
  virtual int GetDeviceDescription(void* buffer, int capacity, int* size) = 0;
  virtual int AttachConnection(VEXANET_HANDLE handle, const char* address, u16 port) = 0;
  virtual int DetachConnection() = 0;
  virtual int BackupServerParam(const char* file, int value) = 0;
  virtual int RestoreServerParam(const char* file) = 0;
  virtual int SetChannelAudio(int channel, int on);
  virtual int SetChannelDrawCallback(int channel, DisplayId display,
                                     VEXAPLAYER_DRAWCALLBACK callback, std::uintptr_t user);
  virtual int SetLogin(const std::u16string& user, const std::u16string& password);
  virtual int SetAddress(const std::u16string& address, u16 port);
  virtual int HasFileTransfer();
  virtual int StartFileTransfer(const char* remote, const char* local, VEXANET_HANDLE* handle);
  virtual int GetFileTransferProgress(VEXANET_HANDLE handle, int* progress);
  virtual int StopFileTransfer(VEXANET_HANDLE handle);
  virtual u32 GetProbeLinkedChannels(int alarm_input);
  virtual void StartAudio(int channel);
  virtual void StopAudio(int channel);
  virtual void OnLoggedIn();
  virtual void OnLoginFailed();

  // ---- Connection and requests. ----
  void StartConnect(const std::u16string& user, const std::u16string& password);
  void StartReconnect();
  // Sets the stop flag, wakes both threads, cancels a running login, joins. Returns once both
  // threads have ended; no thread is ever abandoned.
  void StopThreads();
  int Login(const std::u16string& user, const std::u16string& password);
  int Relogin();
  void Logout();
  // Stops the threads and closes everything; adapters call it from their destructors.
  void Close();
  void PostChannelRequest(ChannelRequest request);
  void CancelChannelRequest(int operation, int channel, WindowId window);
  bool HasConnectWork();
  void CloseSettingsWindow();

  // ---- Streams and displays. ----
  // 0 and the new display's id, or a failure (-1 for a channel outside the table).
  int AddChannelDisplay(int channel, int transport, int kind, PacketSink packet_sink,
                        FrameSink frame_sink, std::uintptr_t user, WindowId window,
                        DisplayId* display);
  int RemoveChannelDisplay(int channel, DisplayId display);
  int ReopenChannel(int channel);
  void SuspendChannel(int channel);
  // Waits until the channel's sinks have been given every packet and frame that came before.
  void SettleSinks(int channel);
  int GetChannelState(int channel);
  // Leaves the registry of devices callbacks reach and waits for the callbacks that run: no
  // packet reaches the host after it, whoever still holds the device. The owner calls it
  // before the object goes (the base destructor calls it again, harmlessly).
  void Retire();
  // A copy of the channel's present recording reasons (none for a bad index).
  DeviceChannel::Reasons RecordReasons(int channel);
  Picture GetSnapshotPicture(int channel);
  Picture GetLastFramePicture(int channel);
  void FreeSnapshotPicture(int channel);
  void FreeLastFramePicture(int channel);
  u32 GetLastFrameTime(int channel);
  // In use, data seen once, and more than 60000 ms since the last (modulo 2^32).
  bool IsStreamStalled(int channel);
  // A packet or frame came since the channel was last opened or reopened: a reconnect's reopen
  // alone ends no stall.
  bool StreamDataSinceOpen(int channel);
  // What a pane was given to show: the video frames handed to the channel's players so far (a
  // frame of packets counts at its first fragment), whatever they then made of them, and when
  // the last of them came (the host's clock, ms), read together.
  struct PlayerInput {
    u64 frames = 0;
    u32 last_tick = 0;
  };
  PlayerInput PlayerInputOf(int channel);
  // Stores a device snapshot (at most 204800 bytes) when one was asked for, and saves it to the
  // host's snapshot path in every case.
  void SaveDeviceSnapshot(const u8* data, std::size_t length, int channel);
  void SetChannelBuffer(int channel, int count);
  int GetVerticalFlip(int channel, DisplayId display);
  int GetHorizontalMirror(int channel, DisplayId display);
  int SetVerticalFlip(int channel, DisplayId display, int on);
  int SetHorizontalMirror(int channel, DisplayId display, int on);
  // The packet path, on the library's receive thread: a StreamPacketHeader and its data
  // (length 0: taken from the header).
  void InputChannelPacket(const void* packet, int length, DeviceChannel& channel);
  // The whole-frame path: the head, then video and audio.
  void InputChannelFrame(int channel_number, const VEXANET_FRAMEHEAD* head, const u8* data,
                         std::uintptr_t extra, DeviceChannel& channel);
  // The user value a library or player callback carries for a channel of this device.
  std::uintptr_t ChannelToken(int channel) const {
    return std::uintptr_t(id_) << 4 | std::uintptr_t(channel);
  }
  // Runs f with the device the token names while it is registered; false when it is gone.
  template <typename F>
  static bool WithChannel(std::uintptr_t token, F&& f);
  // Runs f with the device of the id while it is registered; false when it is gone.
  template <typename F>
  static bool WithDevice(DeviceId id, F&& f);

  // ---- Events. ----
  void ReportServerEvent(int event, int channel);
  void ReportChannelEvent(int event, int channel, u32 value);
  std::u16string BuildEventText(int event, int channel);

  // ---- State the shell and tests read. ----
  DeviceId Id() const { return id_; }
  // The server's name as the tree has it now (a group setup may rename it while threads run).
  std::u16string Name() const;
  // The same into out, whose room is kept (the recorder's cuts copy it without allocating).
  void CopyName(std::u16string& out) const;
  void SetName(const std::u16string& name);
  int ChannelCount() const { return channel_count_.load(); }
  bool LoggedIn() const { return logged_in_.load(); }
  bool LoginInProgress() const { return login_in_progress_.load(); }
  // A login that a library makes for this device (a dialled-in device's) has begun; the
  // attach or its failure (OnLoggedIn, OnLoginFailed) ends it.
  void MarkLoginInProgress() { login_in_progress_.store(true); }
  // Told on the reconnect thread, before the channels are reopened, each time the device's
  // connection is lost or given up for a changed login or address. One watcher per key; a
  // removal waits for a call of it that runs. A watcher may not add or remove watchers.
  using ConnectionWatcher = std::function<void(CDevice&)>;
  void AddConnectionWatcher(const void* key, ConnectionWatcher watcher);
  void RemoveConnectionWatcher(const void* key);
  bool ConnectThreadRunning() const { return connect_running_.load(); }
  int Type() const { return type_; }
  DeviceChannel& Channel(int channel) { return channels_[channel]; }
  std::size_t QueuedRequests();
  std::u16string device_id_text;  // the 32-digit identifier of its store record
  std::atomic<TreeItem> server_item{0};  // as tree_item
  WindowId settings_window = 0;
  std::atomic<int> unsaved_parameters{0};

 protected:
  DeviceHost& host() { return host_; }
  const std::u16string& Address() const { return address_; }
  u16 Port() const { return port_; }
  std::u16string UserName();
  std::u16string Password();
  // A login that is running on another thread; the adapter cancels it so StopThreads returns.
  virtual void CancelLogin() {}
  void ClearLoggedIn() { logged_in_.store(false); }
  // Closes a connection still held when another is handed over; the threads may run again.
  void CloseHeld();

 private:
  void ConnectThread();
  void ConnectPasses();
  // At the thread's end: false (and not running any more) unless a start came meanwhile.
  bool ConnectAgain();
  void ReconnectThread();
  void Post(WindowId window, u32 message, std::intptr_t lparam);
  void PostMain(u32 message, std::uintptr_t wparam, std::intptr_t lparam);
  void RemoveQueued(const ChannelRequest* request);
  void StopRecord(int channel);
  void CaptureLastFrame(int channel);
  void QueueMail(int event, int channel, u32 bit);
  void PostToQueued(u32 message, std::intptr_t lparam, bool show_only);
  // On the connect thread, unlocked: the device's round trip of a steering request.
  void RunSteering(const ChannelRequest& request);
  void PostTreeStates();
  void SizeChannels(int count, bool set_prerecord);
  void MarkLoggedIn(bool set_prerecord);
  bool StillQueued(const ChannelRequest* request);
  bool QueuedSteering();
  std::vector<std::shared_ptr<ChannelRequest>> CopyQueue();
  bool Stopping() const { return stop_.load(); }
  void MarkPending(DeviceChannel& ch);
  static bool HasPendingReasons(DeviceChannel& ch);
  int NarrowOpenServer(const std::u16string& user, const std::u16string& password);
  // Creates the channel's player when it has none; false when it cannot be made.
  bool EnsurePlayer(DeviceChannel& ch);
  void AttachWindow(DeviceChannel& ch, ChannelDisplay& d);
  ChannelDisplay* FindDisplay(DeviceChannel& ch, DisplayId display);
  // On the receive thread, under display_lock: the hand-off's free slot holding a copy of the
  // size bytes, or null when the sink thread is too far behind (the sinks then resync at a key
  // frame); HandToSinks publishes it.
  static SinkItem* SinkSlot(DeviceChannel& ch, const u8* data, std::size_t size);
  static void HandToSinks(DeviceChannel& ch, SinkItem& item);
  void ServeSinks(DeviceChannel& ch, SinkHandOff& queue, SinkItem& item);
  // Drops every sink; the sink thread is joined (not under display_lock).
  void DropSinks(DeviceChannel& ch);
  static void OnChannelPicture(const u8*, const u8*, const u8*, int32_t, int32_t, int32_t,
                               std::uintptr_t token);
  static void OnChannelSizeChange(int32_t width, int32_t height, std::uintptr_t token);
  // Enters and leaves the callbacks' registry (by id).
  static CDevice* EnterCallback(DeviceId id);
  static void LeaveCallback(DeviceId id);

  DeviceHost& host_;
  const DeviceId id_;
  std::u16string name_, address_;
  u16 port_;
  const bool reverse_connect_;
  const int type_;
  mutable vx::Mutex login_text_lock_;  // name, user name, password and address
  std::u16string user_, password_;

  std::atomic<bool> logged_in_{false}, login_in_progress_{false};
  vx::Mutex watcher_lock_;  // held while the watchers are told
  std::vector<std::pair<const void*, ConnectionWatcher>> watchers_;
  std::atomic<int> channel_count_{0};
  std::atomic<bool> stop_{false}, connect_running_{false};
  // A start while the connect thread ran: it makes its passes once more before it ends, so a
  // reason or request that came after its last look is not left waiting.
  std::atomic<bool> connect_again_{false};
  vx::Mutex thread_lock_;  // starts and stops of the two threads
  std::unique_ptr<vx::Thread> connect_thread_, reconnect_thread_;
  vx::Event connect_wake_{vx::Event::Reset::Manual}, reconnect_wake_{vx::Event::Reset::Manual};

  vx::Mutex device_lock_;  // the library's login handle: open, relogin, logout, close
  vx::Mutex request_lock_;
  // The following fields are protected by request_lock_.
  std::vector<std::shared_ptr<ChannelRequest>> requests_;
  std::array<DeviceChannel, kMaxChannels> channels_;
};

// The text of a library error code (language file first, the built-in English otherwise).
std::u16string SdkErrorText(int code);

// The draw callback of window displays of type-3 devices: the local time of frame_user (seconds
// since 1970) as "YYYY-MM-DD hh:mm:ss" at (10, 10) in blue, with built-in glyphs.
void DrawTimeText(const VEXA_CANVAS* canvas, std::uintptr_t frame_user,
                  const VEXA_PICTURE_SIZE* size, std::uintptr_t user);

template <typename F>
bool CDevice::WithDevice(DeviceId id, F&& f) {
  CDevice* device = EnterCallback(id);
  if (device == nullptr) return false;
  f(*device);
  LeaveCallback(id);
  return true;
}

template <typename F>
bool CDevice::WithChannel(std::uintptr_t token, F&& f) {
  const int channel = int(token & 15);
  return WithDevice(DeviceId(token >> 4), [&](CDevice& device) { f(device, channel); });
}

}  // namespace devices
