// A link's own recording: every fragment goes through the writer's frame assembly; the record
// callback sees each frame begin and may end the recording or switch files.
#include <cstring>

#include "channel/net_channel.h"
#include "files/media_file_factory.h"
#include "protocol/packet.h"

namespace vx {

int CNetChannel::StartRecord(int index_flag, int kind, const char* path, RecordCallback callback,
                             std::uintptr_t user, const std::function<void()>& also) {
  int result = 0;
  // The writer and its callback change together under the callback's own lock, so a start and
  // a stop on two threads end in one of their orders. The link's lock is taken inside it (as
  // by a callback that calls the link), never around it; a callback under way ends first.
  record_callback_.SetWith(callback, user, [&] {
    also();
    MutexGuard hold(lock_);
    if (writer_) return;
    // This library's .asf writer does not describe ADPCM sound.
    if (kind == kRecordAsf)
      writer_.reset(CreateMediaFile(MediaFileKind::kAsf, this, AsfAudioSet{false}));
    else if (kind == kRecordVxr)
      writer_.reset(CreateMediaFile(MediaFileKind::kVxr, this));
    NoteConsumers();
    if (!writer_) {
      result = ERR_FAIL;
    } else {
      index_flag_ = index_flag;
      record_ = RecordInfo{};
      ++record_serial_;
      result = OpenRecordFile(path);
      // A writer whose file could not be opened stays until StopRecord; its writes fail.
    }
  });
  return result;
}

int CNetChannel::OpenRecordFile(const char* path) {
  // The name may be the record's own field, which OpenWrite also writes the created name to.
  char name[sizeof record_.file_name];
  std::memset(name, 0, sizeof name);
  if (path) std::strncpy(name, path, sizeof name - 1);
  record_.start_time = LocalTimeNow();
  record_.first_timestamp = 0;
  record_.bytes_written = 0;
  record_.duration = 0;
  writer_->SetStreams(&format_);
  return writer_->OpenWrite(index_flag_, name, record_.file_name);
}

int CNetChannel::StopRecord() {
  // As StartRecord: one step under the callback's lock. Returns once a callback under way has
  // returned (at once from inside it).
  record_callback_.SetWith(nullptr, 0, [&] {
    MutexGuard hold(lock_);
    writer_.reset();
    NoteConsumers();
  });
  return 0;
}

int CNetChannel::GetRecordInfo(RecordInfo* out) const {
  MutexGuard hold(lock_);
  if (!writer_ || !out) return ERR_FAIL;
  std::memcpy(out, &record_, sizeof record_);
  return 0;
}

bool CNetChannel::Recording() const {
  MutexGuard hold(lock_);
  return writer_ != nullptr;
}

void CNetChannel::RecordFrameStart(const StreamPacketHeader* packet, u32 length, RecordInfo info,
                                   u32 serial) {
  int refused = 0;
  const bool called = record_callback_.Invoke([&](RecordCallback callback, std::uintptr_t user) {
    refused = callback(handle(), &info, &packet->frame, user);
  });
  MutexGuard hold(lock_);
  // The callback (or another thread) may have stopped the recording, or begun another one.
  if (!writer_ || record_serial_ != serial) return;
  if (called) {
    if (refused) {
      writer_.reset();
      NoteConsumers();
      return;
    }
    // What the callback may change: a switch to the file it names.
    record_.new_file = info.new_file;
    std::memcpy(record_.file_name, info.file_name, sizeof record_.file_name);
    record_.file_name[sizeof record_.file_name - 1] = 0;
    if (record_.new_file) {
      record_.new_file = 0;
      writer_->CloseWrite();
      if (OpenRecordFile(record_.file_name) != 0) return;
    }
  }
  RecordPacket(packet, length);
}

void CNetChannel::RecordPacket(const StreamPacketHeader* packet, u32 length) {
  const bool first = packet->first_fragment != 0;
  // Only what the writer took counts: a fragment before the first key frame, or one a writer
  // without a file refused, adds nothing.
  if (writer_->AssembleFrame(packet, length) != 0) return;
  if (first) {
    if (record_.first_timestamp == 0)
      record_.first_timestamp = packet->frame.timestamp;
    else
      record_.duration = packet->frame.timestamp - record_.first_timestamp;
    record_.bytes_written += sizeof(FrameHead);
  }
  record_.bytes_written += packet->data_length;
}

}  // namespace vx
