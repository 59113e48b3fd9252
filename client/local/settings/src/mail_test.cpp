/*
 * Turns the e-mail form into length-limited byte strings and sends one test message with them on a
 * worker thread. Progress goes out through the report callback, which runs on that thread, and the
 * text of a failure is kept for ErrorText. The connection lives on the worker's stack; lock_
 * guards the pointer through which Stop aborts it, and the worker also checks stop_ itself.
 */
#include "local_settings/mail_test.h"

#include "mail/smtp_connection.h"
#include "vx/bytes.h"
#include "vx/code_page.h"

namespace local_settings {

namespace {

std::string Narrow(const std::u16string& text) {
  auto bytes = vx::EncodeText(text, vx::NarrowCodePage(), 31);
  return bytes ? *bytes : std::string();
}

// The limit is 199 bytes of UTF-8, not characters: 100 two-byte letters take 200 bytes, so the
// last one is left out whole.
std::string Utf8Cut(const std::u16string& text) {
  const std::string bytes = vx::WideToUtf8(text);
  return bytes.substr(0, vx::CharBoundary(bytes, 199, vx::kCodePageUtf8));
}

}  // namespace

MailTestContext MailTestContextOf(const EmailForm& form, const std::u16string& password) {
  MailTestContext c;
  c.server = Narrow(form.smtp_server);
  c.user = Narrow(form.user);
  c.password = Narrow(password);
  c.sender = Narrow(form.sender);
  c.recipient = Narrow(form.recipient);
  c.copy = Narrow(form.copy);
  c.title = Utf8Cut(form.title);
  c.content = Utf8Cut(form.content);
  c.security = form.security <= devices::kMailPlain ? form.security : devices::kMailStartTlsIfOffered;
  // Port 0 takes the default of the mode settled just above: 465 for TLS on connect, otherwise 25.
  // A typed 587 stays.
  c.port = form.port ? form.port : (c.security == devices::kMailTlsOnConnect ? 465 : 25);
  return c;
}

MailTest::MailTest(Report report) : report_(std::move(report)) {}

MailTest::~MailTest() { Stop(); }

bool MailTest::Start(MailTestContext context) {
  if (Running()) return false;
  stop_ = false;
  {
    vx::MutexGuard g(lock_);
    error_text_.clear();
  }
  thread_ = std::thread([this, c = std::move(context)]() mutable { Run(std::move(c)); });
  return true;
}

void MailTest::Stop() {
  if (!Running()) return;
  // The flag is set before the pointer is read, so a worker that has not published its connection
  // yet still sees the stop. The lock is released before the join because Run needs it to finish.
  stop_ = true;
  {
    vx::MutexGuard g(lock_);
    if (connection_) connection_->Abort();
  }
  thread_.join();
}

void MailTest::Finish() {
  if (Running()) thread_.join();
}

std::string MailTest::ErrorText() const {
  vx::MutexGuard g(lock_);
  return error_text_;
}

void MailTest::Run(MailTestContext c) {
  report_(kMailConnecting, 0);
  vx::CSMTPConnection client;
  client.SetSecurity(static_cast<vx::MailSecurity>(c.security));
  if (!c.ca_file.empty()) client.SetCaFile(c.ca_file);
  {
    vx::MutexGuard g(lock_);
    connection_ = &client;
  }
  // A stop that came before the connection was published is seen here.
  auto failed = [&] {
    if (stop_) return report_(kMailStopped, 0);
    {
      // The text is stored before the report and the lock is dropped again, so the callback can
      // call ErrorText.
      vx::MutexGuard g(lock_);
      error_text_ = client.last_reply();
    }
    report_(kMailFailed, client.last_error());
  };
  if (stop_ || !client.Connect(c.server.c_str(), c.user.c_str(), c.password.c_str(), c.port, &stop_)) {
    failed();
  } else if (stop_) {
    report_(kMailStopped, 0);
  } else {
    report_(kMailSending, 0);
    if (client.SendMessage(c.sender.c_str(), c.recipient.c_str(), c.copy.c_str(), c.title.c_str(),
                           c.content.c_str(), &stop_))
      report_(kMailSent, 0);
    else
      failed();
  }
  vx::Wipe(c.password);
  // The pointer is cleared before client is destroyed, so Stop cannot reach a dead connection.
  vx::MutexGuard g(lock_);
  connection_ = nullptr;
}

std::u16string MailTestStatusText(int status, int error, const std::u16string& error_text,
                                  const std::function<std::u16string(int)>& text_of) {
  switch (status) {
    case kMailConnecting: return text_of(143);
    case kMailSending: return text_of(351);
    case kMailSent: return text_of(399);
    case kMailStopped: return text_of(401);
    case kMailFailed: {
      std::u16string format = text_of(400);
      const std::u16string code = vx::Utf8ToWide(std::to_string(error));
      // With error 535 a text "Error %d: " becomes "Error 535: "; without the mark the number goes
      // at the end.
      const auto at = format.find(u"%d");
      if (at != std::u16string::npos) format.replace(at, 2, code);
      else format += code;
      return format + error_text;
    }
    default: return {};
  }
}

}  // namespace local_settings
