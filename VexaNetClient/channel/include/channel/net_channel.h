// A live stream link: the stream of one (channel, stream) of a logged-in device, over a TCP
// connection of its own, UDP datagrams, or the device's multicast group. Each link has one
// receive thread; its packet handling, player and recording run under the link's lock.
//
// Lock order: a display's lock (a draw callback) before the link's lock. The link's lock is
// never held while a display's lock is taken, a play thread is waited for, or a caller's
// callback runs: the stream and record callbacks run outside it, each under its own slot.
// A start or stop of the recording takes the record callback's lock, then the link's lock.
// player_users_mutex_ is a leaf, taken alone to wait for a dropped player's last users.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "channel/stream_link.h"
#include "files/media_file.h"
#include "player/callback_slot.h"
#include "socket/socket_base.h"
#include "vx/mutex.h"
#include "vx/socket.h"
#include "vx/thread.h"

namespace vx {

class CNetChannel : public CSocketBase {
 public:
  // Designed waits (scaled in tests through DesignedWait).
  static constexpr u32 kTcpAnswerWaitMs = 10000;
  static constexpr u32 kDatagramTries = 40;
  static constexpr u32 kDatagramTryMs = 100;
  static constexpr u32 kIdleTraceMs = 20000;
  static constexpr int kReceiveBufferBytes = 262144;

  CNetChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags, u32 transport);
  ~CNetChannel() override;

  // Slots of the design, in order.
  int Send(const void* data, u32 length) override = 0;
  virtual bool CreateSocket() = 0;
  // attached: the socket came from the listening service (a back-connection).
  virtual bool Open(WindowId window, bool view, u32 buffer_count, bool attached);
  virtual void Close();
  // Reads what the receive socket holds: 0 to go on, kPeerClosed when the read found the peer
  // gone (a TCP link: its wait does not look), other non-zero to end the receive thread.
  static constexpr int kPeerClosed = 1;
  virtual int OnReceive() = 0;

  // The handle the caller holds, handed to the callbacks.
  // Set once the link is open, while its receive thread may already run.
  void SetHandle(void* handle) { handle_.store(handle); }
  void* handle() const { return handle_.load(); }

  // Replaced as one pair, after a call running on the receive thread has returned; also() runs
  // under the callback's own lock (what the callback reads of the caller, replaced with it).
  void SetStreamCallback(StreamCallback callback, std::uintptr_t user,
                         const std::function<void()>& also = [] {});
  void GetReceived(u64* bytes, u64* frames) const;
  AvFormat GetAvFormat() const;
  void SetAvFormat(const AvFormat& format);

  // Recording (writer kind kRecordAsf or kRecordVxr): the result of OpenWrite, or ERR_FAIL for
  // another kind. With a writer already there: 0 and only the callback changes.
  int StartRecord(int index_flag, int kind, const char* path, RecordCallback callback,
                  std::uintptr_t user, const std::function<void()>& also = [] {});
  int StopRecord();
  int GetRecordInfo(RecordInfo* out) const;
  bool Recording() const;

  // One packet as it came: link head, StreamPacketHeader and data (length bytes in all). Used
  // by the kinds' OnReceive; public for the fuzz targets. 0 always (a bad fragment is dropped
  // and counted).
  int HandlePacket(const u8* packet, u32 length);
  // Its two halves, for a kind with several packets at hand: each is delivered (view,
  // recording, stream callback) before any goes on to the relayed clients, so the link's own
  // viewer never waits on their queues. Relaying happens outside the link's lock; a link's
  // packets come from one thread at a time, so their order holds. Deliver says whether the
  // packet is to be relayed (a refused one is not).
  bool DeliverPacket(const u8* packet, u32 length);
  void RelayPacket(const u8* packet, u32 length);
  // The stream callback's calls for the packets of one read, under one taking of its lock: a
  // SetStreamCallback meanwhile waits for those packets' calls as it would for one's. Released
  // before the read's packets are relayed.
  using StreamRun = CallbackSlot<StreamCallback>::Run;
  StreamRun StreamCalls() { return StreamRun(stream_callback_); }
  bool DeliverPacket(const u8* packet, u32 length, StreamRun& run);

  // --- the link's own player (the view) ---
  // Each returns 0 or a result code (ERR_FAIL without a player where one is needed, or from the
  // player's own thread for what would wait for that thread). Settings of the main display
  // (display null) are kept for the next player; an added display's go to its player only.
  // View on; the player is made when there is none (refused, the view left on, from a draw
  // callback).
  int StartView();
  // View off; the player is deleted. Refused (ERR_FAIL) from a draw callback; from a stream or
  // record callback (the receive thread) the player is deleted once that packet is handled.
  int StopView();
  int SetDisplayWnd(WindowId window, CVideoDisplay* display);
  int RefreshWnd(CVideoDisplay* display);
  int SetDisplayRect(const ScreenRect* rect, CVideoDisplay* display);
  int AddDisplayWnd(WindowId window, CVideoDisplay** out);
  int RemoveDisplayWnd(CVideoDisplay* display);
  int SetVerticalFlip(int on, CVideoDisplay* display);
  int GetVerticalFlip(int* on, CVideoDisplay* display);
  int SetHorizontalMirror(int on, CVideoDisplay* display);
  int GetHorizontalMirror(int* on, CVideoDisplay* display);
  int SetEnhance(int on);
  int GetEnhance(int* on);
  int EnableAudio(int on);
  int SetVolume(i32 volume);  // 0..10000, else ERR_PARAM
  i32 GetVolume() const;
  int SetBuffer(i32 count, i32 maximum);
  int GetBuffer(i32* queued, i32* minimum, i32* maximum);
  int SetDrawCallback(DisplayDrawCallback callback, std::uintptr_t user, CVideoDisplay* display);
  int SetYuvCallback(PlayerYuvCallback callback, std::uintptr_t user);
  // A snapshot of the current picture (type 1 JPEG, else BMP) written to path.
  int CaptureImage(int type, int quality, const char* path);
  bool HasPlayer() const;
  ChannelViewSettings ViewSettings() const;

  Mutex& lock() { return lock_; }

  bool IsReceiveThread() const { return recv_thread_.IsCurrent(); }
  // The caller is the own player's thread (in a draw or picture callback).
  bool IsPlayerThread() const;
  bool IsOpen() const { return open_.load(); }
  bool Receiving() const { return receiving_.load(); }
  u32 transport() const { return transport_; }
  u32 channel() const { return channel_; }
  u32 stream() const { return stream_; }
  u32 flags() const { return flags_; }
  // Packets refused for their fragment's claims, and datagrams from another address.
  u64 DroppedPackets() const { return dropped_.load(); }
  u64 ForeignDatagrams() const { return foreign_.load(); }
  void CountForeign() { foreign_.fetch_add(1); }
  // A datagram of the device came (the datagram kinds' open waits for the first, and ends
  // once it has come).
  void NoteDatagram() {
    // A load first: once the first has come, a datagram costs no locked exchange.
    if (!first_datagram_.load() && !first_datagram_.exchange(true)) try_wake_.Set();
  }
  // Also ends the datagram kinds' wait for a try.
  int StopConnect() override;
  // Whether packet heads must start with "QVEX" (the host's build says), or are checked by
  // their length only.
  bool magic_checked() const { return magic_checked_; }

 protected:
  ChannelHost& host() { return host_; }
  // Starts the receive thread on recv_fd_ (and the player when the view is on).
  bool StartRecvThread();
  // Stops and joins the receive thread; deletes the player and the writer.
  void StopReceiving();
  // The common close: with the link open, stops receiving, tells the device (0x8005) and shuts
  // the receive socket down.
  void CloseCommon();
  // Keeps the open's view settings, before the receive thread (and the player) start.
  void KeepView(WindowId window, bool view, u32 buffer_count);
  // The 20-byte stream request of this link.
  StreamRequest MakeRequest() const;

  // Before an open's requests: no datagram yet, nothing ended the wait of a try.
  void ExpectFirstDatagram();
  // One try's designed wait (on the designed clock): false when it was ended early, by the
  // first datagram or by StopConnect.
  bool WaitForTry();

  int recv_fd_ = kNoSocket;
  std::atomic<bool> first_datagram_{false};
  const bool magic_checked_;

 private:
  Event try_wake_{Event::Reset::Manual};  // the first datagram, or a StopConnect
  void ReceiveLoop(Thread& self);
  // The link ended on its own (closed or broken): receiving stops and the player plays out.
  void InputEnded();
  void NoteFormat(const FrameHead& head);
  // Under the link's lock: the fragment into the writer.
  void RecordPacket(const StreamPacketHeader* packet, u32 length);
  // Outside it: a frame's first fragment past the record callback (info: the record when the
  // packet came; serial: of its recording), then into the writer.
  void RecordFrameStart(const StreamPacketHeader* packet, u32 length, RecordInfo info, u32 serial);
  // Makes the player when the view is on and there is none; false when it cannot be made.
  bool EnsurePlayer();
  // The player, for a call made outside the link's lock (calls that wait for the play thread,
  // whose callbacks may call the link); null without one.
  std::shared_ptr<CPlayer> Player() const;
  // Takes the player away and deletes it once no call uses it; false from its own thread.
  bool DropPlayer();
  // The receive thread's part of a StopView from its callbacks.
  void DropPendingPlayer();
  // Rounds in which a new player takes settings changed while it was made.
  static constexpr int kSettleRounds = 4;
  static void VX_STDCALL OnPictureSize(i32 width, i32 height, std::uintptr_t link);
  // A display's flag: kept for the next player when it is the main display's, and passed on.
  int SetDisplayFlag(bool ChannelViewSettings::*kept, int (CPlayer::*set)(int, CVideoDisplay*),
                     int on, CVideoDisplay* display);
  int GetDisplayFlag(bool ChannelViewSettings::*kept, int (CPlayer::*get)(int*, CVideoDisplay*),
                     int* on, CVideoDisplay* display);
  int OpenRecordFile(const char* path);

  ChannelHost& host_;
  const u32 channel_;
  const u32 stream_;
  const u32 flags_;
  const u32 transport_;
  std::atomic<void*> handle_{nullptr};

  mutable Mutex lock_;  // packet handling, player, writer, callbacks, format
  // The following fields, to the record serial, are protected by lock_ (the callback slots
  // have their own locks).
  ChannelViewSettings view_;
  std::shared_ptr<CPlayer> player_;
  AvFormat format_{};
  CallbackSlot<StreamCallback> stream_callback_;
  std::atomic<bool> drop_pending_{false};
  // Whether a player or a writer is there, stored under lock_ whenever either changes: a
  // packet that neither needs (and that begins no frame, whose format is noted) is handed to
  // the stream callback without taking the link's lock.
  std::atomic<bool> consumers_{false};
  void NoteConsumers() { consumers_.store(player_ != nullptr || writer_ != nullptr); }

  std::unique_ptr<CMediaFile> writer_;
  int index_flag_ = 0;
  RecordInfo record_{};
  u32 record_serial_ = 0;  // moves on with every new writer
  CallbackSlot<RecordCallback> record_callback_;
  std::mutex player_users_mutex_;  // with the condition: a dropped player's last users
  std::condition_variable player_users_done_;

  Thread recv_thread_;
  std::atomic<bool> open_{false};
  std::atomic<bool> receiving_{false};
  // Counted by the delivering thread since the link began; GetReceived tells them since the
  // last Open's bases.
  std::atomic<u64> bytes_{0};
  std::atomic<u64> frames_{0};
  std::atomic<u64> bytes_base_{0};
  std::atomic<u64> frames_base_{0};
  std::atomic<u64> dropped_{0};
  std::atomic<u64> foreign_{0};
};

// Its own TCP connection to the device's command port; packets follow each other in it.
class CTcpChannel : public CNetChannel {
 public:
  CTcpChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags);
  ~CTcpChannel() override;
  int Send(const void* data, u32 length) override;
  bool CreateSocket() override;
  bool Open(WindowId window, bool view, u32 buffer_count, bool attached) override;
  void Close() override;
  int OnReceive() override;
  // A connection the listening service matched to this link (attached devices).
  void AdoptSocket(int fd) { fd_ = fd; }
  // Bytes as a read would bring them (the fuzz target's way in): 0 to go on, -1 a bad head.
  int TakeBytes(const u8* data, u32 length);

 private:
  bool Fail();
  bool EnsureBuffer();
  int HandleBuffered();
  int fd_ = kNoSocket;
  // Reads land here; whole packets are handled in place, a cut one moves to the front.
  static constexpr u32 kBufferBytes = 65536;
  std::unique_ptr<u8[]> buffer_;
  u32 filled_ = 0;
  std::vector<u32> relay_at_;  // where the delivered packets of one read lie, to relay them
};

// Datagrams to a socket of its own; asked for with up to 40 requests.
class CUdpChannel : public CNetChannel {
 public:
  CUdpChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags);
  ~CUdpChannel() override;
  int Send(const void* data, u32 length) override;
  bool CreateSocket() override;
  bool Open(WindowId window, bool view, u32 buffer_count, bool attached) override;
  void Close() override;
  int OnReceive() override;
  // Requests sent by the last Open.
  u32 requests_sent() const { return requests_; }

 private:
  int fd_ = kNoSocket;
  u32 requests_ = 0;
};

// The device's multicast group at its data port + channel, asked for on the command connection.
class CMulticastChannel : public CNetChannel {
 public:
  CMulticastChannel(ChannelHost& host, u32 channel, u32 stream, u32 flags);
  ~CMulticastChannel() override;
  int Send(const void* data, u32 length) override;
  bool CreateSocket() override { return true; }
  bool Open(WindowId window, bool view, u32 buffer_count, bool attached) override;
  void Close() override;
  int OnReceive() override;

 private:
  void ReleaseSockets();
  int fd_ = kNoSocket;
  u32 group_ = 0;
  u16 port_ = 0;
  bool joined_ = false;  // counted in the registry, which closes the socket
};

// Reads datagrams from fd until none is left, handing each from the device's address to the
// link; 0 to go on, -1 when the link must end (a receive error, a bad head). buffer holds
// kDatagramsPerRead * kMaxLinkPacket bytes: that many are read at a call.
constexpr int kDatagramsPerRead = 8;
int ReceiveDatagrams(CNetChannel& link, int fd, u32 device_address, u8* buffer);

// Creates, connects and opens a link of the request's transport for channel index `channel`.
// 0 with *out set, or ERR_PARAM (index, transport), ERR_SOCKET, ERR_FAIL, ERR_NOMEM. watch (may
// be empty) is given the link while its connect and the device's answer run, and null once they
// have ended and before the link may go: its StopConnect meanwhile cancels the open.
int OpenChannel(ChannelHost& host, u32 channel, const ChannelOpenRequest& request,
                std::unique_ptr<CNetChannel>* out,
                const std::function<void(CSocketBase*)>& watch = {});

}  // namespace vx
