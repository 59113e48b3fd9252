// Files on a device's disk read over a connection of their own: the file is opened with
// command 0x8015 and pulled block by block, each reply (at most 4096 bytes) asking for the next,
// so one block is in flight and a slow consumer slows the device down.
//
// CServerRecData reads a .vxr record file (header and index come with the open, the frames
// follow from offset 140); CServerJpgData reads a JPEG picture into memory. Both share
// CRemoteFileSource: the open, the receive thread, the read requests and the close.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "remote/remote_records.h"
#include "socket/socket_base.h"
#include "vx/thread.h"

namespace vx {

struct EngineProfile;

// (data, length, flag, user): record files: flag 1 with the 140-byte header once after the
// open, flag 0 with each block; JPEG: flag 1 with the block at 0, flag 0 with later ones. Both
// end with (null, 0, 0) once the last block has been handed over.
using FileDataCallback = void (*)(const u8* data, u32 length, u32 flag, std::uintptr_t user);
// (whole reply packet, its length, 0, user) for the open and every accepted read.
using RawReplyCallback = void (*)(const u8* packet, u32 length, u32 flag, std::uintptr_t user);
// Makes the data connection for the file named: a connected socket, or a negative code.
using FileConnector = std::function<int(const char* name)>;

// Where the data connection goes.
struct RemoteEndpoint {
  u32 address = 0;   // network byte order
  u16 port = 0;      // the device's command port
  u32 login_id = 0;  // carried by the open request (0 for an object made by host name)
  // The engine build of a playback's player; null: the device client's.
  const EngineProfile* profile = nullptr;
};

class CRemoteFileSource : public CSocketBase {
 public:
  ~CRemoteFileSource() override;

  // Connects (unless a socket was handed over), sends the open and reads its reply: 0, or
  // ERR_CONNECT, ERR_NOMEM, ERR_SEND, ERR_NO_REPLY (header or body not received, wrong magic),
  // ERR_FAIL (no reply in time, a short or refused reply), or the connector's code.
  int Open();
  // Takes a connection the device made back (attached servers), before Open.
  void AdoptSocket(int fd);
  // Every open that holds no socket gets its connection from connector instead of connecting
  // to the endpoint (a device that must connect back for each file). Set before the first open.
  void SetConnector(FileConnector connector) { connector_ = std::move(connector); }
  // Another file on the same object: stops any transfer, then opens it.
  int SetFileName(const char* name);
  // Starts the receive thread and, with a consumer, asks for the first block: 0, ERR_FAIL (not
  // open, or no data), ERR_NOMEM (no thread) or the request's code. A transfer still running
  // starts again from the first block; replies of the old one are dropped.
  int StartReceive();
  // Stops the receive thread, sends the close and closes the connection. Not from the receive
  // thread (a callback), which it would wait for.
  void Close();

  void SetDataCallback(FileDataCallback callback, std::uintptr_t user);
  void SetRawCallback(RawReplyCallback callback, std::uintptr_t user);

  int Send(const void* data, u32 length) override;

  bool IsReceiveThread() const { return thread_.IsCurrent(); }
  bool IsOpen() const { return open_.load(); }
  // The end call was made (all data handed over).
  bool Ended() const { return ended_.load(); }
  // The transfer stopped before its end (the connection broke, a reply broke the rules, a
  // request could not be sent).
  bool Broken() const { return broken_.load(); }
  const char* file_name() const { return name_; }
  // The data connection's socket, for tests; -1 when none.
  int socket() const { return fd_.load(); }

 protected:
  CRemoteFileSource(u32 kind, const RemoteEndpoint& endpoint, const char* name, int socket_fd);

  // The open reply's body; the status word follows. 0, or the open's code.
  virtual int OnOpenReply(const u8* body, u32 length) = 0;
  // After a good open (status 0); 0 or the open's code.
  virtual int OnOpened() = 0;
  // End of the file's data (never read past).
  virtual u32 DataEnd() const = 0;
  // First position a transfer asks for.
  virtual u32 FirstPosition() const = 0;
  virtual u32 BlockFlag(u32 position) const { (void)position; return 0; }
  // A block, or (null, 0, 0) at the end. Default: the data callback.
  virtual void OnData(const u8* data, u32 length, u32 flag);
  // Whether blocks are asked for after each reply. Default: a data callback is set.
  virtual bool HasConsumer() const { return data_callback_ != nullptr; }
  // Whether the next block is asked for before this one is handed over, so the consumer's work
  // overlaps the round trip (still one block in flight). Not for a consumer that holds the
  // flow back or seeks from its callbacks.
  virtual bool AsksAhead() const { return false; }
  // The block a seek asked for has come; bytes held for an earlier position are stale.
  virtual void OnSeekSatisfied() {}
  // Clears what the last file left before another is opened.
  virtual void OnNewFile() {}

  // Ends the receive thread (not from it); the connection stays.
  void StopThread();
  // Names another file for the next open (closed first) and clears what the last one left.
  void Rename(const char* name);
  bool Stopping() const { return thread_.StopRequested(); }

  // Asks for the block after (position, length): 0, ERR_FAIL at the end of the data, ERR_SEND.
  int GetNextPack(u32 position, u32 length);
  // Asks for the block at position, dropping replies for any other until it comes.
  int RequestFrom(u32 position);
  void CallData(const u8* data, u32 length, u32 flag);

  const u32 kind_;
  const RemoteEndpoint& endpoint() const { return endpoint_; }

 private:
  void ReceiveThread(Thread& self);
  // One reply; false when the loop must end.
  bool HandleReply(Thread& self);
  void CloseSocket();

  char name_[64] = {};
  RemoteEndpoint endpoint_;
  FileConnector connector_;
  std::atomic<int> fd_{-1};
  Thread thread_;
  Event closing_{Event::Reset::Manual};  // wakes sends of a closing object
  std::atomic<bool> open_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> broken_{false};
  std::vector<u8> receive_;  // 20 + 88 + 4096
  std::atomic<u32> seek_position_{0};
  std::atomic<bool> seek_pending_{false};
  FileDataCallback data_callback_ = nullptr;
  std::uintptr_t data_user_ = 0;
  RawReplyCallback raw_callback_ = nullptr;
  std::uintptr_t raw_user_ = 0;
};

class CServerRecData : public CRemoteFileSource {
 public:
  // socket_fd: a connection handed over by a back-connected device, or -1.
  CServerRecData(const RemoteEndpoint& endpoint, const char* name, int socket_fd = -1)
      : CRemoteFileSource(kFileRecord, endpoint, name, socket_fd) {}
  // The receive thread ends before what it calls goes.
  ~CServerRecData() override { Close(); }

  // To the last key frame at or before ms from the file's start: 0, ERR_FAIL (not open),
  // ERR_PARAM (beyond the duration) or the request's code.
  int SeekTime(u32 ms);
  // -2 for a null buffer.
  int GetAVInfo(AvFormat* out) const;

  const VxrHeader& header() const { return header_; }
  u32 file_length() const { return file_length_.load(); }
  u64 bytes_received() const { return bytes_received_.load(); }
  const std::vector<VxrIndexEntry>& index() const { return index_; }

 protected:
  int OnOpenReply(const u8* body, u32 length) override;
  int OnOpened() override;
  u32 DataEnd() const override { return header_.index_offset; }
  u32 FirstPosition() const override { return sizeof(VxrHeader); }
  void OnNewFile() override;

  std::atomic<u64> bytes_received_{0};  // counted by the download

 private:
  VxrHeader header_{};
  std::atomic<u32> file_length_{0};
  AvFormat format_{};
  std::vector<VxrIndexEntry> index_;
};

class CServerJpgData : public CRemoteFileSource {
 public:
  // Pictures larger than this are refused at the open.
  static constexpr u32 kMaxPicture = 32u << 20;

  CServerJpgData(const RemoteEndpoint& endpoint, const char* name, int socket_fd = -1)
      : CRemoteFileSource(kFileJpeg, endpoint, name, socket_fd) {}
  ~CServerJpgData() override { Close(); }

  // Appends a block when it still fits the file size; else drops it.
  void AppendData(const u8* block, u32 length);
  // Closes any transfer, opens the picture and starts receiving.
  int Start();

  u32 file_size() const { return file_size_.load(); }
  u32 received() const { return received_.load(); }
  bool Complete() const { return file_size_ != 0 && received_ == file_size_; }
  const std::vector<u8>& image() const { return image_; }

 protected:
  int OnOpenReply(const u8* body, u32 length) override;
  int OnOpened() override;
  u32 DataEnd() const override { return file_size_.load(); }
  u32 FirstPosition() const override { return 0; }
  u32 BlockFlag(u32 position) const override { return position == 0 ? 1 : 0; }
  void OnNewFile() override;

 private:
  std::atomic<u32> file_size_{0};
  std::atomic<u32> received_{0};
  std::vector<u8> image_;
};

// Cuts the byte stream of a record file's frames (FrameHead, video, audio) back into frames.
// A head that claims a negative video length or more than a live frame may hold loses the bytes
// held and everything after it until Reset (there is no way to find the next head).
class FrameCutter {
 public:
  static constexpr u32 kInitialCapacity = 204800;

  // False when the block could not be kept (no memory, or the stream is lost).
  bool Append(const u8* data, u32 length);
  // The next complete frame: its head and a pointer to its video bytes (audio follows), valid
  // until the next Append or Compact.
  bool Next(FrameHead* head, const u8** data);
  // Moves the bytes of an incomplete frame to the front.
  void Compact();
  void Reset();
  u32 held() const { return held_ - taken_; }
  bool lost() const { return lost_; }
  u64 lost_frames() const { return lost_frames_; }

 private:
  std::vector<u8> buffer_;
  u32 held_ = 0;
  u32 taken_ = 0;
  bool lost_ = false;
  u64 lost_frames_ = 0;
};

}  // namespace vx
