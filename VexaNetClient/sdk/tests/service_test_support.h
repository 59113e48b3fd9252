// What the listening service tests share: a host that records the requests, a service on a
// free port.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VexaNetClient.h"
#include "net_testing.h"

namespace {

// The host: records every request and answers from a table (0 unless told).
struct Host {
  std::mutex mutex;
  std::condition_variable seen_one;
  std::vector<VEXANET_TRANSREQUESTINFO> seen;
  std::map<uint32_t, int> results;
  uint32_t held_command = 0;  // its requests wait in the callback while held

  static int Callback(VEXANET_HANDLE, VEXANET_TRANSREQUESTINFO* info, void* user) {
    auto* self = static_cast<Host*>(user);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (info->command == VEXANET_EVT_DEVICE_REGISTER) {
      std::strcpy(info->user_name, "admin");
      std::strcpy(info->password, "secret");
    }
    self->seen.push_back(*info);
    self->seen_one.notify_all();
    self->seen_one.wait(lock, [&] { return self->held_command != info->command; });
    auto it = self->results.find(info->command);
    return it == self->results.end() ? 0 : it->second;
  }
  // While the returned object lives, the host answers no request of this command: the service
  // waits on it as on a slow host.
  std::shared_ptr<void> HoldAnswers(uint32_t command) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      held_command = command;
    }
    return std::shared_ptr<void>(this, [](void* host) {
      auto* self = static_cast<Host*>(host);
      std::lock_guard<std::mutex> lock(self->mutex);
      self->held_command = 0;
      self->seen_one.notify_all();
    });
  }
  void Answer(uint32_t command, int result) {
    std::lock_guard<std::mutex> lock(mutex);
    results[command] = result;
  }
  std::vector<VEXANET_TRANSREQUESTINFO> Of(uint32_t command) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<VEXANET_TRANSREQUESTINFO> out;
    for (const auto& i : seen)
      if (i.command == command) out.push_back(i);
    return out;
  }
  bool WaitFor(uint32_t command, std::size_t count, uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return seen_one.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      std::size_t n = 0;
      for (const auto& i : seen) n += i.command == command;
      return n >= count;
    });
  }
};

VEXANET_SERVICECONFIG Config(uint16_t port, const char* group = "234.9.9.9",
                             uint16_t multi_port = 7000, const char* bind = "") {
  VEXANET_SERVICECONFIG c{};
  std::strcpy(c.bind_ip, bind);
  std::strcpy(c.multi_ip, group);
  c.multi_port = multi_port;
  c.listen_port = port;
  return c;
}

// A service on a reserved port (TCP and UDP both), or null.
VEXANET_HANDLE StartOnFreePort(Host& host, uint16_t* port, const char* bind = "") {
  VEXANET_HANDLE service = nullptr;
  *port = vx::testing::OnReservedPort([&](uint16_t p) {
    VEXANET_SERVICECONFIG c = Config(p, "234.9.9.9", 7000, bind);
    return VEXANET_StartService(&c, &Host::Callback, &host, &service) == 0;
  });
  return service;
}

std::string Q(const std::string& s) { return "\"" + s + "\""; }

}  // namespace
