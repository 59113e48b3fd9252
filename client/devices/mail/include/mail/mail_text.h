// The texts of one SMTP exchange, apart from the connection: the reply reader, what an EHLO
// reply offers, header values (RFC 2047 Q words), the date with its zone, the header block and
// the body as DATA sends it.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vx {

// Reads one reply from the bytes as they arrive. The reply ends at the first line whose code is
// followed by a space (or by nothing): that line decides (RFC 5321 4.2.1). Bytes after it are
// kept for the next reply.
class SmtpReplyReader {
 public:
  enum class State { kIncomplete, kComplete, kMalformed, kTooLong };
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;
  static constexpr std::size_t kMaxReplyText = 1023;

  State Feed(const char* data, std::size_t length);
  State state() const { return state_; }
  // The final line's code; 0 before the reply is complete.
  int code() const { return code_; }
  // The reply's lines without their CR LF, joined by "\r\n", at most kMaxReplyText bytes.
  const std::string& text() const { return text_; }
  // Starts the next reply with what arrived after this one.
  void Next();
  // What arrived after this reply (for a reader of the next one).
  std::string Rest() const { return pending_.substr(scanned_); }

 private:
  State state_ = State::kIncomplete;
  std::string pending_;  // received, not yet read as lines
  std::size_t scanned_ = 0;  // bytes of pending_ read as whole lines
  int code_ = 0;
  std::string text_;
};

// What the keywords of an EHLO reply offer (RFC 5321 4.1.1.1; AUTH=... as older servers write it).
struct EhloOffers {
  bool starttls = false;
  bool auth_login = false;
  bool auth_plain = false;
  bool eight_bit_mime = false;
};
EhloOffers ReadEhloOffers(std::string_view reply_text);

// The name EHLO gives: the host name up to its first '.', at most 15 characters.
std::string EhloName(std::string_view host_name);

// False for a value that would break out of its header line or command (CR or LF in it).
bool IsSingleLine(std::string_view value);

// The value as it is when every byte is ASCII, else one RFC 2047 encoded word with the Q
// encoding: "=?UTF-8?q?...?=".
std::string HeaderValue(std::string_view value);

// "Tue, 15 Dec 2026 18:30:00 +0530": the local time of t with English names and the local
// offset from UTC, whatever the process locale.
std::string MailDate(std::time_t t);

struct MailHeader {
  std::string from, to, copy, subject, date;
  bool eight_bit = false;  // the server offered 8BITMIME
};
// The header block with its empty last line, every line ending CR LF. Values go through
// HeaderValue; check them with IsSingleLine first.
std::string HeaderBlock(const MailHeader& header);

// The body as DATA sends it: every line ending CR LF, quoted-printable unless eight_bit, and a
// line that begins with "." given one more (RFC 5321 4.5.2). The end-of-data line is not added.
std::string DataBody(std::string_view body, bool eight_bit);

}  // namespace vx
