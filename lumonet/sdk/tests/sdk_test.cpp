// The camera library as a host sees it: loaded with dlopen, called through its exports only,
// against the camera simulator.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "LumoNetClientSDK.h"
#include "camera_sim_process.h"
#include "camparams/param_blocks.h"

#include "library_testing.h"

namespace {

using lumo::testing::CameraSimProcess;

struct Sdk : vx::testing::LoadedLibrary {
  Sdk() : LoadedLibrary(LUMONET_SDK_PATH) {}
};


TEST(LumoSdk, ExportsExactlyTheDocumentedFunctions) {
  int status = -1;
  const auto exported = vx::testing::DefinedExports(LUMONET_SDK_PATH, &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ(vx::testing::NamesInFile(LUMONET_SDK_EXPORTS, " \n"), exported);
}

class LumoSdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdk_.loaded()) << dlerror();
    ASSERT_TRUE(sim_.running());
  }
  Sdk sdk_;
  CameraSimProcess sim_;
};

TEST_F(LumoSdkTest, NullAndClosedHandles) {
  auto open = SDK_FN(sdk_, LUMONET_OpenServer);
  auto close = SDK_FN(sdk_, LUMONET_CloseServer);
  auto info = SDK_FN(sdk_, LUMONET_GetServerInfo);
  auto set_cb = SDK_FN(sdk_, LUMONET_SetMsgCallback);
  auto av = SDK_FN(sdk_, LUMONET_GetAVInfoEx);
  auto get_param = SDK_FN(sdk_, LUMONET_GetServerParam);
  auto set_param = SDK_FN(sdk_, LUMONET_SetServerParam);
  auto wifi = SDK_FN(sdk_, LUMONET_GetWifiScanResult);
  EXPECT_EQ(-2, open("c", "127.0.0.1", sim_.port(), "admin", "secret", nullptr));
  LUMONET_HANDLE camera = reinterpret_cast<void*>(1);
  ASSERT_EQ(0, open("c", "127.0.0.1", sim_.port(), "admin", "secret", &camera));
  ASSERT_NE(nullptr, camera);
  ASSERT_EQ(0, close(camera));
  LUMONET_DEVICEINFO di;
  VEXA_AVFORMAT f;
  lumo::CamNetworkBlock net{};
  for (LUMONET_HANDLE h : {static_cast<LUMONET_HANDLE>(nullptr), camera}) {
    const int expected = h ? -3 : -2;
    EXPECT_EQ(expected, close(h));
    EXPECT_EQ(expected, info(h, &di));
    EXPECT_EQ(expected, set_cb(h, nullptr, nullptr));
    EXPECT_EQ(expected, av(h, 0, &f));
    EXPECT_EQ(expected, get_param(h, lumo::kCamNetwork, 0, &net, sizeof net));
    EXPECT_EQ(expected, set_param(h, lumo::kCamNetwork, 0, &net, sizeof net));
    EXPECT_EQ(expected, wifi(h, nullptr, nullptr));
  }
  // A refused login leaves no handle.
  camera = reinterpret_cast<void*>(1);
  EXPECT_EQ(-12, open("c", "127.0.0.1", sim_.port(), "admin", "wrong", &camera));
  EXPECT_EQ(nullptr, camera);
}

struct Host {
  LUMONET_HANDLE camera = nullptr;
  decltype(&LUMONET_CloseServer) close = nullptr;
  std::atomic<int> alarms{0};
  std::atomic<int> close_from_callback{1};
};

void OnMessage(LUMONET_HANDLE camera, uint32_t code, uint32_t value, void* data, uint32_t length,
               void* user) {
  auto* host = static_cast<Host*>(user);
  if (code == LUMONET_MSG_ALARM && camera == host->camera && length == 12) {
    host->close_from_callback = host->close(camera);
    ++host->alarms;
  }
}

TEST_F(LumoSdkTest, ACameraThroughTheExports) {
  auto open = SDK_FN(sdk_, LUMONET_OpenServer);
  auto close = SDK_FN(sdk_, LUMONET_CloseServer);
  auto info = SDK_FN(sdk_, LUMONET_GetServerInfo);
  auto set_cb = SDK_FN(sdk_, LUMONET_SetMsgCallback);
  auto av = SDK_FN(sdk_, LUMONET_GetAVInfoEx);
  auto get_param = SDK_FN(sdk_, LUMONET_GetServerParam);
  auto set_param = SDK_FN(sdk_, LUMONET_SetServerParam);
  auto wifi = SDK_FN(sdk_, LUMONET_GetWifiScanResult);
  Host host;
  host.close = close;
  ASSERT_EQ(0, open("gate", "localhost", sim_.port(), "admin", "secret", &host.camera));

  LUMONET_DEVICEINFO di;
  ASSERT_EQ(0, info(host.camera, &di));
  EXPECT_EQ(156u, di.size);
  EXPECT_STREQ("CAM0123456789", di.serial);
  EXPECT_EQ(-2, info(host.camera, nullptr));
  VEXA_AVFORMAT f;
  ASSERT_EQ(0, av(host.camera, 5, &f));
  EXPECT_EQ(640u, f.width);
  EXPECT_EQ(-2, av(host.camera, 0, nullptr));

  lumo::CamNetworkBlock net{};
  std::strcpy(net.ip, "198.18.0.7");
  std::strcpy(net.mask, "255.255.0.0");
  net.port = 8080;
  EXPECT_EQ(0, set_param(host.camera, lumo::kCamNetwork, 0, &net, sizeof net));
  lumo::CamNetworkBlock back{};
  EXPECT_EQ(0, get_param(host.camera, lumo::kCamNetwork, 0, &back, sizeof back));
  EXPECT_STREQ("198.18.0.7", back.ip);
  EXPECT_EQ(8080, back.port);
  EXPECT_EQ(-2, get_param(host.camera, lumo::kCamNetwork, 0, nullptr, 0));
  EXPECT_EQ(-2, get_param(host.camera, lumo::kCamNetwork, 0, &back, sizeof back - 1));
  EXPECT_EQ(0, set_param(host.camera, lumo::kCamReboot, 0, nullptr, 0));
  EXPECT_EQ(-2, set_param(host.camera, lumo::kCamImage, 0, &back, 0));
  sim_.Command("{\"cmd\": \"http\", \"status\": 500}");
  EXPECT_EQ(-10, get_param(host.camera, lumo::kCamNetwork, 0, &back, sizeof back));
  sim_.Command("{\"cmd\": \"http\", \"status\": 200}");

  sim_.Command("{\"cmd\": \"wifi\", \"aps\": [{\"bssid\": \"b\", \"ssid\": \"s\", \"mode\": 1, "
               "\"security\": 2}]}");
  struct Seen {
    int count = 0;
    LUMONET_HANDLE camera = nullptr;
  } seen;
  auto on_ap = [](LUMONET_HANDLE camera, const char* bssid, const char* ssid, uint32_t mode,
                  uint32_t security, void* user) {
    auto* s = static_cast<Seen*>(user);
    if (std::strcmp(bssid, "b") == 0 && mode == 1 && security == 2) ++s->count;
    s->camera = camera;
  };
  EXPECT_EQ(0, wifi(host.camera, on_ap, &seen));
  EXPECT_EQ(1, seen.count);
  EXPECT_EQ(host.camera, seen.camera);

  // A close from the message callback is refused; the camera stays usable.
  ASSERT_EQ(0, set_cb(host.camera, &OnMessage, &host));
  sim_.Command("{\"cmd\": \"ctl_send\", \"op\": 25, \"payload\": \"01\"}");
  for (int i = 0; i < 500 && host.alarms == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1, host.alarms.load());
  EXPECT_EQ(-1, host.close_from_callback.load());
  EXPECT_EQ(0, info(host.camera, &di));
  EXPECT_EQ(0, close(host.camera));
  EXPECT_EQ(-3, close(host.camera));
}

}  // namespace
