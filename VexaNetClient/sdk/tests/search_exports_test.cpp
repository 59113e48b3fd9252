// Device search and network configuration through the exports, across two network namespaces
// this test makes (ours and the device simulator's) joined by a veth pair on 198.18.1.0/24.
// Nothing leaves them; without the right to make namespaces the tests are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "oracle_tool.h"
#include "net_testing.h"
#include "net_testing_library.h"
#include "picture_fixtures.h"
#include "sim_process.h"
#include "vx/clock.h"

namespace {

using vx::testing::Capture;

// This process in a namespace of its own (client side, veth end "vxc", 198.18.1.1) and the
// device's namespace (veth end "vxd", 198.18.1.2), both with the multicast route on their end.
class TwoNamespaces {
 public:
  // The process id in the name keeps test processes that run together apart. When a step fails,
  // ready_ stays false and the fixture skips.
  TwoNamespaces() : name_("vxsearch" + std::to_string(getpid())) {
    if (unshare(CLONE_NEWNET) != 0) return;
    // Opened after unshare, so this descriptor names the new client namespace and not the one the
    // process started in; StartDevice comes back through it.
    home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string n = name_;
    // The peer end is created straight in the device's namespace. Each route is added after its
    // link is up, since the kernel refuses a route over a link that is down.
    const std::string script =
        "ip netns add " + n + " && ip link set lo up && "
        "ip link add vxc type veth peer name vxd netns " + n + " && "
        "ip addr add 198.18.1.1/24 dev vxc && ip link set vxc up && "
        "ip route add 224.0.0.0/4 dev vxc && "
        "ip -n " + n + " link set lo up && ip -n " + n + " addr add 198.18.1.2/24 dev vxd && "
        "ip -n " + n + " link set vxd up && ip -n " + n + " route add 224.0.0.0/4 dev vxd";
    ready_ = home_ >= 0 && std::system(("{ " + script + "; } >/dev/null 2>&1").c_str()) == 0;
    if (ready_) {
      const std::string link = Capture("ip -n " + n + " -o link show dev vxd");
      const auto at = link.find("link/ether ");
      if (at != std::string::npos) {
        unsigned v[6];
        // The MAC starts after "link/ether ", which is 11 characters. All six bytes have to parse
        // before one is stored, so device_mac is either complete or all zero.
        if (std::sscanf(link.c_str() + at + 11, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
          for (int i = 0; i < 6; ++i) device_mac[i] = static_cast<uint8_t>(v[i]);
      }
    }
  }
  ~TwoNamespaces() {
    std::system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str());
    if (home_ >= 0) close(home_);
  }
  bool ready() const { return ready_; }

  // Starts the simulator in the device's namespace: this thread enters it for the spawn.
  std::unique_ptr<vx::sim::PySimulator> StartDevice() {
    const int device = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (device < 0 || setns(device, CLONE_NEWNET) != 0) return nullptr;
    // setns moves only the calling thread, and the process spawned here inherits that namespace.
    // The thread goes home right after, so that sockets it opens later are on the client side.
    auto sim = std::make_unique<vx::sim::PySimulator>(
        "devsim.py", std::vector<std::string>{"--host", "198.18.1.2", "--search", "vxd"});
    setns(home_, CLONE_NEWNET);
    close(device);
    if (!sim->running() || sim->WaitForLog({"\"event\":\"search_ready\""}, 1, 10000).empty()) return nullptr;
    return sim;
  }

  std::array<uint8_t, 6> device_mac{};

 private:
  std::string name_;
  int home_ = -1;
  bool ready_ = false;
};

struct Found {
  std::mutex mutex;
  struct Device {
    uint32_t type;
    std::string name, serial, ip, mask, multicast;
    std::array<uint8_t, 6> mac;
    uint32_t web_port, data_port, multicast_port, channels;
  };
  std::vector<Device> devices;
  // The export takes a plain function pointer, so the object travels in user as an integer. A zero
  // there, as in the tests that only count requests, drops the report.
  static void Callback(uint32_t type, const char* name, const char* serial, const char* ip,
                       const uint8_t* mac, uint32_t web_port, uint32_t data_port, const char* mask,
                       const char*, const char* multicast, const char*, uint32_t multicast_port,
                       uint32_t channels, uint32_t, uintptr_t user) {
    auto* self = reinterpret_cast<Found*>(user);
    if (!self) return;
    Device d{type, name, serial, ip, mask, multicast, {}, web_port, data_port, multicast_port, channels};
    std::memcpy(d.mac.data(), mac, 6);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->devices.push_back(d);
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return devices.size();
  }
};

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    VX_NEED_ORACLE(net_.ready(), "cannot make network namespaces here");
    device_ = net_.StartDevice();
    ASSERT_TRUE(device_);
    ASSERT_TRUE(lib_->loaded());
    ASSERT_TRUE(x_->complete());
  }
  uint32_t Status() {
    uint32_t state = 0;
    EXPECT_EQ(0, x_->VEXANET_GetSearchStatus(&state));
    return state;
  }
  bool WaitStatus(uint32_t want, vx::u32 timeout_ms) {
    const vx::u32 start = vx::TickCount();
    while (Status() != want) {
      // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
      // gives 32 ms.
      if (vx::TickCount() - start > timeout_ms) return false;
      vx::SleepMs(10);
    }
    return true;
  }
  std::size_t Requests() { return device_->LogWith({"\"event\":\"search_request\""}).size(); }

  // The order of these members matters: the namespaces exist before the library is loaded, and
  // destruction runs backwards, so the exports go before their library and the simulator before
  // its namespace.
  TwoNamespaces net_;
  std::unique_ptr<vx::sim::PySimulator> device_;
  std::unique_ptr<vx::testing::NetLibrary> lib_ = std::make_unique<vx::testing::NetLibrary>();
  std::unique_ptr<vx::testing::DeviceExports> x_ = std::make_unique<vx::testing::DeviceExports>(*lib_);
};

TEST_F(Search, ReportsEachDeviceOnceWithItsRealMac) {
  ASSERT_TRUE(device_->Steer(R"({"cmd":"set","search_replies":2,"search_short":true})"));
  Found found;
  ASSERT_EQ(0, x_->VEXANET_SearchServers(400, 2, &Found::Callback, reinterpret_cast<uintptr_t>(&found), "198.18.1.1"));
  // A second search while one runs is refused with -6; the two requests counted below show that it
  // sent nothing of its own.
  EXPECT_EQ(-6, x_->VEXANET_SearchServers(400, 2, &Found::Callback, 0, nullptr));
  ASSERT_TRUE(WaitStatus(3, 5000));
  EXPECT_EQ(2u, Requests());
  std::lock_guard<std::mutex> lock(found.mutex);
  ASSERT_EQ(1u, found.devices.size()) << "two replies and one of 391 bytes from one device";
  const auto& d = found.devices[0];
  EXPECT_EQ(net_.device_mac, d.mac);
  EXPECT_EQ("devsim", d.name);
  EXPECT_EQ("SN0001", d.serial);
  // The reported address comes from the reply's contents: the simulator itself sends from
  // 198.18.1.2.
  EXPECT_EQ("198.18.0.20", d.ip);
  EXPECT_EQ("255.255.255.0", d.mask);
  EXPECT_EQ("234.5.6.7", d.multicast);
  EXPECT_EQ(80u, d.web_port);
  EXPECT_EQ(6100u, d.data_port);
  EXPECT_EQ(6101u, d.multicast_port);
  EXPECT_EQ(4u, d.channels);
  EXPECT_EQ(3u, d.type);
}

// What a capture on our end of the link shows: TTL 8 and 36 bytes for each request, the join
// and leave of the group.
TEST_F(Search, PassesOnTheWire) {
  VX_NEED_ORACLE(
      std::system("command -v dumpcap >/dev/null && command -v tshark >/dev/null") == 0, "no tshark");
  ASSERT_TRUE(device_->Steer(R"({"cmd":"set","search_replies":0})"));
  const std::string file = "/tmp/vxsearch" + std::to_string(getpid()) + ".pcap";
  std::remove(file.c_str());
  const std::string pid_file = file + ".pid";
  // The & lets the shell return while dumpcap runs on, and $! leaves its process id for the kill
  // below.
  ASSERT_EQ(0, std::system(("dumpcap -q -i vxc -f 'igmp or udp port 54321' -w " + file +
                            " >/dev/null 2>&1 & echo $! > " + pid_file).c_str()));
  const vx::u32 wait = vx::TickCount();
  while (vx::TickCount() - wait < 15000 && Capture("stat -c %s " + file + " 2>/dev/null").empty()) vx::SleepMs(50);
  vx::SleepMs(300);

  ASSERT_EQ(0, x_->VEXANET_SearchServers(200, 3, &Found::Callback, 0, "198.18.1.1"));
  EXPECT_EQ(2u, Status());
  const vx::u32 start = vx::TickCount();
  ASSERT_TRUE(WaitStatus(3, 5000));
  // Three requests 200 ms apart span only 400 ms, so 500 ms or more means the last pass has its
  // wait too. The bound is under 600 because start is read after the search began.
  EXPECT_GE(vx::TickCount() - start, 500u);
  EXPECT_EQ(3u, device_->WaitForLog({"\"event\":\"search_request\""}, 3, 2000).size());
  vx::SleepMs(300);
  // SIGINT lets dumpcap finish the file before tshark reads it; the pause before it leaves time
  // for the group's leave to be captured.
  std::system(("kill -INT $(cat " + pid_file + ") 2>/dev/null; sleep 0.5").c_str());

  const std::string requests = Capture("tshark -r " + file + " -Y 'udp.dstport == 54321' -T fields -e ip.ttl -e udp.length -e ip.dst 2>/dev/null");
  // udp.length counts the 8-byte UDP header as well: 36 + 8 = 44.
  EXPECT_EQ("8\t44\t224.99.99.99\n8\t44\t224.99.99.99\n8\t44\t224.99.99.99\n", requests);
  const std::string igmp = Capture("tshark -r " + file + " -Y igmp -T fields -e igmp.maddr -e igmp.record_type 2>/dev/null");
  // In an IGMPv3 report, record type 4 changes the group to exclude mode, which with no sources is
  // a join; type 3 changes it to include mode, a leave.
  EXPECT_NE(std::string::npos, igmp.find("224.99.99.99\t4")) << "join: " << igmp;
  EXPECT_NE(std::string::npos, igmp.find("224.99.99.99\t3")) << "leave: " << igmp;
  std::remove(file.c_str());
  std::remove(pid_file.c_str());
}

TEST_F(Search, CountZeroRunsUntilStopped) {
  ASSERT_EQ(0, x_->VEXANET_SearchServers(100, 0, &Found::Callback, 0, nullptr));
  // More than ten passes, however slowly a loaded machine runs them.
  EXPECT_EQ(11u, device_->WaitForLog({"\"event\":\"search_request\""}, 11, 20000).size() >= 11 ? 11u : 0u);
  EXPECT_EQ(2u, Status());
  EXPECT_EQ(0, x_->VEXANET_StopSearch());
  // Read without waiting, so StopSearch has to end the search before it returns. The 300 ms below
  // would hold about three more passes.
  EXPECT_EQ(3u, Status());
  const std::size_t after = Requests();
  vx::SleepMs(300);
  EXPECT_EQ(after, Requests());
  EXPECT_EQ(0, x_->VEXANET_StopSearch());
  EXPECT_EQ(-2, x_->VEXANET_GetSearchStatus(nullptr));
}

TEST_F(Search, ConfigurationAnswers) {
  vx::testing::ScaledWaits fast(0.1);  // 3 s in 300 ms
  const auto& mac = net_.device_mac;
  auto configure = [&](const uint8_t* target) {
    return x_->VEXANET_ConfigServer(target, "admin", "secret", "x", "198.18.1.77", 8080, 6100,
                                    "255.255.255.0", "198.18.1.254", "234.5.6.7", "198.18.1.253",
                                    6101, 0, "198.18.1.1");
  };
  ASSERT_TRUE(device_->Steer(R"({"cmd":"set","config_result":85})"));
  EXPECT_EQ(85, configure(mac.data()));
  const auto requests = device_->LogWith({"\"event\":\"config_request\""});
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(264, vx::sim::JsonInt(requests[0], "size"));
  EXPECT_EQ(4, vx::sim::JsonInt(requests[0], "header_length"));
  EXPECT_EQ(8080, vx::sim::JsonInt(requests[0], "web_port"));
  EXPECT_EQ("198.18.1.77", vx::sim::JsonString(requests[0], "ip"));

  // Only answers from another MAC, flowing for longer than the wait: -1 on time all the same.
  ASSERT_TRUE(device_->Steer(R"({"cmd":"set","config_from":"other","config_flood_ms":1500})"));
  const vx::u32 start = vx::TickCount();
  EXPECT_EQ(-1, configure(mac.data()));
  const vx::u32 took = vx::TickCount() - start;
  // The designed 3 s scaled by 0.1 is 300 ms, less 10 ms of slack. The upper bound lies under the
  // flood's 1500 ms, so a wait restarted by each foreign answer would fail here.
  EXPECT_GE(took, 290u);
  EXPECT_LT(took, 1200u);
  EXPECT_EQ(-2, x_->VEXANET_ConfigServer(nullptr, "", "", "", "", 0, 0, "", "", "", "", 0, 0, nullptr));
}

TEST_F(Search, UnloadStopsARunningSearch) {
  const std::size_t asked = Requests();
  ASSERT_EQ(0, x_->VEXANET_SearchServers(100, 0, &Found::Callback, 0, nullptr));
  // Running: its requests come.
  ASSERT_GE(device_->WaitForLog({"\"event\":\"search_request\""}, asked + 2, 5000).size(), asked + 2);
  // x_ was built on lib_, so it goes first. StopSearch is not called: ending the running search is
  // left to the unload.
  x_.reset();
  lib_->Unload();
  const std::size_t after = Requests();
  vx::SleepMs(400);
  // About four passes would fit in the 400 ms; the one allowed is a request already on its way
  // when the count was taken.
  EXPECT_LE(Requests(), after + 1);
  // A new load starts fresh.
  lib_ = std::make_unique<vx::testing::NetLibrary>();
  x_ = std::make_unique<vx::testing::DeviceExports>(*lib_);
  ASSERT_TRUE(x_->complete());
  // 3 is also the status before a first search, so it means that no search is running, not that
  // one has completed.
  EXPECT_EQ(3u, Status());
  EXPECT_EQ(0, x_->VEXANET_SearchServers(100, 1, &Found::Callback, 0, nullptr));
  ASSERT_TRUE(WaitStatus(3, 3000));
}

}  // namespace
