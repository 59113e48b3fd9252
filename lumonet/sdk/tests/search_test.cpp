// Camera search and network configuration through the exports, inside the test network
// namespace (tests/netns), where the limited broadcast stays on loopback and the camera
// simulator answers on UDP port 10000. Nothing leaves the namespace.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LumoNetClientSDK.h"
#include "command_output.h"
#include "library_testing.h"
#include "net_testing.h"
#include "sim_suite.h"

namespace {

using vx::sim::JsonInt;
using vx::sim::JsonString;
using vx::sim::JsonText;

struct Found {
  std::mutex mutex;
  std::vector<std::string> cameras;  // "id|name|ip|mask|gateway|dns|port|mode|fields"
  static void Callback(const char* id, const char* name, const char* ip, const char* mask,
                       const char* gateway, const char* dns, const uint8_t* field1,
                       const uint8_t* field2, uint32_t port, uint32_t mode, void* user) {
    auto* self = static_cast<Found*>(user);
    char fields[20];
    std::snprintf(fields, sizeof fields, "%02x%02x%02x%02x", field1[0], field1[3], field2[0], field2[3]);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->cameras.push_back(std::string(id) + "|" + name + "|" + ip + "|" + mask + "|" + gateway +
                            "|" + dns + "|" + std::to_string(port) + "|" + std::to_string(mode) +
                            "|" + fields);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return cameras;
  }
};

class LumoSearch : public vx::sim::SimulatorSuite<LumoSearch> {
 public:
  static constexpr const char* kSimScript = "camera_sim.py";
  static std::vector<std::string> SimArgs() { return {"--search"}; }

 protected:
  void SetUp() override {
    ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: the search runs only in its namespace";
    SimulatorSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sdk_.loaded()) << dlerror();
    search_ = SDK_FN(sdk_, LUMONET_SearchDevices);
    stop_ = SDK_FN(sdk_, LUMONET_StopSearch);
    status_ = SDK_FN(sdk_, LUMONET_GetSearchStatus);
    config_ = SDK_FN(sdk_, LUMONET_ConfigDevice);
    sim_->Steer("{\"cmd\": \"cameras\", \"list\": []}");
    sim_->Steer("{\"cmd\": \"config\", \"result\": 0}");
    sim_->ClearEvents();
  }
  void TearDown() override {
    if (stop_) stop_();
  }
  uint32_t Status() {
    uint32_t state = 0;
    EXPECT_EQ(0, status_(&state));
    return state;
  }
  // The search requests the camera logged since the last ClearEvents, waiting for up to count.
  std::size_t Requests(std::size_t count, int ms = 3000) {
    std::size_t n = 0;
    while (n < count + 1 && !sim_->NextEvent("search_request", n < count ? ms : 100).empty()) ++n;
    return n;
  }
  bool WaitUntilStopped(int ms = 10000) {
    for (int i = 0; i < ms / 5 && Status() == 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Status() == 3;
  }

  vx::testing::LoadedLibrary sdk_{LUMONET_SDK_PATH};
  decltype(&LUMONET_SearchDevices) search_ = nullptr;
  decltype(&LUMONET_StopSearch) stop_ = nullptr;
  decltype(&LUMONET_GetSearchStatus) status_ = nullptr;
  decltype(&LUMONET_ConfigDevice) config_ = nullptr;
};

TEST_F(LumoSearch, CamerasOnceEachWithTheirFields) {
  // Two cameras, each answering twice; a reply of 86 bytes; one of exactly 87 (no mode byte).
  sim_->Steer(
      "{\"cmd\": \"cameras\", \"repeat\": 2, \"list\": ["
      "{\"id\": \"CAM0000000001\", \"name\": \"gate\", \"ip\": \"198.18.0.21\", \"port\": 8080, \"mode\": 1},"
      "{\"id\": \"CAM0000000002\", \"name\": \"\\u4e2d\\u6587\", \"ip\": \"198.18.0.22\", \"length\": 87, \"mode\": 5},"
      "{\"id\": \"CAM0000000003\", \"name\": \"short\", \"length\": 86}]}");
  Found found;
  EXPECT_EQ(3u, Status());
  ASSERT_EQ(0, search_(100, 2, &Found::Callback, &found, nullptr));
  EXPECT_EQ(2u, Status());
  EXPECT_EQ(-6, search_(100, 1, &Found::Callback, &found, nullptr));
  ASSERT_TRUE(WaitUntilStopped());
  EXPECT_EQ((std::vector<std::string>{
                "CAM0000000001|gate|198.18.0.21|255.255.255.0|198.18.0.1|8.8.8.8|8080|1|01040508",
                "CAM0000000002|\xd6\xd0\xce\xc4|198.18.0.22|255.255.255.0|198.18.0.1|8.8.8.8|80|0|01040508"}),
            found.Take());
  const std::string request = sim_->NextEvent("search_request");
  EXPECT_EQ("true", JsonText(request, "ok"));
  EXPECT_EQ(1u, Requests(1));
  // After it ended a new one starts; a bad local address is a socket failure.
  EXPECT_EQ(-7, search_(100, 1, &Found::Callback, &found, "no.such.host.invalid"));
  EXPECT_EQ(0, search_(20, 1, &Found::Callback, &found, "127.0.0.1"));
  EXPECT_TRUE(WaitUntilStopped());
}

// One host claiming 300 cameras, each twice, over two passes: the search reports and keeps
// the first 64 of them once each, and empty ids not at all.
TEST_F(LumoSearch, OneSenderClaimsAtMostItsShareOfIds) {
  std::string list = "{\"id\": \"\", \"name\": \"no id\"}";
  for (int i = 0; i < 300; ++i) list += ",{\"id\": \"FAKE" + std::to_string(100000 + i) + "\"}";
  sim_->Steer("{\"cmd\": \"cameras\", \"repeat\": 2, \"list\": [" + list + "]}");
  Found found;
  ASSERT_EQ(0, search_(200, 2, &Found::Callback, &found, nullptr));
  ASSERT_TRUE(WaitUntilStopped());
  const std::vector<std::string> cameras = found.Take();
  ASSERT_EQ(64u, cameras.size());
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ("FAKE" + std::to_string(100000 + i), cameras[i].substr(0, cameras[i].find('|')));
}

// Sixteen hosts answer with 64 made-up ids each, and one answers first with the real camera's
// id and address from an address of its own; the real camera answers last. It is reported
// once, at its own address: the answer that named another host's address is dropped, and the
// made-up ids leave room for a camera not heard from before.
TEST_F(LumoSearch, TheRealCameraIsReportedAtItsOwnAddressWhateverOthersAnswer) {
  std::string list = "{\"id\": \"CAM0000000007\", \"name\": \"fake\", \"ip\": \"198.18.0.21\", "
                     "\"from\": \"198.18.0.66\"}";
  for (int host = 1; host <= 16; ++host)
    for (int i = 0; i < 64; ++i)
      list += ",{\"id\": \"FAKE" + std::to_string(host * 1000 + i) + "\", \"ip\": \"198.18.1." +
              std::to_string(host) + "\"}";
  list += ",{\"id\": \"CAM0000000007\", \"name\": \"gate\", \"ip\": \"198.18.0.21\", \"port\": 8080}";
  sim_->Steer("{\"cmd\": \"cameras\", \"list\": [" + list + "]}");
  Found found;
  ASSERT_EQ(0, search_(2000, 1, &Found::Callback, &found, nullptr));  // time to read all 1025
  ASSERT_TRUE(WaitUntilStopped());
  const std::vector<std::string> cameras = found.Take();
  std::vector<std::string> real;
  for (const std::string& c : cameras)
    if (c.rfind("CAM0000000007|", 0) == 0) real.push_back(c);
  std::printf("reported: %zu, the real camera as %s\n", cameras.size(),
              real.empty() ? "(none)" : real[0].c_str());
  ASSERT_EQ(1u, real.size());
  EXPECT_EQ("CAM0000000007|gate|198.18.0.21|255.255.255.0|198.18.0.1|8.8.8.8|8080|0|01040508", real[0]);
}

TEST_F(LumoSearch, PassesCappedAndStop) {
  Found found;
  ASSERT_EQ(0, search_(20, 20, &Found::Callback, &found, nullptr));
  ASSERT_TRUE(WaitUntilStopped());
  EXPECT_EQ(10u, Requests(10));
  // 0 passes: until stopped.
  sim_->ClearEvents();
  ASSERT_EQ(0, search_(20, 0, &Found::Callback, &found, nullptr));
  EXPECT_EQ(13u, Requests(12));
  EXPECT_EQ(2u, Status());
  EXPECT_EQ(0, stop_());
  EXPECT_EQ(3u, Status());
  EXPECT_EQ(0, stop_());  // nothing to stop
  EXPECT_EQ(-2, status_(nullptr));
}

TEST_F(LumoSearch, ConfigurationRequestAndResults) {
  // The answered requests wait the designed 3 s, which an answer ends at once: a scaled wait
  // let a loaded machine's late answer read as silence.
  struct Row {
    int camera;
    int result;
  };
  for (const Row row : {Row{0, 0}, Row{1, -12}, Row{5, -12}, Row{6, -11}, Row{3, 3}}) {
    SCOPED_TRACE(row.camera);
    sim_->Steer("{\"cmd\": \"config\", \"result\": " + std::to_string(row.camera) + ", \"foreign\": 2}");
    EXPECT_EQ(row.result, config_("CAM0123456789XY", "admin", "0123456789abcdefg", "198.18.0.7",
                                  "255.255.0.0", "198.18.0.1", "8.8.4.4", 8081, nullptr));
  }
  const std::string e = sim_->NextEvent("config");
  EXPECT_EQ(84, JsonInt(e, "size"));
  EXPECT_EQ(61, JsonInt(e, "length"));
  EXPECT_EQ(0, JsonInt(e, "copy"));
  EXPECT_EQ("00000001", JsonString(e, "lead"));
  EXPECT_EQ("CAM0123456789", vx::sim::FromHex(JsonString(e, "id")));
  EXPECT_EQ(std::string("admin\0\0\0\0\0\0\0\0", 13), vx::sim::FromHex(JsonString(e, "user")));
  EXPECT_EQ("0123456789abc", vx::sim::FromHex(JsonString(e, "password")));
  EXPECT_EQ("198.18.0.7", JsonString(e, "ip"));
  EXPECT_EQ("255.255.0.0", JsonString(e, "mask"));
  EXPECT_EQ("198.18.0.1", JsonString(e, "gateway"));
  EXPECT_EQ("8.8.4.4", JsonString(e, "dns"));
  EXPECT_EQ(8081, JsonInt(e, "port"));

  // Silence: -1 once the (scaled) 3 s have run out, while foreign datagrams go on coming: a
  // wait that each of them began again would not end until they stop, which only the test
  // does, after the answer.
  vx::testing::ScaledWaits fast(0.1);
  sim_->Steer("{\"cmd\": \"config\", \"silent\": true, \"foreign\": -1}");
  const auto start = std::chrono::steady_clock::now();
  auto answer = std::async(std::launch::async, [&] {
    return config_("CAM1", "admin", "secret", "198.18.0.7", "255.255.0.0", "198.18.0.1",
                   "8.8.4.4", 80, nullptr);
  });
  const bool ended = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  sim_->Steer("{\"cmd\": \"config\", \"result\": 0}");  // the foreign datagrams stop
  EXPECT_TRUE(ended) << "still waiting while foreign datagrams came";
  EXPECT_EQ(-1, answer.get());
  EXPECT_GE(ms, 290);
  EXPECT_GT(JsonInt(sim_->NextEvent("foreign_done"), "sent"), 0);
}

int Threads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Run by the test below in a process of its own (disabled, so it is no test of its own): loads the
// library for real, starts an endless search and unloads it; the search thread must be gone
// before the code is.
TEST(LumoSearchUnload, DISABLED_Child) {
  // ThreadSanitizer starts a helper thread of its own with the process's first thread: one
  // started and joined here makes it part of the count before.
  std::thread([] {}).join();
  const int before = Threads();
  void* lib = dlopen(LUMONET_SDK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  auto search = reinterpret_cast<decltype(&LUMONET_SearchDevices)>(dlsym(lib, "LUMONET_SearchDevices"));
  ASSERT_EQ(0, search(20, 0, nullptr, nullptr, nullptr));
  const int during = Threads();
  ASSERT_EQ(0, dlclose(lib));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a thread left over would crash
  EXPECT_GT(during, before);
  EXPECT_EQ(before, Threads());
}

TEST(LumoSearchUnload, UnloadEndsTheSearchThread) {
  ASSERT_TRUE(vx::testing::InTestNamespace()) << "refused: the search runs only in its namespace";
  int status = -1;
  const std::string out = vx::testing::CommandOutput(
      "ASAN_OPTIONS=detect_leaks=0 /proc/" + std::to_string(getpid()) +
          "/exe --gtest_also_run_disabled_tests --gtest_filter=LumoSearchUnload.DISABLED_Child 2>&1",
      &status);
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("[ RUN      ] LumoSearchUnload.DISABLED_Child")) << out;
  EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}

}  // namespace
