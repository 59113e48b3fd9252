/*
 * Logs in to an SMTP server and sends one mail over that session, with optional TLS. Connect
 * resolves the host and runs TryConnect up to twice, first with AUTH LOGIN and then with AUTH
 * PLAIN on a new connection; SendMessage then sends envelope, headers and body and quits. Each
 * exchange is a Command followed by a Reply, and each gives a Step: a failure stores its code in
 * last_error_, while a cancel leaves that field alone. Bytes read beyond one reply wait in
 * pending_ for the next. A caller's flag cancels a call, and Abort also shuts down the socket.
 */
#include "mail/smtp_connection.h"

#include <unistd.h>

#include <ctime>

#include "vx/base64.h"
#include "mail/mail_text.h"
#include "mail_socket.h"
#include "vx/bytes.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/socket.h"
#include "vx/trace.h"

namespace vx {

namespace {

constexpr u32 kReplyTimeoutMs = 60000;
constexpr u32 kConnectTimeoutMs = 20000;

// A null pointer means that the caller cannot cancel. Relaxed order is enough, since no other data
// is read on the strength of this flag.
bool IsSet(const CSMTPConnection::CancelFlag* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

std::string Base64(std::string_view bytes) {
  // The buffer starts at the full capacity and is then cut to the length the encoder returns.
  std::string out(std::size_t(vx::Base64Capacity(int(bytes.size()))), '\0');
  out.resize(std::size_t(vx::Base64Encode(bytes.data(), int(bytes.size()), out.data())));
  return out;
}

// The prompt of a 334 reply: what follows "334 ", Base64-decoded.
std::string Prompt(const std::string& reply) {
  // The last "334 " is used, so in a multi-line reply the prompt comes from the final line.
  // Without one the prompt is empty and matches no expected text.
  const std::size_t at = reply.rfind("334 ");
  return at == std::string::npos ? std::string() : vx::Base64DecodeLenient(reply.substr(at + 4));
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

CSMTPConnection::CSMTPConnection() : socket_(std::make_unique<MailSocket>(abort_)) {}

// Destroying an open session sends QUIT and may wait for its answer.
CSMTPConnection::~CSMTPConnection() { Disconnect(); }

bool CSMTPConnection::secure() const { return socket_->secure(); }

void CSMTPConnection::OnSendStalledForTesting(std::function<void()> hook) {
  socket_->OnSendStalledForTesting(std::move(hook));
}

void CSMTPConnection::Abort() {
  // The flag is set before the shutdown. In the other order Reply could see the broken connection
  // first and report a failure instead of a cancel.
  abort_.Set();
  socket_->Shutdown();
}

// Callers that return an int write "Fail(code), 0" to store the code and return 0 in one
// statement.
CSMTPConnection::Step CSMTPConnection::Fail(int code) {
  last_error_ = code;
  return Step::kFailed;
}

// The code is what last_error_ gets if the send fails. A secret text stays out of the trace, and
// because it is taken by value, the copy held here can be wiped whatever the result of the send.
CSMTPConnection::Step CSMTPConnection::Command(std::string text, int code,
                                               const CancelFlag* cancel, bool secret) {
  if (!secret) VX_TRACE("mail > %.*s", int(text.size()), text.c_str());
  const auto cancelled = [cancel] { return IsSet(cancel); };
  const MailSocket::Result r = socket_->Send(text, DesignedWait(kReplyTimeoutMs), cancelled);
  if (secret) vx::Wipe(text);
  if (r == MailSocket::Result::kCancelled) return Step::kCancelled;
  return r == MailSocket::Result::kOk ? Step::kOk : Fail(code);
}

// Succeeds only when a complete reply has the expected code. Another code or a lost connection
// gives the caller's code, silence gives -39, and a malformed or oversized reply gives -40.
CSMTPConnection::Step CSMTPConnection::Reply(int expected, int code, const CancelFlag* cancel) {
  SmtpReplyReader reader;
  // What the last call left over is parsed first; if it already holds a whole reply, the socket is
  // not read at all.
  reader.Feed(pending_.data(), pending_.size());
  pending_.clear();
  u32 last_data = TickCount();
  char buffer[4096];
  while (reader.state() == SmtpReplyReader::State::kIncomplete) {
    if (IsSet(cancel)) return Step::kCancelled;
    // The limit is on silence, not on the whole reply, since every piece received restarts it.
    // Unsigned subtraction stays right when the tick counter wraps.
    if (TickCount() - last_data > DesignedWait(kReplyTimeoutMs)) return Fail(-39);
    // The short wait of 250 ms bounds how long a set cancel flag goes unnoticed. A result of 0
    // means that nothing has come yet.
    const int n = socket_->Receive(buffer, sizeof buffer, 250);
    if (n < 0) {
      last_reply_ = reader.text();
      return abort_.IsSet() ? Step::kCancelled : Fail(code);
    }
    if (n > 0) {
      last_data = TickCount();
      reader.Feed(buffer, std::size_t(n));
    }
  }
  last_reply_ = reader.text();
  if (reader.state() != SmtpReplyReader::State::kComplete) return Fail(-40);
  last_code_ = reader.code();
  pending_ = reader.Rest();  // what came early belongs to the next reply
  return last_code_ == expected ? Step::kOk : Fail(code);
}

// Ends a try without hiding why it failed. QUIT goes out with no cancel flag, so a cancelled try
// still says goodbye, but after Abort it is skipped.
void CSMTPConnection::CloseConnection() {
  if (connected_ && socket_->open() && !abort_.IsSet()) {
    // The failure that ended the try is what the caller learns, not the QUIT's.
    const int error = last_error_;
    if (Command("QUIT\r\n", -38, nullptr) == Step::kOk) Reply(221, -38, nullptr);
    last_error_ = error;
  }
  connected_ = false;
  pending_.clear();
  socket_->Close();
}

// Returns 1 only if QUIT was sent and answered with 221. Unlike CloseConnection it lets a failed
// QUIT set last_error_ to -38.
int CSMTPConnection::Disconnect() {
  bool quit = false;
  if (connected_ && socket_->open() && !abort_.IsSet()) {
    quit = Command("QUIT\r\n", -38, nullptr) == Step::kOk && Reply(221, -38, nullptr) == Step::kOk;
  }
  connected_ = false;
  pending_.clear();
  socket_->Close();
  return quit ? 1 : 0;
}

CSMTPConnection::Step CSMTPConnection::Hello(const CancelFlag* cancel) {
  // The computed name replaces "auto", so the host name is looked up only once.
  if (ehlo_name_ == "auto") {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    ehlo_name_ = EhloName(host);
  }
  ehlo_ok_ = false;
  // Cleared before the command, so that offers from an earlier connection or from before TLS
  // cannot survive a refused EHLO.
  starttls_ = auth_login_ = auth_plain_ = eight_bit_ = false;
  Step s = Command("EHLO " + ehlo_name_ + "\r\n", -5, cancel);
  if (s != Step::kOk) return s;
  s = Reply(250, -6, cancel);
  if (s == Step::kCancelled) return s;
  if (s == Step::kOk) {
    ehlo_ok_ = true;
    const EhloOffers offers = ReadEhloOffers(last_reply_);
    starttls_ = offers.starttls;
    auth_login_ = offers.auth_login;
    auth_plain_ = offers.auth_plain;
    eight_bit_ = offers.eight_bit_mime;
    return Step::kOk;
  }
  if (last_error_ == -39) return s;  // a silent server does not get a second greeting
  // A server that refuses EHLO may still know HELO. It announces nothing, so the offer flags stay
  // false and the body goes as quoted-printable.
  s = Command("HELO " + ehlo_name_ + "\r\n", -5, cancel);
  if (s != Step::kOk) return s;
  return Reply(250, -6, cancel);
}

CSMTPConnection::Step CSMTPConnection::Upgrade(const std::string& server, bool has_password,
                                               const CancelFlag* cancel) {
  // These two modes never send STARTTLS: one stays in the clear even if it is offered, the other
  // is inside TLS already.
  if (security_ == MailSecurity::kPlain || security_ == MailSecurity::kTlsOnConnect) return Step::kOk;
  if (!starttls_) {
    // Mode 0 keeps older servers without a password working; only mode 3 sends a password in
    // the clear, so a server (or a proxy) that offers no STARTTLS gets none.
    return security_ == MailSecurity::kStartTlsRequired || has_password
               ? Fail(kMailStartTlsNotOffered)
               : Step::kOk;
  }
  Step s = Command("STARTTLS\r\n", kMailStartTlsRefused, cancel);
  if (s != Step::kOk) return s;
  if ((s = Reply(220, kMailStartTlsRefused, cancel)) != Step::kOk) return s;
  if (!pending_.empty()) {
    // Bytes after the 220 came before TLS: whoever sent them could make them the first reply
    // inside it (RFC 3207 5), so the mail goes no further.
    pending_.clear();
    return Fail(kMailTlsFailed);
  }
  const auto cancelled = [cancel] { return IsSet(cancel); };
  switch (socket_->StartTls(server, ca_file_, DesignedWait(kReplyTimeoutMs), cancelled)) {
    case MailSocket::Result::kOk: break;
    case MailSocket::Result::kCancelled: return Step::kCancelled;
    default: return Fail(kMailTlsFailed);
  }
  // What was offered in the clear counts no more (RFC 3207 4.2).
  return Hello(cancel);
}

// Sends each credential only after the decoded prompt has asked for it. "Username:" in any letter
// case passes; "User Name" differs at its fifth character and ends with -10 before the user name
// is sent.
CSMTPConnection::Step CSMTPConnection::LoginAuth(const std::string& user,
                                                 const std::string& password,
                                                 const CancelFlag* cancel) {
  Step s = Command("AUTH LOGIN\r\n", -7, cancel);
  if (s != Step::kOk || (s = Reply(334, -8, cancel)) != Step::kOk) return s;
  if (!StartsNoCase(Prompt(last_reply_), "Username:")) return Fail(-10);
  if ((s = Command(Base64(user) + "\r\n", -9, cancel, true)) != Step::kOk) return s;
  if ((s = Reply(334, -11, cancel)) != Step::kOk) return s;
  if (!StartsNoCase(Prompt(last_reply_), "Password:")) return Fail(-14);
  if ((s = Command(Base64(password) + "\r\n", -12, cancel, true)) != Step::kOk) return s;
  return Reply(235, -13, cancel);
}

CSMTPConnection::Step CSMTPConnection::PlainAuth(const std::string& user,
                                                 const std::string& password,
                                                 const CancelFlag* cancel) {
  std::string message;
  // With the exact size reserved, appending does not move the text to a new buffer, so the wipe
  // below covers the only place where the message was built.
  message.reserve(user.size() + password.size() + 2);
  // The form is NUL, user, NUL, password. A user of 5 bytes and a password of 7 give 14 bytes, so
  // 20 Base64 characters.
  message += '\0';
  message += user;
  message += '\0';
  message += password;
  std::string command = "AUTH PLAIN " + Base64(message) + "\r\n";
  vx::Wipe(message);
  const Step s = Command(std::move(command), -15, cancel, true);
  if (s != Step::kOk) return s;
  return Reply(235, -21, cancel);
}

// Takes one connection from the TCP connect to an accepted login. tls_used becomes true only if
// the try got as far as authentication over TLS; Connect hands it to the next try as need_tls.
CSMTPConnection::Step CSMTPConnection::TryConnect(const std::string& server, u32 address, u16 port,
                                                  const std::string& user,
                                                  const std::string& password, Auth auth,
                                                  bool need_tls, bool& tls_used,
                                                  const CancelFlag* cancel) {
  const auto cancelled = [cancel] { return IsSet(cancel); };
  switch (socket_->Connect(address, port, DesignedWait(kConnectTimeoutMs), cancelled)) {
    case MailSocket::Result::kOk: break;
    case MailSocket::Result::kCancelled: return Step::kCancelled;
    default: return Fail(-3);
  }
  if (IsSet(cancel)) return Step::kCancelled;
  // In this mode the server's greeting is already encrypted, so the handshake must come before the
  // first Reply.
  if (security_ == MailSecurity::kTlsOnConnect) {
    switch (socket_->StartTls(server, ca_file_, DesignedWait(kReplyTimeoutMs), cancelled)) {
      case MailSocket::Result::kOk: break;
      case MailSocket::Result::kCancelled: return Step::kCancelled;
      default: return Fail(kMailTlsFailed);
    }
  }
  // Set only now, so that a connection that failed earlier is closed without a QUIT.
  connected_ = true;
  Step s = Reply(220, -4, cancel);
  if (s != Step::kOk) return s;
  if (IsSet(cancel)) return Step::kCancelled;
  if ((s = Hello(cancel)) != Step::kOk ||
      (s = Upgrade(server, !password.empty(), cancel)) != Step::kOk)
    return s;
  if (IsSet(cancel)) return Step::kCancelled;
  // A second connection is never less safe than the first one was.
  if (need_tls && !socket_->secure()) return Fail(kMailStartTlsNotOffered);
  tls_used = socket_->secure();
  // Only what the server offers is tried; a HELO server offers nothing, so both are tried.
  if (auth == Auth::kLogin) {
    // Gives the same code as a refused AUTH LOGIN, but without sending the command. Connect then
    // goes on to PLAIN.
    if (ehlo_ok_ && !auth_login_) return Fail(-8);
    s = LoginAuth(user, password, cancel);
  } else {
    if (ehlo_ok_ && !auth_plain_) return Fail(-21);
    s = PlainAuth(user, password, cancel);
  }
  if (s == Step::kOk && IsSet(cancel)) return Step::kCancelled;
  return s;
}

// Returns 1 with the session logged in, otherwise 0. Any earlier session is closed first, and both
// tries use the address resolved once here.
int CSMTPConnection::Connect(const char* server, const char* user, const char* password, int port,
                             const CancelFlag* cancel) {
  CloseConnection();
  if (!server || port <= 0 || port > 65535) return Fail(-2), 0;
  const std::string host = server, name = user ? user : "";
  std::string secret = password ? password : "";
  const u32 address = ResolveHost(server);
  if (address == 0) return Fail(-2), 0;
  int result = 0;
  bool tls_before = false;
  for (const Auth auth : {Auth::kLogin, Auth::kPlain}) {
    // Reset for each try, so a 530 from an earlier session cannot stop this one.
    last_code_ = 0;
    bool tls_now = false;
    const Step s = TryConnect(host, address, u16(port), name, secret, auth, tls_before, tls_now,
                              cancel);
    tls_before = tls_now;
    // Saved before CloseConnection, whose QUIT would overwrite it, typically with 221.
    const int refused_code = last_code_;
    if (s == Step::kOk) {
      last_error_ = 0;
      result = 1;
      break;
    }
    CloseConnection();
    if (s == Step::kCancelled || abort_.IsSet()) break;
    // Without TLS where TLS is required, a second connection fares no better; what the server
    // refused for its own reasons (530: TLS or authentication first) a weaker try does not get.
    if (last_error_ == kMailStartTlsNotOffered || last_error_ == kMailTlsFailed ||
        refused_code == 530)
      break;
  }
  vx::Wipe(secret);
  return result;
}

// Needs the session Connect opened and ends it on success, so another mail needs another Connect.
// Each step runs only if the one before it succeeded, which leaves the first failure's code in
// last_error_.
int CSMTPConnection::SendMessage(const char* from, const char* to, const char* copy,
                                 const char* subject, const char* body, const CancelFlag* cancel) {
  if (!socket_->open()) return Fail(-23), 0;
  MailHeader h{from ? from : "", to ? to : "", copy ? copy : "", subject ? subject : "",
               MailDate(std::time(nullptr)), eight_bit_};
  // A value with a line break would add commands or header lines of its own.
  if (!IsSingleLine(h.from)) return Fail(-23), 0;
  if (!IsSingleLine(h.to)) return Fail(-25), 0;
  if (!IsSingleLine(h.copy)) return Fail(-26), 0;
  if (!IsSingleLine(h.subject)) return Fail(-29), 0;

  Step s = Command("MAIL FROM:<" + h.from + ">\r\n", -23, cancel);
  if (s == Step::kOk) s = Reply(250, -24, cancel);
  if (s == Step::kOk && !h.to.empty()) {
    s = Command("RCPT TO:<" + h.to + ">\r\n", -25, cancel);
    if (s == Step::kOk) s = Reply(250, -25, cancel);
  }
  // The Cc header does not deliver anything by itself; the copy needs its own RCPT TO.
  if (s == Step::kOk && !h.copy.empty()) {
    s = Command("RCPT TO:<" + h.copy + ">\r\n", -26, cancel);
    if (s == Step::kOk) s = Reply(250, -26, cancel);
  }
  if (s == Step::kOk) s = Command("DATA\r\n", -27, cancel);
  if (s == Step::kOk) s = Reply(354, -28, cancel);
  // Header and body depend on the same eight_bit_, which the last EHLO set.
  if (s == Step::kOk) s = Command(HeaderBlock(h), -29, cancel);
  // The header block ends with its empty line; the body follows.
  if (s == Step::kOk) s = Command(DataBody(body ? body : "", eight_bit_), -31, cancel);
  if (s == Step::kOk) s = Command(".\r\n", -32, cancel);
  if (s == Step::kOk) s = Reply(250, -33, cancel);
  if (s != Step::kOk) return 0;
  // The 250 has already accepted the mail, so the outcome of QUIT is not looked at.
  Disconnect();
  return IsSet(cancel) ? 0 : 1;
}

}  // namespace vx
