// The e-mail page's test mail: one thread sends one mail with the form's values (not a row's),
// reporting its statuses; a second press stops it at once, whatever the server does.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "local_settings/record_pages.h"
#include "vx/mutex.h"

namespace vx {
class CSMTPConnection;
}

namespace local_settings {

// Statuses, as WM_USER+1009 carries them.
enum MailTestStatus { kMailConnecting = 1, kMailSending = 2, kMailSent = 3, kMailFailed = 4, kMailStopped = 5 };

struct MailTestContext {
  // Narrow texts of the code page, each cut to 31 bytes on a character boundary.
  std::string server, user, password, sender, recipient, copy;
  // UTF-8, each cut to 199 bytes on a character boundary.
  std::string title, content;
  devices::u32 security = devices::kMailStartTlsIfOffered;
  int port = 25;
  std::string ca_file;  // certificates to trust instead of the system's (tests)
};
MailTestContext MailTestContextOf(const EmailForm& form, const std::u16string& password);

class MailTest {
 public:
  // Called on the test's thread: status, and for kMailFailed the client's error code.
  using Report = std::function<void(int status, int error)>;
  explicit MailTest(Report report);
  ~MailTest();  // stops a running test

  bool Running() const { return thread_.joinable(); }
  // Starts a test unless one runs; false when one ran.
  bool Start(MailTestContext context);
  // Stops a running test and waits for it (its last status is kMailStopped unless it ended).
  void Stop();
  // After kMailSent, kMailFailed or kMailStopped: the thread is collected.
  void Finish();
  // The client's last error text (kMailFailed).
  std::string ErrorText() const;

 private:
  void Run(MailTestContext context);

  Report report_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable vx::Mutex lock_;  // the connection and the error text
  vx::CSMTPConnection* connection_ = nullptr;
  std::string error_text_;
};

// The page's status line for a status: string 143, 351, 399, 401, or 400 with the error code
// and text; texts by id come from text_of.
std::u16string MailTestStatusText(int status, int error, const std::u16string& error_text,
                                  const std::function<std::u16string(int)>& text_of);

}  // namespace local_settings
