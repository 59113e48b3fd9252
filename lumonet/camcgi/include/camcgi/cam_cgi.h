// CCamCgi: the HTTP client of a camera's CGI pages. Every request opens its own connection to
// the camera's port, sends one GET and reads the reply. One request runs at a time per camera.
//
// Lock order: request_mutex_ and upload_mutex_ are each taken alone, never one under the
// other; an upload takes the request lock only to copy the credential, and no callback runs
// under either.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "camcgi/http_reply.h"
#include "camcgi/timeouts.h"
#include "camparams/params.h"
#include "socket/socket_base.h"
#include "vx/event.h"
#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/types.h"

namespace lumo {

// Results beyond 0.
constexpr int kCgiBadCode = -2;       // the code cannot be set
constexpr int kCgiConnectFailed = -8;
constexpr int kCgiSendFailed = -9;
constexpr int kCgiNoReply = -10;      // no 200 reply, a bad or cut reply, or none in time
constexpr int kCgiRefused = -12;      // 401: user name or password refused
constexpr int kCgiNoMemory = -4;
constexpr int kCgiNoThread = -5;
constexpr int kCgiUploadRunning = -16;
constexpr int kCgiBadFile = -18;      // not opened, not read whole, too large, or unsendable

// Upload kinds and the largest file an upload takes.
constexpr vx::u32 kCamUploadFirmware = 0;
constexpr vx::u32 kCamUploadWebPages = 1;
constexpr vx::u64 kCamUploadMaxFile = 64u << 20;
constexpr std::size_t kCamUploadPiece = 1024;

// The progress record of an upload (16 bytes): percent 0 to 100, result 0 or a negative code.
struct CamUpgradeProgress {
  vx::u32 kind;
  vx::u32 percent;
  vx::i32 result;
  vx::u32 zero;
};
static_assert(sizeof(CamUpgradeProgress) == 16);

// The upload's progress, on the upload thread.
using CamUpgradeCallback = std::function<void(const CamUpgradeProgress&)>;

// The multipart body of an upload: the one part "file" named "upgrade.bin", then the closing
// boundary. kCgiBadFile when the file holds the boundary line (it would end the part early).
int MakeMultipartBody(std::string_view file, std::vector<char>* body);
// The POST header of an upload of body_length bytes to page.
std::string MakeUploadHeader(const char* page, std::size_t body_length, const std::string& credential);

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

  // Starts the upload of a firmware (kind 0) or web-page file (kind 1) on a thread of its own:
  // 0, kCgiBadCode for another kind, kCgiUploadRunning, kCgiNoThread. The callback gets the
  // percent after each piece; the last call carries the result (the camera's status: 200 0,
  // 401 kCgiRefused, another or none kCgiNoReply), a failure one call with the last percent.
  int StartUpgrade(vx::u32 kind, const char* path, CamUpgradeCallback callback);
  bool UploadRunning() const;
  bool IsUploadThread() const { return upload_thread_.IsCurrent(); }
  // Posts a settings file to restore_params.cgi on the caller's thread: 0, kCgiBadFile,
  // kCgiNoMemory, kCgiConnectFailed, kCgiSendFailed, kCgiRefused or kCgiNoReply.
  int Restore(const char* path);
  // Reads backup_params.cgi; *data and *length (either may be null) receive the reply body,
  // which stays valid until the next backup on this client: a parameter request on another
  // thread (a relay session asking the same camera) does not touch it.
  int Backup(const vx::u8** data, vx::u32* length);

  // Ends a running request and upload at once and every later one: the camera is being closed.
  void Cancel();
  // Cancel, then waits for a running upload thread to end (not from the upload thread).
  void Shutdown();

 private:
  // Sends "GET /<target>" and reads the reply into reply_.
  int Request(const std::string& target);
  // Reads the file and posts it to page on fd's connection; progress (may be null) gets the
  // percent after each piece but the last. The camera's status: 0, kCgiRefused or kCgiNoReply.
  int Post(const char* page, const std::string& path, const std::function<void(vx::u32)>& progress,
           vx::u32* percent);
  // Reads the reply's status line for up to limit ms and closes fd: 0 for 200, kCgiRefused for
  // 401, else kCgiNoReply.
  int ReadStatus(int& fd, vx::u32 limit);
  void UploadThread(vx::u32 kind, const std::string& path, const CamUpgradeCallback& callback);

  void* camera_;
  vx::u32 address_;
  vx::u16 port_;
  Timeouts timeouts_;
  vx::Event cancel_{vx::Event::Reset::Manual};
  vx::Mutex request_mutex_;
  // The following fields are protected by request_mutex_.
  std::string credential_;
  HttpReplyReader reply_;
  std::string backup_;  // the last backup's body, its own copy

  mutable vx::Mutex upload_mutex_;
  // The following field is protected by upload_mutex_.
  bool upload_running_ = false;  // cleared by the upload thread as it ends
  vx::Thread upload_thread_;
};

}  // namespace lumo
