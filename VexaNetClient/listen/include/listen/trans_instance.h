// A relayed client's session on a listening service: its session connection and commands, its
// relay channels (32 lists, one per channel number) and the fan-out to them, its talk relay;
// and the file-data relay of a file connection. What a session relays comes from its partner,
// which each library supplies (SessionPartner).
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "listen/records.h"
#include "params/params.h"
#include "socket/socket_base.h"
#include "vx/event.h"
#include "vx/socket.h"
#include "vx/mutex.h"
#include "vx/thread.h"

namespace vx {

class CBackConListen;
class CTransInstance;

constexpr u32 kRelayChannels = 32;
// A session takes at most this many UDP relay channels.
constexpr u32 kMaxUdpChannelsPerSession = 32;
// Session packets: a parameter sub-header and at most the reply buffer's 65520 bytes.
constexpr u32 kMaxSessionBody = 16 + 65520;
// A client's talk packet carries at most this many body bytes.
constexpr u32 kMaxTalkRelayBody = 1004;
// A file relay's client packet: a request and at most one block.
constexpr u32 kMaxFileRelayBody = 4184;

// Sends all of length bytes within wait_ms (or until stop): a client that does not read its
// connection must not hold the thread that serves it. length, or -1.
int SendWithin(int fd, const void* data, u32 length, u32 wait_ms, const Event* stop);
constexpr u32 kClientSendMs = 2000;

// Whole packets to a relayed client (raw device replies, talk audio).
using ClientSink = std::function<void(const void* data, u32 length)>;

// The other end of a talk relay (the device, or none).
class TalkPartner {
 public:
  virtual ~TalkPartner() = default;
  virtual void Format(u8 (&format)[32]) const = 0;
  // A whole client packet (header and 0x8014 body), unchanged.
  virtual int SendPacket(const void* packet, u32 length) = 0;
  // Whether a client packet with a body over kMaxTalkRelayBody ends the talk (else it is
  // skipped).
  virtual bool CloseOnLongBody() const { return false; }
};

// The other end of a file-data relay: the remote file it reads.
class FilePartner {
 public:
  virtual ~FilePartner() = default;
  // A whole client request packet, unchanged.
  virtual int SendPacket(const void* packet, u32 length) = 0;
};

// What a session relays, as its library serves it.
class SessionPartner {
 public:
  virtual ~SessionPartner() = default;
  // The device fields of a request of this session (server handle, address, port, name, serial).
  virtual void FillDevice(TransRequestInfo& info) const = 0;
  // A parameter request (body: sub-header and data; value: the header's). The partner asks the
  // host and answers through the session (SendParamRefusal, SendToClient).
  virtual void Param(CTransInstance& session, const u8* body, u32 length, u32 value) = 0;
  // The talk partner; audio from it goes to `audio` as talk bodies. Null: none.
  virtual std::unique_ptr<TalkPartner> OpenTalk(std::function<void(const u8*, u32)> audio) = 0;
  // The file of kind (kFileRecord, kFileJpeg) and name, its replies to `raw`. Null: none.
  virtual std::unique_ptr<FilePartner> OpenFile(u32 kind, const char* name, ClientSink raw) = 0;
  // The session ended (called once, from End).
  virtual void SessionEnded(CTransInstance& /*session*/) {}
};

// Library-wide multicast port runs: one mark per UDP port number.
class PortPool {
 public:
  // count ports from first on that are all free: the base port, or 0 when no run fits. A run of
  // 0 ports gives first and takes nothing.
  static u16 Reserve(u16 first, u32 count);
  static void Release(u16 base, u32 count);
};

// One stream link of a relayed client: sends the packets of one channel number.
class CTransChannel {
 public:
  static constexpr u32 kTcp = 0, kUdp = 1, kMulticast = 2;
  CTransChannel(u32 kind, u32 channel, u32 channel_id)
      : kind_(kind), channel_(channel), channel_id_(channel_id) {}
  virtual ~CTransChannel() = default;
  // One link packet ("QVEX", length, StreamPacketHeader and fragment), length bytes in all.
  // Never waits.
  virtual void SendPacket(const u8* packet, u32 length) = 0;
  virtual u32 GetAddress() const { return 0; }
  virtual u16 GetPort() const { return 0; }
  u32 kind() const { return kind_; }
  u32 channel() const { return channel_; }
  u32 channel_id() const { return channel_id_; }

 private:
  u32 kind_, channel_, channel_id_;
};

// A client's TCP link: packets queue (bounded, whole frames dropped when full) and its own thread
// sends them and drains what the client sends, so a stalled client never holds the fan-out.
class CTransTCPChannel : public CTransChannel {
 public:
  static constexpr u32 kQueueBytes = 2u << 20;
  CTransTCPChannel(u32 channel, u32 channel_id) : CTransChannel(kTcp, channel, channel_id) {}
  ~CTransTCPChannel() override;
  // Takes the connection and starts the thread; false (fd closed) when it cannot.
  bool Attach(int fd);
  void SendPacket(const u8* packet, u32 length) override;
  u64 dropped_frames() const { return dropped_frames_.load(); }
  bool connected() const { return connected_.load(); }

 private:
  void Run(Thread& self);
  bool Flush(int fd);
  int fd_ = kNoSocket;
  Thread thread_;
  Event wake_{Event::Reset::Auto};
  Mutex queue_lock_;
  std::deque<std::vector<u8>> queue_;
  u32 queued_bytes_ = 0;
  u32 head_sent_ = 0;        // bytes of the front packet already sent
  bool dropping_ = false;    // the frame being fragmented was not admitted
  std::atomic<u64> dropped_frames_{0};
  std::atomic<bool> connected_{false};
};

class CTransUDPChannel : public CTransChannel {
 public:
  CTransUDPChannel(u32 channel, u32 channel_id, u32 address, u16 port)
      : CTransChannel(kUdp, channel, channel_id), address_(address), port_(port) {}
  ~CTransUDPChannel() override { CloseSocket(fd_); }
  bool CreateSocket();
  void SendPacket(const u8* packet, u32 length) override;
  u32 GetAddress() const override { return address_; }
  u16 GetPort() const override { return port_; }

 private:
  u32 address_;
  u16 port_;
  int fd_ = kNoSocket;
};

class CTransMulticastSender : public CTransChannel {
 public:
  CTransMulticastSender(u32 channel, u32 channel_id, u32 group, u16 port, u32 interface_address)
      : CTransChannel(kMulticast, channel, channel_id),
        group_(group), port_(port), interface_(interface_address) {}
  ~CTransMulticastSender() override { CloseSocket(fd_); }
  // 1 opened, -1 no socket.
  int Open();
  void SendPacket(const u8* packet, u32 length) override;
  u32 GetAddress() const override { return group_; }
  u16 GetPort() const override { return port_; }

 private:
  u32 group_;
  u16 port_;
  u32 interface_;
  int fd_ = kNoSocket;
};

// The talk relay of a session on the client's talk connection.
class CTransTalk : public CSocketBase {
 public:
  CTransTalk(CTransInstance& session, int fd) : session_(session), fd_(fd) {}
  ~CTransTalk() override;
  bool StartThread();
  void StopThread();
  int Send(const void* data, u32 length) override;
  // Talk audio for the client: one 0x8014.
  void SendTalkData(const u8* data, u32 length);
  bool ended() const { return ended_.load(); }

 private:
  void Run(Thread& self);
  CTransInstance& session_;
  int fd_;
  Thread thread_;
  std::atomic<bool> ended_{false};
};

class CTransInstance : public CSocketBase, public std::enable_shared_from_this<CTransInstance> {
 public:
  CTransInstance(CBackConListen& listener, const char* device_name);
  ~CTransInstance() override;

  void SetPartner(std::unique_ptr<SessionPartner> partner) { partner_ = std::move(partner); }
  SessionPartner* partner() const { return partner_.get(); }
  // Reserves the multicast port run for count channels (the base port may be 0: none free).
  void ReservePorts(u32 count);
  u16 base_port() const { return base_port_; }
  void SetLoginId(u32 id) { login_id_ = id; }
  u32 login_id() const { return login_id_; }
  // Takes over the session connection and starts the session thread.
  bool Start(int fd, u32 peer_address, u16 peer_port);
  u32 peer_address() const { return peer_address_; }
  u16 peer_port() const { return peer_port_; }
  const char* device_name() const { return device_name_; }

  // Ends the session once: the thread, the relay channels, the talk relay, the connection;
  // the listener's clean-up then unlinks it. Safe from any thread but the session's own.
  void End();
  bool ended() const { return ended_.load(); }
  // Marks it ended for the clean-up to end it (from threads that may not wait for it).
  void MarkEnded();

  int Send(const void* data, u32 length) override;
  void HandleCommand(u32 command, const u8* body, u32 length, u32 value);

  void FanOutPacket(u32 channel, const u8* packet, u32 length);
  // Lists the relay channel; false (and it is deleted) for a channel number of 32 or more, an
  // ended session, or a UDP channel beyond the session's limit.
  bool AddChannel(std::unique_ptr<CTransChannel> channel);
  bool FindUdpChannel(u32 address, u16 port, u32 channel) const;
  void DeleteChannels(u32 channel);
  u32 channel_count(u32 channel) const;
  u64 dropped_frames() const;

  int SendToClient(u32 command, const void* data, u32 length);
  int SendMessage(u32 type, u32 channel, const void* data, u32 length);
  // The request's own sub-header back with data length 0 and -11 in the third word.
  void SendParamRefusal(const ParamSubHeader& request);
  u32 param_type() const { return param_type_.load(); }

  // Starts the talk relay on the connection (taken over): false when one is active or the
  // session has no partner.
  bool StartTalk(int fd);
  void StopTalk();
  bool talk_active() const;
  bool talk_ended() const;
  // A zeroed request of this session: command, the device's fields, the client's address and
  // port, the login id.
  void FillRequest(TransRequestInfo& info, u32 command) const;

  CBackConListen& listener() { return listener_; }

 private:
  void Run(Thread& self);
  void DeleteAllChannels();

  CBackConListen& listener_;
  char device_name_[32];
  std::unique_ptr<SessionPartner> partner_;
  std::atomic<u32> param_type_{0xFFFFFFFFu};
  std::atomic<bool> ended_{false};
  std::atomic<int> fd_{kNoSocket};
  u32 login_id_ = 0;
  u32 peer_address_ = 0;
  u16 peer_port_ = 0;
  u16 base_port_ = 0;
  u32 port_count_ = 0;
  bool ports_reserved_ = false;
  mutable std::array<Mutex, kRelayChannels> channel_locks_;
  std::array<std::vector<std::unique_ptr<CTransChannel>>, kRelayChannels> channels_;
  std::atomic<u32> udp_channels_{0};
  Thread thread_;
  mutable Mutex talk_lock_;
  std::unique_ptr<CTransTalk> talk_;
  Mutex end_lock_;
};

// The file-data relay of a file connection: the client's read and close requests go to the
// partner's file, its replies back.
class CTransFileData : public CSocketBase {
 public:
  CTransFileData(std::shared_ptr<CTransInstance> session, int fd, const RemoteFileRequest& request);
  ~CTransFileData() override;
  bool Start();
  int Send(const void* data, u32 length) override;
  bool done() const { return done_.load(); }

 private:
  void Run(Thread& self);
  bool Admitted(const PacketHeader& header, const u8* body) const;
  std::shared_ptr<CTransInstance> session_;
  int fd_;
  RemoteFileRequest request_;
  std::unique_ptr<FilePartner> file_;
  Thread thread_;
  std::atomic<bool> done_{false};
};

}  // namespace vx
