// The hostile peer (hostile_peer.py) as tests drive it: connections held open to a service,
// silent or after a first packet, and never read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_process.h"

namespace vx::sim {

struct HostilePeer {
  PySimulator sim{"hostile_peer.py"};
  // Opens count connections to port on loopback, each sending send (hex) first, connection i
  // from sources[i % size] when sources are given; how many opened.
  std::size_t Hold(u16 port, int count, const std::string& send = "",
                   const std::vector<std::string>& sources = {}) {
    const std::size_t before = sim.LogWith({"\"event\":\"held\""}).size();
    std::string from;
    for (const std::string& s : sources) from += (from.empty() ? "\"" : ",\"") + s + "\"";
    EXPECT_TRUE(sim.Steer("{\"cmd\":\"hold\",\"port\":" + std::to_string(port) + ",\"count\":" +
                          std::to_string(count) + ",\"send\":\"" + send + "\",\"sources\":[" +
                          from + "]}"));
    auto lines = sim.WaitForLog({"\"event\":\"held\""}, before + 1, 20000);
    return lines.size() > before ? std::size_t(JsonInt(lines.back(), "count")) : 0;
  }
  // Closes what it holds.
  bool Release() { return sim.Steer("{\"cmd\":\"release\"}"); }
};

// A device-family login request (user, password, server name in 32-byte fields), in hex.
inline std::string LoginPacketHex(const char* user = "admin", const char* password = "secret",
                                  const char* server = "devsim") {
  static const char* digits = "0123456789abcdef";
  std::string hex = "51564558" "01800000" "00000000" "60000000" "00000000";
  for (const char* field : {user, password, server}) {
    std::string bytes(field);
    bytes.resize(32, '\0');
    for (unsigned char c : bytes) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
  }
  return hex;
}

}  // namespace vx::sim
