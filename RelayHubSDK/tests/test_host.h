// A host of the relay service as a monitoring client would be: it records every call with its
// thread, refuses the codes it is told to, writes a DeviceInfo and a login reply for n channels
// (with faults on request), and keeps a parameter store the clients read and write.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "RelayHubSDK.h"
#include "net_testing.h"

namespace relay_test {

struct Call {
  RELAYHUB_TRANSREQUESTINFO info;
  std::thread::id thread;
};

// The payload a device of n channels answers a login with: device block, network block and
// 80 bytes per channel, every byte telling where it stands.
inline std::vector<uint8_t> LoginPayload(uint32_t channels) {
  std::vector<uint8_t> p(356 + 80 * channels);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + 3);
  std::memset(p.data(), 0, 80);
  std::strcpy(reinterpret_cast<char*>(p.data()), "hostcam");
  std::strcpy(reinterpret_cast<char*>(p.data()) + 32, "SN-HOST-1");
  std::memcpy(p.data() + 108, &channels, 4);
  return p;
}

// The 16-byte frame head a host hands RELAYHUB_SendOneFrame: time stamp, video length, width,
// height, key frame and codec where the relay reads them.
struct FrameHead16 {
  uint8_t bytes[16] = {};
  FrameHead16(uint32_t stamp, int32_t video, bool key, uint8_t codec = 0, uint16_t width = 0,
              uint16_t height = 0) {
    std::memcpy(bytes, &stamp, 4);
    std::memcpy(bytes + 4, &video, 4);
    std::memcpy(bytes + 10, &width, 2);
    std::memcpy(bytes + 12, &height, 2);
    bytes[14] = key ? 1 : 0;
    bytes[15] = codec;
  }
};

struct Host {
  // A stream's end as the host hears it (event 0x8005).
  struct Closed {
    int32_t channel;
    uint32_t channel_id;
    uint32_t trans_mode;
    auto operator<=>(const Closed&) const = default;
  };
  std::mutex mutex;
  std::condition_variable seen_one;
  std::vector<Call> calls;
  std::map<uint32_t, int> results;  // code -> result (0 unless told)
  // Settings a test may change while the service runs.
  std::atomic<uint32_t> channels{4};
  // Devices that dial in (0x50001) are allowed only from this address, and logged in to with
  // these credentials.
  std::atomic<const char*> register_from{"127.0.0.1"};
  std::atomic<const char*> register_user{"admin"};
  std::atomic<const char*> register_password{"secret"};
  std::atomic<uint32_t> device_channels{0};  // non-zero: the DeviceInfo's count differs
  std::atomic<int> reply_length{-1};        // >= 0: the data_length the host leaves for 0x50004
  std::atomic<int> get_length{-1};          // >= 0: the value a get leaves
  std::map<std::pair<uint32_t, int32_t>, std::vector<uint8_t>> params;  // (type, channel)
  std::vector<RELAYHUB_HANDLE> sessions;                                 // of accepted logins
  std::atomic<int (*)(Host&, RELAYHUB_HANDLE)> inside{nullptr};  // called from inside the callback
  std::atomic<int> inside_result{0};
  // Called first with every request (on the service's thread, no lock held); set with Before.
  std::function<void(const RELAYHUB_TRANSREQUESTINFO&)> before;
  void Before(std::function<void(const RELAYHUB_TRANSREQUESTINFO&)> hook) {
    std::lock_guard<std::mutex> lock(mutex);
    before = std::move(hook);
  }

  static int Callback(RELAYHUB_HANDLE service, RELAYHUB_TRANSREQUESTINFO* info, void* user) {
    auto* self = static_cast<Host*>(user);
    std::function<void(const RELAYHUB_TRANSREQUESTINFO&)> before;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      before = self->before;
    }
    if (before) before(*info);
    if (auto inside = self->inside.load()) self->inside_result = inside(*self, service);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->calls.push_back({*info, std::this_thread::get_id()});
    self->seen_one.notify_all();
    auto it = self->results.find(info->command);
    const int result = it == self->results.end() ? 0 : it->second;
    if (result != 0) return result;
    switch (info->command) {
      case RELAYHUB_CMD_LOGIN: {
        uint32_t size;
        std::memcpy(&size, info->data, 4);
        if (size != 156 || info->data_length != 156) return -1;
        uint8_t* d = static_cast<uint8_t*>(info->data);
        const uint32_t n = self->device_channels ? self->device_channels : self->channels;
        std::memcpy(d + 32, &n, 4);
        std::strcpy(reinterpret_cast<char*>(d) + 12, "198.18.7.7");
        const uint32_t port = 5050;
        std::memcpy(d + 28, &port, 4);
        std::strcpy(reinterpret_cast<char*>(d) + 40, info->server_name);
        std::strcpy(reinterpret_cast<char*>(d) + 72, "SN-HOST-1");
        break;
      }
      case RELAYHUB_EVT_GET_LOGIN_REPLY: {
        const auto p = LoginPayload(self->channels);
        if (p.size() > info->data_length) return -1;
        std::memcpy(info->data, p.data(), p.size());
        info->data_length = self->reply_length >= 0 ? uint32_t(self->reply_length) : p.size();
        self->sessions.push_back(info->trans_instance);
        break;
      }
      case RELAYHUB_EVT_DEVICE_REGISTER: {
        if (std::strncmp(info->client_ip, self->register_from, sizeof info->client_ip)) return -1;
        std::memcpy(info->user_name, self->register_user,
                    strnlen(self->register_user, sizeof info->user_name));
        std::memcpy(info->password, self->register_password,
                    strnlen(self->register_password, sizeof info->password));
        break;
      }
      case RELAYHUB_CMD_PARAM: {
        auto& value = self->params[{info->param_type, info->channel}];
        if (info->data_length == info->value) {  // a set
          const auto* d = static_cast<const uint8_t*>(info->data);
          value.assign(d, d + info->data_length);
        } else {
          const uint32_t n = std::min<uint32_t>(info->value, uint32_t(value.size()));
          std::memcpy(info->data, value.data(), n);
          info->value = self->get_length >= 0 ? uint32_t(self->get_length) : n;
        }
        break;
      }
      default:
        break;
    }
    return 0;
  }
  void Answer(uint32_t command, int result) {
    std::lock_guard<std::mutex> lock(mutex);
    results[command] = result;
  }
  std::vector<Call> Of(uint32_t command) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Call> out;
    for (const auto& c : calls)
      if (c.info.command == command) out.push_back(c);
    return out;
  }
  bool WaitFor(uint32_t command, std::size_t count, uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return seen_one.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      std::size_t n = 0;
      for (const auto& c : calls) n += c.info.command == command;
      return n >= count;
    });
  }
  RELAYHUB_HANDLE LastSession() {
    std::lock_guard<std::mutex> lock(mutex);
    return sessions.empty() ? nullptr : sessions.back();
  }
};

// A service of host on a reserved port (TCP and UDP both), or null.
inline RELAYHUB_HANDLE StartOnFreePort(Host& host, uint16_t* port, const char* bind = "",
                                       uint16_t multi_port = 6000,
                                       const char* group = "234.9.9.9") {
  RELAYHUB_HANDLE service = nullptr;
  *port = vx::testing::OnReservedPort([&](uint16_t p) {
    RELAYHUB_SERVICECONFIG c{};
    std::strcpy(c.multi_ip, group);
    std::strcpy(c.bind_ip, bind);
    c.multi_port = multi_port;
    c.listen_port = p;
    return RELAYHUB_StartService(&c, &Host::Callback, &host, &service) == 0;
  });
  return service;
}

}  // namespace relay_test
