// The client's record service: other installations log in with an operator account of this one,
// search the recordings of its record disks and read them through the record server library.
// This is the host side: the service's settings, its start and stop, and the callback that
// decides every login and request.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "devices/store_records.h"
#include "devices/stores.h"

namespace devices {

// [VAULTSERVERSET] of LocalSet.ini.
struct RecordServiceSettings {
  bool enable = false;
  std::string bind_ip = "0.0.0.0";
  u16 port = 6000;
};

class RecordServiceHost {
 public:
  // selected_disks gives [DISKSET] SelDisks at the moment of a query.
  RecordServiceHost(ClientStores& stores, std::function<std::string()> selected_disks);
  ~RecordServiceHost();
  RecordServiceHost(const RecordServiceHost&) = delete;
  RecordServiceHost& operator=(const RecordServiceHost&) = delete;

  // Stops a running service, then starts one on the settings' address and port; the library's
  // result (0 when it listens). The service stays stopped on failure.
  int Start(const RecordServiceSettings& settings);
  void Stop();
  bool Running() const;

  // The service's callback: 0 allows, -1 refuses.
  int OnRequest(void* session, u32 command, const void* payload, u32 length);

  // Called with the name of every open the service allows, once it has been checked.
  void SetAfterCheckForTesting(std::function<void(const std::string&)> hook);

 private:
  struct Session {
    u8 rights[kRightsBytes] = {};
  };
  int Login(void* session, const void* payload, u32 length);
  int Query(void* session, const void* payload, u32 length);
  int File(void* session, const void* payload, u32 length);
  bool HasConnectVideo(void* session);
  // The selection at this moment, each drive once in the order first given.
  std::string SelectedDrives() const;
  // A descriptor of path, opened, when it is a regular record or picture file under
  // <root>/VexaFile/ of a selected disk (path's last part no symbolic link); else -1.
  int OpenServedFile(const std::string& path) const;

  ClientStores& stores_;
  std::function<std::string()> selected_disks_;
  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  std::map<void*, Session> sessions_;  // logged-in sessions until their end
  std::function<void(const std::string&)> after_check_;
};

}  // namespace devices
