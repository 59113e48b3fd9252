// CSMTPConnection: sends one plain-text mail per connection. Connect greets the server, upgrades
// to TLS as the security mode says (RFC 3207 STARTTLS, or TLS from the first byte; a password
// goes in the clear only in mode 3), introduces itself and logs in (AUTH LOGIN, then AUTH PLAIN
// on a second connection at least as safe as the first, never after a 530); SendMessage sends
// the envelope, the header block and the body, then QUIT. Results: non-zero on success; on a
// failure 0 with last_error() set; a set cancel flag returns 0 at once, the error unchanged.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "vx/event.h"
#include "vx/types.h"

namespace vx {

class MailSocket;

// As the alarm mail settings store it.
enum class MailSecurity : int {
  kStartTlsWhenOffered = 0,  // also what older settings without a mode get
  kStartTlsRequired = 1,
  kTlsOnConnect = 2,         // port 465
  kPlain = 3,
};

// New codes besides the step codes -1 to -40.
constexpr int kMailStartTlsNotOffered = -41;
constexpr int kMailTlsFailed = -42;      // handshake or certificate
constexpr int kMailStartTlsRefused = -43;

class CSMTPConnection {
 public:
  using CancelFlag = std::atomic<bool>;

  CSMTPConnection();
  virtual ~CSMTPConnection();
  CSMTPConnection(const CSMTPConnection&) = delete;
  CSMTPConnection& operator=(const CSMTPConnection&) = delete;

  int Connect(const char* server, const char* user, const char* password, int port,
              const CancelFlag* cancel);
  int SendMessage(const char* from, const char* to, const char* copy, const char* subject,
                  const char* body, const CancelFlag* cancel);
  // QUIT when connected (-38 without its 221), then closed. Non-zero when the 221 came.
  int Disconnect();
  // From another thread: ends whatever the connection waits for.
  void Abort();

  void SetSecurity(MailSecurity security) { security_ = security; }
  // Certificates to trust instead of the system's store (a setting; tests use their own CA).
  void SetCaFile(std::string path) { ca_file_ = std::move(path); }
  // "auto": the local host name up to its first '.', at most 15 characters.
  void SetEhloName(std::string name) { ehlo_name_ = std::move(name); }

  int last_error() const { return last_error_; }
  int last_reply_code() const { return last_code_; }
  const std::string& last_reply() const { return last_reply_; }
  bool secure() const;

  // Tests: called on the sending thread each time a send finds the peer's buffers full.
  void OnSendStalledForTesting(std::function<void()> hook);

 private:
  enum class Auth { kLogin, kPlain };
  enum class Step { kOk, kFailed, kCancelled };

  // need_tls: the try fails before any credential unless TLS is on; tls_used: whether it was.
  Step TryConnect(const std::string& server, u32 address, u16 port, const std::string& user,
                  const std::string& password, Auth auth, bool need_tls, bool& tls_used,
                  const CancelFlag* cancel);
  Step Hello(const CancelFlag* cancel);
  Step Upgrade(const std::string& server, bool has_password, const CancelFlag* cancel);
  Step LoginAuth(const std::string& user, const std::string& password, const CancelFlag* cancel);
  Step PlainAuth(const std::string& user, const std::string& password, const CancelFlag* cancel);
  // Sends text; on a failure sets code. secret: never traced, wiped after.
  Step Command(std::string text, int code, const CancelFlag* cancel, bool secret = false);
  // Reads one reply; kOk when its final line has expected, else the step code (or -39, -40).
  Step Reply(int expected, int code, const CancelFlag* cancel);
  Step Fail(int code);
  void CloseConnection();

  std::unique_ptr<MailSocket> socket_;
  Event abort_{Event::Reset::Manual};
  MailSecurity security_ = MailSecurity::kStartTlsWhenOffered;
  std::string ca_file_;
  std::string ehlo_name_ = "auto";
  std::string pending_;  // received bytes not yet part of a reply
  bool connected_ = false;
  bool ehlo_ok_ = false;
  bool starttls_ = false, auth_login_ = false, auth_plain_ = false, eight_bit_ = false;
  int last_error_ = 0;
  int last_code_ = 0;
  std::string last_reply_;
};

}  // namespace vx
