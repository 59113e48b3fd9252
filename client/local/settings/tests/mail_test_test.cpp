/*
 * Runs the e-mail test of the settings page against a simulated SMTP server and checks the
 * statuses it reports, the mail that arrives and how fast a stop takes effect. The fixture makes a
 * certificate for localhost, starts the Python peer with it and builds a context that points at
 * the peer's port and trusts that certificate. The test object reports through a callback into a
 * locked list, on which the test body waits. A peer must therefore be running before a context is
 * built, and its log is read once the statuses have settled.
 */
#include "local_settings/mail_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "command_output.h"
#include "mail/smtp_connection.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace local_settings {
namespace {

namespace sim = vx::sim;
using sim::PySimulator;

// The statuses a test reported, in order, waited for as a state.
class Statuses {
 public:
  // Appends under the lock and wakes the waiters, so the reporting callback and the test body can
  // run on different threads.
  void Add(int status, int error) {
    std::lock_guard<std::mutex> g(lock_);
    seen_.push_back({status, error});
    changed_.notify_all();
  }
  // The list once it ends with a final status (3, 4 or 5), or what came within the wait.
  std::vector<std::pair<int, int>> UntilFinal(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(lock_);
    // Relies on the final statuses being numbered from kMailSent upwards: 1 and 2 keep the wait
    // going, 3, 4 or 5 ends it. On a timeout the list is returned as it stands, so the caller's
    // comparison shows what was missing.
    changed_.wait_for(g, wait, [&] { return !seen_.empty() && seen_.back().first >= kMailSent; });
    return seen_;
  }
  bool Saw(int status) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& s : seen_)
      if (s.first == status) return true;
    return false;
  }
  // Searches the whole list and not just its end, so a status already followed by another still
  // counts. After 30 seconds it returns without a failure of its own.
  void WaitFor(int status) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait_for(g, std::chrono::seconds(30), [&] {
      for (auto& s : seen_)
        if (s.first == status) return true;
      return false;
    });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<int, int>> seen_;
};

class MailTestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate is self-signed and carries localhost as its alternative name, because the
    // form's server is localhost and TLS clients match that name.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
        "subjectAltName=DNS:localhost -keyout '" + dir_.File("localhost.key") + "' -out '" +
        dir_.File("localhost.pem") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Starts the peer with the mode's arguments first, then the account it accepts and the
  // certificate from SetUp. A failed start is an EXPECT, since an ASSERT can't be used in a
  // function that returns a value.
  std::unique_ptr<PySimulator> Peer(const std::vector<std::string>& mode) {
    std::vector<std::string> args = mode;
    for (const char* a : {"--user", "alarm", "--password", "se^cret", "--prompts", "username"}) args.push_back(a);
    args.insert(args.end(), {"--cert", dir_.File("localhost.pem"), "--key", dir_.File("localhost.key")});
    auto peer = std::make_unique<PySimulator>("smtp_peer.py", args);
    EXPECT_TRUE(peer->running());
    return peer;
  }
  MailTestContext Context(const PySimulator& peer, devices::u32 security) {
    EmailForm form;
    form.smtp_server = u"localhost";
    form.user = u"alarm";
    form.sender = u"cam@site.example";
    form.recipient = u"guard@site.example";
    form.title = u"é😀";
    form.content = u"Test";
    form.security = security;
    form.port = devices::u16(peer.Port());
    MailTestContext c = MailTestContextOf(form, u"se^cret");
    // The peer's own certificate serves as the authority, which is what lets a self-signed one
    // pass verification.
    c.ca_file = dir_.File("localhost.pem");
    return c;
  }
  vx::testing::TempFolder dir_{"mailtest"};
  Statuses statuses_;
  // Declared last and so destroyed first, before the status list its callback writes to.
  MailTest test_{[this](int status, int error) { statuses_.Add(status, error); }};
};

// The form's texts are cut to their sizes on whole characters: narrow ones to 31 bytes of the
// code page, title and content to 199 bytes of UTF-8; no port means the security's usual one.
TEST(MailTestContext, TextsAreCutOnWholeCharacters) {
  EmailForm form;
  // 30 letters and a character of two bytes in a Chinese code page make 32 bytes, one over 31, so
  // the character goes whole.
  form.smtp_server = std::u16string(30, u'a') + u"中";
  // 99 two-byte letters are 198 bytes; the four-byte emoji would make 202, over 199. The content
  // is 198 + 2 = 200 and loses its last letter likewise.
  form.title = std::u16string(99, u'é') + u"😀";
  form.content = std::u16string(198, u'x') + u"é";
  form.security = devices::kMailTlsOnConnect;
  const MailTestContext c = MailTestContextOf(form, u"pw");
  EXPECT_EQ(c.server, std::string(30, 'a'));
  EXPECT_EQ(c.title, vx::WideToUtf8(std::u16string(99, u'é')));
  EXPECT_EQ(c.content, std::string(198, 'x'));
  EXPECT_EQ(c.port, 465);
  // A port given in the form wins over the usual one of the security.
  form.security = devices::kMailPlain;
  form.port = 2525;
  EXPECT_EQ(MailTestContextOf(form, u"pw").port, 2525);
}

TEST_F(MailTestTest, StartTlsSendsWithTheFormsSecurityAndPort) {
  auto peer = Peer({"--mode", "starttls"});
  ASSERT_TRUE(test_.Start(Context(*peer, devices::kMailStartTlsRequired)));
  EXPECT_EQ(statuses_.UntilFinal(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));
  test_.Finish();
  const auto mails = peer->WaitForLog({"\"event\": \"mail\""}, 1, 5000);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(sim::JsonText(mails[0], "tls"), "true");
  const std::string file = dir_.File("mail.eml");
  const std::string bytes = sim::FromHex(sim::JsonString(mails[0], "content"));
  // The received mail is parsed by Python's own email package, so the subject's encoding is
  // checked by a decoder independent of the client.
  std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  const std::string subject = vx::testing::CommandOutputIfOk(
      "python3 -c \"import email, email.header, sys; m = email.message_from_binary_file(open('" + file +
      "', 'rb')); sys.stdout.buffer.write(str(email.header.make_header(email.header.decode_header(m['Subject']))).encode())\"");
  EXPECT_EQ(subject, "é😀");
}

TEST_F(MailTestTest, RequiredStartTlsThatIsNotOfferedFails) {
  auto peer = Peer({"--mode", "plain"});
  ASSERT_TRUE(test_.Start(Context(*peer, devices::kMailStartTlsRequired)));
  // Status 2 is absent: the test goes from 1 straight to the failure, and the peer's log must show
  // no login attempt.
  EXPECT_EQ(statuses_.UntilFinal(),
            (std::vector<std::pair<int, int>>{{1, 0}, {4, vx::kMailStartTlsNotOffered}}));
  test_.Finish();
  EXPECT_TRUE(peer->LogWith({"\"event\": \"auth\""}).empty()) << "a password went without TLS";
  const auto text = MailTestStatusText(4, -41, u" (reply)", [](int id) {
    return id == 400 ? std::u16string(u"fail to send E-Mail, error code: %d ") : std::u16string();
  });
  // The two spaces come from the format's trailing one and the reply text's leading one.
  EXPECT_EQ(text, u"fail to send E-Mail, error code: -41  (reply)");
}

TEST_F(MailTestTest, ASecondPressStopsAStalledServerAtOnce) {
  // The server greets and then answers nothing.
  auto peer = Peer({"--mode", "raw", "--script", R"({"greeting": "220 stalled\r\n", "answers": []})"});
  ASSERT_TRUE(test_.Start(Context(*peer, devices::kMailPlain)));
  statuses_.WaitFor(kMailConnecting);
  // Waiting for the peer to accept makes sure Stop interrupts an open connection and not an
  // attempt that hasn't reached the server.
  ASSERT_FALSE(peer->WaitForLog({"\"event\": \"accepted\""}, 1, 10000).empty());
  const auto pressed = std::chrono::steady_clock::now();
  test_.Stop();
  const auto took = std::chrono::steady_clock::now() - pressed;
  EXPECT_LT(took, std::chrono::seconds(1));
  // With a wait of zero, the stopped status must already be in the list when Stop returns.
  EXPECT_EQ(statuses_.UntilFinal(std::chrono::milliseconds(0)).back().first, kMailStopped);
  EXPECT_FALSE(test_.Running());
}

}  // namespace
}  // namespace local_settings
