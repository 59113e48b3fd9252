/*
 * Carries the mail dialogue's bytes over one TCP descriptor, with OpenSSL layered on it when
 * asked. Connect must succeed first; StartTls may then wrap the same descriptor, and from there
 * Send and Receive take the TLS branch because ssl_ is set. StartTls and Send try the operation
 * first and wait only when it would block, looking at the cancel callback and the timeout between
 * waits. Shutdown is the call meant for another thread: it shares fd_ with Connect and Close under
 * close_lock_, while the TLS objects are used without a lock by the owning thread.
 */
#include "mail_socket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>

#include "vx/clock.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

namespace {

// Milliseconds per wait. The timeout is tested only between waits, so it can be overrun by about
// one slice: with 1000 ms, a wait begun at 990 may end near 1240.
constexpr u32 kSlice = 250;

bool IsAddressText(const std::string& host) {
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

MailSocket::Result MailSocket::Connect(u32 address, u16 port, u32 timeout_ms,
                                       const Cancelled& cancelled) {
  Close();
  ConnectFailure why = ConnectFailure::kNone;
  const int fd = ConnectTcp(address, port, timeout_ms, &abort_, cancelled, &why);
  if (fd >= 0) {
    // The lock covers just the hand-over of the descriptor. While ConnectTcp still runs, Shutdown
    // has no descriptor to act on, and abort_ is what ends the attempt.
    std::lock_guard<std::mutex> guard(close_lock_);
    fd_ = fd;
    return Result::kOk;
  }
  if (why == ConnectFailure::kCancelled) return Result::kCancelled;
  return why == ConnectFailure::kTimeout ? Result::kTimeout : Result::kFailed;
}

MailSocket::Result MailSocket::StartTls(const std::string& host, const std::string& ca_file,
                                        u32 timeout_ms, const Cancelled& cancelled) {
  if (fd_ < 0 || ssl_) return Result::kFailed;
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return Result::kFailed;
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  // With SSL_VERIFY_PEER a bad certificate or a wrong host name makes SSL_connect itself fail, so
  // a result of 1 needs no further check.
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  const bool trusted = ca_file.empty()
                           ? SSL_CTX_set_default_verify_paths(ctx_) == 1
                           : SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr) == 1;
  ssl_ = trusted ? SSL_new(ctx_) : nullptr;
  if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 || SSL_set1_host(ssl_, host.c_str()) != 1 ||
      (!IsAddressText(host) && SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1)) {
    VX_TRACE("mail: TLS could not be set up\n");
    Close();
    return Result::kFailed;
  }
  const u32 start = TickCount();
  for (;;) {
    const int r = SSL_connect(ssl_);
    if (r == 1) return Result::kOk;
    const int error = SSL_get_error(ssl_, r);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      // The verify result must be read before Close frees ssl_. It reads "ok" when the handshake
      // failed for a reason other than the certificate.
      VX_TRACE("mail: TLS handshake failed (%s)\n",
               X509_verify_cert_error_string(SSL_get_verify_result(ssl_)));
      Close();
      return Result::kFailed;
    }
    if (cancelled && cancelled()) {
      Close();
      return Result::kCancelled;
    }
    if (TickCount() - start >= timeout_ms) {
      Close();
      return Result::kTimeout;
    }
    // OpenSSL may need either direction during a handshake, so the wait follows its error code.
    // Only a stop ends the loop here; after other outcomes the next SSL_connect tells what
    // happened.
    const bool stopped = error == SSL_ERROR_WANT_READ
                             ? WaitReadable(fd_, kSlice, &abort_) == SocketWait::kStopped
                             : WaitWritable(fd_, kSlice, &abort_) == SendWait::kStopped;
    if (stopped) {
      Close();
      return Result::kCancelled;
    }
  }
}

MailSocket::Result MailSocket::Send(std::string_view data, u32 timeout_ms,
                                    const Cancelled& cancelled) {
  if (fd_ < 0) return Result::kFailed;
  // The timeout runs from the last bytes accepted, not from the start: with 1000 ms, progress at
  // 900 moves the limit to 1900.
  u32 last_progress = TickCount();
  while (!data.empty()) {
    // A peer that reads slowly keeps every send making progress: abort is checked on each.
    if (abort_.IsSet()) return Result::kCancelled;
    int sent = 0;
    bool want_read = false;
    if (ssl_) {
      // SSL_write takes an int, hence at most 1 MiB a call. After a "want" error OpenSSL expects
      // the same buffer and length again, which holds because data moves on only after success.
      const int r = SSL_write(ssl_, data.data(), int(std::min<std::size_t>(data.size(), 1 << 20)));
      if (r > 0) {
        sent = r;
      } else {
        const int error = SSL_get_error(ssl_, r);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return Result::kFailed;
        want_read = error == SSL_ERROR_WANT_READ;
      }
    } else {
      sent = SendSome(fd_, data.data(), data.size());
      if (sent < 0) return Result::kFailed;
    }
    if (sent > 0) {
      data.remove_prefix(std::size_t(sent));
      last_progress = TickCount();
      continue;
    }
    if (cancelled && cancelled()) return Result::kCancelled;
    if (TickCount() - last_progress >= timeout_ms) return Result::kTimeout;
    if (on_send_stalled_) on_send_stalled_();
    if (want_read ? WaitReadable(fd_, kSlice, &abort_) == SocketWait::kStopped
                  : WaitWritable(fd_, kSlice, &abort_) == SendWait::kStopped) {
      return Result::kCancelled;
    }
  }
  return Result::kOk;
}

int MailSocket::Receive(char* buffer, std::size_t capacity, u32 wait_ms) {
  if (fd_ < 0) return -1;
  const int want = int(std::min<std::size_t>(capacity, 1 << 20));
  if (ssl_) {
    // Bytes TLS already decrypted wait in OpenSSL, not in the socket.
    if (SSL_pending(ssl_) == 0) {
      const SocketWait w = WaitReadable(fd_, wait_ms, &abort_);
      if (w == SocketWait::kTimeout) return 0;
      if (w == SocketWait::kStopped || w == SocketWait::kError) return -1;
    }
    const int r = SSL_read(ssl_, buffer, want);
    if (r > 0) return r;
    const int error = SSL_get_error(ssl_, r);
    // A readable socket may hold only part of a TLS record or no application data, so 0 can come
    // back before wait_ms has passed.
    return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
  }
  const SocketWait w = WaitReadable(fd_, wait_ms, &abort_);
  if (w == SocketWait::kTimeout) return 0;
  // An abort gives -1 just as a broken connection does; the caller has to look at the abort event
  // to tell them apart.
  if (w != SocketWait::kReadable) return -1;
  const int n = RecvOnce(fd_, buffer, std::size_t(want));
  return n > 0 ? n : -1;
}

void MailSocket::Shutdown() {
  std::lock_guard<std::mutex> guard(close_lock_);
  // Only shuts down and leaves the closing to Close. The lock keeps the descriptor number from
  // being closed and reused by another connection in between.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

// Can be called repeatedly, as Connect and the destructor do: the TLS pointers go back to null, so
// nothing is freed twice. SSL_set_fd leaves the descriptor with its caller, so it is closed
// separately, after TLS has let go of it.
void MailSocket::Close() {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  std::lock_guard<std::mutex> guard(close_lock_);
  CloseSocket(fd_);
}

}  // namespace vx
