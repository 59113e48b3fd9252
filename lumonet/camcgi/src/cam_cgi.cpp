/*
 * Talks to one camera over HTTP, with GET requests for parameters and multipart POSTs for files.
 * Get, Set, WifiScanResult and Backup hold request_mutex_ while Request makes a new connection and
 * collects the whole reply in reply_, and they read that reply before the lock goes. StartUpgrade
 * runs Post on upload_thread_, Restore runs it on the caller's thread; Post takes request_mutex_
 * just to copy the credential, so parameter requests go on during an upload. upload_mutex_ guards
 * the flag that admits one upgrade at a time, and cancel_ cuts short sends and waits on both
 * paths.
 */
#include "camcgi/cam_cgi.h"

#include <cstring>
#include <vector>

#include "vx/base64.h"
#include "vx/bytes.h"
#include "vx/designed_wait.h"
#include "vx/file.h"
#include "vx/socket.h"
#include "vx/clock.h"
#include "vx/trace.h"

namespace lumo {
namespace {

// Its first line is two dashes plus the boundary that MakeUploadHeader announces, so the two must
// change together. The head is 126 bytes and the tail 20: a 2500-byte file makes a body of 2646.
constexpr std::string_view kPartHead =
    "------ipcamera\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upgrade.bin\"\r\n"
    "Content-Type: application/x-macbinary\r\n\r\n";
constexpr std::string_view kPartTail = "\r\n------ipcamera--\r\n";
// The tail without its closing dashes, so that a search finds both a closing and an ordinary
// boundary line.
constexpr std::string_view kPartEnd = "\r\n------ipcamera";

}  // namespace

int MakeMultipartBody(std::string_view file, std::vector<char>* body) {
  // A parser would end the part at this text: of "abc\r\n------ipcamera--\r\nrest" it would keep
  // "abc" and lose the rest.
  if (file.find(kPartEnd) != std::string_view::npos) return kCgiBadFile;
  try {
    body->clear();
    // Room for all three pieces is taken here, inside the try, so the inserts below do not
    // allocate again.
    body->reserve(kPartHead.size() + file.size() + kPartTail.size());
  } catch (const std::bad_alloc&) {
    return kCgiNoMemory;
  }
  body->insert(body->end(), kPartHead.begin(), kPartHead.end());
  body->insert(body->end(), file.begin(), file.end());
  body->insert(body->end(), kPartTail.begin(), kPartTail.end());
  return 0;
}

// body_length counts the part head and tail as well as the file. The result holds the credential,
// so the caller wipes it after sending.
std::string MakeUploadHeader(const char* page, std::size_t body_length, const std::string& credential) {
  return std::string("POST /") + page + "? HTTP/1.1\r\nContent-Length: " + std::to_string(body_length) +
         "\r\nContent-Type: multipart/form-data; boundary=----ipcamera\r\nAuthorization: Basic " +
         credential + "\r\n\r\n";
}

CCamCgi::CCamCgi(void* camera, vx::u32 address, vx::u16 port, const Timeouts& timeouts)
    : vx::CSocketBase(vx::SocketBaseOptions{.flush_arp = false, .connect_timeout_ms = timeouts.connect_ms}),
      camera_(camera),
      address_(address),
      port_(port),
      timeouts_(timeouts) {}

CCamCgi::~CCamCgi() {
  Shutdown();
  // Waits for a request still running on another thread; Shutdown has set cancel_, which ends its
  // waits early.
  vx::MutexGuard lock(request_mutex_);
  vx::Wipe(credential_);
  vx::Wipe(reply_.buffer());
  vx::Wipe(backup_);  // the camera's accounts
}

// Sends, reply waits and the pause between upload pieces watch cancel_; the connect is not given
// it and has to be stopped separately.
void CCamCgi::Cancel() {
  cancel_.Set();
  StopConnect();
}

void CCamCgi::Shutdown() {
  Cancel();
  upload_thread_.Join();  // does nothing on the upload thread itself
}

bool CCamCgi::UploadRunning() const {
  vx::MutexGuard lock(upload_mutex_);
  return upload_running_;
}

int CCamCgi::StartUpgrade(vx::u32 kind, const char* path, CamUpgradeCallback callback) {
  if (kind != kCamUploadFirmware && kind != kCamUploadWebPages) return kCgiBadCode;
  if (!path) return kCgiBadFile;
  {
    vx::MutexGuard lock(upload_mutex_);
    // From the last notice of an upload its thread is still ending: it cannot start the next.
    if (upload_running_ || upload_thread_.IsCurrent()) return kCgiUploadRunning;
    upload_running_ = true;  // taken: a second caller is refused while this one starts
  }
  // Joined without upload_mutex_: the last notice may call UploadRunning, which takes that mutex,
  // and both threads would then wait for each other.
  upload_thread_.Join();  // the last upload's thread, ended or ending its last notice
  std::string file(path, strnlen(path, 259));
  if (!upload_thread_.Create([this, kind, file = std::move(file), callback = std::move(callback)](vx::Thread&) {
        UploadThread(kind, file, callback);
      })) {
    vx::MutexGuard lock(upload_mutex_);
    // No thread will clear the flag now; left set, it would refuse every later upgrade.
    upload_running_ = false;
    return kCgiNoThread;
  }
  upload_thread_.Resume();
  return 0;
}

void CCamCgi::UploadThread(vx::u32 kind, const std::string& path, const CamUpgradeCallback& callback) {
  CamUpgradeProgress progress{kind, 0, 0, 0};
  auto report = [&](vx::u32 percent) {
    progress.percent = percent;
    if (callback) callback(progress);
  };
  vx::u32 percent = 0;
  const int result = Post(kind == kCamUploadWebPages ? "upgrade_htmls.cgi" : "upgrade_firmware.cgi",
                          path, report, &percent);
  // Progress calls made from within Post carry result 0; the outcome goes out just once, in the
  // last notice.
  progress.result = result;
  {
    // Over before its last notice: a host may start the next upload as soon as it hears.
    vx::MutexGuard lock(upload_mutex_);
    upload_running_ = false;
  }
  report(percent);
}

// Sends the file as one multipart body and returns the camera's answer. percent ends as the share
// handed to the socket, so a refusal after the whole body leaves it at 100, while a bad file
// leaves it at 0.
int CCamCgi::Post(const char* page, const std::string& path,
                  const std::function<void(vx::u32)>& progress, vx::u32* percent) {
  *percent = 0;
  std::vector<char> body;
  {
    vx::File file;
    if (file.Open(path, vx::File::kRead, vx::File::kShareRead, vx::File::Disposition::OpenExisting) !=
        vx::FileError::Ok)
      return kCgiBadFile;
    const vx::i64 size = file.Size();
    if (size < 0 || static_cast<vx::u64>(size) > kCamUploadMaxFile) return kCgiBadFile;
    // Lives in this block only: the file's own copy is freed, and the file closed, before the slow
    // sending starts.
    std::string data;
    try {
      data.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      return kCgiNoMemory;
    }
    if (file.Read(data.data(), data.size()) != size) return kCgiBadFile;
    const int made = MakeMultipartBody(data, &body);
    if (made != 0) return made;
  }
  std::string credential;
  {
    vx::MutexGuard lock(request_mutex_);
    // Copied so that the lock is not held for the whole upload; a later MakeBasicAuth does not
    // change this one.
    credential = credential_;
  }
  std::string header = MakeUploadHeader(page, body.size(), credential);
  vx::Wipe(credential);
  int fd = ConnectWithTimeout(address_, port_, 0);
  if (fd < 0) {
    vx::Wipe(header);
    return kCgiConnectFailed;
  }
  const bool header_sent = SendAll(fd, header.data(), header.size(), &cancel_) == static_cast<int>(header.size());
  vx::Wipe(header);
  if (!header_sent) {
    vx::CloseSocket(fd);
    return kCgiSendFailed;
  }
  for (std::size_t sent = 0; sent < body.size();) {
    const std::size_t n = std::min(kCamUploadPiece, body.size() - sent);
    if (cancel_.IsSet() || SendAll(fd, body.data() + sent, n, &cancel_) != static_cast<int>(n)) {
      // A camera that refused the request early (a 401 before the body) has said why.
      const int early = cancel_.IsSet() ? kCgiNoReply : ReadStatus(fd, 0);
      vx::CloseSocket(fd);
      return early == kCgiRefused ? kCgiRefused : kCgiSendFailed;
    }
    sent += n;
    // Multiplied in 64 bits before dividing, rounding down: 1024 of 2646 bytes gives 38, and less
    // than the whole body never gives 100.
    const vx::u32 now = static_cast<vx::u32>(static_cast<vx::u64>(sent) * 100 / body.size());
    if (sent == body.size()) {
      *percent = now;
      break;  // the last call carries the camera's answer
    }
    *percent = now;
    if (progress) progress(now);
    cancel_.Wait(vx::DesignedWait(timeouts_.piece_pause_ms));
  }
  return ReadStatus(fd, vx::DesignedWait(timeouts_.reply_ms));
}

// Reads just until the status line is known, then closes the socket whatever came; the body is not
// awaited.
int CCamCgi::ReadStatus(int& fd, vx::u32 limit) {
  // The camera's status line: a rejected file must not read as done.
  HttpReplyReader reply;
  vx::Clock& clock = vx::SystemClock();
  const vx::u32 start = clock.Now();
  char chunk[4096];
  while (reply.status() < 0 && reply.state() == HttpReplyReader::State::kMore) {
    const vx::u32 elapsed = clock.Now() - start;
    // Greater, not equal: with a limit of 0 the first pass still looks once for a status that has
    // already arrived.
    if (elapsed > limit) break;
    const vx::SocketWait w = vx::WaitReadable(fd, limit - elapsed, &cancel_);
    if (w != vx::SocketWait::kReadable) break;
    const int n = Recv(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    reply.Feed(chunk, n);
  }
  vx::CloseSocket(fd);
  if (reply.status() == 200) return 0;
  return reply.status() == 401 ? kCgiRefused : kCgiNoReply;
}

// Blocks until the camera answers and does not touch upload_running_, so it neither refuses nor is
// refused by an upgrade.
int CCamCgi::Restore(const char* path) {
  if (!path) return kCgiBadFile;
  vx::u32 percent = 0;
  return Post("restore_params.cgi", std::string(path, strnlen(path, 259)), nullptr, &percent);
}

int CCamCgi::Backup(const vx::u8** data, vx::u32* length) {
  vx::MutexGuard lock(request_mutex_);
  const int r = Request(GetPage(kCamBackup));
  if (r != 0) return r;
  // Copied while the request lock is held: the next request on any thread refills reply_.
  vx::Wipe(backup_);
  backup_.assign(reply_.body());
  // Points into backup_, so it holds until the next Backup or the end of this object, though the
  // lock is released on return.
  if (data) *data = reinterpret_cast<const vx::u8*>(backup_.data());
  if (length) *length = static_cast<vx::u32>(backup_.size());
  return 0;
}

void CCamCgi::MakeBasicAuth(const char* user, const char* password) {
  // A null user or password counts as empty. "admin" and "secret" give the 12 bytes
  // "admin:secret", which encode to 16 characters.
  std::string plain = std::string(user ? user : "") + ":" + (password ? password : "");
  std::vector<char> text(vx::Base64Capacity(static_cast<int>(plain.size())));
  const int n = vx::Base64Encode(plain.data(), static_cast<int>(plain.size()), text.data());
  vx::MutexGuard lock(request_mutex_);
  vx::Wipe(credential_);
  credential_.assign(text.data(), n);
  vx::Wipe(text.data(), text.size());
  vx::Wipe(plain);
}

// The caller holds request_mutex_, which covers both credential_ and reply_, and keeps it while it
// uses the body.
int CCamCgi::Request(const std::string& target) {
  // A reader that has reached an end state ignores further bytes, so each request needs a new one.
  reply_ = HttpReplyReader();
  int fd = ConnectWithTimeout(address_, port_, 0);
  if (fd < 0) return kCgiConnectFailed;
  std::string request = "GET /" + target + " \r\nAuthorization: Basic " + credential_ + "\r\n\r\n";
  const int sent = SendAll(fd, request.data(), request.size(), &cancel_);
  const bool whole = sent == static_cast<int>(request.size());
  vx::Wipe(request);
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
      // The end of the connection is not yet a failure: a reply without Content-Length or chunks
      // is complete only then, and Close decides.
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
    // Also reached with kMore, when the time ran out or the wait was cancelled before the reply
    // was whole.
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
  // Reached only after a complete 200 reply, so a failed request leaves the caller's block as it
  // was.
  if (spec && block) FillBlock(*spec, ReplyPairs(reply_.body()), block);
  return 0;
}

int CCamCgi::WifiScanResult(CamWifiScanCallback callback, void* user) {
  vx::MutexGuard lock(request_mutex_);
  const int r = Request(GetPage(kCamWifiScanResult));
  if (r != 0) return r;
  // The callback runs with request_mutex_ held: requests from other threads wait until the last
  // access point is reported.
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
    // The caller sees the rewritten command in its own block after the call.
    std::memcpy(block, &command, sizeof command);
  }
  std::string query;
  const bool known = BuildSetQuery(code, block, &query) ;
  if (!known) {
    // As designed, the camera is reached before the code is looked at.
    int fd = ConnectWithTimeout(address_, port_, 0);
    // An unreachable camera therefore hides a bad code: the caller gets kCgiConnectFailed, not
    // kCgiBadCode.
    if (fd < 0) return kCgiConnectFailed;
    vx::CloseSocket(fd);
    return kCgiBadCode;
  }
  const int r = Request(query);
  // The query carries the block's values, which for kCamUsers are the camera's accounts.
  vx::Wipe(query);
  return r;
}

}  // namespace lumo
