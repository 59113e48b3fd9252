#include "recording/local_recorder.h"

#include <cstring>

#include "files/media_file_factory.h"
#include "recording/record_index.h"
#include "vx/file.h"
#include "vx/trace.h"
#include "vx/window_registry.h"

namespace recording {

using devices::CDevice;
using devices::DeviceChannel;

struct LocalRecorder::Channel {
  std::unique_ptr<vx::CMediaFile> writer;
  std::string path;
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
};

// A closed file's writer and what its Index entry says.
struct LocalRecorder::Closing {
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
    close_changed_.wait(lock, [&] { return close_stop_ || !closing_.empty(); });
    if (closing_.empty()) return;  // stopping, nothing left
    std::unique_ptr<Closing> c = std::move(closing_.front());
    closing_.pop_front();
    lock.unlock();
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
    if (spare_writers_.size() < kSpareClosing) spare_writers_.push_back(std::move(c->writer));
    c->writer.reset();
    if (spare_closing_.size() < kSpareClosing) spare_closing_.push_back(std::move(c));
    ++close_done_;
    close_changed_.notify_all();
  }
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
  for (int i = 0; i < devices::kMaxChannels; ++i)
    if (gone[i] && gone[i]->writer) {
      gone[i]->buffer.StopWriter();
      CloseRecordFile(device, i, *gone[i], true);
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

bool LocalRecorder::OpenRecordFile(CDevice& device, int channel, Channel& rec) {
  thread_local std::string path;  // its room kept across cuts
  if (!disks_.GetRecordFilePath(device.Name(), channel, path)) return false;
  std::unique_ptr<vx::CMediaFile> writer = TakeSpareWriter();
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
  WriteRecordIndex(device.Name(), rec.path, u32(channel), rec.file_start, 0xFFFFFFFFu, 0, 0,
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

void LocalRecorder::AfterWrite(CDevice& device, int channel, Channel& rec, int result) {
  const u32 now = host_.Clock().Now();
  if (result == 0) {
    // Room again once a new file has taken a good deal: a later fault is reported anew.
    if (rec.write_fault && rec.writer && rec.writer->Entry().size >= kFaultClearBytes)
      rec.write_fault = rec.fault_reported = false;
    if (now - rec.index_tick >= kIndexUpdateMs) {
      rec.index_tick = now;
      const EntryValues v = ValuesOf(rec.counters);
      UpdateRecordIndex(rec.index_slot, device.Name(), rec.path, u32(channel), rec.file_start,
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

void LocalRecorder::WaitForClosedFiles() {
  std::unique_lock<std::mutex> lock(close_lock_);
  const vx::u64 ticket = close_queued_;
  close_changed_.wait(lock, [&] { return close_done_ >= ticket; });
}

void LocalRecorder::CloseRecordFile(CDevice& device, int channel, Channel& rec, bool wait) {
  std::unique_lock<std::mutex> lock(close_lock_);
  if (rec.writer) {
    std::unique_ptr<Closing> c;
    if (!spare_closing_.empty()) {
      c = std::move(spare_closing_.back());
      spare_closing_.pop_back();
    } else {
      c = std::make_unique<Closing>();
    }
    c->index_slot = rec.index_slot;
    c->writer = std::move(rec.writer);
    c->device_name = device.Name();
    c->path = rec.path;
    c->channel = u32(channel);
    c->file_start = rec.file_start;
    c->counters = rec.counters;
    c->kind_mask = rec.kind_mask;
    closing_.push_back(std::move(c));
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
      CloseRecordFile(device, channel, rec, false);
      if (!OpenRecordFile(device, channel, rec)) return false;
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
