/*
 * Reads a file on a device's disk over a socket, block by block, and passes the data to a
 * consumer. Open connects if no socket is held, sends the open request and lets the subclass take
 * the reply; StartReceive then starts a thread and asks for the first block. From there each
 * accepted reply leads to the next request, so the transfer drives itself until the end of the
 * data, which OnData learns from a null pointer. A seek restarts this chain at another position.
 * The record and JPEG classes supply the open handling, and FrameCutter turns blocks of any split
 * into whole frames.
 */
#include "remote/file_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "files/media_file.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"

namespace vx {
namespace {
// The largest reply HandleReply accepts: 20 bytes of packet header, 88 of request record and 4096
// of data.
constexpr u32 kReceiveCapacity = kHeaderSize + sizeof(RemoteFileRequest) + kRemoteBlock;  // 4204
constexpr u32 kRecordOpenWaitMs = 10000;
constexpr u32 kJpegOpenWaitMs = 3000;
}  // namespace

CRemoteFileSource::CRemoteFileSource(u32 kind, const RemoteEndpoint& endpoint, const char* name,
                                     int socket_fd)
    : kind_(kind), endpoint_(endpoint), fd_(socket_fd), receive_(kReceiveCapacity) {
  if (name) std::strncpy(name_, name, sizeof name_ - 1);
}

CRemoteFileSource::~CRemoteFileSource() {
  StopThread();
  CloseSocket();
}

void CRemoteFileSource::SetDataCallback(FileDataCallback callback, std::uintptr_t user) {
  data_callback_ = callback;
  data_user_ = user;
}

void CRemoteFileSource::SetRawCallback(RawReplyCallback callback, std::uintptr_t user) {
  raw_callback_ = callback;
  raw_user_ = user;
}

int CRemoteFileSource::Send(const void* data, u32 length) {
  const int fd = fd_.load();
  if (fd < 0) return -1;
  return SendAll(fd, data, length, &closing_);
}

void CRemoteFileSource::CloseSocket() {
  // The exchange gives the descriptor to one caller only, so two threads closing at once cannot
  // both close it.
  int fd = fd_.exchange(-1);
  vx::CloseSocket(fd);
}

int CRemoteFileSource::Open() {
  BeginOpen();
  // Runs EndOpen on each return path below.
  struct EndGuard {
    CSocketBase* s;
    ~EndGuard() { s->EndOpen(); }
  } end{this};
  open_ = false;
  int fd = fd_.load();
  // A socket from AdoptSocket is used as it is; otherwise the connector or a direct connection
  // provides one. A negative result of the connector is passed on as the error code.
  if (fd < 0) {
    if (connector_) {
      fd = connector_(name_);
      if (fd < 0) return fd;
    } else {
      fd = ConnectWithTimeout(endpoint_.address, endpoint_.port, 0);
      if (fd < 0) return ERR_CONNECT;
    }
    fd_ = fd;
  }
  const RemoteFileRequest request = MakeRemoteRequest(kind_, kFileOpen, name_, 0, 0);
  if (SendCommand(CMD_FILE_DATA, &request, sizeof request, endpoint_.login_id) !=
      static_cast<int>(kHeaderSize + sizeof request)) {
    CloseSocket();
    return ERR_SEND;
  }
  const u32 wait = DesignedWait(kind_ == kFileJpeg ? kJpegOpenWaitMs : kRecordOpenWaitMs);
  if (WaitReadable(fd, wait, &CancelEvent()) != SocketWait::kReadable) {
    CloseSocket();
    return ERR_FAIL;
  }
  PacketHeader header;
  if (RecvExact(fd, &header, sizeof header, &CancelEvent(), wait) != sizeof header ||
      !HasMagic(header)) {
    CloseSocket();
    return ERR_NO_REPLY;
  }
  // For a record file this is 237 bytes, one more than the largest body ParseRecordOpenReply
  // refuses. The length is checked before the buffer is allocated, as it comes from the network.
  const u32 shortest = kind_ == kFileJpeg ? sizeof(RemoteFileRequest)
                                                : sizeof(RemoteFileRequest) + sizeof(VxrHeader) +
                                                      sizeof(VxrIndexHead) + 1;
  if (header.length < shortest || header.length > kMaxOpenReply) {
    CloseSocket();
    return ERR_FAIL;
  }
  std::vector<u8> packet;
  try {
    packet.resize(kHeaderSize + header.length);
  } catch (const std::bad_alloc&) {
    CloseSocket();
    return ERR_NOMEM;
  }
  std::memcpy(packet.data(), &header, sizeof header);
  if (RecvExact(fd, packet.data() + kHeaderSize, header.length, &CancelEvent(), wait) !=
      static_cast<int>(header.length)) {
    CloseSocket();
    return ERR_NO_REPLY;
  }
  if (raw_callback_) raw_callback_(packet.data(), static_cast<u32>(packet.size()), 0, raw_user_);
  int result = OnOpenReply(packet.data() + kHeaderSize, header.length);
  if (result == 0 && header.status != 0) result = ERR_FAIL;
  if (result == 0) {
    // Set before OnOpened, which may already hand data to the consumer, and taken back if that
    // fails.
    open_ = true;
    result = OnOpened();
  }
  if (result != 0) {
    open_ = false;
    CloseSocket();
  }
  return result;
}

void CRemoteFileSource::AdoptSocket(int fd) {
  CloseSocket();
  fd_ = fd;
}

void CRemoteFileSource::Rename(const char* name) {
  // Close sends name_ in its close request, so the old name must stay in place until it returns.
  Close();
  std::memset(name_, 0, sizeof name_);
  if (name) std::strncpy(name_, name, sizeof name_ - 1);
  OnNewFile();
}

int CRemoteFileSource::SetFileName(const char* name) {
  Rename(name);
  return Open();
}

int CRemoteFileSource::StartReceive() {
  if (!open_) return ERR_FAIL;
  // The old thread has to be gone before the flags are cleared, or it could still set them for the
  // new transfer.
  StopThread();
  ended_ = false;
  broken_ = false;
  if (!thread_.Create([this](Thread& self) { ReceiveThread(self); })) return ERR_NOMEM;
  thread_.Resume();
  // Without a consumer no block is requested here; the thread only waits for replies.
  if (!HasConsumer()) return 0;
  return RequestFrom(FirstPosition());
}

void CRemoteFileSource::StopThread() {
  if (thread_.Joinable()) thread_.Stop();
}

void CRemoteFileSource::Close() {
  closing_.Set();
  StopThread();
  if (fd_.load() >= 0) {
    const RemoteFileRequest request = MakeRemoteRequest(kind_, kFileClose, name_, 0, 0);
    SendCommand(CMD_FILE_DATA, &request, sizeof request, 0);
    CloseSocket();
  }
  open_ = false;
  closing_.Reset();
}

// Asks for the block after the one at position with this length. With data ending at 10000, (4096,
// 4096) requests 1808 bytes from 8192; (8192, 1808) reaches 10000 and gives ERR_FAIL, which
// HandleReply takes as the end of the file. The 64-bit sum cannot wrap near the top of the u32
// range.
int CRemoteFileSource::GetNextPack(u32 position, u32 length) {
  const u64 next = u64{position} + length;
  const u32 end = DataEnd();
  if (next >= end) return ERR_FAIL;
  const u32 block = static_cast<u32>(std::min<u64>(end - next, kRemoteBlock));
  const RemoteFileRequest request =
      MakeRemoteRequest(kind_, kFileRead, name_, static_cast<u32>(next), block);
  if (SendCommand(CMD_FILE_DATA, &request, sizeof request, 0) !=
      static_cast<int>(kHeaderSize + sizeof request))
    return ERR_SEND;
  return 0;
}

int CRemoteFileSource::RequestFrom(u32 position) {
  ended_ = false;
  // The position is stored before the flag, because HandleReply tests the flag first and then
  // compares the position.
  seek_position_ = position;
  seek_pending_ = true;
  return GetNextPack(position, 0);
}

void CRemoteFileSource::OnData(const u8* data, u32 length, u32 flag) {
  if (data_callback_) data_callback_(data, length, flag, data_user_);
}

void CRemoteFileSource::CallData(const u8* data, u32 length, u32 flag) { OnData(data, length, flag); }

// Waits without a time limit, as a paused consumer may leave the connection idle; the stop event
// ends the wait. The thread also stays after the end of the data, so a later seek still finds a
// reader. A connection lost after the end does not count as broken.
void CRemoteFileSource::ReceiveThread(Thread& self) {
  while (!self.StopRequested()) {
    const SocketWait wait = WaitReadable(fd_.load(), kInfinite, &self.StopEvent());
    if (wait == SocketWait::kStopped) break;
    if (wait != SocketWait::kReadable || !HandleReply(self)) {
      if (!self.StopRequested() && !ended_) broken_ = true;
      break;
    }
  }
}

// Takes one reply and requests the next block. False ends the receive thread: a failed read, a
// malformed reply or a request that could not be sent.
bool CRemoteFileSource::HandleReply(Thread& self) {
  const int fd = fd_.load();
  u8* buffer = receive_.data();
  PacketHeader header;
  if (RecvExact(fd, &header, sizeof header, &self.StopEvent()) != sizeof header) return false;
  if (!HasMagic(header) || header.length < sizeof(RemoteFileRequest) ||
      header.length > sizeof(RemoteFileRequest) + kRemoteBlock)
    return false;
  std::memcpy(buffer, &header, sizeof header);
  if (RecvExact(fd, buffer + kHeaderSize, header.length, &self.StopEvent()) !=
      static_cast<int>(header.length))
    return false;
  u32 position = 0, length = 0;
  if (ParseReadReply(buffer + kHeaderSize, header.length, kind_, &position, &length) != 0)
    return false;
  // A block outside the file's data, or an empty one (which would be asked for again and again).
  if (length == 0 || u64{position} + length > DataEnd()) return false;
  // Replies to requests made before the seek may still be on their way. They are read off the
  // socket but dropped until the block at the sought position arrives.
  if (seek_pending_) {
    if (position != seek_position_) return true;  // a reply for before the seek
    seek_pending_ = false;
    OnSeekSatisfied();
  }
  if (raw_callback_) raw_callback_(buffer, kHeaderSize + header.length, 0, raw_user_);
  const u8* block = buffer + kHeaderSize + sizeof(RemoteFileRequest);
  // Asking before OnData lets the device prepare the next block while this one is being processed.
  if (AsksAhead() && HasConsumer()) {
    // The next reply cannot overwrite this block: it is read only after OnData returns.
    const int next = GetNextPack(position, length);
    OnData(block, length, BlockFlag(position));
    if (next == ERR_FAIL) {
      ended_ = true;
      OnData(nullptr, 0, 0);
      return true;
    }
    return next == 0;
  }
  OnData(block, length, BlockFlag(position));
  // A seek made during OnData has already sent its own request; another from here would start a
  // second chain of blocks.
  if (seek_pending_ || !HasConsumer() || self.StopRequested()) return true;
  const int next = GetNextPack(position, length);
  if (next == ERR_FAIL) {
    ended_ = true;
    OnData(nullptr, 0, 0);
    return true;
  }
  return next == 0;
}

// --- record files ---

int CServerRecData::OnOpenReply(const u8* body, u32 length) {
  RecordOpenReply reply;
  if (ParseRecordOpenReply(body, length, &reply) != 0) return ERR_FAIL;
  try {
    index_.resize(reply.count);
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  }
  // The entries are copied because reply.entries points into the packet buffer, which Open frees
  // when it returns.
  std::memcpy(index_.data(), reply.entries, std::size_t{reply.count} * sizeof(VxrIndexEntry));
  header_ = reply.header;
  return 0;
}

int CServerRecData::OnOpened() {
  format_ = header_.format;
  file_length_ = header_.file_length;
  // The consumer gets the header as a block with flag 1, on the thread that called Open and before
  // any data is requested.
  CallData(reinterpret_cast<const u8*>(&header_), sizeof header_, 1);
  return 0;
}

void CServerRecData::OnNewFile() {
  file_length_ = 0;
  bytes_received_ = 0;
  format_ = AvFormat{};
}

int CServerRecData::SeekTime(u32 ms) {
  if (!IsOpen()) return ERR_FAIL;
  if (ms > header_.duration) return ERR_PARAM;
  // Index timestamps are absolute while ms counts from the start: with a first timestamp of 5000,
  // the entry at 7000 is compared as 2000. Signed 64-bit arithmetic keeps an entry below the first
  // from wrapping.
  const i64 first = header_.first_timestamp;
  const i64 found = CMediaFile::FindKeyEntry(
      static_cast<u32>(index_.size()), ms, [&](u32 i, i64& time) {
        time = i64{index_[i].timestamp} - first;
        return true;
      });
  if (found < 0) return ERR_FAIL;
  return RequestFrom(index_[static_cast<std::size_t>(found)].offset);
}

int CServerRecData::GetAVInfo(AvFormat* out) const {
  if (!out) return ERR_PARAM;
  *out = format_;
  return 0;
}

// --- JPEG pictures ---

int CServerJpgData::OnOpenReply(const u8* body, u32 length) {
  u32 size = 0;
  if (ParseJpegOpenReply(body, length, &size) != 0 || size > kMaxPicture) return ERR_FAIL;
  file_size_ = size;
  return 0;
}

int CServerJpgData::OnOpened() {
  try {
    image_.assign(file_size_.load(), 0);
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  }
  received_ = 0;
  return 0;
}

void CServerJpgData::OnNewFile() {
  file_size_ = 0;
  received_ = 0;
}

// Blocks are placed by the running count, not by their position, so they must come in order from
// the first byte. One that would run past the announced size is ignored.
void CServerJpgData::AppendData(const u8* block, u32 length) {
  const u32 at = received_.load();
  if (image_.empty() || u64{at} + length > file_size_.load()) return;
  std::memcpy(image_.data() + at, block, length);
  // Raised after the copy, so a thread polling the count does not see bytes that are still
  // missing.
  received_ = at + length;
}

int CServerJpgData::Start() {
  if (IsOpen()) Close();  // an earlier transfer; a connection handed over is kept
  const int result = Open();
  if (result != 0) return result;
  return StartReceive();
}

// --- frames from blocks ---

bool FrameCutter::Append(const u8* data, u32 length) {
  // Room for the largest frame plus one more block. Bytes already handed out count too until
  // Compact removes them, so callers compact between blocks.
  constexpr u32 kCapacityLimit = sizeof(FrameHead) + kMaxLiveFrame + kRemoteBlock;
  if (lost_) return false;
  const u64 need = u64{held_} + length;
  if (need > kCapacityLimit) return false;
  if (buffer_.size() < need) {
    const std::size_t grown =
        std::max<std::size_t>({std::size_t(need), std::min<std::size_t>(buffer_.size() * 2, kCapacityLimit),
                               kInitialCapacity});
    try {
      buffer_.resize(grown);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  if (length) std::memcpy(buffer_.data() + held_, data, length);
  held_ += length;
  return true;
}

// Gives the next whole frame, or false when more bytes are needed. The data pointer is valid only
// until the next Append or Compact.
bool FrameCutter::Next(FrameHead* head, const u8** data) {
  if (lost_ || held_ - taken_ <= sizeof(FrameHead)) return false;
  std::memcpy(head, buffer_.data() + taken_, sizeof *head);
  // Frames are found only by the lengths in their heads. After an impossible length the next
  // boundary is unknown, so everything held is dropped and the cutter refuses work until Reset.
  if (head->video_length < 0 || FrameDataLength(*head) > kMaxLiveFrame) {
    lost_ = true;
    ++lost_frames_;
    held_ = taken_ = 0;
    return false;
  }
  const u32 total = sizeof(FrameHead) + FrameDataLength(*head);
  if (held_ - taken_ < total) return false;
  *data = buffer_.data() + taken_ + sizeof(FrameHead);
  taken_ += total;
  return true;
}

// Moves the unfinished frame to the front: with 5000 bytes held and 4200 taken, the last 800 move
// to offset 0.
void FrameCutter::Compact() {
  if (taken_ == 0) return;
  const u32 rest = held_ - taken_;
  if (rest) std::memmove(buffer_.data(), buffer_.data() + taken_, rest);
  held_ = rest;
  taken_ = 0;
}

// Clears the lost state but keeps the buffer's memory and the count in lost_frames_.
void FrameCutter::Reset() {
  held_ = taken_ = 0;
  lost_ = false;
}

}  // namespace vx
