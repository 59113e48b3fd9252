// The hostile peer (hostile_peer.py) as tests drive it: connections held open to a service,
// silent or after a first packet, and never read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eventually.h"
#include "net_testing.h"
#include "sim_process.h"
#include "vx/socket.h"

namespace vx::sim {

struct HostilePeer {
  PySimulator sim{"hostile_peer.py"};
  // Opens count connections to port on loopback, each sending send (hex) first, connection i
  // from sources[i % size] when sources are given; how many opened. Watched, each one's end
  // is logged ("held_closed" with its index).
  std::size_t Hold(u16 port, int count, const std::string& send = "",
                   const std::vector<std::string>& sources = {}, bool watch = false) {
    const std::size_t before = sim.LogWith({"\"event\":\"held\""}).size();
    std::string from;
    for (const std::string& s : sources) from += (from.empty() ? "\"" : ",\"") + s + "\"";
    EXPECT_TRUE(sim.Steer("{\"cmd\":\"hold\",\"port\":" + std::to_string(port) + ",\"count\":" +
                          std::to_string(count) + ",\"send\":\"" + send + "\",\"sources\":[" +
                          from + "],\"watch\":" + (watch ? "true" : "false") + "}"));
    auto lines = sim.WaitForLog({"\"event\":\"held\""}, before + 1, 20000);
    return lines.size() > before ? std::size_t(JsonInt(lines.back(), "count")) : 0;
  }
  // Closes what it holds.
  bool Release() { return sim.Steer("{\"cmd\":\"release\"}"); }

  // Eight clients connect to a device-family listening service on port; then a thousand silent
  // connections come from a thousand addresses of four networks (127.1.k.1-250), held; once
  // the service has taken them all in, the eight send login (hex). How many were answered with
  // a login reply. Run with the designed waits scaled up: a first packet may come that late.
  int LateLoginsDuringAFlood(u16 port, const std::string& login_hex) {
    std::vector<int> late;
    for (int i = 0; i < 8; ++i) late.push_back(ConnectTcp(testing::Loopback(), port, 0, 5000, nullptr));
    EXPECT_TRUE(testing::WaitUntil([&] { return testing::AcceptQueue(port) == 0; }, 5000));
    std::vector<std::string> sources;
    for (int k = 0; k < 4; ++k)
      for (int i = 1; i <= 250; ++i)
        sources.push_back("127.1." + std::to_string(k) + "." + std::to_string(i));
    EXPECT_EQ(1000u, Hold(port, 1000, "", sources));
    EXPECT_TRUE(testing::WaitUntil([&] { return testing::AcceptQueue(port) == 0; }, 20000));
    const std::string login = FromHex(login_hex);
    int answered = 0;
    for (int fd : late) SendAll(fd, login.data(), login.size(), nullptr, 5000);
    for (int& fd : late) {
      unsigned char reply[20] = {};  // the reply's header: magic, then the command 0x8001
      answered += RecvExact(fd, reply, sizeof reply, nullptr, 10000) == int(sizeof reply) &&
                  std::memcmp(reply + 4, "\x01\x80\x00\x00", 4) == 0;
      CloseSocket(fd);
    }
    return answered;
  }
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
