// A channel's consumers: window displays sharing one player, sinks and the record display; the
// packet and frame paths that feed them; the player's callbacks; stored pictures and their pool.
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "devices/device.h"
#include "vx/file.h"
#include "vx/invariant.h"

namespace devices {
namespace {

// Spreads one channel's incoming stream over its consumers. Window displays share one player,
// created for the first and released with the last; sinks run on their own thread behind a bounded
// queue, so a slow one cannot hold up the receive thread. InputChannelPacket and InputChannelFrame
// feed the player, the queue and the recorder in turn under display_lock. Locks are taken in the
// order open_lock, display_lock, sink_lock, and ServeSinks itself takes only the last. Player,
// sinks and record display each wait for a key frame after a start or a gap. Player callbacks
// reach a device through the registry, by id.
std::atomic<DisplayId> g_next_display{1};

// One minute; a stream counts as stalled only when its silence is longer than this.
constexpr u32 kStallMs = 60000;
// 200 KiB. A larger snapshot still goes to its file but is not kept in memory.
constexpr std::size_t kSnapshotCapacity = 204800;

// Devices a library or player callback may reach, by id. A callback runs while its entry
// counts it; a device leaves (Retire) before it goes and waits for the callbacks that run.
struct Registry {
  std::mutex mutex;
  std::condition_variable idle;
  struct Entry {
    CDevice* device;
    // Callbacks now inside the device; Retire waits until this is 0.
    int running;
  };
  std::map<DeviceId, Entry> entries;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static device
  return *registry;
}

// Only the first fragment of a key frame counts: a consumer started at a later fragment would get
// a frame without its beginning.
bool IsKey(const VEXANET_PACKETHEADER& p) { return p.frame.key_frame != 0 && p.first_fragment; }

}  // namespace

// ---- The callbacks' registry. ----

void RegisterDevice(CDevice* device) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.entries[device->Id()] = {device, 0};
}

// Must not be called from a callback of the same device: that callback's own count would keep the
// wait from ending. A second call finds no entry and returns at once.
void CDevice::Retire() {
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.mutex);
  r.idle.wait(lock, [&] {
    auto it = r.entries.find(id_);
    return it == r.entries.end() || it->second.running == 0;
  });
  // The wait returns with the mutex held, so no callback can enter between seeing the count at 0
  // and erasing the entry.
  r.entries.erase(id_);
}

// Returns null once the device has retired. A non-null result must be paired with LeaveCallback,
// or Retire waits forever.
CDevice* CDevice::EnterCallback(DeviceId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(id);
  if (it == r.entries.end()) return nullptr;
  ++it->second.running;
  return it->second.device;
}

void CDevice::LeaveCallback(DeviceId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.entries.find(id);
  if (it != r.entries.end()) --it->second.running;
  // All waiters are woken because every device shares this condition variable, and each Retire
  // looks only at its own count.
  r.idle.notify_all();
}

// ---- The picture pool. ----

PicturePool& PicturePool::Instance() {
  static PicturePool* pool = new PicturePool;  // buffers in use may outlive static objects
  return *pool;
}

// Gives an empty buffer with its storage already reserved, or null when memory for a new one runs
// out. The pool takes it back by itself when the last holder lets go.
std::shared_ptr<std::vector<u8>> PicturePool::Alloc() {
  std::unique_ptr<std::vector<u8>> buffer;
  {
    vx::MutexGuard guard(lock_);
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!buffer) {
    try {
      buffer = std::make_unique<std::vector<u8>>();
      buffer->reserve(kPictureCapacity);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  // Clearing keeps the capacity, which is the point of reusing the buffer.
  buffer->clear();
  {
    vx::MutexGuard guard(lock_);
    // Counted before the pointer exists, because its deleter calls Release, which counts down
    // again.
    ++in_use_;
  }
  return std::shared_ptr<std::vector<u8>>(buffer.release(),
                                          [this](std::vector<u8>* b) { Release(b); });
}

// Runs on whichever thread drops the last reference, possibly while that thread holds a channel's
// picture_lock; the pool must therefore never take a channel lock itself.
void PicturePool::Release(std::vector<u8>* buffer) {
  vx::MutexGuard guard(lock_);
  --in_use_;
  free_.emplace_back(buffer);
}

void PicturePool::FreeBuffers() {
  // Declared before the guard, so the buffers are freed after the lock is released. Buffers still
  // in use are not affected and join the free list later.
  std::vector<std::unique_ptr<std::vector<u8>>> gone;
  vx::MutexGuard guard(lock_);
  gone.swap(free_);
}

std::size_t PicturePool::FreeCount() {
  vx::MutexGuard guard(lock_);
  return free_.size();
}

std::size_t PicturePool::InUseCount() {
  vx::MutexGuard guard(lock_);
  return in_use_;
}

// ---- Displays. ----

ChannelDisplay* CDevice::FindDisplay(DeviceChannel& ch, DisplayId display) {
  // The pointer aims into ch.displays and holds only while the list is unchanged, so the caller
  // keeps display_lock while using it.
  for (auto& d : ch.displays)
    if (d.id == display) return &d;
  return nullptr;
}

// Called with display_lock held, so two displays cannot each create a player. False means the
// library gave none, and the channel is left as it was.
bool CDevice::EnsurePlayer(DeviceChannel& ch) {
  if (ch.player.load() != nullptr) return true;
  VEXAPLAYER_HANDLE player = nullptr;
  if (VEXAPLAYER_CreateInstance(0, &player) != 0 || player == nullptr) return false;
  ch.player_generation.fetch_add(1);  // before the player can call back
  // The callbacks get a token instead of a pointer; WithChannel turns it back into a device and
  // channel when they run.
  const std::uintptr_t token = ChannelToken(ch.number);
  VEXAPLAYER_SetYUVCallBack(player, &CDevice::OnChannelPicture, token);
  VEXAPLAYER_OpenStream(player);
  VEXAPLAYER_SetBuffer(player, host_.Settings().buffer_count, 100);
  VEXA_AVFORMAT format{};
  GetAVInfoEx(ch.number, &format);
  VEXAPLAYER_SetAvFormat(player, &format);
  VEXAPLAYER_Start(player);
  VEXAPLAYER_SetSizeChangeCallback(player, &CDevice::OnChannelSizeChange, token);
  // A new decoder has no earlier picture to build on, so input is held back until a key frame
  // comes.
  ch.player_key_frame_wait = 1;
  // Stored last: code that reads the handle without the lock, such as OnChannelSizeChange, sees
  // either null or a player that is fully set up.
  ch.player.store(player);
  return true;
}

// Fills in d.player_display, which the flip, mirror, draw and remove calls need later. The caller
// holds display_lock and has made sure of the player.
void CDevice::AttachWindow(DeviceChannel& ch, ChannelDisplay& d) {
  VEXAPLAYER_HANDLE player = ch.player.load();
  d.player_display = nullptr;
  VEXAPLAYER_AddDisplayWnd(player, d.window, &d.player_display);
  if (type_ == 3)
    VEXAPLAYER_SetDrawCallBack(player, &DrawTimeText, ChannelToken(ch.number), d.player_display);
  // RemoveChannelDisplay counts this down and releases the shared player when it reaches 0.
  ++ch.window_displays;
}

int CDevice::AddChannelDisplay(int channel, int transport, int kind, PacketSink packet_sink,
                               FrameSink frame_sink, std::uintptr_t user, WindowId window,
                               DisplayId* display) {
  if (!ValidChannelIndex(channel, ChannelCount())) {
    ReportServerEvent(kEventNoSuchChannel, channel);
    return -1;
  }
  DeviceChannel& ch = channels_[channel];
  // Held to the end, so two displays added at once open the channel only once, and a removal
  // cannot close it in between.
  vx::MutexGuard open(ch.open_lock);
  if (!IsChannelOpen(channel)) {
    int result = OpenChannel(channel, transport);
    if (result != 0) {
      ReportServerEvent(kEventChannelFailed, channel);
      return result;
    }
  }
  ChannelDisplay d;
  d.kind = kind;
  d.id = g_next_display.fetch_add(1);
  {
    vx::MutexGuard guard(ch.display_lock);
    if (kind == 0) {
      // A window display needs both a window and a player; failing here adds nothing to the list.
      if (window == 0 || !EnsurePlayer(ch)) return -1;
      d.window = window;
      AttachWindow(ch, d);
    } else {
      d.packet_sink = packet_sink;
      d.frame_sink = frame_sink;
      d.user = user;
      // A display with neither sink is the record display: it goes into the list but needs no
      // queue or sink thread.
      if (packet_sink != nullptr || frame_sink != nullptr) {
        if (!ch.sink_queue) {
          auto queue = std::make_unique<SinkHandOff>();
          SinkHandOff& q = *queue;
          // Its wakes must not take the processor from the receive thread that hands over.
          if (!queue->items.Start([this, &ch, &q](SinkItem& item) { ServeSinks(ch, q, item); },
                                  vx::ThreadPriority::kBackground, kSinkLookMs))
            return -1;
          ch.sink_queue = std::move(queue);
        }
        vx::MutexGuard sinks(ch.sink_lock);
        // The new sink starts at the next item number. If items 0 to 4 were already handed over,
        // first_item is 5 and ServeSinks passes over any of them still queued. The 1 makes it wait
        // for a key frame.
        ch.sinks.push_back({d.id, packet_sink, frame_sink, user, 1, ch.sink_items});
        // Adds 1 or 0. The input paths use these counts to skip copying data that no sink wants.
        ch.packet_sinks += packet_sink != nullptr;
        ch.frame_sinks += frame_sink != nullptr;
      }
    }
    ch.displays.push_back(d);
    // A new display gives the channel its whole wait for data; whether data came is as it was.
    ch.last_data_tick = host_.Clock().Now();
  }
  if (display != nullptr) *display = d.id;
  ReportServerEvent(kEventChannelOpened, channel);
  return 0;
}

int CDevice::RemoveChannelDisplay(int channel, DisplayId display) {
  // Checked against kMaxChannels, so a display can still be removed after a login has reported
  // fewer channels.
  if (!ValidChannelIndex(channel, kMaxChannels)) return -1;
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard open(ch.open_lock);
  bool empty;
  VEXAPLAYER_HANDLE released = nullptr;
  std::unique_ptr<SinkHandOff> stopped;
  {
    vx::MutexGuard guard(ch.display_lock);
    auto it = std::find_if(ch.displays.begin(), ch.displays.end(),
                           [&](const ChannelDisplay& d) { return d.id == display; });
    if (it == ch.displays.end()) return -1;
    if (it->kind == 0 && ch.player.load() != nullptr) {
      VEXAPLAYER_RemoveDisplayWnd(ch.player.load(), it->player_display);
      if (--ch.window_displays <= 0) {
        ch.window_displays = 0;
        // With two windows the first removal leaves the count at 1 and the player running; the
        // second brings it to 0. The handle is cleared under display_lock, so input stops feeding
        // the player before it is released.
        released = ch.player.exchange(nullptr);
      }
    }
    if (it->kind == 1 && (it->packet_sink != nullptr || it->frame_sink != nullptr)) {
      // Waits for a call in progress: after this the sink's user may go.
      vx::MutexGuard sinks(ch.sink_lock);
      std::erase_if(ch.sinks, [&](const SinkDisplay& s) { return s.id == display; });
      ch.packet_sinks -= it->packet_sink != nullptr;
      ch.frame_sinks -= it->frame_sink != nullptr;
      VX_INVARIANT(ch.packet_sinks >= 0 && ch.frame_sinks >= 0);
      VX_INVARIANT(!ch.sinks.empty() || (ch.packet_sinks == 0 && ch.frame_sinks == 0));
      if (ch.sinks.empty()) {
        // Only moved out here. The thread is joined below with both locks free, since ServeSinks
        // needs sink_lock to finish its item and a join under it would never end.
        stopped = std::move(ch.sink_queue);
        ch.sink_gap = false;
      }
    }
    ch.displays.erase(it);
    empty = ch.displays.empty();
  }
  if (stopped) {
    stopped.reset();  // joins the sink thread; what it still held goes
    // Items dropped unserved were never subtracted; left over, their bytes would count against the
    // next queue.
    ch.sink_bytes = 0;
  }
  // Released outside the display lock: the player's thread may be in a callback.
  if (released != nullptr) VEXAPLAYER_ReleaseInstance(released);
  // The display lock is free before the library is called: its receive thread may wait on it.
  if (empty) {
    CloseChannel(channel);
    if (ChannelRecorder* recorder = host_.Recorder())
      recorder->ReleasePrerecord(*this, channel, true);
    vx::MutexGuard guard(ch.display_lock);
    ch.ResetDataTime(0);
  }
  ReportServerEvent(kEventDisplayRemoved, channel);
  return 0;
}

// Closes the channel and its player but keeps the list of displays and the sinks, so that
// ReopenChannel can bring them back.
void CDevice::SuspendChannel(int channel) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return;
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard open(ch.open_lock);
  VEXAPLAYER_HANDLE released;
  {
    vx::MutexGuard guard(ch.display_lock);
    released = ch.player.exchange(nullptr);
    // Back to 0 because ReopenChannel attaches each window again and AttachWindow counts it anew.
    ch.window_displays = 0;
    ch.ResetDataTime(0);
  }
  if (released != nullptr) VEXAPLAYER_ReleaseInstance(released);
  CloseChannel(channel);
  if (ChannelRecorder* recorder = host_.Recorder())
    recorder->ReleasePrerecord(*this, channel, false);
}

// The counterpart of SuspendChannel: opens the channel with its stored transport and attaches the
// kept windows to a new player. It expects the old player to be gone, as windows are attached
// without asking whether they already were.
int CDevice::ReopenChannel(int channel) {
  if (!ValidChannelIndex(channel, ChannelCount())) {
    ReportServerEvent(kEventNoSuchChannel, channel);
    return -1;
  }
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard open(ch.open_lock);
  if (!IsChannelOpen(channel)) {
    int result = OpenChannel(channel, ch.transport);
    if (result != 0) {
      ReportServerEvent(kEventChannelFailed, channel);
      return result;
    }
  }
  {
    vx::MutexGuard guard(ch.display_lock);
    for (auto& d : ch.displays) {
      // The new stream does not continue the old one, so every display starts again at a key
      // frame.
      d.key_frame_wait = 1;
      if (d.kind != 0) continue;
      if (!EnsurePlayer(ch)) return -1;
      AttachWindow(ch, d);
    }
    ch.player_key_frame_wait = 1;
    ch.sink_gap = true;  // the sinks too start again at a key frame
    ch.ResetDataTime(host_.Clock().Now());
  }
  ReportServerEvent(kEventChannelOpened, channel);
  return 0;
}

void CDevice::SettleSinks(int channel) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return;
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard open(ch.open_lock);  // the sink thread stays while it settles
  SinkHandOff* queue;
  {
    vx::MutexGuard guard(ch.display_lock);
    // The plain pointer stays valid after display_lock is dropped, because RemoveChannelDisplay
    // and DropSinks take the queue away only under open_lock. Input can go on while this waits.
    queue = ch.sink_queue.get();
  }
  if (queue != nullptr) queue->items.Settle();
}

// Takes away all sinks at once. Taking sink_lock waits for a sink call in progress; the thread is
// then joined with display_lock and sink_lock free. The display list is left alone.
void CDevice::DropSinks(DeviceChannel& ch) {
  vx::MutexGuard open(ch.open_lock);
  std::unique_ptr<SinkHandOff> stopped;
  {
    vx::MutexGuard guard(ch.display_lock);
    vx::MutexGuard sinks(ch.sink_lock);
    ch.sinks.clear();
    ch.packet_sinks = ch.frame_sinks = 0;
    ch.sink_gap = false;
    stopped = std::move(ch.sink_queue);
  }
  if (!stopped) return;
  stopped.reset();
  ch.sink_bytes = 0;
}

// ---- Input. ----

namespace {
constexpr std::size_t kSpareCapacity = 65536;  // a packet; frames' buffers are not kept
// The spare buffers a channel keeps, by their bytes: as many small packets as a sink thread that
// looks only now and then has in flight, so a warm channel allocates none.
constexpr std::size_t kSpareBytes = 64 * kSpareCapacity;
// A packet buffer is made for the longest fragment a device sends (1300 bytes after the head):
// the short last fragment of a frame, given back, then fits any later one and is never made
// again.
constexpr std::size_t kPacketBufferBytes = sizeof(VEXANET_PACKETHEADER) + 1300;
}  // namespace

// Copies the data into the next free queue slot, without making it visible to the sink thread yet.
// Null means there is no queue or no room. The caller holds display_lock, fills in the rest and
// calls HandToSinks.
SinkItem* CDevice::SinkSlot(DeviceChannel& ch, const u8* data, std::size_t size) {
  if (!ch.sink_queue) return nullptr;
  SinkHandOff& q = *ch.sink_queue;
  // An empty queue takes an item of any size, so a frame larger than kSinkQueueBytes can still
  // pass alone; otherwise the sum has to stay within the limit.
  const std::size_t queued = ch.sink_bytes.load();
  // A sink thread that fell this far behind loses packets, never the receive thread's time.
  SinkItem* item = queued != 0 && queued + size > kSinkQueueBytes ? nullptr : q.items.Back();
  if (item == nullptr) {
    // The loss is noted here and travels with the next item that gets through, which sends the
    // sinks back to waiting for a key frame.
    ch.sink_gap = true;
    return nullptr;
  }
  std::vector<u8>& bytes = item->bytes;  // empty: the sink thread took the slot's last buffer
  if (size <= kSpareCapacity) {
    if (std::vector<u8>* spare = q.spares.Front()) {
      bytes.swap(*spare);
      q.spares.Pop();
      // After the swap, bytes has the spare's storage, so this takes off the same capacity that
      // ServeSinks added for it.
      const std::size_t before = q.spare_bytes.fetch_sub(bytes.capacity());
      VX_INVARIANT(before >= bytes.capacity());
    } else {
      bytes.reserve(std::max(size, kPacketBufferBytes));
    }
  }
  bytes.assign(data, data + size);
  return item;
}

// Everything the sink thread reads must be set before Push, which hands the slot over. The byte
// count goes up first as well, so the thread's subtraction cannot run below zero.
void CDevice::HandToSinks(DeviceChannel& ch, SinkItem& item) {
  item.resync = std::exchange(ch.sink_gap, false);
  // Dropped data takes no number: the numbers run without holes over the items really queued, and
  // a gap shows only in resync.
  item.number = ch.sink_items++;
  ch.sink_bytes.fetch_add(item.bytes.size());
  ch.sink_queue->items.Push();
}

// Runs on the sink thread. It holds sink_lock during the calls, which is how a removal knows that
// no call to the removed sink is still running.
void CDevice::ServeSinks(DeviceChannel& ch, SinkHandOff& q, SinkItem& item) {
  {
    vx::MutexGuard guard(ch.sink_lock);
    for (auto& s : ch.sinks) {
      if (item.number < s.first_item) continue;
      // Resync is looked at before key: an item with both sets the wait and clears it again, so it
      // is delivered. One with resync alone is skipped, as is what follows, up to the next key
      // item.
      if (item.resync) s.key_frame_wait = 1;
      if (item.key) s.key_frame_wait = 0;
      if (s.key_frame_wait != 0) continue;
      if (!item.frame) {
        if (s.packet_sink != nullptr)
          s.packet_sink(id_, item.bytes.data(), int(item.bytes.size()), s.user);
      } else if (s.frame_sink != nullptr) {
        s.frame_sink(id_, ch.number, &item.head, item.bytes.data(), item.extra, s.user);
      }
    }
  }
  // Subtracted only after the calls, so an item being served still counts towards the queue's
  // limit.
  const std::size_t before = ch.sink_bytes.fetch_sub(item.bytes.size());
  VX_INVARIANT(before >= item.bytes.size());
  // The buffer leaves the slot whatever becomes of it: a slot holds none while it is free.
  std::vector<u8> bytes;
  bytes.swap(item.bytes);
  const std::size_t capacity = bytes.capacity();
  // The spares together may hold 64 * 65536 = 4194304 bytes. Beyond that, or for one buffer over
  // 65536, the storage is freed on return.
  if (capacity > kSpareCapacity || q.spare_bytes.load() + capacity > kSpareBytes) return;
  if (std::vector<u8>* spare = q.spares.Back()) {
    spare->swap(bytes);
    q.spare_bytes.fetch_add(capacity);  // before the push: the taker never counts below zero
    q.spares.Push();
  }
}

void CDevice::InputChannelPacket(const void* packet, int length, DeviceChannel& ch) {
  if (packet == nullptr) return;
  const auto& head = *static_cast<const VEXANET_PACKETHEADER*>(packet);
  // A caller without a length gets it from the header: the header's size plus data_length.
  if (length <= 0) length = int(sizeof head) + head.data_length;
  const auto* bytes = static_cast<const u8*>(packet);
  const bool key = IsKey(head);
  ChannelRecorder* recorder = host_.Recorder();
  vx::MutexGuard guard(ch.display_lock);
  ch.NoteData(host_.Clock().Now());
  if (VEXAPLAYER_HANDLE player = ch.player.load()) {
    if (key) ch.player_key_frame_wait = 0;
    // Packets before the first key frame are left out for the player only; sinks and recorder are
    // still looked at below.
    if (ch.player_key_frame_wait == 0) {
      // Counts a frame once, at its first fragment: a video frame sent in five packets adds one,
      // and a frame with audio only adds none.
      if (head.first_fragment && head.frame.video_length > 0) ch.NotePlayerFrame();
      VEXAPLAYER_InputOnePacket(player, packet, 0);
    }
  }
  bool record = false;
  for (auto& d : ch.displays) {
    if (d.kind != 1 || d.packet_sink != nullptr) continue;  // sinks: on the sink thread
    if (key) d.key_frame_wait = 0;
    if (d.key_frame_wait != 0) continue;
    record = true;
  }
  if (ch.packet_sinks > 0) {
    if (SinkItem* item = SinkSlot(ch, bytes, std::size_t(length))) {
      item->frame = false;
      item->key = key;
      HandToSinks(ch, *item);
    }
  }
  if (recorder != nullptr) {
    // Writing needs a record display past its key frame as well as the recording flag, which
    // StopRecord clears under this same lock.
    if (record && ch.recording) recorder->WriteRecordPacket(*this, ch.number, bytes, length);
    // The pre-record gets every packet, whether or not the channel is recording.
    recorder->PrerecordPacket(*this, ch.number, bytes, length);
  }
}

void CDevice::InputChannelFrame(int, const VEXANET_FRAMEHEAD* head, const u8* data,
                                std::uintptr_t extra, DeviceChannel& ch) {
  // A negative video length is refused here because it is used below as an offset and converted to
  // an unsigned size.
  if (head == nullptr || data == nullptr || head->video_length < 0) return;
  const bool key = head->key_frame != 0;
  ChannelRecorder* recorder = host_.Recorder();
  vx::MutexGuard guard(ch.display_lock);
  ch.NoteData(host_.Clock().Now());
  if (VEXAPLAYER_HANDLE player = ch.player.load()) {
    if (key) ch.player_key_frame_wait = 0;
    if (ch.player_key_frame_wait == 0) {
      if (head->video_length > 0) ch.NotePlayerFrame();
      // Audio lies directly behind the video: with 1000 video and 200 audio bytes the audio starts
      // at data + 1000, and a frame sink's copy takes 1200 bytes.
      VEXAPLAYER_InputOneFrame(player, key ? 1 : 0, data, head->video_length,
                               data + head->video_length, head->audio_length, head->width,
                               head->height, head->timestamp, extra);
    }
  }
  bool record = false;
  for (auto& d : ch.displays) {
    if (d.kind != 1 || d.frame_sink != nullptr || d.packet_sink != nullptr) continue;
    if (key) d.key_frame_wait = 0;
    if (d.key_frame_wait != 0) continue;
    record = true;
  }
  if (ch.frame_sinks > 0) {
    if (SinkItem* item =
            SinkSlot(ch, data, std::size_t(head->video_length) + head->audio_length)) {
      item->frame = true;
      item->key = key;
      // The header is copied by value, since the sink thread reads it after this call has
      // returned.
      item->head = *head;
      item->extra = extra;
      HandToSinks(ch, *item);
    }
  }
  if (recorder != nullptr) {
    if (record && ch.recording) recorder->WriteRecordFrame(*this, ch.number, head, data);
    recorder->PrerecordFrame(*this, ch.number, head, data);
  }
}

// ---- Player callbacks. ----

void CDevice::OnChannelPicture(const u8*, const u8*, const u8*, int32_t, int32_t, int32_t,
                               std::uintptr_t token) {
  WithChannel(token, [](CDevice& device, int channel) {
    DeviceChannel& ch = device.channels_[channel];
    Picture gone;  // freed outside the lock
    vx::MutexGuard guard(ch.picture_lock);
    // A still taken from the running player has the same generation and stays. One from an earlier
    // player has only bridged the time until the new player shows a picture, which is now.
    if (!ch.last_frame || ch.last_frame_generation == ch.player_generation.load()) return;
    gone = std::move(ch.last_frame);
    ch.last_frame_time = 0;
  });
}

void CDevice::OnChannelSizeChange(int32_t width, int32_t height, std::uintptr_t token) {
  // No device lock: the player runs this holding its own callback lock, which the display
  // lock's holders take (request lock -> display lock -> player would close a cycle).
  WithChannel(token, [&](CDevice& device, int channel) {
    DeviceChannel& ch = device.channels_[channel];
    // Negative sizes become 0 before the conversion to unsigned, where they would turn into huge
    // values.
    ch.picture_width.store(u32(std::max(width, 0)));
    ch.picture_height.store(u32(std::max(height, 0)));
    // While the player is still being set up the handle is null, and no redraw is asked for.
    if (ch.player.load() != nullptr) device.host_.RedrawPane(device, channel);
  });
}

// ---- Per-display player settings. ----

void CDevice::SetChannelBuffer(int channel, int count) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return;
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard guard(ch.display_lock);
  if (VEXAPLAYER_HANDLE player = ch.player.load()) VEXAPLAYER_SetBuffer(player, count, 100);
}

namespace {

using PlayerGet = int (*)(VEXAPLAYER_HANDLE, int*, VEXAPLAYER_DISPLAY);
using PlayerSet = int (*)(VEXAPLAYER_HANDLE, int, VEXAPLAYER_DISPLAY);

}  // namespace

// Flip and mirror: the player's flag of one window display.
static int DisplayFlag(DeviceChannel& ch, DisplayId display, vx::Mutex& lock, PlayerGet get,
                       PlayerSet set, int on) {
  // The request lock comes before the display lock, the same order as elsewhere; turning it round
  // could deadlock.
  vx::MutexGuard guard(lock);
  vx::MutexGuard displays(ch.display_lock);
  VEXAPLAYER_HANDLE player = ch.player.load();
  if (player == nullptr) return 0;
  for (const auto& d : ch.displays) {
    if (d.id != display || d.kind != 0) continue;
    // The library reports success as 0, while this returns 1 for success and 0 for failure. With a
    // setter given, the getter is not used.
    if (set != nullptr) return set(player, on, d.player_display) == 0 ? 1 : 0;
    int value = 0;
    get(player, &value, d.player_display);
    return value;
  }
  return 0;
}

// The answer 0 also stands for a bad channel, no player or an unknown display, so it does not
// prove that the flip is off.
int CDevice::GetVerticalFlip(int channel, DisplayId display) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return 0;
  return DisplayFlag(channels_[channel], display, request_lock_, &VEXAPLAYER_GetVerticalFlip, nullptr, 0);
}

int CDevice::GetHorizontalMirror(int channel, DisplayId display) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return 0;
  return DisplayFlag(channels_[channel], display, request_lock_, &VEXAPLAYER_GetHorizontalMirror, nullptr, 0);
}

int CDevice::SetVerticalFlip(int channel, DisplayId display, int on) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return 0;
  return DisplayFlag(channels_[channel], display, request_lock_, nullptr, &VEXAPLAYER_SetVerticalFlip, on);
}

int CDevice::SetHorizontalMirror(int channel, DisplayId display, int on) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return 0;
  return DisplayFlag(channels_[channel], display, request_lock_, nullptr, &VEXAPLAYER_SetHorizontalMirror, on);
}

// ---- Stored pictures and stalls. ----

void CDevice::FreeSnapshotPicture(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return;
  // Declared before the guard, so that if this was the last reference the buffer goes back to the
  // pool after picture_lock is released.
  Picture gone;
  vx::MutexGuard guard(channels_[channel].picture_lock);
  gone = std::move(channels_[channel].snapshot);
}

void CDevice::FreeLastFramePicture(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return;
  Picture gone;
  vx::MutexGuard guard(channels_[channel].picture_lock);
  gone = std::move(channels_[channel].last_frame);
  channels_[channel].last_frame_time = 0;
}

u32 CDevice::GetLastFrameTime(int channel) {
  if (channel < 0 || channel >= kMaxChannels) return 0;
  vx::MutexGuard guard(channels_[channel].picture_lock);
  return channels_[channel].last_frame_time;
}

// Both values are read in one hold of the lock, so the frame count and its tick belong together.
CDevice::PlayerInput CDevice::PlayerInputOf(int channel) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return {};
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard guard(ch.display_lock);
  return {ch.player_frames, ch.player_frame_tick};
}

bool CDevice::IsStreamStalled(int channel) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return false;
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard guard(ch.display_lock);
  // Without displays nobody expects data, and a tick of 0 means there is no time to measure from.
  if (ch.displays.empty() || ch.last_data_tick == 0) return false;
  // Unsigned subtraction survives the clock's wrap: last 0xFFFFFF00 and now 0xF000 give 0xF100,
  // which is 61696 ms and therefore stalled.
  return u32(host_.Clock().Now() - ch.last_data_tick) > kStallMs;
}

bool CDevice::StreamDataSinceOpen(int channel) {
  if (!ValidChannelIndex(channel, kMaxChannels)) return false;
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard guard(ch.display_lock);
  return ch.data_since_open;
}

void CDevice::SaveDeviceSnapshot(const u8* data, std::size_t length, int channel) {
  // Null data is accepted only with length 0.
  if (channel < 0 || channel >= kMaxChannels || (data == nullptr && length != 0)) return;
  // The file first, whole or not at all: whoever sees the picture may read the file at once.
  const std::string path = host_.SnapshotFilePath(*this, channel);
  if (!path.empty()) vx::WriteFileAtomic(path, data, length);
  DeviceChannel& ch = channels_[channel];
  vx::MutexGuard guard(ch.picture_lock);
  // When memory copies are not wanted, or the picture is too large, the earlier snapshot stays in
  // memory although the file is new.
  if (ch.snapshot_wanted && length <= kSnapshotCapacity) {
    if (auto buffer = PicturePool::Instance().Alloc()) {
      buffer->assign(data, data + length);
      ch.snapshot = std::move(buffer);
    }
  }
}

// ---- The time text. ----

namespace {

// 5 x 7 glyphs, one byte a row, bit 4 leftmost.
struct Glyph {
  char c;
  u8 rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};
// Each glyph dot becomes a 2 x 2 block. A character moves on by 12 pixels: five columns and one
// blank, doubled.
constexpr int kScale = 2, kAdvance = 6 * kScale;

void PutBlue(const VEXA_CANVAS& c, int x, int y) {
  // Clipping is done per pixel, so text that runs off a small canvas is cut at the edge instead of
  // writing outside it.
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  // Widened before multiplying, so the row offset is not computed in int.
  u8* row = c.pixels + std::ptrdiff_t(y) * c.pitch;
  switch (c.kind) {
    case 1:  // RGB555
    case 2: {  // RGB565: blue is the low five bits in both
      const u16 blue = 0x001F;
      // Copied bytewise because the pixel's address need not be aligned for a u16.
      std::memcpy(row + x * 2, &blue, 2);
      break;
    }
    case 3: row[x * 3] = 255; row[x * 3 + 1] = 0; row[x * 3 + 2] = 0; break;
    case 4: row[x * 4] = 255; row[x * 4 + 1] = 0; row[x * 4 + 2] = 0; row[x * 4 + 3] = 0; break;
    default: break;
  }
}

}  // namespace

// A draw callback that writes the frame's time in blue at the top left. frame_user is taken as
// seconds since the Unix epoch and shown in local time.
void DrawTimeText(const VEXA_CANVAS* canvas, std::uintptr_t frame_user, const VEXA_PICTURE_SIZE*,
                  std::uintptr_t) {
  if (canvas == nullptr || canvas->pixels == nullptr) return;
  const time_t when = time_t(frame_user);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return;
  char text[64];  // room for any int the fields may hold, not only a sane date
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  int x0 = 10;
  // The step is part of the loop header, so a character without a glyph is skipped but still
  // leaves its gap.
  for (const char* p = text; *p != 0; ++p, x0 += kAdvance) {
    const Glyph* glyph = nullptr;
    for (const Glyph& g : kGlyphs)
      if (g.c == *p) glyph = &g;
    if (glyph == nullptr) continue;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col) {
        // Column 0 tests bit 4 and column 4 tests bit 0, so the glyph is drawn from left to right.
        if ((glyph->rows[row] >> (4 - col) & 1) == 0) continue;
        // For the second character x0 is 22; its dot at row 1, column 3 fills x 28 to 29 and y 12
        // to 13.
        for (int dy = 0; dy < kScale; ++dy)
          for (int dx = 0; dx < kScale; ++dx)
            PutBlue(*canvas, x0 + col * kScale + dx, 10 + row * kScale + dy);
      }
  }
}

}  // namespace devices
