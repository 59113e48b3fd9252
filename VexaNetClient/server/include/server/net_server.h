// One logged-in command connection to one device: login by stream or datagram, the command
// thread (reading, heartbeat, dispatch) and the message thread (the caller's callback).
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

#include "listen/back_con_listen.h"
#include "params/params.h"
#include "protocol/login.h"
#include "channel/stream_link.h"
#include "protocol/packet.h"
#include "socket/socket_base.h"
#include "upgrade/upgrade.h"
#include "vx/message_thread.h"
#include "vx/mutex.h"
#include "vx/thread.h"

namespace vx {

// A relay client served from this connection (the listening service's session): it gets a copy
// of what the device sends on the command connection.
class RelayInstance {
 public:
  virtual ~RelayInstance() = default;
  virtual void SendCopy(u32 command, const void* payload, u32 length) = 0;
  // A link packet of one of the server's open stream links of that channel; every relay of the
  // server is handed the same packet, which is copied once for all of them.
  virtual void FanOut(u32 channel, FanPacket& packet) = 0;
  // The server closed a stream link of that channel.
  virtual void DeleteChannels(u32 channel) = 0;
  // The server's connection is gone (lost or closed): the relay client's session ends.
  virtual void End() = 0;
};

// A link the server carries (stream link, talk, file connection); closed with the server.
class ServerLink {
 public:
  virtual ~ServerLink() = default;
  virtual void CloseLink() = 0;
  // True on one of the link's own threads, which closing the link would wait for.
  virtual bool IsLinkThread() const { return false; }
};

// (server handle, code, value, data, data length, user value); the data live for the call.
using ServerMessageCallback = void (*)(void* server, u32 code, u32 value, const void* data,
                                       u32 length, std::uintptr_t user);

class ChannelLink;
class ServerChannelHost;

struct NetServerConfig {
  const char* name = nullptr;  // server name, or the serial when login_value is 1
  const char* host = nullptr;  // host name or dotted address
  u16 port = 0;                // command port
  u32 login_value = 0;         // 0 by name, kLoginBySerial by serial
  u16 local_port = 0;          // 0: no bind
  bool datagram = false;
  // The engine build of the stream links' own players (the library's profile); null: links
  // show nothing themselves.
  const EngineProfile* player_profile = nullptr;
  // false: the stream links check each packet head by its length only, any four first bytes.
  bool link_magic_checked = true;
};

// Owned by a shared_ptr wherever it is attached to a service: objects it made for later use
// (a file reopened on another name) keep a weak reference to ask the device again.
class CNetServer : public CSocketBase, public std::enable_shared_from_this<CNetServer> {
 public:
  static constexpr u32 kHeartbeatMs = 4000;
  static constexpr u32 kLoginWaitMs = 10000;
  // A device that dialled in has just spoken on the connection: its login answer comes at once
  // or not at all, and a silent one must not hold a login worker for the whole login wait.
  static constexpr u32 kDialInLoginWaitMs = 3000;
  static constexpr u32 kBackConWaitMs = 10000;      // a device connecting back
  static constexpr u32 kBackConTalkWaitMs = 3000;
  // The message queue: a loss notice is always kept; past these the oldest other notice goes.
  static constexpr std::size_t kMessageCount = 1024;
  static constexpr std::size_t kMessageBytes = std::size_t{4} << 20;

  explicit CNetServer(const NetServerConfig& config);
  ~CNetServer() override;

  // The handle the library gave this object, passed to the message callback.
  void SetHandle(void* handle) {
    handle_ = handle;
    upgrade_.SetServerHandle(handle);
  }

  // Opens the command connection and logs in: 0 or a result code. StopConnect cancels it at
  // any step (ERR_SOCKET).
  int Connect(const char* user, const char* password);
  // Also ends the stream-link opens running on other threads (their connect and answer wait).
  int StopConnect() override;
  // Logs in on a connected socket (taken over, closed on failure).
  int LoginToDevice(int fd, const char* user, const char* password, bool attached);
  // Stops the threads, sends the logout and closes the socket. Again: nothing.
  void Disconnect();
  // Closes the links first, then Disconnect.
  void Close();

  int GetServerInfo(void* buffer) const;        // first u32: the wanted length
  int GetAVInfo(u32 channel, u32 stream, AvFormat* out) const;
  // Callback and user value change as one pair.
  void RegisterMessageCallback(ServerMessageCallback callback, std::uintptr_t user);
  // Queues a notice for the message thread (device messages, loss, channel closed, size).
  void PostServerMessage(u32 code, const void* data, u32 length, u32 value);
  bool IsMessageThread() const { return messages_.IsDeliveryThread(); }
  std::size_t messages_queued() const { return messages_.queued(); }
  std::size_t messages_dropped() const { return messages_.dropped(); }

  // Slot 1: the whole packet on the command socket, or one datagram to the device.
  int Send(const void* data, u32 length) override;

  // The login reply rebuilt from the cached login data (for relay clients): 1, or 0 when the
  // buffer is missing or smaller than the packet.
  int BuildLoginReply(void* buffer, u32* size) const;
  void AttachRelayInstance(std::shared_ptr<RelayInstance> instance);
  void DetachRelayInstance(const RelayInstance* instance);
  // A packet of one of the server's stream links, and a closed link, for the relay clients.
  void RelayPacket(u32 channel, const u8* packet, u32 length);
  void DropRelayChannels(u32 channel);

  // The device dialled in to service from peer_address: the command connection is its, and
  // further connections are asked of the device (null detaches).
  void AttachToService(const std::shared_ptr<CBackConListen>& service, u32 peer_address);
  bool attached() const { return attached_; }
  // Asks the device that dialled in to connect back: registers request (its name, serial and
  // address filled here), sends command, waits wait_ms. ERR_FAIL without a service; else
  // AwaitBackConnection's result.
  int RequestBackConnection(const std::shared_ptr<PendingRequest>& request, u32 command,
                            const void* payload, u32 length, u32 wait_ms);
  // Kinds of file a device that dialled in is asked for.
  enum class FileKind : u32 { kPlayRecord, kDownloadRecord, kShowJpeg, kDownloadJpeg,
                              kRelayRecord, kRelayJpeg };
  // Asks for the file with 0x8017 (the name cut to its first 64 characters); build makes the
  // file's object on the connection that comes back. As RequestBackConnection.
  int RequestRemoteFile(FileKind kind, const char* name, std::function<int(int& fd)> build);
  void AddLink(std::shared_ptr<ServerLink> link);
  void RemoveLink(const ServerLink* link);
  // True on a thread of a link the server carries (a stream callback, say).
  bool IsLinkThread() const;

  // A parameter get (0x8501) waiting up to timeout_ms: the device's result (0 or -1) or a code.
  // One request runs at a time per server.
  // A get given cancel ends early (ERR_NO_REPLY) once cancel is set and WakeParamWaiters runs.
  int GetDeviceParam(u32 type, u32 channel, void* buffer, u32 size, const void* request,
                     u32 request_length, u32* copied, u32 timeout_ms, u32 value,
                     const std::atomic<bool>* cancel = nullptr);
  void WakeParamWaiters() { params_.WakeWaiters(); }
  // A parameter set; a video block (kParamVideoSet) is checked first, reading the device's
  // video standard unless the device type needs none.
  int SetDeviceParam(u32 type, u32 channel, const void* block, u32 length, u32 timeout_ms,
                     u32 value);
  // Upgrades the device from the package at path on a thread of its own (CUpgrade::Start).
  int StartUpgrade(const char* path, UpgradeNotify notify) {
    return upgrade_.Start(path, static_cast<i32>(info_.device_type), std::move(notify));
  }
  bool IsUpgradeThread() const { return upgrade_.IsRunThread(); }

  // The channel's format of a stream; links rewrite it when the stream changes.
  void SetChannelFormat(u32 channel, u32 stream, const AvFormat& format);
  NetworkBlock network() const;
  u16 local_port() const { return local_port_; }
  const EngineProfile* player_profile() const { return player_profile_; }
  bool link_magic_checked() const { return link_magic_checked_; }

  // A stream link of channel `channel` (server/channel_link.h), carried until it or the
  // server is closed: 0 with *out set, or ERR_PARAM, ERR_SOCKET, ERR_FAIL, ERR_NOMEM.
  int OpenChannel(u32 channel, const ChannelOpenRequest& request,
                  std::shared_ptr<ChannelLink>* out);

  void* handle() const { return handle_; }
  const char* name() const { return name_; }
  u32 address() const { return address_; }
  u16 port() const { return port_; }
  u32 login_id() const { return login_id_; }
  bool logged_in() const { return command_thread_.Joinable(); }
  bool lost() const { return lost_reported_.load(); }
  const DeviceInfo& device_info() const { return info_; }
  std::size_t relay_count() const;

  // The command thread's reading, on the caller's thread until the stream on fd ends (the
  // reader's fuzz target); and of one datagram.
  void ReadCommands(int fd);
  void HandleDatagram(const u8* data, std::size_t size);
  void DispatchReply(u32 command, const u8* payload, u32 length, u32 status);

 private:
  bool StartThreads();
  void StopThreads();
  void CommandThread(Thread& self);
  void CommandLoop(const Event& stop);
  // Reads one stream packet; false when reading ends (the loss is then reported).
  bool ReadStreamPacket(std::vector<u8>& buffer, const Event& stop);
  void ReadDatagrams(std::vector<u8>& buffer);
  void SendHeartbeat(u32 tick);
  void HeartbeatIfDue();
  void ReportLoss();
  void DropRelays();
  int FailLogin(int code);

  char name_[32];
  u32 address_;
  u16 port_;
  u32 login_value_;
  u16 local_port_;
  bool datagram_;
  const EngineProfile* player_profile_;
  const bool link_magic_checked_;
  bool attached_ = false;
  void* handle_ = nullptr;
  mutable Mutex service_mutex_;
  std::weak_ptr<CBackConListen> service_;
  u32 service_peer_ = 0;

  Mutex state_mutex_;  // open, close and disconnect one at a time
  std::atomic<int> fd_{-1};
  u32 login_id_ = 0;
  LoginData login_;
  mutable Mutex login_mutex_;  // the format table, rewritten by the links
  DeviceInfo info_{};

  Thread command_thread_;
  std::atomic<u32> last_heartbeat_{0};
  std::atomic<bool> lost_reported_{false};
  MessageThread messages_;

  ParamRequests params_;
  CUpgrade upgrade_{*this, nullptr};

  mutable Mutex relay_mutex_;
  std::vector<std::shared_ptr<RelayInstance>> relays_;
  std::atomic<bool> any_relays_{false};  // relays_ is not empty; written under relay_mutex_
  std::shared_ptr<ServerChannelHost> channel_host_;  // what the stream links see of the server
  mutable Mutex links_mutex_;
  std::vector<std::shared_ptr<ServerLink>> links_;
  // Stream links whose open runs now; once the server closes, an open that starts is cancelled.
  Mutex opening_mutex_;
  std::vector<CSocketBase*> opening_;
  bool opens_cancelled_ = false;
};

}  // namespace vx
