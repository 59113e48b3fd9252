/*
 * Parses SMTP server replies and EHLO offers, and builds the text of a plain-text mail: date,
 * header block and encoded body. SmtpReplyReader takes bytes in pieces of any size through Feed
 * until its state leaves kIncomplete; after a complete reply, Next drops it and parses what has
 * already arrived. The text it keeps is what ReadEhloOffers expects. For sending, HeaderBlock
 * passes its values through HeaderValue, and DataBody splits the body into lines for
 * AppendDataLine. Both must get the same eight_bit choice, or the declared transfer encoding would
 * not match the body.
 */
#include "mail/mail_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for negative values, so bytes above 127 go through unsigned char
           // first.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// Any state but kIncomplete sticks: further calls return it and drop their bytes until Next is
// called.
SmtpReplyReader::State SmtpReplyReader::Feed(const char* data, std::size_t length) {
  if (state_ != State::kIncomplete) return state_;
  if (length) pending_.append(data, length);
  for (;;) {
    // The search starts at the first byte of the unread line, so a CR that ended one piece is
    // still found together with the LF that begins the next.
    const std::size_t end = pending_.find("\r\n", scanned_);
    if (end == std::string::npos) break;
    const std::string_view line(pending_.data() + scanned_, end - scanned_);
    scanned_ = end + 2;
    // The length is tested first, so line[0] to line[2] exist when they are read. A bare
    // three-digit code is a valid line.
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
      return state_ = State::kMalformed;
    }
    if (!text_.empty()) text_ += "\r\n";
    // Lines past kMaxReplyText are still parsed but no longer stored. The separator added above
    // can overshoot the cap by up to two bytes, hence the resize.
    text_.append(line.substr(0, kMaxReplyText - std::min(kMaxReplyText, text_.size())));
    if (text_.size() > kMaxReplyText) text_.resize(kMaxReplyText);
    if (line.size() == 3 || line[3] == ' ') {
      // Only the final line sets the code: '2', '5', '0' give 2 * 100 + 5 * 10 + 0 = 250.
      code_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      return state_ = State::kComplete;
    }
  }
  // pending_ holds this reply from its first byte.
  if (pending_.size() > kMaxReplyBytes) return state_ = State::kTooLong;
  return state_;
}

void SmtpReplyReader::Next() {
  // scanned_ is an index into pending_, so it must return to 0 together with this erase.
  pending_.erase(0, scanned_);
  scanned_ = 0;
  state_ = State::kIncomplete;
  code_ = 0;
  text_.clear();
  Feed(nullptr, 0);  // what came early may already hold the whole next reply
}

EhloOffers ReadEhloOffers(std::string_view text) {
  EhloOffers offers;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find("\r\n"), text.size());
    std::string_view line = text.substr(0, end);
    // The last line has no CR LF after it; the minimum keeps end + 2 from running past the text.
    text.remove_prefix(std::min(text.size(), end + 2));
    if (first) {  // the greeting line names the server, not a keyword
      first = false;
      continue;
    }
    // Drops the code and its separator, "250-" or "250 "; a bare "250" carries no keyword.
    if (line.size() < 4) continue;
    line.remove_prefix(4);
    std::size_t at = 0;
    std::string_view keyword;
    bool auth = false;
    for (int word = 0; at <= line.size(); ++word) {
      // Splitting at "=" as well as at spaces lets the form "AUTH=LOGIN" read like "AUTH LOGIN".
      std::size_t next = line.find_first_of(" =", at);
      if (next == std::string_view::npos) next = line.size();
      const std::string_view token = line.substr(at, next - at);
      at = next + 1;
      if (token.empty()) continue;
      if (keyword.empty()) {
        keyword = token;
        auth = EqualNoCase(keyword, "AUTH");
        if (EqualNoCase(keyword, "STARTTLS")) offers.starttls = true;
        if (EqualNoCase(keyword, "8BITMIME")) offers.eight_bit_mime = true;
      } else if (auth) {
        if (EqualNoCase(token, "LOGIN")) offers.auth_login = true;
        if (EqualNoCase(token, "PLAIN")) offers.auth_plain = true;
      }
    }
  }
  return offers;
}

// Takes the first label of the host name, cut to 15 characters.
std::string EhloName(std::string_view host) {
  host = host.substr(0, host.find('.'));
  return std::string(host.substr(0, 15));
}

bool IsSingleLine(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

// Pure ASCII passes unchanged, line breaks included, so SendMessage checks its values with
// IsSingleLine beforehand. Other text becomes one encoded word in which a space is "_", so a real
// "_" has to be escaped as "=5F".
std::string HeaderValue(std::string_view value) {
  if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) <= 127; }))
    return std::string(value);
  std::string out = "=?UTF-8?q?";
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '_';
    } else if (c > 127 || c == '=' || c == '?' || c == '_') {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "?=";
}

std::string MailDate(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  if (!localtime_r(&t, &local)) return "+0000";
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  // Splitting the magnitude keeps the minutes positive: an offset of -210 gives "-", 210 / 60 = 03
  // and 210 % 60 = 30, so "-0330".
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string HeaderBlock(const MailHeader& h) {
  std::string out;
  auto line = [&](const char* name, std::string_view value) {
    out += name;
    out += HeaderValue(value);
    out += "\r\n";
  };
  line("From: ", h.from);
  line("To: ", h.to);
  if (!h.copy.empty()) line("Cc: ", h.copy);
  line("Subject: ", h.subject);
  line("Date: ", h.date);
  line("X-Mailer: ", "CSMTPConnection v2.17");
  out += "MIME-Version: 1.0\r\n";
  out += "Content-type:text/plain; charset=UTF-8\r\n";
  out += h.eight_bit ? "Content-Transfer-Encoding: 8bit\r\n"
                     : "Content-Transfer-Encoding: quoted-printable\r\n";
  out += "\r\n";
  return out;
}

namespace {

// One line as DATA sends it: quoted-printable (RFC 2045 6.7, soft breaks within 76 characters)
// unless eight_bit, each output line dot-stuffed and ended CR LF.
void AppendDataLine(std::string_view line, bool eight_bit, std::string& out) {
  // The receiver removes one leading dot from each line, so a line that starts with one gets a
  // second. Without it a body line "." would end the mail early.
  if (eight_bit) {
    if (!line.empty() && line[0] == '.') out += '.';
    out.append(line);
    out += "\r\n";
    return;
  }
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    // A space or tab at the end of a line is escaped, "end " becoming "end=20", because trailing
    // white space may be lost on the way.
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::size_t width = literal ? 1 : 3;
    // 75 columns leave room for the "=" of a soft break. An escape is never split: at column 73
    // its three characters would reach 76, so the break comes first.
    if (column + width > 75) {
      out += "=\r\n";
      column = 0;
    }
    // Soft breaks start new output lines too, so the dot is checked at each column 0. The added
    // dot is not counted, as the receiver removes it.
    if (column == 0 && c == '.') out += '.';
    if (literal) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    column += width;
  }
  out += "\r\n";
}

}  // namespace

// The result ends with CR LF even for an empty body, so the "." that SendMessage sends next stands
// on its own line.
std::string DataBody(std::string_view body, bool eight_bit) {
  std::string out;
  out.reserve(body.size() + body.size() / 64 + 16);
  while (true) {
    const std::size_t end = body.find_first_of("\r\n");
    AppendDataLine(body.substr(0, end), eight_bit, out);
    if (end == std::string_view::npos) break;
    // CR LF, a lone LF and a lone CR each end a line.
    body.remove_prefix(end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1));
    // A line break at the very end closes its line and adds no empty one: "trailing" plus LF gives
    // one line.
    if (body.empty()) break;
  }
  return out;
}

}  // namespace vx
