// Any bytes, in pieces the first byte chooses, as SMTP replies: read or refused, never unbounded.
#include <cstddef>
#include <cstdint>

#include "mail/mail_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Gives pieces of 1 to 17 bytes. With pieces of 8, 19 payload bytes are fed as 8, 8 and 3.
  const std::size_t piece = data[0] % 17 + 1;
  vx::SmtpReplyReader reader;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  for (std::size_t at = 0; at < size - 1; at += piece) {
    const std::size_t n = at + piece < size - 1 ? piece : size - 1 - at;
    // While the state is kComplete, a repeated Feed adds nothing and only returns the state, so
    // the same piece is not appended twice.
    while (reader.Feed(bytes + at, n) == vx::SmtpReplyReader::State::kComplete) {
      (void)vx::ReadEhloOffers(reader.text());
      reader.Next();
      // Once Next leaves the reader incomplete, another Feed of this piece would append it again.
      if (reader.state() != vx::SmtpReplyReader::State::kComplete) break;
    }
    if (reader.state() != vx::SmtpReplyReader::State::kIncomplete &&
        reader.state() != vx::SmtpReplyReader::State::kComplete)
      return 0;
  }
  return 0;
}
