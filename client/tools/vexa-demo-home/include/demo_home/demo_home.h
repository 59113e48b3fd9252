// A program folder ready for a first look at the client: an administrator with a random
// password, one group with a server per device port whose channels fill the first panes of the
// wall, auto-login and connect-on-start. Everything is written through the stores' writers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vx/types.h"

namespace demo_home {

struct DemoDevice {
  vx::u16 port = 0;
  int channels = 0;
};

// The device password comes from this environment variable, never from the command line.
inline constexpr const char* kDevicePasswordVariable = "VEXA_DEVICE_PASSWORD";

struct DemoHomeOptions {
  std::string home;  // the program folder; made when missing
  std::string host;
  std::vector<DemoDevice> devices;
  std::u16string device_user = u"admin";
  std::u16string device_password;
};

inline constexpr std::size_t kPasswordLength = 16;  // the store keeps at most 17
inline constexpr int kMaxDeviceChannels = 64;

// Parses the command line (without the program name); nullopt and error on bad input.
std::optional<DemoHomeOptions> ParseDemoHomeArgs(const std::vector<std::string>& args,
                                                 std::string* error);

struct DemoHomeResult {
  std::u16string operator_name;
  std::u16string password;
  int panes = 0;  // panes given a channel
};

// False (error set, nothing overwritten) when the folder already holds accounts, servers or a
// wall, or a file cannot be written.
bool MakeDemoHome(const DemoHomeOptions& options, DemoHomeResult* result, std::string* error);

// length characters from an alphabet without look-alikes, from the system's random source.
std::u16string RandomPassword(std::size_t length);

}  // namespace demo_home
