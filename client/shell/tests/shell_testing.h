// A program folder for the shell's tests: an operator, servers with their cameras in
// ServerGroup.cfg, the wall's assignment and LocalSet.ini, all through the stores' writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/store_records.h"

namespace devices {
class CDevice;
}

namespace shell::testing {

struct TestServer {
  std::string name = "devsim";
  std::string host = "127.0.0.1";
  int port = 0;
  int channels = 4;
  std::string user = "admin", password = "secret";
  int transport = 0;
  int device_kind = 2;  // 3: a camera
  bool via_relay = false;
  bool reverse_connect = false;  // the device dials in to the relay service
  bool dial_in_any = false;      // ... from any address
};

struct TestHome {
  std::string folder;  // ends in '/'
  std::vector<TestServer> servers;
  std::string operator_name = "operator", operator_password = "Op-pass-1";
  bool auto_login = true;
  bool login_on_start = true, connect_on_start = true;
  int image_count = 4;
  int panes_filled = 4;  // panes 0.. get the cameras in order
  // Rights of the operator; empty: an administrator.
  std::vector<devices::UserRight> rights;
};

// Writes the folder; false when a store cannot be written.
bool WriteTestHome(const TestHome& home);
// The server id written for server i (32 digits).
std::string ServerId(int i);

// The files below folder (those with the extension, when one is given), sorted.
std::vector<std::string> FilesUnder(const std::string& folder, const std::string& extension = "");
// The .asf files under a record disk's folder, sorted.
std::vector<std::string> RecordFiles(const std::string& mount);
// The channel's recording flag.
bool Recording(devices::CDevice& device, int channel);
// 0 when the file cannot be read.
std::uintmax_t SizeOf(const std::string& path);

}  // namespace shell::testing
