/*
 * Runs CSMTPConnection against smtp_peer.py, a server process started for each case, and judges
 * the outcome by return value, last_error and the peer's log. SmtpTest makes the certificates and
 * starts the peers: Peer runs a server in a named mode, RawPeer one that answers from a JSON
 * script. The tests cover login, the security modes, certificate checks, odd or hostile replies
 * and an abort in mid-send. They need openssl and Python, and the scripted ones shorten the
 * designed waits for the whole process, so they must set the scale back.
 */
#include "mail/smtp_connection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command_output.h"
#include "mail/mail_text.h"
#include "sim_process.h"
#include "temp_folder.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"

namespace vx {
namespace {

using sim::JsonInt;
using sim::JsonString;
using sim::JsonText;
using sim::PySimulator;

// Every test gets its own folder and certificates. cancel_ is passed to the calls but is never set
// by these tests.
class SmtpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fixed zone with a half-hour offset lets the first test look for "+0530" in the Date
    // header.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
  }
  void SetUp() override {
    // A certificate for localhost and one for another host, each its own CA.
    for (const char* name : {"localhost", "other.example"}) {
      const std::string command =
          "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + std::string(name) +
          " -addext subjectAltName=DNS:" + name + " -keyout '" + folder_.File(std::string(name) + ".key") +
          "' -out '" + folder_.File(std::string(name) + ".pem") + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
  }
  // The default stock prompts are ones that LoginAuth refuses, so tests that use them log in with
  // PLAIN on a second connection.
  std::unique_ptr<PySimulator> Peer(const std::string& mode, const std::string& prompts = "stock",
                                    const std::string& cert = "localhost") {
    auto peer = std::make_unique<PySimulator>(
        "smtp_peer.py", std::vector<std::string>{"--mode", mode, "--prompts", prompts, "--user",
                                                 "al^rm", "--password", "se^cret", "--cert",
                                                 folder_.File(cert + ".pem"), "--key",
                                                 folder_.File(cert + ".key")});
    EXPECT_TRUE(peer->running());
    return peer;
  }
  // The script holds a greeting and the answers to the client's lines in order. In the cases below
  // an answer is a text, a list of pieces, null for silence, or an object that also asks for TLS.
  std::unique_ptr<PySimulator> RawPeer(const std::string& script) {
    auto peer = std::make_unique<PySimulator>(
        "smtp_peer.py", std::vector<std::string>{"--mode", "raw", "--script", script, "--cert",
                                                 folder_.File("localhost.pem"), "--key",
                                                 folder_.File("localhost.key")});
    EXPECT_TRUE(peer->running());
    return peer;
  }
  // Connects by name, since a TLS handshake checks the certificate against "localhost".
  int Connect(CSMTPConnection& c, const PySimulator& peer) {
    c.SetCaFile(folder_.File("localhost.pem"));
    return c.Connect("localhost", "al^rm", "se^cret", peer.Port(), &cancel_);
  }
  // A field of the mail as Python's email package reads it.
  std::string Parsed(const std::string& content_hex, const std::string& expression) {
    const std::string file = folder_.File("mail.eml");
    const std::string bytes = sim::FromHex(content_hex);
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // The expression must give bytes, as it is written to Python's binary output. It stands inside
    // double quotes in a shell command, so it can use only single quotes itself.
    return testing::CommandOutputIfOk(
        std::string(sim::PythonInterpreter()) +
        " -c \"import email, email.header, sys; m = email.message_from_binary_file(open('" + file +
        "', 'rb')); sys.stdout.buffer.write((" + expression + "))\"");
  }

  testing::TempFolder folder_{"smtp"};
  CSMTPConnection::CancelFlag cancel_{false};
};

// LOGIN ends at the unexpected prompt with -10, so Connect opens a second connection for PLAIN,
// and the mail goes over that one.
TEST_F(SmtpTest, StockPromptsFailLoginAndPlainOnASecondConnectionSends) {
  auto peer = Peer("plain");
  CSMTPConnection c;
  c.SetSecurity(MailSecurity::kPlain);
  ASSERT_EQ(Connect(c, *peer), 1) << c.last_error() << " " << c.last_reply();
  EXPECT_FALSE(c.secure());
  const std::string subject = "Alarm \xE2\x80\x93 door 3";
  const std::string body = "Motion on channel 3.\n.hidden line\nend";
  ASSERT_EQ(c.SendMessage("cam@site.example", "guard@site.example", "", subject.c_str(),
                          body.c_str(), &cancel_), 1) << c.last_error() << " " << c.last_reply();
  const auto auths = peer->LogWith({"\"event\": \"auth\""});
  // A single event shows that the first connection got no credential.
  ASSERT_EQ(auths.size(), 1u);  // stock LOGIN prompts are refused before any credential goes
  EXPECT_EQ(JsonString(auths[0], "mechanism"), "PLAIN");
  EXPECT_EQ(JsonString(auths[0], "login"), "al^rm");
  EXPECT_EQ(JsonText(auths[0], "ok"), "true");
  // Waits up to five seconds, because the peer may write its log after the client has returned.
  const auto mails = peer->WaitForLog({"\"event\": \"mail\""}, 1, 5000);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(JsonText(mails[0], "rcpt"), "[\"guard@site.example\"]");
  const std::string content = JsonString(mails[0], "content");
  // The Subject travels as an encoded word, so it is decoded before it is compared.
  EXPECT_EQ(Parsed(content, "str(email.header.make_header(email.header.decode_header(m['Subject']))).encode()"), subject);
  // The empty copy must leave out the header altogether; m['Cc'] is then None.
  EXPECT_EQ(Parsed(content, "str(m['Cc']).encode()"), "None");
  EXPECT_NE(Parsed(content, "m['Date'].encode()").find(" +0530"), std::string::npos);
  // Dot-unstuffed by the server; Python's parser gives the lines with bare LF.
  EXPECT_EQ(Parsed(content, "m.get_payload(decode=True)"), "Motion on channel 3.\n.hidden line\nend\n");
}

// With the expected prompts the first connection is enough, and the only event is LOGIN.
TEST_F(SmtpTest, UsernamePromptsPassLogin) {
  auto peer = Peer("plain", "username");
  CSMTPConnection c;
  c.SetSecurity(MailSecurity::kPlain);
  ASSERT_EQ(Connect(c, *peer), 1) << c.last_error() << " " << c.last_reply();
  const auto auths = peer->LogWith({"\"event\": \"auth\""});
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(JsonString(auths[0], "mechanism"), "LOGIN");
}

// Pairs each mode with a server that does or does not offer TLS. The peers use stock prompts, so
// the successful cases also cover the second connection, which must be as well protected as the
// first.
TEST_F(SmtpTest, SecurityModesAgainstWhatTheServerOffers) {
  struct Case {
    const char* name;
    const char* server;
    MailSecurity mode;
    int connected;
    int error;
    bool tls;
  } cases[] = {
      {"mode 0 upgrades when offered", "starttls", MailSecurity::kStartTlsWhenOffered, 1, 0, true},
      {"mode 0 sends no password without STARTTLS", "plain", MailSecurity::kStartTlsWhenOffered, 0, kMailStartTlsNotOffered, false},
      {"mode 3 logs in plain", "plain", MailSecurity::kPlain, 1, 0, false},
      {"mode 1 with STARTTLS required", "require", MailSecurity::kStartTlsRequired, 1, 0, true},
      {"mode 1 without STARTTLS", "plain", MailSecurity::kStartTlsRequired, 0, kMailStartTlsNotOffered, false},
      {"mode 2, TLS on connect", "tls", MailSecurity::kTlsOnConnect, 1, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto peer = Peer(k.server);
    CSMTPConnection c;
    c.SetSecurity(k.mode);
    EXPECT_EQ(Connect(c, *peer), k.connected);
    // A successful Connect clears the code that the refused LOGIN left behind.
    EXPECT_EQ(c.last_error(), k.error) << c.last_reply();
    const auto auths = peer->LogWith({"\"event\": \"auth\""});
    // Without the required TLS the client must stop before it authenticates; there is no session
    // to send over, so the rest is skipped.
    if (!k.connected) {
      EXPECT_TRUE(auths.empty()) << "no AUTH without TLS";
      continue;
    }
    EXPECT_EQ(c.secure(), k.tls);
    ASSERT_FALSE(auths.empty());
    // aiosmtpd marks only STARTTLS sessions; with TLS from the first byte the client's word holds.
    if (k.mode != MailSecurity::kTlsOnConnect) {
      EXPECT_EQ(JsonText(auths.back(), "tls"), k.tls ? "true" : "false");
    }
    // The copy address is given here, so both recipients must show up in the envelope, in this
    // order.
    ASSERT_EQ(c.SendMessage("a@b.example", "c@d.example", "e@f.example", "s", "b", &cancel_), 1)
        << c.last_error();
    const auto mails = peer->WaitForLog({"\"event\": \"mail\""}, 1, 5000);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(JsonText(mails[0], "rcpt"), "[\"c@d.example\", \"e@f.example\"]");
  }
}

// The client trusts this very certificate, so only the wrong host name can make the handshake
// fail.
TEST_F(SmtpTest, AnotherHostsCertificateIsRefused) {
  auto peer = Peer("starttls", "stock", "other.example");
  CSMTPConnection c;
  // Connect is called directly because the fixture's helper would trust the localhost certificate
  // instead.
  c.SetCaFile(folder_.File("other.example.pem"));
  EXPECT_EQ(c.Connect("localhost", "al^rm", "se^cret", peer->Port(), &cancel_), 0);
  // This error also rules out a second connection, so PLAIN is not tried either.
  EXPECT_EQ(c.last_error(), kMailTlsFailed);
  EXPECT_TRUE(peer->LogWith({"\"event\": \"auth\""}).empty());
}

// The outcomes follow from the code: with EHLO and HELO both ending in 550, the error is -6, and a
// failed QUIT may not replace it. With the odd prompt, LOGIN ends in -10, so a final -21 proves
// that PLAIN was tried afterwards. A silent server gives -39 and no HELO.
TEST_F(SmtpTest, ScriptedServers) {
  const std::string user = "YWxecm0=", password = "c2VeY3JldA==";  // al^rm, se^cret
  struct Case {
    const char* name;
    std::string script;
    int connected;
    int error;
  } cases[] = {
      {"EHLO refused, HELO accepted",
       R"({"greeting": "220 raw\r\n", "answers": ["502 no\r\n", "250 hi\r\n", "334 VXNlcm5hbWU6\r\n",
           "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"]})", 1, 0},
      {"EHLO reply in two pieces at a line boundary",
       R"({"greeting": "220 raw\r\n", "answers": [["250-raw\r\n250-AUTH LOGIN\r\n", "250 8BITMIME\r\n"],
           "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"]})", 1, 0},
      {"continuation lines with 250, the final line 550",
       R"({"greeting": "220 raw\r\n", "answers": ["250-a\r\n250-b\r\n550 no\r\n", "550 no\r\n",
           "550 no\r\n", "550 no\r\n"]})", 0, -6},
      {"an odd prompt, then PLAIN on a second connection",
       R"({"greeting": "220 raw\r\n", "answers": ["250-raw\r\n250 AUTH LOGIN PLAIN\r\n",
           "334 V2hvPw==\r\n"]})", 0, -21},
      {"a silent server", R"({"greeting": "220 raw\r\n", "answers": [null, null, null]})", 0, -39},
  };
  ScaleDesignedWaitsForTesting(0.01);  // the 60 s reply time-out in 600 ms
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto peer = RawPeer(k.script);
    CSMTPConnection c;
    c.SetSecurity(MailSecurity::kPlain);
    // A plain address will do, since kPlain never checks a certificate.
    EXPECT_EQ(c.Connect("127.0.0.1", "al^rm", "se^cret", peer->Port(), &cancel_), k.connected);
    EXPECT_EQ(c.last_error(), k.error) << c.last_reply();
    if (k.connected) {
      // The credentials went as the prompts asked, each as its own Base64 line.
      EXPECT_EQ(peer->LogWith({user}).size(), 1u);
      EXPECT_EQ(peer->LogWith({password}).size(), 1u);
    }
  }
  // The scale is shared by the whole process. The loop uses only EXPECT checks, so a failed case
  // cannot skip this line.
  ScaleDesignedWaitsForTesting(1);
}

// Peers that strip the STARTTLS offer, inject a reply after its 220, or refuse AUTH with 530
// get no credential, on this connection or a second one.
TEST_F(SmtpTest, NoCredentialOnTheWireToPeersThatStripOrInject) {
  // In the first three cases the client must stop in Upgrade, before any AUTH. In the last one the
  // server refuses AUTH LOGIN itself with 530, and Connect must not answer that with PLAIN.
  struct Case {
    const char* name;
    MailSecurity mode;
    std::string script;
    int error;
  } cases[] = {
      {"the offer stripped, mode 0", MailSecurity::kStartTlsWhenOffered,
       R"({"greeting": "220 raw\r\n", "answers": ["250-raw\r\n250 AUTH LOGIN PLAIN\r\n", "221 bye\r\n"]})",
       kMailStartTlsNotOffered},
      {"a reply injected after the 220", MailSecurity::kStartTlsWhenOffered,
       R"({"greeting": "220 raw\r\n", "answers": ["250-raw\r\n250 STARTTLS\r\n",
           {"text": "220 go ahead\r\n250-raw\r\n250 AUTH PLAIN\r\n", "tls": true},
           "250-raw\r\n250 AUTH LOGIN\r\n", "221 bye\r\n"]})",
       kMailTlsFailed},
      {"the same with STARTTLS required", MailSecurity::kStartTlsRequired,
       R"({"greeting": "220 raw\r\n", "answers": ["250-raw\r\n250 STARTTLS\r\n",
           {"text": "220 go ahead\r\n250-raw\r\n250 AUTH PLAIN\r\n", "tls": true},
           "250-raw\r\n250 AUTH LOGIN\r\n", "221 bye\r\n"]})",
       kMailTlsFailed},
      {"530 to AUTH LOGIN: no AUTH PLAIN after it", MailSecurity::kPlain,
       R"({"greeting": "220 raw\r\n", "answers": ["250-raw\r\n250 AUTH LOGIN PLAIN\r\n",
           "530 5.7.0 Must issue a STARTTLS command first\r\n", "221 bye\r\n"]})",
       -8},
  };
  ScaleDesignedWaitsForTesting(0.01);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto peer = RawPeer(k.script);
    CSMTPConnection c;
    c.SetSecurity(k.mode);
    c.SetCaFile(folder_.File("localhost.pem"));
    // The 221 in the scripts answers the QUIT that CloseConnection sends; last_error must still
    // name the original failure.
    EXPECT_EQ(c.Connect("localhost", "al^rm", "se^cret", peer->Port(), &cancel_), 0);
    EXPECT_EQ(c.last_error(), k.error) << c.last_reply();
    // Each line answered was logged before its answer. One connection and one greeting: nothing was said inside TLS after an injected reply.
    EXPECT_EQ(peer->LogWith({"EHLO"}).size(), 1u);
    // The user name, the password, the PLAIN command and the joined PLAIN message are each looked
    // for in the form they would have on the wire.
    for (const char* secret : {"YWxecm0=", "c2VeY3JldA==", "AUTH PLAIN", "AGFsXnJtAHNlXmNyZXQ="})
      EXPECT_TRUE(peer->LogWith({secret}).empty()) << secret;
  }
  ScaleDesignedWaitsForTesting(1);
}

TEST_F(SmtpTest, ALineBreakInAHeaderValueSendsNothing) {
  auto peer = Peer("plain", "username");
  CSMTPConnection c;
  c.SetSecurity(MailSecurity::kPlain);
  // The expected prompts keep this to one login on one connection.
  ASSERT_EQ(Connect(c, *peer), 1);
  EXPECT_EQ(c.SendMessage("a@b.example", "c@d.example", "", "hi\r\nBcc: x@y.example", "b", &cancel_), 0);
  EXPECT_EQ(c.last_error(), -29);
  // The second call uses the same session, which works because the first was refused before MAIL
  // FROM. This recipient would otherwise add an RCPT TO command of its own.
  EXPECT_EQ(c.SendMessage("a@b.example", "c@d.example\r\nRCPT TO:<x@y.example>", "", "s", "b", &cancel_), 0);
  EXPECT_EQ(c.last_error(), -25);
}

TEST_F(SmtpTest, AbortEndsAStalledDataAtOnce) {
  // The server takes the envelope and DATA, then reads nothing more: the body stalls.
  auto peer = RawPeer(R"({"greeting": "220 raw\r\n", "answers": ["250-raw\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
      "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"]})");
  CSMTPConnection c;
  c.SetSecurity(MailSecurity::kPlain);
  ASSERT_EQ(c.Connect("127.0.0.1", "al^rm", "se^cret", peer->Port(), &cancel_), 1) << c.last_error();
  // 4 << 20 is 4194304 bytes.
  const std::string body(4 << 20, 'x');  // more than the socket buffers hold
  // The abort comes once the body's send found the peer's buffers full and waits.
  Event stalled{Event::Reset::Manual};
  c.OnSendStalledForTesting([&stalled] { stalled.Set(); });
  // Stays 0 unless the abort really happened; the assertion after the join tells the two cases
  // apart.
  std::atomic<u32> aborted_at{0};
  std::atomic<bool> returned{false};
  std::thread aborter([&] {
    stalled.Wait();
    if (returned) return;  // the send ended without a stall: the assertion below says so
    // Taken before Abort, so the measured time includes the call itself.
    aborted_at = TickCount();
    c.Abort();
  });
  EXPECT_EQ(c.SendMessage("a@b.example", "c@d.example", "", "s", body.c_str(), &cancel_), 0);
  // Taken before the join, so that waiting for the other thread is not counted.
  const u32 returned_at = TickCount();
  // Must be set before the event: if the send never stalled, the thread wakes up here, sees the
  // flag and leaves instead of aborting. Without the Set below, the join would wait forever.
  returned = true;
  stalled.Set();
  aborter.join();
  ASSERT_NE(aborted_at.load(), 0u);
  // Abort ends the wait at once; a loaded machine gets some slack over the 250 ms slice.
  EXPECT_LT(returned_at - aborted_at.load(), 1000u);
}

}  // namespace
}  // namespace vx
