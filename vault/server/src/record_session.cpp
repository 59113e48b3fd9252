#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/media_file_factory.h"
#include "record_listener.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/time.h"

namespace vx::vault {

namespace {

// The designed send time-out of a record connection: a client that stops reading fails the
// send (and ends its session) instead of holding the thread that sends.
constexpr u32 kSendMs = 2000;

// An absolute path whose parts are neither "." nor "..", without empty parts.
bool SafeName(std::string_view name) {
  if (name.size() < 2 || name[0] != '/') return false;
  std::size_t start = 1;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

enum class FileKind { kNone, kAsf, kVxr, kPicture };

FileKind KindOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view file = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return FileKind::kNone;
  std::string ext(file.substr(dot));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".asf") return FileKind::kAsf;
  if (ext == ".vxr") return FileKind::kVxr;
  if (ext == ".bmp" || ext == ".jpg" || ext == ".jpeg") return FileKind::kPicture;
  return FileKind::kNone;
}

// The file's creation time in UTC (its change time where the file system keeps none).
SystemTime CreationTime(int fd) {
  struct statx sx {};
  i64 seconds = 0;
  u32 nanos = 0;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    seconds = t.tv_sec;
    nanos = t.tv_nsec;
  }
  SystemTime st{};
  FileTimeToSystemTime(FileTime::FromValue(kFileTimeUnixEpoch + u64(seconds) * 10000000ull + nanos / 100), st);
  return st;
}

// The session whose open the host is deciding on this thread, while it decides.
thread_local CRecordSession* t_deciding_open = nullptr;

// Opens what a name names now, never through a last symbolic link and never waiting on a FIFO.
int OpenServedFile(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace

CRecordSession::CRecordSession(CRecordListener& listener, int fd, u32 address, u16 port,
                               std::string user)
    : listener_(listener), fd_(fd), address_(address), port_(port), user_(std::move(user)) {}

CRecordSession::~CRecordSession() {
  End();
  CloseFile();
  DropOfferedFile();
}

bool CRecordSession::StartThread() {
  started_ = thread_.Start([this](Thread& t) { Run(t); });
  return started_;
}

void CRecordSession::End() {
  thread_.Stop();
  int fd = fd_.exchange(kNoSocket);
  CloseSocket(fd);
  ended_ = true;
}

void CRecordSession::NotifyEnded() {
  if (!notified_.exchange(true)) listener_.CallHost(handle_, CMD_SESSION_ENDED, nullptr, 0);
}

int CRecordSession::Send(const void* data, u32 length) {
  MutexGuard lock(send_mutex_);
  const int fd = fd_.load();
  if (fd == kNoSocket) return -1;
  const int sent = SendWithin(fd, data, length, DesignedWait(kSendMs), &thread_.StopEvent());
  // A half-sent packet would garble the stream: the session ends.
  if (sent < 0) ::shutdown(fd, SHUT_RDWR);
  return sent;
}

void CRecordSession::Run(Thread& self) {
  PacketReader reader(kMaxSessionPayload);
  const int fd = fd_.load();
  while (!self.StopRequested()) {
    const auto r = reader.Read(fd, &self.StopEvent(), kInfinite, DesignedWait(kPacketRestMs));
    if (r != PacketReader::Result::kComplete) break;  // closed, broken, oversized or stopped
    Serve(reader.header(), reader.payload());
  }
  reader.Reset();
  ended_ = true;
  NotifyEnded();
  listener_.WakeReaper();
}

void CRecordSession::Serve(const PacketHeader& header, const u8* payload) {
  if (header.length == 0) return;
  PacketHeader refusal = header;
  refusal.status = kStatusFailed;
  refusal.length = 0;
  if (header.command == CMD_VAULT_FILE && header.length < sizeof(RecordFileRequest)) {
    Send(&refusal, sizeof refusal);
    return;
  }
  RecordFileRequest request{};
  if (header.command == CMD_VAULT_FILE) std::memcpy(&request, payload, sizeof request);
  const bool open = header.command == CMD_VAULT_FILE && request.operation == kOpOpen;
  if (open) t_deciding_open = this;
  const int verdict = listener_.CallHost(handle_, header.command, payload, header.length);
  if (open) t_deciding_open = nullptr;
  if (verdict != 0) {
    DropOfferedFile();
    Send(&refusal, sizeof refusal);
    return;
  }
  if (header.command != CMD_VAULT_FILE) return;  // the host answers those itself
  ServeFile(header, request);
}

int CRecordSession::OfferOpenedFile(int fd) {
  if (t_deciding_open != this) return ERR_FAIL;
  DropOfferedFile();
  offered_fd_ = fd;
  return 0;
}

void CRecordSession::DropOfferedFile() {
  if (offered_fd_ >= 0) ::close(offered_fd_);
  offered_fd_ = -1;
}

int CRecordSession::Reply(u32 status, const RecordFileRequest& echo, std::span<const u8> extra,
                          std::span<const u8> data) {
  return SendPacket(*this, CMD_VAULT_FILE, status, 0, {Bytes(echo), extra, data});
}

void CRecordSession::ServeFile(const PacketHeader&, const RecordFileRequest& request) {
  switch (request.operation) {
    case kOpOpen:
      Open(request);
      break;
    case kOpClose:
      CloseFile();
      Reply(0, request);
      break;
    case kOpRead:
      if (reader_)
        Read(request);
      else if (picture_fd_ >= 0)
        ReadPicture(request);
      else {
        RecordFileRequest end = request;
        end.operation = kOpEndOfData;
        Reply(0, end);
      }
      break;
    case kOpSeek:
      // Past the end there is nothing to seek to: the reader would clamp and say yes.
      Reply(reader_ && request.value <= duration_ && reader_->SeekTime(request.value) == 0
                ? 0
                : kStatusFailed,
            request);
      break;
    default:
      break;
  }
}

void CRecordSession::CloseFile() {
  reader_.reset();
  if (record_fd_ >= 0) ::close(record_fd_);
  record_fd_ = -1;
  if (picture_fd_ >= 0) ::close(picture_fd_);
  picture_fd_ = -1;
}

void CRecordSession::Open(RecordFileRequest request) {
  CloseFile();
  // The file the host checked, when it handed one over: the name is not looked up again.
  int fd = offered_fd_;
  offered_fd_ = -1;
  std::string_view name;
  OpenReply reply{};
  reply.echo = request;
  bool ok = TerminatedName(request.name, &name) && SafeName(name) && listener_.Listed(user_, address_, name);
  const FileKind kind = ok ? KindOf(name) : FileKind::kNone;
  const std::string path(name);
  CopyText(reply.entry.name, sizeof reply.entry.name, path.c_str());
  if (kind != FileKind::kNone && fd < 0) fd = OpenServedFile(path);
  struct stat st {};
  if (kind == FileKind::kNone || fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (fd >= 0 && (kind == FileKind::kAsf || kind == FileKind::kVxr)) {
    std::unique_ptr<CMediaFile> reader(
        CreateMediaFile(kind == FileKind::kAsf ? MediaFileKind::kAsf : MediaFileKind::kVxr, nullptr));
    // The reader opens the descriptor's own file, whatever has become of the name since.
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const char* names[1] = {own.c_str()};
    if (reader && reader->Open(names, 1) == 0) {
      reader->GetAvFormat(&reply.format);
      if (const MediaPartEntry* part = reader->GetPart(0)) {
        reply.entry.first_timestamp = part->first_timestamp;
        reply.entry.last_timestamp = part->last_timestamp;
        reply.entry.size = part->file_length;
        reply.entry.duration = part->duration;
      }
      duration_ = reply.entry.duration;
      // An entry's size is its media bytes: what a client counts to know it has every frame.
      u64 media = 0;
      FrameBlock* block = nullptr;
      while (reader->ReadNextFrame(&block) == 0 && block) media += FrameDataLength(block->head);
      if (media <= 0xFFFFFFFFu) reply.entry.size = u32(media);
      if (reader->OpenPart(0) != 0) reader.reset();
      SetEntryTime(reply.entry, CreationTime(fd));
      reader_ = std::move(reader);
    }
    if (reader_) {
      record_fd_ = fd;
    } else {
      ::close(fd);
    }
  } else if (fd >= 0) {
    if (u64(st.st_size) <= kMaxPicture) {
      reply.entry.size = u32(st.st_size);
      reply.entry.first_timestamp = 0;
      SetEntryTime(reply.entry, CreationTime(fd));
      picture_fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  if (!reader_ && picture_fd_ < 0) {
    Reply(kStatusFailed, request);
    return;
  }
  SendPacket(*this, CMD_VAULT_FILE, 0, 0, {Bytes(reply)});
}

void CRecordSession::Read(RecordFileRequest request) {
  FrameBlock* block = nullptr;
  request.operation = kOpRead;
  if (reader_->ReadNextFrame(&block) != 0 || !block || !block->data ||
      FrameDataLength(block->head) > block->capacity) {
    request.operation = kOpEndOfData;
    request.value = 0;
    Reply(0, request);
    return;
  }
  const u32 total = FrameDataLength(block->head);
  u32 sent = 0;
  do {
    const u32 n = std::min(kChunkBytes, total - sent);
    request.value = sent == 0 ? kFirstChunk : kLaterChunk;
    std::span<const u8> head = sent == 0 ? Bytes(block->head) : std::span<const u8>{};
    if (Reply(0, request, head, {block->data + sent, n}) < 0) return;
    sent += n;
  } while (sent < total);
}

void CRecordSession::ReadPicture(RecordFileRequest request) {
  struct stat st {};
  const bool ok = ::fstat(picture_fd_, &st) == 0 && u64(st.st_size) <= kMaxPicture;
  const u32 size = ok ? u32(st.st_size) : 0;
  // Read and sent a reply's worth at a time, as record frames are: a session holds one chunk,
  // never the whole picture. A file cut meanwhile ends the data early (the client sees it short).
  request.operation = kOpRead;
  for (u32 sent = 0; sent < size;) {
    const u32 want = std::min(kChunkBytes, size - sent);
    const ssize_t n = ::pread(picture_fd_, picture_chunk_, want, sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request.value = sent == 0 ? kFirstChunk : kLaterChunk;
    if (Reply(0, request, {}, {picture_chunk_, u32(n)}) < 0) return;
    sent += u32(n);
  }
  request.operation = kOpEndOfData;
  request.value = 0;
  Reply(0, request);
}

}  // namespace vx::vault
