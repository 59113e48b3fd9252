// CBackConListen: one started listening service. One TCP and one UDP socket on the same port;
// first packets of new connections are read and dispatched on a small pool of workers (client
// logins, a logged-in client's stream, talk and file connections, devices that dial in or
// connect back); UDP stream requests on a thread of their own; ended sessions are deleted by a
// clean-up thread. What differs between libraries is its ListenBackend.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "listen/pending.h"
#include "listen/records.h"
#include "listen/trans_instance.h"
#include "protocol/packet_reader.h"
#include "vx/accept_loop.h"
#include "vx/clock.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/reaper.h"
#include "vx/refusal_backoff.h"
#include "vx/thread.h"
#include "vx/work_queue.h"

namespace vx {

class ListenBackend {
 public:
  virtual ~ListenBackend() = default;
  // A client's login; info holds 0x8001's fields. Admits it or not, gives the session its
  // partner and writes the whole login reply packet (header and payload) to *reply, and the
  // device's channel count. false: the connection is closed unanswered.
  virtual bool Login(CTransInstance& session, TransRequestInfo& info, u32 login_value,
                     std::vector<u8>* reply, u32* channels) = 0;
  // A registering device on fd (taken over, whatever the result), after the host allowed it
  // (info holds 0x50001's fields and the host's user name and password). true with
  // info.server set; false with info.result the login's code (0: no device connection).
  // Back-connections of the device are then taken only from peer_address.
  virtual bool AttachDevice(CBackConListen& service, int fd, u32 peer_address,
                            TransRequestInfo& info, bool by_serial) = 0;
};

class CBackConListen : public std::enable_shared_from_this<CBackConListen> {
 public:
  // Designed limits (waits scaled in tests through DesignedWait).
  static constexpr u32 kFirstPacketMs = 3000;
  static constexpr u32 kMaxFirstBody = 4096;
  static constexpr u32 kCleanupMs = 5000;
  static constexpr u32 kWorkers = 4;
  static constexpr u32 kMaxWaitingConnections = 256;
  static constexpr u32 kMaxSessions = 100;
  // Devices that dialled in and whose login runs or waits, off the first-packet workers; at
  // most one of each address, so devices that dial in and stall hold no more than a worker
  // each, and a real device's dial-in goes on at once.
  static constexpr u32 kDeviceLoginWorkers = 8;
  static constexpr u32 kMaxDeviceLogins = 16;
  // An address whose logins were refused this often within the window has its logins closed
  // unasked for a while: guessing passwords costs the host nothing.
  static constexpr u32 kRefusalLimit = 5;
  static constexpr u32 kRefusalWindowMs = 60000;
  static constexpr u32 kRefusalBlockMs = 30000;
  static constexpr u32 kTrackedAddresses = 256;
  // A failed accept (descriptors used up) is retried after this pause.
  static constexpr u32 kAcceptBackoffMs = 100;

  explicit CBackConListen(ListenBackend& backend);
  ~CBackConListen();

  // 0, kStartBadConfig (port 0, no callback, group 0.0.0.0, first multicast port 0),
  // kStartNoSocket (socket, bind, listen), kStartNoThread.
  int Start(const ServiceConfig& config, ServiceCallback callback, void* user);
  // Ends every thread and session. Again: nothing.
  void Stop();
  // The handle the host knows the service by (passed to its callback).
  void SetHandle(void* handle) { handle_ = handle; }
  // Calls the host, never with a listener lock held: 0 allows.
  int CallHost(TransRequestInfo& info);
  // True on a thread that is inside this service's host callback (which may not stop it).
  bool InCallback() const;
  bool stopping() const { return stopping_.load(); }

  const ServiceConfig& config() const { return config_; }
  u32 multicast_group() const { return group_; }
  u32 bind_address() const { return bind_address_; }
  u16 port() const { return port_; }

  // The live session with that login id, for a connection or datagram from peer_address.
  std::shared_ptr<CTransInstance> FindSession(u32 login_id, u32 peer_address) const;
  std::size_t session_count() const;
  // Sessions not yet ended; a login beyond kMaxSessions of them is refused.
  std::size_t live_sessions() const;
  void WakeCleanup() { cleanup_.Wake(); }

  // Pending back-connection requests (the requester's side is AwaitBackConnection).
  void AddRequest(const std::shared_ptr<PendingRequest>& request);
  void RemoveRequest(const PendingRequest* request);
  // Registered device connections (only compared, never reached through).
  void AddDevice(const void* device);
  void RemoveDevice(const void* device);
  bool FindDevice(const void* device) const;

  // The first packet of a connection from peer (fd taken over); public for the fuzz target.
  void Dispatch(int fd, u32 peer_address, u16 peer_port, const PacketHeader& header,
                const u8* body);
  // One UDP datagram from peer; public for the fuzz target.
  void HandleDatagram(const u8* data, u32 size, u32 from_address, u16 from_port);
  // A random login id, non-zero, held by no session or login in progress; reserved until
  // ReleaseLoginId.
  u32 NewLoginId();
  void ReleaseLoginId(u32 id);
  // Whether logins from address are closed unasked now; a refusal counts towards that.
  bool LoginBlocked(u32 address);
  void NoteRefusedLogin(u32 address);

 private:
  void AcceptThread(Thread& self);
  void UdpThread(Thread& self);
  void Cleanup();

  void Login(int fd, u32 peer, u16 peer_port, const PacketHeader& header, const u8* body);
  // A place among kMaxSessions for a login the host is about to be asked about; false when
  // none is left. EndAdmitting gives it back, listing the session when it was admitted.
  bool StartAdmitting();
  void EndAdmitting(const std::shared_ptr<CTransInstance>& admitted);
  std::size_t LiveSessionsLocked() const;
  void OpenTcpStream(int fd, u32 peer, u16 peer_port, const u8* body, u32 length);
  void OpenTalk(int fd, u32 peer, u16 peer_port, const PacketHeader& header);
  void OpenFileData(int fd, u32 peer, u16 peer_port, const PacketHeader& header, const u8* body);
  void QueueDeviceLogin(int fd, u32 peer, u16 peer_port, const PacketHeader& header,
                        const u8* body);
  // queued: a device login worker's, whose address leaves dialling_ once the login is over.
  void Register(int fd, u32 peer, u16 peer_port, const PacketHeader& header, const u8* body,
                bool queued);
  void EndDeviceLogin(u32 peer);
  void BackConnect(int fd, u32 peer, PendingRequest::Kind kind, const u8* body, u32 length);

  ListenBackend& backend_;
  ServiceCallback callback_ = nullptr;
  void* user_ = nullptr;
  void* handle_ = nullptr;
  ServiceConfig config_{};
  u32 group_ = 0;
  u32 bind_address_ = 0;
  u16 port_ = 0;
  std::atomic<bool> stopping_{false};

  int tcp_fd_ = kNoSocket;
  int udp_fd_ = kNoSocket;
  Thread accept_thread_;
  Thread udp_thread_;
  Reaper cleanup_;

  // A connection whose first packet is read (by the accept thread, many at once, so a slow
  // peer holds nobody) and then dispatched by a worker.
  struct Waiting {
    int fd = kNoSocket;
    u32 address = 0;
    u16 port = 0;
    u32 accepted = 0;  // tick of the accept
    // The largest valid first packet has a body of 444 bytes.
    PacketReader reader{kMaxFirstBody};
  };
  // Reads what came of w's first packet: 1 complete, 0 more to come, -1 to close.
  int ReadFirstPacket(Waiting& w);
  WorkQueue<Waiting> first_packets_{kMaxWaitingConnections};  // served by kWorkers threads
  struct DeviceDial {
    int fd = kNoSocket;
    u32 peer = 0;
    u16 peer_port = 0;
    PacketHeader header{};
    std::vector<u8> body;
  };
  WorkQueue<DeviceDial> device_logins_{kMaxDeviceLogins};  // kDeviceLoginWorkers threads
  std::atomic<bool> device_workers_{false};
  Mutex dialling_lock_;
  std::unordered_set<u32> dialling_;  // addresses whose device login waits or runs

  mutable Mutex lists_lock_;  // sessions and file relays
  std::vector<std::shared_ptr<CTransInstance>> sessions_;
  // Logins that passed the cap and wait for the host's answer: they count towards kMaxSessions,
  // so logins on several workers at once cannot pass it together.
  std::size_t admitting_ = 0;
  std::vector<u32> reserved_ids_;  // ids of logins still being answered
  std::vector<std::unique_ptr<CTransFileData>> file_relays_;

  RefusalBackoff refusals_{SystemClock(),
                           {kRefusalLimit, kRefusalWindowMs, kRefusalBlockMs, kTrackedAddresses,
                            /*designed=*/true}};

  std::array<Mutex, 3> pending_locks_;  // one per kind
  std::array<std::vector<std::shared_ptr<PendingRequest>>, 3> pending_;
  mutable Mutex devices_lock_;
  std::vector<const void*> devices_;
};

}  // namespace vx
