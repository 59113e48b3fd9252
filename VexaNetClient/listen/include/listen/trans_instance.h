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
#include "vx/message_thread.h"
#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/token_bucket.h"

namespace vx {

class CBackConListen;
class CTransInstance;

constexpr u32 kRelayChannels = 32;
// A session takes at most this many UDP relay channels.
constexpr u32 kMaxUdpChannelsPerSession = 32;
// Main and sub stream: a session holds at most its device's channels times this many links.
constexpr u32 kStreamsPerChannel = 2;
// Session packets: a parameter sub-header and at most the reply buffer's 65520 bytes.
constexpr u32 kMaxSessionBody = 16 + 65520;
// A client's talk packet carries at most this many body bytes.
constexpr u32 kMaxTalkRelayBody = 1004;
// A file relay's client packet: a request and at most one block.
constexpr u32 kMaxFileRelayBody = 4184;

// Requests a session passes on to its host or device: a burst of this many, then this many a
// second; a client that sends faster waits, unread, for its next token. The client program's
// device sheet asks 66 times over all its fifteen pages, at most 10 for one.
constexpr u32 kRequestBurst = 256;
constexpr u32 kRequestsPerSecond = 200;

// A client that does not read its connection must not hold the thread that serves it: a send
// to it gets this long (vx::SendWithin).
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

// The process's relay settings, read when a relay channel is made.
struct RelaySettings {
  // A TCP relay channel's queue: about 2 s of a 4 Mbit/s stream.
  u32 tcp_queue_bytes = 1u << 20;
  // The kernel's send buffer of a TCP relay link; 0 leaves the kernel's own (which grows).
  u32 tcp_send_buffer = 0;
  // Multicast stays on the local network unless a site widens it.
  u8 multicast_ttl = 1;
};
RelaySettings GetRelaySettings();
void SetRelaySettings(const RelaySettings& settings);

// A TCP relay channel takes a frame larger than its whole queue only into an empty queue, and
// none larger than this (the largest frame a host sends, with its heads).
constexpr u32 kMaxQueuedFrame = 9u << 20;

// What a relay channel did not send: packets, and the frames they belonged to.
struct RelayDrops {
  u64 packets = 0;
  u64 frames = 0;
};

// One stream packet on its way to the relay channels of its number: the caller's bytes, copied
// once into a buffer the queues share when the first of them keeps it. A host that fans one
// packet out to several sessions hands them all the same one, so the packet is copied once
// whatever their number.
class FanPacket {
 public:
  FanPacket(const u8* data, u32 length) : data_(data), length_(length) {}
  const u8* data() const { return data_; }
  u32 length() const { return length_; }
  const std::shared_ptr<const u8[]>& Shared();

 private:
  const u8* data_;
  u32 length_;
  std::shared_ptr<const u8[]> shared_;
};

// One stream link of a relayed client: sends the packets of one channel number.
class CTransChannel {
 public:
  static constexpr u32 kTcp = 0, kUdp = 1, kMulticast = 2;
  CTransChannel(u32 kind, u32 channel, u32 channel_id)
      : kind_(kind), channel_(channel), channel_id_(channel_id) {}
  virtual ~CTransChannel() = default;
  // One link packet ("QVEX", length, StreamPacketHeader and fragment). Never waits.
  virtual void Offer(FanPacket& packet) = 0;
  void SendPacket(const u8* packet, u32 length) {
    FanPacket p(packet, length);
    Offer(p);
  }
  virtual u32 GetAddress() const { return 0; }
  virtual u16 GetPort() const { return 0; }
  // False once the client's link has ended (the channel then only waits to be deleted).
  virtual bool open() const { return true; }
  RelayDrops drops() const { return {dropped_packets_.load(), dropped_frames_.load()}; }
  u32 kind() const { return kind_; }
  u32 channel() const { return channel_; }
  u32 channel_id() const { return channel_id_; }
  u32 stream() const { return stream_; }
  void set_stream(u32 stream) { stream_ = stream; }

 protected:
  // One packet not sent; a frame is counted with its first packet not sent.
  void CountDrop(bool new_frame) {
    dropped_packets_.fetch_add(1, std::memory_order_relaxed);
    if (new_frame) dropped_frames_.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  u32 kind_, channel_, channel_id_;
  u32 stream_ = 0;
  std::atomic<u64> dropped_packets_{0};
  std::atomic<u64> dropped_frames_{0};
};

// A client's TCP link: packets queue (bounded; whole frames are dropped when it is full, and
// after a drop the link resumes at a key frame) and its own thread sends them and drains what
// the client sends, so a stalled client never holds the fan-out.
class CTransTCPChannel : public CTransChannel {
 public:
  CTransTCPChannel(u32 channel, u32 channel_id, const RelaySettings& settings = GetRelaySettings())
      : CTransChannel(kTcp, channel, channel_id),
        capacity_(settings.tcp_queue_bytes), send_buffer_(settings.tcp_send_buffer) {}
  ~CTransTCPChannel() override;
  // Takes the connection and starts the thread; false (fd closed) when it cannot. closed is
  // called from the thread when the client's link ends. The answer (length bytes), when given,
  // is sent before any packet.
  bool Attach(int fd, std::function<void()> closed = {}, const void* answer = nullptr,
              u32 length = 0);
  void Offer(FanPacket& packet) override;
  bool open() const override { return connected_.load(); }
  u64 dropped_frames() const { return drops().frames; }
  bool connected() const { return connected_.load(); }
  u32 queued_bytes() const;
  // Times the offers woke the link's thread: once a frame while it keeps up.
  u64 wakes() const { return wakes_.load(std::memory_order_relaxed); }

 private:
  struct Queued {
    std::shared_ptr<const u8[]> bytes;
    u32 length;
  };
  void Run(Thread& self);
  bool Flush(int fd);
  bool Admit(const StreamPacketHeader& fragment, u32 length);
  int fd_ = kNoSocket;
  u32 capacity_;
  u32 send_buffer_;
  std::function<void()> closed_;
  Thread thread_;
  Event wake_{Event::Reset::Auto};
  mutable Mutex queue_lock_;
  std::deque<Queued> queue_;
  u32 queued_bytes_ = 0;
  u32 head_sent_ = 0;        // bytes of the front packet already sent
  u32 frame_limit_ = 0;      // what the queue may hold while the admitted frame comes
  bool in_frame_ = false;    // a frame was admitted and its fragments are coming
  bool dropping_ = false;    // dropping until a key frame's first fragment fits
  bool wake_due_ = false;    // the queue was empty since the last wake: the thread may sleep
  u32 unwoken_bytes_ = 0;    // queued since the last wake
  std::atomic<u64> wakes_{0};
  std::atomic<bool> connected_{false};
};

// Datagram channels send each packet as one datagram without waiting; a full socket drops it.
class CTransDatagramChannel : public CTransChannel {
 public:
  using CTransChannel::CTransChannel;
  ~CTransDatagramChannel() override { CloseSocket(fd_); }

 protected:
  void SendTo(FanPacket& packet, u32 address, u16 port);
  int fd_ = kNoSocket;

 private:
  bool frame_dropped_ = false;  // a packet of the current frame was dropped
};

class CTransUDPChannel : public CTransDatagramChannel {
 public:
  CTransUDPChannel(u32 channel, u32 channel_id, u32 address, u16 port)
      : CTransDatagramChannel(kUdp, channel, channel_id),
        destination_(Pack(address, port)) {}
  // A datagram socket sending from local_address (the service's bind address; 0: any).
  bool CreateSocket(u32 local_address = 0);
  void Offer(FanPacket& packet) override;
  // A repeated request from another port of the client: the stream follows it there.
  void MoveDestination(u32 address, u16 port) { destination_ = Pack(address, port); }
  u32 GetAddress() const override { return u32(destination_.load() >> 16); }
  u16 GetPort() const override { return u16(destination_.load()); }

 private:
  static u64 Pack(u32 address, u16 port) { return (u64(address) << 16) | port; }
  std::atomic<u64> destination_;
};

class CTransMulticastSender : public CTransDatagramChannel {
 public:
  CTransMulticastSender(u32 channel, u32 channel_id, u32 group, u16 port, u32 interface_address)
      : CTransDatagramChannel(kMulticast, channel, channel_id),
        group_(group), port_(port), interface_(interface_address) {}
  // 1 opened (time to live from the settings, sent from the bind address when there is one,
  // 204 800 bytes of send buffer), -1 no socket.
  int Open();
  void Offer(FanPacket& packet) override;
  u32 GetAddress() const override { return group_; }
  u16 GetPort() const override { return port_; }

 private:
  u32 group_;
  u16 port_;
  u32 interface_;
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
  // Also caps the session's links at count channels times their streams.
  void ReservePorts(u32 count);
  // Relay links the session holds (TCP, UDP and multicast).
  std::size_t LinkCount() const;
  u16 base_port() const { return base_port_; }
  void SetLoginId(u32 id) { login_id_ = id; }
  u32 login_id() const { return login_id_; }
  // Takes over the session connection and starts the session thread.
  bool Start(int fd, u32 peer_address, u16 peer_port);
  // The client's address, before Start (the session is found by it).
  void SetPeer(u32 peer_address, u16 peer_port) {
    peer_address_ = peer_address;
    peer_port_ = peer_port;
  }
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

  // Offers one link packet to every relay channel of the number (one multicast sender of
  // several); the TCP ones keep it in one shared copy. Never waits for a client.
  void FanOutPacket(u32 channel, FanPacket& packet);
  void FanOutPacket(u32 channel, const u8* packet, u32 length) {
    FanPacket p(packet, length);
    FanOutPacket(channel, p);
  }
  // Lists the relay channel; false (and it is deleted) for a channel number of 32 or more, an
  // ended session, or a UDP channel beyond the session's limit.
  bool AddChannel(std::unique_ptr<CTransChannel> channel);
  // A UDP request for a stream the session already sends by UDP (same channel and channel id):
  // kSame from the same address and port, kMoved (the stream now goes there) from another.
  enum class UdpRepeat { kNone, kSame, kMoved };
  UdpRepeat RepeatUdpRequest(u32 channel, u32 channel_id, u32 address, u16 port);
  u32 udp_channel_count() const { return udp_channels_.load(); }
  void DeleteChannels(u32 channel);
  // Unlists and deletes the first relay channel of the number with that channel id and kind (a
  // TCP one closes the client's link); false when there is none. The host is not called.
  static constexpr u32 kAnyKind = 0xFFFFFFFFu;
  bool CloseChannel(u32 channel, u32 channel_id, u32 kind = kAnyKind);
  u32 channel_count(u32 channel) const;
  // Frames dropped by all TCP relay channels.
  u64 dropped_frames() const;
  // What the relay channel (channel, channel_id) dropped; zero when there is none.
  RelayDrops drops(u32 channel, u32 channel_id) const;
  // The host hears that a stream it allowed has ended (event 0x8005).
  void RaiseStreamClosed(u32 transport, u32 stream, u32 channel, u32 channel_id);
  // Deletes the TCP relay channels whose client closed its link, each with event 0x8005.
  void ReapClosedChannels();

  int SendToClient(u32 command, const void* data, u32 length);
  // The same through the client's bounded queue and a thread of the session's own, for a thread
  // that must not wait on a stalled client (the device's command thread): false when the queue
  // is full, and then the session ends.
  bool QueueToClient(u32 command, const void* data, u32 length);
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
  std::vector<std::unique_ptr<CTransChannel>> TakeChannels(u32 channel, bool closed_only);

  CBackConListen& listener_;
  char device_name_[32];
  std::unique_ptr<SessionPartner> partner_;
  std::atomic<u32> param_type_{0xFFFFFFFFu};
  std::atomic<bool> ended_{false};
  std::atomic<bool> logged_out_{false};
  std::atomic<int> fd_{kNoSocket};
  u32 login_id_ = 0;
  std::atomic<u32> peer_address_{0};
  std::atomic<u16> peer_port_{0};
  u16 base_port_ = 0;
  u32 port_count_ = 0;
  bool ports_reserved_ = false;
  mutable std::array<Mutex, kRelayChannels> channel_locks_;
  std::array<std::vector<std::unique_ptr<CTransChannel>>, kRelayChannels> channels_;
  std::atomic<u32> udp_channels_{0};
  std::atomic<u32> link_cap_{kRelayChannels * kStreamsPerChannel};
  Mutex add_lock_;  // a link is counted and listed in one step, so adds in parallel keep the cap
  Thread thread_;
  TokenBucket requests_{SystemClock(), kRequestBurst, kRequestsPerSecond};  // the thread's own
  // Copies of the device's replies waiting for the client (kClientSendMs each).
  static constexpr std::size_t kOutboxCount = 256;
  static constexpr std::size_t kOutboxBytes = std::size_t{1} << 20;
  MessageThread outbox_{MessageLimits{kOutboxCount, kOutboxBytes, MessageLimits::Drop::kNewest, {}}};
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
