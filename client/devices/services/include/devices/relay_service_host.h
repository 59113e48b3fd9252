// The client's relay service: remote clients log in with an operator account of this one, name
// a configured server and receive its live channels through this client; devices configured to
// connect back may dial in. This is the host side: settings, start and stop, the callback that
// decides every request of the relay library, the relay client list and the two stream sinks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RelayHubSDK.h"
#include "devices/device_directory.h"
#include "devices/stores.h"

namespace devices {

// [TRANSSET] of LocalSet.ini.
struct RelayServiceSettings {
  bool enable = false;
  std::string bind_ip = "0.0.0.0";
  u16 port = 5000;
  std::string multicast_ip = "234.5.6.7";
  u16 multicast_port = 6000;
  bool accept_back_con = true;
  u32 max_user_count = 100;
};

// One relayed stream of one relay client. Found by session id, stream id, channel and
// transport: a device client numbers all its links 0.
struct RelayClientEntry {
  u32 session_id;
  u32 stream_id;
  u32 channel;
  DisplayId display;
  RELAYHUB_HANDLE relay_instance;
  ServerNodeId node;
  u32 transport;
  const CDevice* device;  // the node's device the stream was opened on
  // Closed while its display was being added (display still 0): the opener, whose sink may
  // already run with this entry, removes the display and frees it.
  bool closed = false;
  bool Is(const RELAYHUB_TRANSREQUESTINFO& info) const {
    return !closed && session_id == info.login_id && stream_id == info.channel_id &&
           channel == u32(info.channel) && transport == info.trans_mode;
  }
};

class RelayServiceHost {
 public:
  RelayServiceHost(ClientStores& stores, DeviceDirectory& directory, WindowId main_window);
  ~RelayServiceHost();
  RelayServiceHost(const RelayServiceHost&) = delete;
  RelayServiceHost& operator=(const RelayServiceHost&) = delete;

  // Stops a running service and starts one with these settings; the library's result.
  int Start(const RelayServiceSettings& settings);
  // Stops the service and ends every relayed stream.
  void Stop();
  bool Running() const;
  // The TransSet.cfg records, replaced under the selection lock.
  void SetTransSets(std::vector<TransSetRecord> records);
  std::size_t ClientCount() const;
  // Ends every relayed stream of the server on that device (each client sees its link close), as
  // the shell does before it deletes that device; streams on a later device of the node stay.
  void EndStreamsOf(ServerNodeId node, CDevice& device) { EndStreams(node, device); }

  // The service's callback: 0 allows; anything else refuses.
  int OnRequest(RELAYHUB_TRANSREQUESTINFO& info);

 private:
  int LogIn(ServerNodeId node, RELAYHUB_TRANSREQUESTINFO& info);
  int OpenStream(ServerNodeId node, const ServerRecord& record, RELAYHUB_TRANSREQUESTINFO& info);
  int CloseStream(ServerNodeId node, RELAYHUB_TRANSREQUESTINFO& info);
  int Parameter(ServerNodeId node, const ServerRecord& record, RELAYHUB_TRANSREQUESTINFO& info);
  int Register(ServerNodeId node, const ServerRecord& record, RELAYHUB_TRANSREQUESTINFO& info);
  int Registered(ServerNodeId node, const ServerRecord& record, RELAYHUB_TRANSREQUESTINFO& info);
  int RegisterFailed(ServerNodeId node);
  bool UserHas(const char* user_name, UserRight right);
  bool Allowed(const ServerRecord& record, int channel, bool live);
  void Post(u32 message, std::uintptr_t wparam, std::intptr_t lparam);
  void PostChannelState(ServerNodeId node, CDevice& device, int channel);
  void Watch(const std::shared_ptr<CDevice>& device, ServerNodeId node);
  void EndStreams(ServerNodeId node, CDevice& device);

  // Lock order: the four locks below are each taken alone, never two at once. client_lock_ is
  // taken under a device's watcher_lock_ (EndStreams runs as its watcher), so no device is
  // called and no watcher added or removed while it is held; the directory is asked under it.
  ClientStores& stores_;
  DeviceDirectory& directory_;
  WindowId main_window_;
  RelayServiceSettings settings_;
  mutable std::mutex service_lock_;    // the handle and the settings
  RELAYHUB_HANDLE handle_ = nullptr;
  mutable std::mutex client_lock_;     // the relay client list (the directory is asked under it)
  std::vector<std::unique_ptr<RelayClientEntry>> clients_;
  mutable std::mutex selection_lock_;  // the TransSet records
  std::vector<TransSetRecord> trans_sets_;
  std::mutex watch_lock_;  // the devices told to report a lost connection
  std::vector<std::weak_ptr<CDevice>> watched_;
};

}  // namespace devices
