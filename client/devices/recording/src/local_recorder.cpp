#include "recording/local_recorder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "files/media_file_factory.h"
#include "recording/record_index.h"
#include "vx/file.h"
#include "vx/trace.h"
#include "vx/window_registry.h"

namespace recording {

using devices::CDevice;
using devices::DeviceChannel;

struct LocalRecorder::Channel {
  Channel() { path.reserve(vx::kMediaNameSize); }
  std::unique_ptr<vx::CMediaFile> writer;
  std::string path;  // room for any name a writer makes: a cut's new name allocates nothing
  std::u16string device_name;  // the device's name as last copied, its room kept
  vx::SystemTime file_start{};
  RecordCounters counters;
  u32 kind_mask = 0;
  bool flushed = false;
  vx::AvFormat format{};
  devices::DisplayId record_display = 0;
  vx::SystemTime alarm_wall{};
  u32 alarm_tick = 0;
  CPrerecordBuffer buffer;
  bool pushed = false;  // the record call pushed the current packet already
  RecordIndexSlot index_slot;  // the open file's Index entry
  u32 index_tick = 0;          // when it was last written
  bool alarm_over = false;  // the alarm's time ended the file and no other reason holds
  // A write the disk refused stopped the file: a new one is tried now and then, and the
  // fault is reported once until a new file has taken a good deal again.
  bool write_fault = false;
  bool fault_reported = false;
  u32 fault_tick = 0;
  bool holds_spares = false;  // counted in recording_channels_
};

// A closed file's writer and what its Index entry says. Its strings have room for any path
// a writer makes, so a spare one takes a cut's without allocating.
struct LocalRecorder::Closing {
  Closing() {
    path.reserve(vx::kMediaNameSize);
    index_slot.index.reserve(vx::kMediaNameSize);
  }
  std::unique_ptr<vx::CMediaFile> writer;
  std::u16string device_name;
  std::string path;
  u32 channel = 0;
  vx::SystemTime file_start{};
  RecordCounters counters;
  u32 kind_mask = 0;
  RecordIndexSlot index_slot;
};

namespace {

// UTF-16 units of a device's name that spare closing entries have room for.
constexpr std::size_t kDeviceNameRoom = 64;
// How often a growing file's Index entry is written again, and a file tried again after a
// refused write (host clock, ms).
constexpr u32 kIndexUpdateMs = 5000;
constexpr u32 kFaultRetryMs = 5000;
// The bytes of frames a file after a refused write takes before the fault counts as over.
constexpr u32 kFaultClearBytes = 256 << 10;

// What an Index entry says of the counters.
struct EntryValues {
  u32 first_timestamp, byte_count, duration;
};
EntryValues ValuesOf(const RecordCounters& n) {
  const bool any = n.first_timestamp != 0xFFFFFFFFu && n.key_frame_seen;
  return {any ? n.first_timestamp : 0xFFFFFFFFu, u32(std::min<vx::u64>(n.bytes, 0xFFFFFFFFu)),
          any ? n.last_timestamp - n.first_timestamp : 0};
}

}  // namespace

LocalRecorder::LocalRecorder(devices::DeviceHost& host, RecordDisks& disks)
    : host_(host), disks_(disks) {
  closer_.Start([this](vx::Thread& self) { CloserBody(self); });
}

LocalRecorder::~LocalRecorder() {
  {
    std::lock_guard<std::mutex> guard(close_lock_);
    close_stop_ = true;  // what is queued is still closed
  }
  close_changed_.notify_all();
  closer_.Join();
}

void LocalRecorder::CloserBody(vx::Thread&) {
  std::unique_lock<std::mutex> lock(close_lock_);
  for (;;) {
    close_changed_.wait(lock, [&] { return close_stop_ || (!closing_.empty() && !closes_held_); });
    if (closing_.empty()) return;  // stopping, nothing left
    std::list<Closing> job;
    job.splice(job.begin(), closing_, closing_.begin());
    lock.unlock();
    Closing* c = &job.front();
    EntryValues v = ValuesOf(c->counters);
    if (c->writer->CloseWrite() == vx::kMediaWriteFailed) {
      // A refused write: the file ends with what reached the disk, and so does its entry.
      const vx::RecordFileEntry& written = c->writer->Entry();
      v.duration = std::min(v.duration, written.duration);
      v.byte_count = std::min(v.byte_count, written.size);
      if (written.size == 0) {
        vx::RemoveFile(c->path);  // not a frame of it on the disk: its room goes back
        v = {0xFFFFFFFFu, 0, 0};
      }
    }
    if (!UpdateRecordIndex(c->index_slot, c->device_name, c->path, c->channel, c->file_start,
                           v.first_timestamp, v.byte_count, v.duration, c->kind_mask))
      WriteRecordIndex(c->device_name, c->path, c->channel, c->file_start, v.first_timestamp,
                       v.byte_count, v.duration, c->kind_mask);
    disks_.NoteWriterClosed(c->path);
    lock.lock();
    // Kept for the next cut, its strings' room with it, and the closed writer for the next
    // file (a writer opens again from its declared streams): a cut then allocates nothing here.
    // Beyond what the recording channels keep, they go (after the lock).
    std::unique_ptr<vx::CMediaFile> writer = std::move(c->writer);
    const std::size_t keep = recording_channels_ * kSparesPerChannel;
    if (spare_writers_.size() < keep) spare_writers_.push_back(std::move(writer));
    if (spare_closing_.size() < keep) spare_closing_.splice(spare_closing_.end(), job);
    ++close_done_;
    close_changed_.notify_all();
    lock.unlock();
    writer.reset();
    job.clear();
    lock.lock();
  }
}

void LocalRecorder::AddSpares(const CDevice& device) {
  std::size_t writers = 0, entries = 0, channels = 0;
  {
    std::lock_guard<std::mutex> guard(close_lock_);
    channels = ++recording_channels_;
    const std::size_t keep = channels * kSparesPerChannel;
    writers = keep > spare_writers_.size() ? keep - spare_writers_.size() : 0;
    entries = keep > spare_closing_.size() ? keep - spare_closing_.size() : 0;
  }
  // Made here, off the receive thread, with the room their first file takes.
  std::vector<std::unique_ptr<vx::CMediaFile>> made;
  std::list<Closing> made_entries(entries);
  // Room for the names of the devices that record: a longer one is taken once per entry.
  const std::size_t name_room = std::max<std::size_t>(kDeviceNameRoom, device.Name().size());
  for (Closing& e : made_entries) e.device_name.reserve(name_room);
  for (std::size_t i = 0; i < writers; ++i) {
    std::unique_ptr<vx::CMediaFile> w(vx::CreateMediaFile(vx::MediaFileKind::kAsf, this));
    if (w && w->ReserveWriteRoom()) made.push_back(std::move(w));
  }
  // The open file and the two a channel may be closing meanwhile are noted as being written.
  disks_.ReserveOpenWriters(channels * (1 + kSparesPerChannel), vx::kMediaNameSize);
  std::lock_guard<std::mutex> guard(close_lock_);
  const std::size_t keep = recording_channels_ * kSparesPerChannel;
  spare_writers_.reserve(keep);
  for (auto& w : made)
    if (spare_writers_.size() < keep) spare_writers_.push_back(std::move(w));
  while (!made_entries.empty() && spare_closing_.size() < keep)
    spare_closing_.splice(spare_closing_.end(), made_entries, made_entries.begin());
}

void LocalRecorder::DropSpares() {
  std::vector<std::unique_ptr<vx::CMediaFile>> gone;
  std::list<Closing> gone_entries;
  std::lock_guard<std::mutex> guard(close_lock_);
  if (recording_channels_ > 0) --recording_channels_;
  const std::size_t keep = recording_channels_ * kSparesPerChannel;
  while (spare_writers_.size() > keep) {
    gone.push_back(std::move(spare_writers_.back()));
    spare_writers_.pop_back();
  }
  while (spare_closing_.size() > keep)
    gone_entries.splice(gone_entries.end(), spare_closing_, std::prev(spare_closing_.end()));
}

void LocalRecorder::SetSettings(const LocalRecordSettings& settings) {
  vx::MutexGuard guard(lock_);
  settings_ = settings;
  for (auto& [id, table] : channels_)
    for (auto& rec : table)
      if (rec) rec->buffer.SetWindow(settings.alarm_record ? settings.prerecord_seconds : 0);
}

LocalRecorder::Channel* LocalRecorder::Find(CDevice& device, int channel, bool make) {
  if (channel < 0 || channel >= devices::kMaxChannels) return nullptr;
  vx::MutexGuard guard(lock_);
  auto it = channels_.find(device.Id());
  if (it == channels_.end()) {
    if (!make) return nullptr;
    it = channels_.emplace(device.Id(), decltype(channels_)::mapped_type{}).first;
  }
  auto& slot = it->second[channel];
  if (!slot && make) {
    slot = std::make_unique<Channel>();
    slot->buffer.SetWindow(settings_.alarm_record ? settings_.prerecord_seconds : 0);
  }
  return slot.get();
}

void LocalRecorder::ForgetDevice(CDevice& device) {
  std::array<std::unique_ptr<Channel>, devices::kMaxChannels> gone;
  {
    vx::MutexGuard guard(lock_);
    auto it = channels_.find(device.Id());
    if (it == channels_.end()) return;
    gone = std::move(it->second);
    channels_.erase(it);
  }
  for (int i = 0; i < devices::kMaxChannels; ++i) {
    if (gone[i] && gone[i]->writer) {
      gone[i]->buffer.StopWriter();
      CloseRecordFile(device, i, *gone[i], true);
    }
    if (gone[i] && gone[i]->holds_spares) DropSpares();
  }
}

CPrerecordBuffer* LocalRecorder::Buffer(CDevice& device, int channel) {
  Channel* rec = Find(device, channel, true);
  return rec ? &rec->buffer : nullptr;
}

std::string LocalRecorder::CurrentFile(CDevice& device, int channel) {
  Channel* rec = Find(device, channel, false);
  if (!rec) return {};
  vx::MutexGuard guard(device.Channel(channel).display_lock);
  return rec->writer ? rec->path : std::string();
}

u32 LocalRecorder::KindMask(const DeviceChannel& ch) const {
  return (ch.current.alarm ? kKindAlarm : 0) | (ch.current.manual ? kKindManual : 0) |
         (ch.current.schedule ? kKindSchedule : 0);
}

void LocalRecorder::PostTree(CDevice& device, int channel) {
  const DeviceChannel& ch = device.Channel(channel);
  if (const devices::TreeItem item = ch.tree_item.load(); item != 0)
    vx::PostWindowMessage(host_.MainWindow(), devices::kMsgTreeState, item, device.GetChannelState(channel));
}

bool LocalRecorder::OpenRecordFile(CDevice& device, int channel, Channel& rec,
                                   std::unique_ptr<vx::CMediaFile> writer) {
  thread_local std::string path;  // its room kept across cuts
  device.CopyName(rec.device_name);
  if (!disks_.GetRecordFilePath(rec.device_name, channel, path)) {
    if (writer) GiveBackSpareWriter(std::move(writer));
    return false;
  }
  if (!writer) writer = TakeSpareWriter();
  if (!writer) writer.reset(vx::CreateMediaFile(vx::MediaFileKind::kAsf, this));
  if (!writer) return false;
  VEXA_AVFORMAT format{};
  static_assert(sizeof format == sizeof rec.format);
  if (device.GetAVInfoEx(channel, &format) != 0) format = {};
  std::memcpy(&rec.format, &format, sizeof format);
  writer->SetStreams(&rec.format);
  char name[vx::kMediaNameSize] = {};
  const int opened = path.size() >= sizeof name ? vx::kMediaFailed
                                                : writer->OpenWrite(1, path.c_str(), name);
  if (opened != 0) {
    VX_TRACE("record: %s cannot be created\n", path.c_str());
    if (opened == vx::kMediaWriteFailed && name[0]) vx::RemoveFile(name);  // made, headerless
    return false;
  }
  rec.writer = std::move(writer);
  rec.path = name;
  disks_.NoteWriterOpen(rec.path);
  rec.file_start = disks_.LocalNow();
  rec.counters.bytes = 0;
  rec.kind_mask = KindMask(device.Channel(channel));
  // The entry stands from the start, so a recording cut off by a crash is found.
  rec.index_slot = {};
  WriteRecordIndex(rec.device_name, rec.path, u32(channel), rec.file_start, 0xFFFFFFFFu, 0, 0,
                   rec.kind_mask, &rec.index_slot);
  rec.index_tick = host_.Clock().Now();
  return true;
}

std::unique_ptr<vx::CMediaFile> LocalRecorder::TakeSpareWriter() {
  std::lock_guard<std::mutex> guard(close_lock_);
  if (spare_writers_.empty()) return nullptr;
  std::unique_ptr<vx::CMediaFile> writer = std::move(spare_writers_.back());
  spare_writers_.pop_back();
  return writer;
}

void LocalRecorder::GiveBackSpareWriter(std::unique_ptr<vx::CMediaFile> writer) {
  std::lock_guard<std::mutex> guard(close_lock_);
  if (spare_writers_.size() < recording_channels_ * kSparesPerChannel)
    spare_writers_.push_back(std::move(writer));
}

void LocalRecorder::AfterWrite(CDevice& device, int channel, Channel& rec, int result) {
  const u32 now = host_.Clock().Now();
  if (result == 0) {
    // Room again once a new file has taken a good deal: a later fault is reported anew.
    if (rec.write_fault && rec.writer && rec.writer->Entry().size >= kFaultClearBytes)
      rec.write_fault = rec.fault_reported = false;
    if (now - rec.index_tick >= kIndexUpdateMs) {
      rec.index_tick = now;
      const EntryValues v = ValuesOf(rec.counters);
      device.CopyName(rec.device_name);
      UpdateRecordIndex(rec.index_slot, rec.device_name, rec.path, u32(channel), rec.file_start,
                        v.first_timestamp, v.byte_count, v.duration, rec.kind_mask);
    }
    return;
  }
  if (result != vx::kMediaWriteFailed) return;
  // The disk refused the bytes: the file is closed with what it holds, the fault reported
  // once, the recycler asked for room; the recording goes on in a new file when there is.
  VX_TRACE("record: a write to %s failed, the file is closed\n", rec.path.c_str());
  CloseRecordFile(device, channel, rec, false);
  rec.write_fault = true;
  rec.fault_tick = now;
  if (!rec.fault_reported) {
    rec.fault_reported = true;
    device.ReportServerEvent(devices::kEventRecycleFailed, channel);
  }
  disks_.WakeRecycler();
}

void LocalRecorder::HoldClosesForTesting(bool hold) {
  {
    std::lock_guard<std::mutex> guard(close_lock_);
    closes_held_ = hold;
  }
  close_changed_.notify_all();
}

void LocalRecorder::WaitForClosedFiles() {
  std::unique_lock<std::mutex> lock(close_lock_);
  const vx::u64 ticket = close_queued_;
  close_changed_.wait(lock, [&] { return close_done_ >= ticket; });
}

void LocalRecorder::CloseRecordFile(CDevice& device, int channel, Channel& rec, bool wait) {
  std::unique_lock<std::mutex> lock(close_lock_);
  if (rec.writer) {
    if (spare_closing_.empty())
      closing_.emplace_back();
    else
      closing_.splice(closing_.end(), spare_closing_, spare_closing_.begin());
    Closing& c = closing_.back();
    c.index_slot = rec.index_slot;
    c.writer = std::move(rec.writer);
    device.CopyName(c.device_name);
    c.path = rec.path;
    c.channel = u32(channel);
    c.file_start = rec.file_start;
    c.counters = rec.counters;
    c.kind_mask = rec.kind_mask;
    ++close_queued_;
    close_changed_.notify_all();
  }
  if (!wait) return;
  const vx::u64 ticket = close_queued_;
  close_changed_.wait(lock, [&] { return close_done_ >= ticket; });
}

int LocalRecorder::StartRecord(CDevice& device, int channel) {
  if (channel < 0 || channel >= device.ChannelCount()) return -1;
  DeviceChannel& ch = device.Channel(channel);
  auto take_pending = [&] {
    ch.current.manual |= ch.pending.manual;
    ch.current.schedule |= ch.pending.schedule;
    ch.current.alarm |= ch.pending.alarm;
    ch.pending = {};
  };
  Channel* rec = Find(device, channel, true);
  vx::MutexGuard record(ch.record_lock);
  if (ch.recording) {
    vx::MutexGuard display(ch.display_lock);
    take_pending();
    rec->kind_mask |= KindMask(ch);
    rec->alarm_over = false;
    return 0;
  }
  if (rec->writer) StopChannelRecord(device, channel);
  rec->record_display = 0;
  {
    vx::MutexGuard display(ch.display_lock);
    take_pending();
    rec->counters = RecordCounters{};
    rec->flushed = false;
    rec->alarm_over = rec->write_fault = rec->fault_reported = false;
    if (!OpenRecordFile(device, channel, *rec)) {
      // Not started: the reasons wait for the next try.
      ch.pending = ch.current;
      ch.current = {};
      return -1;
    }
  }
  devices::DisplayId display = 0;
  const int result = device.AddChannelDisplay(channel, 0, 1, nullptr, nullptr, device.Id(), 0,
                                              &display);
  if (result != 0) {
    vx::MutexGuard guard(ch.display_lock);
    const std::string path = rec->path;
    rec->writer.reset();
    disks_.NoteWriterClosed(path);
    vx::RemoveFile(path);  // nothing was written to it
    ch.pending = ch.current;
    ch.current = {};
    return result;
  }
  rec->record_display = display;
  {
    // The receive thread reads the flag under the display lock.
    vx::MutexGuard guard(ch.display_lock);
    ch.recording = true;
  }
  if (!rec->holds_spares) {
    rec->holds_spares = true;
    AddSpares(device);
  }
  PostTree(device, channel);
  return 0;
}

void LocalRecorder::StopChannelRecord(CDevice& device, int channel) {
  if (channel < 0 || channel >= devices::kMaxChannels) return;
  DeviceChannel& ch = device.Channel(channel);
  Channel* rec = Find(device, channel, false);
  vx::MutexGuard record(ch.record_lock);
  if (rec && rec->record_display != 0) {
    device.RemoveChannelDisplay(channel, rec->record_display);
    rec->record_display = 0;
  }
  {
    // The receive thread writes under the display lock: the writer goes under it too.
    vx::MutexGuard display(ch.display_lock);
    if (rec) {
      rec->buffer.StopWriter();
      CloseRecordFile(device, channel, *rec, true);
      rec->flushed = false;
      rec->counters.key_frame_seen = false;
    }
    ch.recording = false;
    ch.current = {};
  }
  if (rec && rec->holds_spares) {
    rec->holds_spares = false;
    DropSpares();
  }
  PostTree(device, channel);
}

void LocalRecorder::SetAlarmStart(CDevice& device, int channel) {
  Channel* rec = Find(device, channel, true);
  if (!rec) return;
  vx::MutexGuard display(device.Channel(channel).display_lock);
  rec->alarm_wall = disks_.LocalNow();
  rec->alarm_tick = host_.Clock().Now();
}

bool LocalRecorder::BeforeFrame(CDevice& device, int channel, Channel& rec, u32 timestamp,
                                bool key_with_video, u32 width, u32 height) {
  DeviceChannel& ch = device.Channel(channel);
  LocalRecordSettings s;
  {
    vx::MutexGuard guard(lock_);
    s = settings_;
  }
  // Alarm end, on the monotonic clock.
  if (ch.current.alarm && rec.counters.first_timestamp != 0xFFFFFFFFu) {
    const u32 seconds = (host_.Clock().Now() - rec.alarm_tick) / 1000;
    if (seconds >= s.alarm_rectime) {
      ch.current.alarm = false;
      PostTree(device, channel);
      vx::PostWindowMessage(host_.MainWindow(), kMsgAlarmRecordOver, device.Id(), channel);
      if (!ch.current.manual && !ch.current.schedule) {
        CloseRecordFile(device, channel, rec, false);
        rec.alarm_over = true;  // no new file until a reason comes again
        return false;
      }
    }
  }
  if (key_with_video) {
    const RecordCounters& c = rec.counters;
    const bool by_time = s.size_mode == 0 && c.first_timestamp != 0xFFFFFFFFu &&
                         timestamp - c.first_timestamp >= vx::u64(s.time_len) * 1000;
    const bool by_size = s.size_mode == 1 && c.bytes >= (vx::u64(s.file_len) << 20);
    const bool by_picture = (width != rec.format.width || height != rec.format.height) &&
                            rec.format.video_fourcc != 0;
    if (by_time || by_size || by_picture || c.bytes >= kMaxRecordFileBytes) {
      // The next file's writer is taken before the old one goes: the closer may give that one
      // back at once, and the spares would be one too many and lose it.
      std::unique_ptr<vx::CMediaFile> next = TakeSpareWriter();
      CloseRecordFile(device, channel, rec, false);
      if (!OpenRecordFile(device, channel, rec, std::move(next))) return false;
      rec.counters.first_timestamp = rec.counters.last_timestamp = timestamp;
    }
  }
  return true;
}

bool LocalRecorder::ReadyToWrite(CDevice& device, int channel, Channel& rec, u32 timestamp) {
  if (!rec.writer) {
    if (rec.alarm_over) return false;
    // After a refused write a new file is tried now and then, not for every packet.
    const u32 now = host_.Clock().Now();
    if (rec.write_fault && now - rec.fault_tick < kFaultRetryMs) return false;
    if (!OpenRecordFile(device, channel, rec)) {  // dropped; a later one tries again
      rec.fault_tick = now;
      return false;
    }
    rec.counters.first_timestamp = rec.counters.last_timestamp = timestamp;
    rec.counters.key_frame_seen = false;  // the file's first key frame sets its start
  }
  if (!rec.flushed) {
    rec.flushed = true;
    rec.counters.key_frame_seen = false;
    // With the buffer on, this packet is its newest block: the writer reaches it. With the
    // buffer off the packet goes straight in (the recording starts at this key frame).
    if (rec.buffer.Window() != 0 && rec.buffer.QueuedBytes() != 0) {
      rec.buffer.StartWriter(rec.writer.get(), &rec.counters);
      return false;
    }
  }
  return true;
}

void LocalRecorder::InputPacket(CDevice& device, const u8* data, u32 length) {
  if (!data || length < sizeof(vx::StreamPacketHeader)) return;
  vx::StreamPacketHeader head;
  std::memcpy(&head, data, sizeof head);
  const int channel = head.channel;
  if (channel >= devices::kMaxChannels || channel >= device.ChannelCount()) return;
  const auto* packet = reinterpret_cast<const vx::StreamPacketHeader*>(data);
  Channel* rec = Find(device, channel, true);
  DeviceChannel& ch = device.Channel(channel);
  vx::MutexGuard display(ch.display_lock);
  const bool writer_takes_it = rec->buffer.PushPacket(packet, length);
  if (!ch.recording || writer_takes_it) return;
  if (!ReadyToWrite(device, channel, *rec, head.frame.timestamp)) return;
  if (head.first_fragment &&
      !BeforeFrame(device, channel, *rec, head.frame.timestamp,
                   head.frame.key_frame && head.frame.video_length != 0, head.frame.width,
                   head.frame.height))
    return;
  if (!rec->writer) return;
  const int result = rec->writer->AssembleFrame(packet, length);
  if (result == 0) CountFragment(rec->counters, head);
  AfterWrite(device, channel, *rec, result);
}

void LocalRecorder::InputFrame(CDevice& device, int channel, const vx::FrameHead& head,
                               const u8* data) {
  if (!data || channel < 0 || channel >= devices::kMaxChannels ||
      channel >= device.ChannelCount())
    return;
  const vx::u64 total = vx::u64(head.video_length) + head.audio_length;
  if (total == 0 || total > vx::kMaxLiveFrame) return;
  Channel* rec = Find(device, channel, true);
  DeviceChannel& ch = device.Channel(channel);
  vx::MutexGuard display(ch.display_lock);
  const bool writer_takes_it =
      rec->buffer.PushFrame(data, head.key_frame, head.video_length, head.audio_length,
                            head.width, head.height, head.timestamp, channel);
  if (!ch.recording || writer_takes_it) return;
  if (!ReadyToWrite(device, channel, *rec, head.timestamp)) return;
  if (!BeforeFrame(device, channel, *rec, head.timestamp,
                   head.key_frame && head.video_length != 0, head.width, head.height))
    return;
  if (!rec->writer) return;
  const int result =
      rec->writer->WriteFrame(data, head.video_length, data + head.video_length,
                              head.audio_length, head.timestamp, head.key_frame, head.width,
                              head.height);
  if (result == 0) {
    rec->counters.bytes += total;
    rec->counters.last_timestamp = head.timestamp;
    if (!rec->counters.key_frame_seen && head.video_length != 0) {
      rec->counters.key_frame_seen = true;
      rec->counters.first_timestamp = head.timestamp;
    }
  }
  AfterWrite(device, channel, *rec, result);
}

}  // namespace recording

namespace recording {

static_assert(sizeof(VEXANET_FRAMEHEAD) == sizeof(vx::FrameHead));

void LocalRecorder::WriteRecordPacket(CDevice& device, int, const u8* packet, int length) {
  if (length <= 0 || !packet) return;
  InputPacket(device, packet, u32(length));
  const int channel = packet[1];
  if (Channel* rec = Find(device, channel, false)) rec->pushed = true;
}

void LocalRecorder::PrerecordPacket(CDevice& device, int, const u8* packet, int length) {
  if (length <= 0 || !packet || length < int(sizeof(vx::StreamPacketHeader))) return;
  const int channel = packet[1];
  Channel* rec = Find(device, channel, true);
  if (!rec) return;
  vx::MutexGuard display(device.Channel(channel).display_lock);
  if (rec->pushed) {
    rec->pushed = false;
    return;
  }
  rec->buffer.PushPacket(reinterpret_cast<const vx::StreamPacketHeader*>(packet), u32(length));
}

void LocalRecorder::WriteRecordFrame(CDevice& device, int channel, const VEXANET_FRAMEHEAD* head,
                                     const u8* data) {
  if (!head || head->video_length < 0) return;
  vx::FrameHead h;
  std::memcpy(&h, head, sizeof h);
  InputFrame(device, channel, h, data);
  if (Channel* rec = Find(device, channel, false)) rec->pushed = true;
}

void LocalRecorder::PrerecordFrame(CDevice& device, int channel, const VEXANET_FRAMEHEAD* head,
                                   const u8* data) {
  if (!head || !data || head->video_length < 0) return;
  Channel* rec = Find(device, channel, true);
  if (!rec) return;
  vx::MutexGuard display(device.Channel(channel).display_lock);
  if (rec->pushed) {
    rec->pushed = false;
    return;
  }
  rec->buffer.PushFrame(data, head->key_frame, u32(head->video_length), head->audio_length,
                        head->width, head->height, head->timestamp, channel);
}

void LocalRecorder::ReleasePrerecord(CDevice& device, int channel, bool free_buffer) {
  Channel* rec = Find(device, channel, false);
  if (!rec) return;
  if (free_buffer)
    rec->buffer.FreeAll();
  else
    rec->buffer.Reset();
}

}  // namespace recording
