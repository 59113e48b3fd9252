// One mail server connection over a non-blocking socket: plain, or TLS once StartTls succeeded
// (OpenSSL 3, the peer's certificate checked against the host name). Every wait is sliced so
// that the caller's cancel flag is seen within 250 ms; the abort event ends any wait at once.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "vx/event.h"
#include "vx/types.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace vx {

class MailSocket {
 public:
  using Cancelled = std::function<bool()>;
  enum class Result { kOk, kFailed, kTimeout, kCancelled };

  explicit MailSocket(const Event& abort) : abort_(abort) {}
  ~MailSocket() { Close(); }
  MailSocket(const MailSocket&) = delete;
  MailSocket& operator=(const MailSocket&) = delete;

  Result Connect(u32 address, u16 port, u32 timeout_ms, const Cancelled& cancelled);
  // The TLS handshake as a client of host; ca_file empty: the system's CA store.
  Result StartTls(const std::string& host, const std::string& ca_file, u32 timeout_ms,
                  const Cancelled& cancelled);
  Result Send(std::string_view data, u32 timeout_ms, const Cancelled& cancelled);
  // Waits up to wait_ms for data: the count received (> 0), 0 when none came, -1 when the
  // peer closed or the connection broke.
  int Receive(char* buffer, std::size_t capacity, u32 wait_ms);
  // From another thread: both directions down, so every wait ends.
  void Shutdown();
  void Close();

  // Tests: called on the sending thread each time a send finds the socket full and waits.
  void OnSendStalledForTesting(std::function<void()> hook) { on_send_stalled_ = std::move(hook); }

  bool open() const { return fd_ >= 0; }
  bool secure() const { return ssl_ != nullptr; }

 private:
  const Event& abort_;
  std::mutex close_lock_;  // Shutdown from another thread never meets a closed descriptor
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::function<void()> on_send_stalled_;
};

}  // namespace vx
