// Downloads of remote files: through a record writer, or the bytes as they come into a
// temporary file renamed into place once every byte has arrived.
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "files/media_file_factory.h"
#include "remote_session.h"

namespace vx::vault {

namespace {
int Percent(u64 received, u32 size) {
  if (size == 0) return 0;
  // Complete only at the end of the data.
  return int(std::min<u64>(received * 100 / size, 99));
}
}  // namespace

// --- CRemoteDownload ----------------------------------------------------------------------

CRemoteDownload::CRemoteDownload(const char* local_name, int writer_type) : writer_type_(writer_type) {
  FailWhenSilentFor(kDownloadSilenceMs);
  CopyText(local_name_, sizeof local_name_ - 1, local_name ? local_name : "");
}

CRemoteDownload::~CRemoteDownload() {
  StopStream();
  MutexGuard hold(lock_);
  writer_.reset();  // finishes a file still being written
}

int CRemoteDownload::Start() {
  MutexGuard hold(lock_);
  const MediaFileKind kind = writer_type_ == 1 ? MediaFileKind::kAsf
                             : writer_type_ == 2 ? MediaFileKind::kVxr
                                                 : MediaFileKind::kUnknown;
  if (kind == MediaFileKind::kUnknown) return ERR_FAIL;
  writer_.reset(CreateMediaFile(kind, nullptr));
  if (!writer_) return ERR_NOMEM;
  writer_->SetStreams(&format_);
  char made[kMediaNameSize] = {};
  const int opened = writer_->OpenWrite(1, local_name_, made);
  if (opened != 0) {
    writer_.reset();
    return opened < 0 ? opened : ERR_FAIL;
  }
  if (made[0]) CopyText(local_name_, sizeof local_name_ - 1, made);
  if (!assembly_.Prepare()) return ERR_NOMEM;
  return SendRead();
}

void CRemoteDownload::OnData(const u8* data, u32 length, bool first) {
  MutexGuard hold(lock_);
  if (done_ || failed_ || !writer_) return;
  if (!data) {
    // Complete only with every byte of the entry.
    if (received_ == entry_.size) {
      done_ = true;
      writer_->CloseWrite();
    } else {
      failed_ = true;
    }
    return;
  }
  // Data bytes count, frame heads do not.
  received_ += first && length >= sizeof(FrameHead) ? length - sizeof(FrameHead) : length;
  if (received_ > entry_.size) {
    // More than the entry announced: the file would grow without end.
    failed_ = true;
    ::shutdown(fd(), SHUT_RDWR);
    return;
  }
  if (first) assembly_.Drop();
  if (!assembly_.Take(data, length, [this](const FrameHead& head, const u8* video, const u8* audio) {
        // The next frame is asked for first: the server reads and sends it while this one is
        // written, rather than after.
        SendRead();
        writer_->WriteFrame(video, u32(head.video_length), audio, head.audio_length, head.timestamp,
                            head.key_frame, head.width, head.height);
      })) {
    failed_ = true;
    ::shutdown(fd(), SHUT_RDWR);
  }
}

void CRemoteDownload::OnLost() {
  MutexGuard hold(lock_);
  if (!done_) failed_ = true;
}

int CRemoteDownload::GetProgress(int* out) {
  MutexGuard hold(lock_);
  if (done_) {
    *out = -1;
    return 0;
  }
  *out = Percent(received_, entry_.size);
  return failed_ ? ERR_FAIL : 0;
}

// --- CRemoteFetch -------------------------------------------------------------------------

CRemoteFetch::~CRemoteFetch() {
  StopStream();
  MutexGuard hold(lock_);
  if (file_.IsOpen()) {
    file_.Close();
    std::remove(temporary_.c_str());
  }
}

int CRemoteFetch::Start() {
  MutexGuard hold(lock_);
  if (local_name_.empty()) return ERR_PARAM;
  temporary_ = local_name_ + ".part";
  position_ = written_ = 0;
  return SendRead();
}

void CRemoteFetch::OnData(const u8* data, u32 length, bool first) {
  MutexGuard hold(lock_);
  if (done_ || failed_) return;
  const u64 size = entry_.size;
  if (!data) {
    if (size == 0) {
      done_ = true;  // nothing to write
    } else if (written_ == size && file_.IsOpen()) {
      file_.Close();
      done_ = std::rename(temporary_.c_str(), local_name_.c_str()) == 0;
      failed_ = !done_;
      if (failed_) std::remove(temporary_.c_str());
    } else {
      failed_ = true;
      if (file_.IsOpen()) {
        file_.Close();
        std::remove(temporary_.c_str());
      }
    }
    return;
  }
  if (size == 0) return;
  if (first) position_ = 0;
  if (position_ + length > size) {
    // More than the entry announced: not the file it named.
    failed_ = true;
    if (file_.IsOpen()) {
      file_.Close();
      std::remove(temporary_.c_str());
    }
    ::shutdown(fd(), SHUT_RDWR);
    return;
  }
  if (!file_.IsOpen() &&
      file_.Open(temporary_, File::kWrite, File::kShareNone, File::Disposition::CreateAlways) !=
          FileError::Ok) {
    failed_ = true;
    return;
  }
  const u64 n = length;
  if (n && (file_.Seek(i64(position_)) != i64(position_) || !file_.Write(data, n))) {
    failed_ = true;
    return;
  }
  position_ += n;
  written_ = std::max(written_, position_);
}

void CRemoteFetch::OnLost() {
  MutexGuard hold(lock_);
  if (done_) return;
  failed_ = true;
  if (file_.IsOpen()) {
    file_.Close();
    std::remove(temporary_.c_str());
  }
}

int CRemoteFetch::GetProgress(int* out) {
  MutexGuard hold(lock_);
  if (done_) {
    *out = -1;
    return 0;
  }
  *out = Percent(written_, entry_.size);
  return failed_ ? ERR_FAIL : 0;
}

}  // namespace vx::vault
