// CCamCgi: the HTTP client of a camera's CGI pages. Every request opens its own connection to
// the camera's port, sends one GET and reads the reply. One request runs at a time per camera.
#pragma once

#include <string>

#include "camcgi/http_reply.h"
#include "camcgi/timeouts.h"
#include "camparams/params.h"
#include "socket/socket_base.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/types.h"

namespace lumo {

// Results beyond 0.
constexpr int kCgiBadCode = -2;       // the code cannot be set
constexpr int kCgiConnectFailed = -8;
constexpr int kCgiSendFailed = -9;
constexpr int kCgiNoReply = -10;      // no 200 reply, a bad or cut reply, or none in time
constexpr int kCgiRefused = -12;      // 401: user name or password refused

// (camera handle, BSSID, SSID, mode, security, user value), once per access point.
using CamWifiScanCallback = void (*)(void* camera, const char* bssid, const char* ssid,
                                     vx::u32 mode, vx::u32 security, void* user);

class CCamCgi : public vx::CSocketBase {
 public:
  // camera: the handle callbacks receive. address in network byte order.
  CCamCgi(void* camera, vx::u32 address, vx::u16 port, const Timeouts& timeouts = {});
  ~CCamCgi() override;

  // The Basic credential: Base64 of user ":" password, whole.
  void MakeBasicAuth(const char* user, const char* password);

  // Reads the code's page into block (which must hold the code's record); on any failure the
  // block is unchanged.
  int Get(vx::u32 code, void* block);
  // Sends the code's SET request; the PTZ command rewrite is stored back into block.
  int Set(vx::u32 code, void* block);
  int WifiScanResult(CamWifiScanCallback callback, void* user);

  // Ends a running request at once (-10) and every later one: the camera is being closed.
  void Cancel();

 private:
  // Sends "GET /<target>" and reads the reply into reply_.
  int Request(const std::string& target);

  void* camera_;
  vx::u32 address_;
  vx::u16 port_;
  Timeouts timeouts_;
  std::string credential_;
  vx::Mutex request_mutex_;
  vx::Event cancel_{vx::Event::Reset::Manual};
  HttpReplyReader reply_;
};

}  // namespace lumo
