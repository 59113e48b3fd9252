#include "camcgi/cam_cgi.h"

#include <cstring>
#include <vector>

#include "base64/base64.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/clock.h"
#include "vx/trace.h"

namespace lumo {
namespace {

void Wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

CCamCgi::CCamCgi(void* camera, vx::u32 address, vx::u16 port, const Timeouts& timeouts)
    : vx::CSocketBase(vx::SocketBaseOptions{.flush_arp = false, .connect_timeout_ms = timeouts.connect_ms}),
      camera_(camera),
      address_(address),
      port_(port),
      timeouts_(timeouts) {}

CCamCgi::~CCamCgi() {
  Cancel();
  vx::MutexGuard lock(request_mutex_);
  Wipe(credential_);
  Wipe(reply_.buffer());
}

void CCamCgi::Cancel() {
  cancel_.Set();
  StopConnect();
}

void CCamCgi::MakeBasicAuth(const char* user, const char* password) {
  std::string plain = std::string(user ? user : "") + ":" + (password ? password : "");
  std::vector<char> text(Base64Capacity(static_cast<int>(plain.size())));
  const int n = Base64Encode(plain.data(), static_cast<int>(plain.size()), text.data());
  vx::MutexGuard lock(request_mutex_);
  Wipe(credential_);
  credential_.assign(text.data(), n);
  explicit_bzero(text.data(), text.size());
  Wipe(plain);
}

int CCamCgi::Request(const std::string& target) {
  reply_ = HttpReplyReader();
  int fd = ConnectWithTimeout(address_, port_, 0);
  if (fd < 0) return kCgiConnectFailed;
  std::string request = "GET /" + target + " \r\nAuthorization: Basic " + credential_ + "\r\n\r\n";
  const int sent = SendAll(fd, request.data(), request.size(), &cancel_);
  const bool whole = sent == static_cast<int>(request.size());
  Wipe(request);
  if (!whole) {
    vx::CloseSocket(fd);
    return kCgiSendFailed;
  }
  // The whole reply within the designed wait.
  vx::Clock& clock = vx::SystemClock();
  const vx::u32 start = clock.Now();
  const vx::u32 limit = vx::DesignedWait(timeouts_.reply_ms);
  std::vector<char> chunk(16384);
  HttpReplyReader::State state = HttpReplyReader::State::kMore;
  while (state == HttpReplyReader::State::kMore) {
    const vx::u32 elapsed = clock.Now() - start;
    if (elapsed >= limit) break;
    const vx::SocketWait w = vx::WaitReadable(fd, limit - elapsed, &cancel_);
    if (w == vx::SocketWait::kReadable) {
      const int n = Recv(fd, chunk.data(), chunk.size());
      state = n > 0 ? reply_.Feed(chunk.data(), n) : reply_.Close();
    } else if (w == vx::SocketWait::kClosed) {
      state = reply_.Close();
    } else {
      break;  // time-out, cancelled, or the socket failed
    }
  }
  vx::CloseSocket(fd);
  switch (state) {
    case HttpReplyReader::State::kDone:
      return 0;
    case HttpReplyReader::State::kUnauthorized:
      return kCgiRefused;
    default:
      VX_TRACE("camera CGI: no usable reply (state %d)\n", static_cast<int>(state));
      return kCgiNoReply;
  }
}

int CCamCgi::Get(vx::u32 code, void* block) {
  vx::MutexGuard lock(request_mutex_);
  const int r = Request(GetPage(code));
  if (r != 0) return r;
  const BlockSpec* spec = GetBlock(code);
  if (spec && block) FillBlock(*spec, ReplyPairs(reply_.body()), block);
  return 0;
}

int CCamCgi::WifiScanResult(CamWifiScanCallback callback, void* user) {
  vx::MutexGuard lock(request_mutex_);
  const int r = Request(GetPage(kCamWifiScanResult));
  if (r != 0) return r;
  ParseWifiScan(ReplyPairs(reply_.body()), [&](const WifiAccessPoint& ap) {
    if (callback)
      callback(camera_, ap.bssid, ap.ssid, static_cast<vx::u32>(ap.mode),
               static_cast<vx::u32>(ap.security), user);
  });
  return 0;
}

int CCamCgi::Set(vx::u32 code, void* block) {
  vx::MutexGuard lock(request_mutex_);
  if (code == kCamPtzCommand && block) {
    CamPtzCommand command;
    std::memcpy(&command, block, sizeof command);
    RewritePtzCommand(command);
    std::memcpy(block, &command, sizeof command);
  }
  std::string query;
  const bool known = BuildSetQuery(code, block, &query) ;
  if (!known) {
    // As designed, the camera is reached before the code is looked at.
    int fd = ConnectWithTimeout(address_, port_, 0);
    if (fd < 0) return kCgiConnectFailed;
    vx::CloseSocket(fd);
    return kCgiBadCode;
  }
  const int r = Request(query);
  Wipe(query);
  return r;
}

}  // namespace lumo
