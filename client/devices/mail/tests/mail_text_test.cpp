/*
 * Tests the reply reader and the mail text functions on fixed inputs, with no server involved. The
 * reader gets its replies whole, byte by byte, several at once and without end. Encoded headers
 * and quoted-printable bodies are compared with expected text and also decoded by Python's
 * standard modules, so those tests run python3 through the shell. The date test changes the
 * process-wide TZ variable and puts it back.
 */
#include "mail/mail_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "vx/base64.h"
#include "command_output.h"

namespace vx {
namespace {

using State = SmtpReplyReader::State;

// The code stays 0 in the incomplete and malformed cases because the reader sets it only when a
// final line arrives.
TEST(SmtpReplyReader, TheLineWithASpaceAfterItsCodeEndsTheReply) {
  struct Case {
    const char* name;
    std::string bytes;
    State state;
    int code;
  } cases[] = {
      {"one line", "220 mail ready\r\n", State::kComplete, 220},
      {"bare code", "250\r\n", State::kComplete, 250},
      {"multi-line", "250-mail\r\n250-8BITMIME\r\n250 SIZE 100\r\n", State::kComplete, 250},
      {"continuation lines decide nothing", "250-ok\r\n250-fine\r\n550 no\r\n", State::kComplete, 550},
      {"no final line yet", "250-mail\r\n250-8BITMIME\r\n", State::kIncomplete, 0},
      {"no line end yet", "220 mail", State::kIncomplete, 0},
      {"not a code", "hello\r\n", State::kMalformed, 0},
      {"bad separator", "250_ok\r\n", State::kMalformed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and one byte at a time: the pieces must not matter.
    for (bool bytewise : {false, true}) {
      SmtpReplyReader reader;
      State state = State::kIncomplete;
      if (bytewise) {
        // This also splits each CR from its LF, which the reader has to join again across two
        // calls.
        for (char b : c.bytes) state = reader.Feed(&b, 1);
      } else {
        state = reader.Feed(c.bytes.data(), c.bytes.size());
      }
      EXPECT_EQ(state, c.state);
      EXPECT_EQ(reader.code(), c.code);
    }
  }
}

TEST(SmtpReplyReader, BytesAfterAReplyBelongToTheNext) {
  SmtpReplyReader reader;
  // Two whole replies and the start of a third, in one piece.
  const std::string two = "250-mail\r\n250 ok\r\n354 go ahead\r\n221 b";
  ASSERT_EQ(reader.Feed(two.data(), two.size()), State::kComplete);
  EXPECT_EQ(reader.code(), 250);
  EXPECT_EQ(reader.text(), "250-mail\r\n250 ok");
  // No bytes are fed here: Next itself finds the 354 among what already came.
  reader.Next();
  EXPECT_EQ(reader.state(), State::kComplete);
  EXPECT_EQ(reader.code(), 354);
  reader.Next();
  EXPECT_EQ(reader.state(), State::kIncomplete);
  // Completes the kept "221 b" to "221 bye".
  ASSERT_EQ(reader.Feed("ye\r\n", 4), State::kComplete);
  EXPECT_EQ(reader.code(), 221);
  EXPECT_EQ(reader.text(), "221 bye");
}

TEST(SmtpReplyReader, ALongReplyIsCappedAndAnEndlessOneRefused) {
  SmtpReplyReader reader;
  // Each line is 4 + 96 + 2 = 102 bytes and only ever announces another. 700 of them make 71400
  // bytes, which must exceed kMaxReplyBytes for the loop to end in kTooLong.
  const std::string line = "250-" + std::string(96, 'x') + "\r\n";
  State state = State::kIncomplete;
  for (int i = 0; i < 700 && state == State::kIncomplete; ++i) state = reader.Feed(line.data(), line.size());
  EXPECT_EQ(state, State::kTooLong);
  EXPECT_LE(reader.text().size(), SmtpReplyReader::kMaxReplyText);

  // One line that never ends.
  SmtpReplyReader endless;
  const std::string chunk(4096, 'y');
  state = endless.Feed("250 ", 4);
  // 4 + 17 * 4096 = 69636 bytes without a line end, so the limit must also hold when no line is
  // ever parsed.
  for (int i = 0; i < 17; ++i) state = endless.Feed(chunk.data(), chunk.size());
  EXPECT_EQ(state, State::kTooLong);
}

TEST(MailText, EhloKeywordsAndName) {
  const EhloOffers all = ReadEhloOffers(
      "250-mail.example.org Hello\r\n250-starttls\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME");
  EXPECT_TRUE(all.starttls && all.auth_login && all.auth_plain && all.eight_bit_mime);
  // The older form with "=" must count like a space, and LOGIN alone must not imply PLAIN.
  const EhloOffers older = ReadEhloOffers("250-mail\r\n250-AUTH=LOGIN\r\n250 SIZE 1000");
  EXPECT_TRUE(older.auth_login);
  EXPECT_FALSE(older.auth_plain || older.starttls || older.eight_bit_mime);
  // The first line is the server's greeting, whatever it says.
  EXPECT_FALSE(ReadEhloOffers("250 STARTTLS").starttls);

  EXPECT_EQ(EhloName("camera-room.example.org"), "camera-room");
  // Cut at 15 characters, even in the middle of a word.
  EXPECT_EQ(EhloName("a-very-long-workstation-name"), "a-very-long-wor");
}

TEST(MailText, HeaderValuesAsciiOrOneQWord) {
  EXPECT_EQ(HeaderValue("Alarm on channel 3"), "Alarm on channel 3");
  // The dash is three bytes in UTF-8, each escaped by itself. "=", "?" and "_" have a meaning
  // inside the word and become 3D, 3F and 5F.
  EXPECT_EQ(HeaderValue("Alarm \xE2\x80\x93 door=open?_"),
            "=?UTF-8?q?Alarm_=E2=80=93_door=3Dopen=3F=5F?=");
  // Python's email package reads the word back.
  const std::string decoded = testing::CommandOutputIfOk(
      "python3 -c \"import email.header as h; b, c = h.decode_header('" +
      HeaderValue("Gr\xC3\xBC\xC3\x9F" "e aus T\xC3\xA4" "bingen") +
      "')[0]; print(b.decode(c), end='')\"");
  // The literals are split after \x9F and \xA4 because the "e" and "b" that follow are hex digits
  // and would be read as part of the escape.
  EXPECT_EQ(decoded, "Gr\xC3\xBC\xC3\x9F" "e aus T\xC3\xA4" "bingen");
  EXPECT_TRUE(IsSingleLine("a@b.c"));
  EXPECT_FALSE(IsSingleLine("a@b.c\r\nBcc: x@y.z"));
  EXPECT_FALSE(IsSingleLine("subject\n"));
}

TEST(MailText, DateHasEnglishNamesAndTheLocalZone) {
  const char* saved = getenv("TZ");
  // Copied at once, since setenv may invalidate the pointer that getenv returned.
  const std::string before = saved ? saved : "";
  // The half-hour zones check the minutes of the offset on both sides of UTC. At -0330 the time 0
  // also falls on the day before, in another year.
  struct Case {
    const char* zone;
    std::time_t t;
    const char* date;
  } cases[] = {
      {"Asia/Kolkata", 0, "Thu, 01 Jan 1970 05:30:00 +0530"},
      {"America/St_Johns", 0, "Wed, 31 Dec 1969 20:30:00 -0330"},
      {"UTC", 1797292800, "Tue, 15 Dec 2026 00:00:00 +0000"},
      {"Asia/Shanghai", 1797292800, "Tue, 15 Dec 2026 08:00:00 +0800"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // localtime_r need not look at TZ by itself, so the change is made known here.
    tzset();
    EXPECT_EQ(MailDate(c.t), c.date) << c.zone;
  }
  // A variable that was not set is removed again; setting it to an empty text would not be the
  // same.
  if (saved) setenv("TZ", before.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(MailText, HeaderBlockInItsOrder) {
  // The empty third value is the copy, so no Cc line may appear in the block below.
  MailHeader h{"cam@site.example", "guard@site.example", "", "Motion \xC3\xA9", "Tue, 15 Dec 2026 08:00:00 +0800", false};
  EXPECT_EQ(HeaderBlock(h),
            "From: cam@site.example\r\nTo: guard@site.example\r\n"
            "Subject: =?UTF-8?q?Motion_=C3=A9?=\r\nDate: Tue, 15 Dec 2026 08:00:00 +0800\r\n"
            "X-Mailer: CSMTPConnection v2.17\r\nMIME-Version: 1.0\r\n"
            "Content-type:text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
  // The same header with a copy and eight_bit set: Cc must stand between To and Subject, and the
  // encoding line must change.
  h.copy = "boss@site.example";
  h.eight_bit = true;
  const std::string block = HeaderBlock(h);
  EXPECT_NE(block.find("To: guard@site.example\r\nCc: boss@site.example\r\nSubject: "), std::string::npos);
  EXPECT_NE(block.find("Content-Transfer-Encoding: 8bit\r\n\r\n"), std::string::npos);
}

// The first body mixes LF, CR LF and a lone CR. The line "..two" gets a third dot, because one is
// added however many there are.
TEST(MailText, DataBodyEndsLinesWithCrLfAndStuffsDots) {
  EXPECT_EQ(DataBody("line one\n.hidden\r\n..two\rlast", true),
            "line one\r\n..hidden\r\n...two\r\nlast\r\n");
  EXPECT_EQ(DataBody("trailing\n", true), "trailing\r\n");
  // Even an empty body is one empty line.
  EXPECT_EQ(DataBody("", true), "\r\n");
  // Quoted-printable: what Python's quopri reads back is the body (lines CR LF).
  const std::string body = ".Caf\xC3\xA9 = open \nend \n" + std::string(100, 'z');
  const std::string qp = DataBody(body, false);
  for (std::size_t at = 0, end; (end = qp.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 76u);
  // Removed by hand because quopri knows nothing of dot-stuffing.
  const std::string unstuffed = qp.substr(1);  // the one stuffed dot of the first line
  const std::string back = testing::CommandOutputIfOk(
      "printf '%s' '" + unstuffed + "' | python3 -c \"import quopri, sys; "
      "sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))\"");
  EXPECT_EQ(back, ".Caf\xC3\xA9 = open \r\nend \r\n" + std::string(100, 'z') + "\r\n");
}

// White space and line breaks inside the Base64 are skipped, and a text with no usable character
// gives an empty result.
TEST(MailText, PromptsDecodeLeniently) {
  EXPECT_EQ(vx::Base64DecodeLenient("VXNlcm5hbWU6"), "Username:");
  EXPECT_EQ(vx::Base64DecodeLenient("UGFz c3dv\r\ncmQ6"), "Password:");
  // The explicit length of 10 keeps the NUL at the end, where a plain C string would stop.
  EXPECT_EQ(vx::Base64DecodeLenient("VXNlciBOYW1lAA=="), std::string("User Name\0", 10));
  EXPECT_EQ(vx::Base64DecodeLenient("QQ==QUFB"), "A");  // "=" ends the data
  EXPECT_EQ(vx::Base64DecodeLenient("*"), "");
}

}  // namespace
}  // namespace vx
