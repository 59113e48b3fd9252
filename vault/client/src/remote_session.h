// File-access sessions: each has its own connection, login, open file and stream thread, and
// pulls the file with one read outstanding at a time. CRemotePlay plays a record file in a
// window, CRemotePicture shows a picture, CRemoteDownload writes a record file through a record
// writer, CRemoteFetch writes the bytes as they come.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/media_file.h"
#include "pictures/mem_picture.h"
#include "player/player.h"
#include "player/stream_end_notice.h"
#include "vault_protocol/records.h"
#include "vault_socket.h"
#include "vx/file.h"
#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/window_registry.h"

namespace vx::vault {

// Designed wait of an open reply (scaled in tests).
constexpr u32 kOpenWaitMs = 3000;
// The longest a download's server may stay silent, as long as a login may take (scaled in
// tests).
constexpr u32 kDownloadSilenceMs = 10000;
constexpr u32 kAssemblyCapacity = 204800;

class CRemoteSession : public CVaultSocket {
 public:
  CRemoteSession();
  ~CRemoteSession() override;

  void SetHandle(void* handle) { handle_ = handle; }

  virtual int GetProgress(int* out);
  virtual int Start();
  virtual int SetMsgHWnd(u32 message, WindowId window);
  virtual int CaptureImage(int type, int quality, const char* file);
  virtual int Control(u32 code, int value, int* out);

  // Connects, logs in, opens the name and starts the stream thread: 0 or the failure's code
  // (-1 a refused open, a short reply or none within 3000 ms).
  int OpenRemote(const char* host, u16 port, const char* user, const char* password,
                 const char* name);

  // What the stream thread does with the bytes of an opened file, without a connection
  // (fuzzing): the open reply's format and entry, then the replies.
  void OpenedForTesting(const OpenReply& reply);
  void FeedForTesting(const u8* data, std::size_t size);

 protected:
  // A chunk of data (null at the end of the data); first: it begins a frame or picture.
  virtual void OnData(const u8* data, u32 length, bool first) = 0;
  // The stream ended without the end of the data (connection lost or broken).
  virtual void OnLost() {}

  int SendRequest(u32 operation, u32 value);
  int SendRead() { return SendRequest(kOpRead, 0); }
  // Enters the skip state and sends the seek and a read: 0, -2 beyond the duration, -1 no file.
  int Seek(u32 ms);
  // Ends the stream thread; every derived destructor calls it first.
  void StopStream();
  bool StreamRunning() const { return stream_running_.load(); }
  // A stream silent this long (ms, scaled; kInfinite: no limit) is lost. Set before the open.
  void FailWhenSilentFor(u32 ms) { silence_limit_ms_ = ms; }

  void* handle_ = nullptr;
  AvFormat format_{};
  RecordFileEntry entry_{};
  std::atomic<bool> open_{false};

 private:
  void StreamThread(Thread& self);
  void HandlePacket(const PacketHeader& head, const u8* payload);

  RecordFileRequest request_{};
  Thread stream_;
  std::atomic<bool> stream_running_{false};
  std::atomic<bool> skipping_{false};
  u32 silence_limit_ms_ = kInfinite;
};

// Whole frames out of data chunks: each FrameHead and the video and audio behind it.
class FrameAssembly {
 public:
  using FrameFn = std::function<void(const FrameHead&, const u8* video, const u8* audio)>;
  // Takes the buffer (once): false when it cannot be had.
  bool Prepare();
  void Drop() { held_ = 0; }
  // Appends the chunk and hands out every whole frame: false when a frame announces more than
  // the engine takes (the stream is broken).
  bool Take(const u8* data, u32 length, const FrameFn& frame);
  bool valid() const { return valid_; }

 private:
  std::vector<u8> buffer_;
  std::size_t held_ = 0;
  bool valid_ = false;
};

class CRemotePlay : public CRemoteSession {
 public:
  explicit CRemotePlay(WindowId window) : window_(window) {}
  ~CRemotePlay() override;

  int SetMsgHWnd(u32 message, WindowId window) override;
  int CaptureImage(int type, int quality, const char* file) override;
  int Control(u32 code, int value, int* out) override;

  // Tests: the player now (null before the first frame and after a stop).
  CPlayer* player() { return player_.get(); }
  int players_made() const { return players_made_.load(); }

 protected:
  void OnData(const u8* data, u32 length, bool first) override;
  void OnLost() override;

 private:
  int MakePlayer();
  void Frame(const FrameHead& head, const u8* video, const u8* audio);

  WindowId window_;
  Mutex lock_;
  Event stop_{Event::Reset::Manual};
  u32 message_ = 0;
  WindowId message_window_ = 0;
  i64 last_second_ = -1;
  bool ended_ = false;
  StreamEndNotice end_notice_;  // the -1, once the player has shown the last frame
  bool sound_ = true;
  double speed_ = 1.0;
  i32 volume_ = 10000;
  bool size_known_ = false;
  FrameAssembly assembly_;
  bool have_first_ = false;
  u32 first_timestamp_ = 0;
  u32 elapsed_ = 0;
  bool broken_ = false;
  std::unique_ptr<CPlayer> player_;
  std::atomic<int> players_made_{0};
};

class CRemotePicture : public CRemoteSession {
 public:
  explicit CRemotePicture(WindowId window) : window_(window) {}
  ~CRemotePicture() override;
  int Control(u32 code, int value, int* out) override;
  bool done() const { return done_.load(); }

 protected:
  void OnData(const u8* data, u32 length, bool first) override;

 private:
  void Draw();
  WindowId window_;
  Mutex lock_;
  std::vector<u8> buffer_;
  std::size_t position_ = 0;
  std::atomic<bool> done_{false};
};

class CRemoteDownload : public CRemoteSession {
 public:
  CRemoteDownload(const char* local_name, int writer_type);
  ~CRemoteDownload() override;
  int Start() override;
  int GetProgress(int* out) override;
  // The name the writer made (its own extension on the local name).
  const char* local_name() const { return local_name_; }

 protected:
  void OnData(const u8* data, u32 length, bool first) override;
  void OnLost() override;

 private:
  char local_name_[kMediaNameSize] = {};
  int writer_type_;
  std::unique_ptr<CMediaFile> writer_;
  Mutex lock_;
  bool done_ = false;
  bool failed_ = false;
  u64 received_ = 0;
  FrameAssembly assembly_;
};

class CRemoteFetch : public CRemoteSession {
 public:
  explicit CRemoteFetch(const char* local_name) : local_name_(local_name ? local_name : "") {
    FailWhenSilentFor(kDownloadSilenceMs);
  }
  ~CRemoteFetch() override;
  int Start() override;
  int GetProgress(int* out) override;

 protected:
  void OnData(const u8* data, u32 length, bool first) override;
  void OnLost() override;

 private:
  std::string local_name_;
  std::string temporary_;
  Mutex lock_;
  File file_;
  u64 position_ = 0;
  u64 written_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace vx::vault
