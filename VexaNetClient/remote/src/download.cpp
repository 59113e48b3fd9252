/*
 * Saves a record file or a JPEG picture from a device to the local disk. For a record, Start makes
 * a writer, and the blocks that reach OnData are cut into frames, which WriteFrame puts into the
 * output file; at key frames the record callback may refuse the rest or switch to another file. A
 * picture is gathered in memory and written in one go once its end is signalled. In a record
 * download lock_ guards the writer, the cutter and the record data, because blocks arrive on the
 * receive thread while callers start, stop or poll.
 */
#include "remote/download.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "vx/file.h"

namespace vx {
namespace {

bool KnownVideo(u32 fourcc) {
  static constexpr u32 kKept[] = {MakeFourCC('H', '2', '6', '4'), kFourCC_XVID, kFourCC_DIVX,
                                  kFourCC_MJPG, kFourCC_MP4X, kFourCC_HISI};
  for (u32 k : kKept)
    if (fourcc == k) return true;
  return false;
}

}  // namespace

// -1 stands for complete, not for an error: 50 of 200 gives 25, 199 of 200 gives 99 and 200 of 200
// gives -1. A total of 0, before the size is known, gives 0.
int DownloadPercent(u64 done, u64 total) {
  if (total == 0) return 0;
  return done < total ? static_cast<int>(done * 100 / total) : -1;
}

CDownloadRecFile::CDownloadRecFile(const RemoteEndpoint& endpoint, const char* name,
                                   const char* local_path, int type, RecordCallback callback,
                                   std::uintptr_t user)
    : CServerRecData(endpoint, name), type_(type), callback_(callback), user_(user) {
  if (local_path) std::strncpy(local_path_, local_path, sizeof local_path_ - 1);
}

CDownloadRecFile::~CDownloadRecFile() { Stop(); }

int CDownloadRecFile::Start() {
  // An earlier transfer ends; a connection handed over (a device connecting back) is kept.
  if (IsOpen()) {
    Stop();
  } else {
    MutexGuard hold(lock_);
    writer_.reset();
    frames_.Reset();
    downloading_ = false;
  }
  {
    MutexGuard hold(lock_);
    if (type_ == kRecordAsf)
      writer_.reset(CreateMediaFile(MediaFileKind::kAsf, this, AsfAudioSet{false}));
    else if (type_ == kRecordVxr)
      writer_.reset(CreateMediaFile(MediaFileKind::kVxr, this));
    else
      return ERR_PARAM;
    if (!writer_) return ERR_NOMEM;
    record_ = RecordInfo{};
    std::memcpy(record_.file_name, local_path_, sizeof local_path_);
    failed_ = false;
    downloading_ = true;
    frames_.Reset();
    bytes_received_ = 0;
  }
  // The writer has to exist by now, since Open already passes the file header to OnData. The lock
  // is released first because OnData takes it as well.
  const int opened = Open();
  if (opened != 0) return opened;
  return StartReceive();
}

void CDownloadRecFile::Stop() {
  // Close comes before the lock: it waits for the receive thread, which may itself be waiting for
  // lock_ in OnData.
  Close();
  MutexGuard hold(lock_);
  writer_.reset();
  frames_.Reset();
  downloading_ = false;
}

int CDownloadRecFile::SetName(const char* name) {
  Stop();
  Rename(name);
  return Start();
}

int CDownloadRecFile::GetProgress(int* percent) const {
  const u64 length = file_length();
  const u64 received = bytes_received_.load();
  const int done = DownloadPercent(received, length);
  // A failed transfer shows 99 at most, since -1 would read as finished.
  if (failed()) {
    *percent = done < 0 ? 99 : done;
    return ERR_FAIL;
  }
  *percent = done;
  return 0;
}

RecordInfo CDownloadRecFile::Info() const {
  MutexGuard hold(lock_);
  return record_;
}

void CDownloadRecFile::OnData(const u8* data, u32 length, u32 flag) {
  if (!data) {
    // Complete only when every frame went to a file.
    if (!failed_) bytes_received_ = file_length();
    return;
  }
  MutexGuard hold(lock_);
  bytes_received_ += length;
  if (!downloading_ || !writer_) return;
  // The header block opens the output file. This happens inside Open, whose result does not carry
  // a failure from here, so failed_ has to tell of it.
  if (flag == 1 && length >= sizeof(VxrHeader)) {
    VxrHeader header;
    std::memcpy(&header, data, sizeof header);
    if (!KnownVideo(header.format.video_fourcc)) header.format.video_fourcc = kFourCC_HISI;
    writer_->SetStreams(&header.format);
    if (writer_->OpenWrite(1, local_path_, nullptr) != 0) {
      failed_ = true;
      downloading_ = false;
      return;
    }
    frames_.Reset();
    data += sizeof header;
    length -= sizeof header;
    if (!length) return;
  }
  // A frame may span several blocks; its first part stays in the cutter until later blocks
  // complete it.
  if (!frames_.Append(data, length)) {
    failed_ = true;
    downloading_ = false;
    return;
  }
  // WriteFrame may drop the writer, so it is tested before each frame. The frame pointer leads
  // into the cutter's buffer, which is why Compact waits until the loop is done.
  FrameHead head;
  const u8* frame;
  while (writer_ && frames_.Next(&head, &frame)) WriteFrame(head, frame);
  if (frames_.lost()) {
    failed_ = true;
    downloading_ = false;
  }
  frames_.Compact();
}

// Runs under lock_, called from OnData. The callback is asked at key frames only, so a change of
// file falls on a frame that decodes without earlier ones.
void CDownloadRecFile::WriteFrame(const FrameHead& head, const u8* data) {
  if (callback_ && head.key_frame) {
    // The callback gets a copy, so its changes to the head cannot alter the lengths used below.
    FrameHead shown = head;
    if (callback_(handle_, &record_, &shown, user_) != 0) {
      // Refused: nothing more is written.
      writer_.reset();
      return;
    }
    if (record_.new_file) {
      record_.new_file = 0;
      record_.bytes_written = 0;
      record_.duration = 0;
      writer_->CloseWrite();
      char name[sizeof record_.file_name];
      std::memcpy(name, record_.file_name, sizeof name);
      // The callback may have filled the name up to its last byte.
      name[sizeof name - 1] = 0;
      if (writer_->OpenWrite(1, name, nullptr) != 0) {
        failed_ = true;
        downloading_ = false;
        writer_.reset();
        return;
      }
    }
  }
  const u32 video = static_cast<u32>(head.video_length);
  const int written = writer_->WriteFrame(data, video, data + video, head.audio_length,
                                          head.timestamp, head.key_frame, head.width, head.height);
  // -1 is a frame before the first key frame, which the writer leaves out.
  if (written < -1) {
    failed_ = true;
    downloading_ = false;
    return;
  }
  // Frames left out do not count. If the first frame written has timestamp 5000, one at 7000 makes
  // the duration 2000.
  if (written != 0) return;
  if (record_.first_timestamp == 0) record_.first_timestamp = head.timestamp;
  record_.duration = head.timestamp - record_.first_timestamp;
  record_.bytes_written += video + head.audio_length;
}

CDownloadJpgFile::CDownloadJpgFile(const RemoteEndpoint& endpoint, const char* name,
                                   const char* local_path)
    : CServerJpgData(endpoint, name), local_path_(local_path ? local_path : "") {}

// Gives -1 only once the picture is on disk; with all bytes received but not yet written it stays
// at 99.
int CDownloadJpgFile::GetProgress(int* percent) const {
  const u64 size = file_size();
  if (written_) {
    *percent = -1;
    return 0;
  }
  const int done = DownloadPercent(received(), size);
  *percent = done < 0 ? 99 : done;
  return failed_ || Broken() ? ERR_FAIL : 0;
}

void CDownloadJpgFile::OnData(const u8* data, u32 length, u32 flag) {
  (void)flag;
  if (data) {
    AppendData(data, length);
    return;
  }
  if (!Complete()) {
    failed_ = true;
    return;
  }
  // Written whole or not at all.
  File file;
  if (file.Open(local_path_, File::kWrite, File::kShareNone, File::Disposition::CreateAlways) !=
      FileError::Ok) {
    failed_ = true;
    return;
  }
  const bool ok = file.Write(image().data(), image().size());
  file.Close();
  if (!ok) {
    // A partly written picture is removed, so a file left under this name is not a fragment.
    std::remove(local_path_.c_str());
    failed_ = true;
    return;
  }
  written_ = true;
}

}  // namespace vx
