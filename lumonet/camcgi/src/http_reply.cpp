#include "camcgi/http_reply.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace lumo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The header's value, trimmed, when the line is that header (name with its colon, any case).
bool HeaderValue(std::string_view& line, std::string_view name) {
  if (line.size() < name.size() || strncasecmp(line.data(), name.data(), name.size()) != 0)
    return false;
  line.remove_prefix(name.size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return true;
}

// The longest chunk-size or trailer line read: a size, its extensions, a trailer field.
constexpr std::size_t kMaxChunkLine = 4096;

// The status code of "HTTP/1.x nnn ...", or -1.
int StatusCode(std::string_view line) {
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !IsDigit(line[7]) ||
      line[8] != ' ' || !IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11]))
    return -1;
  if (line.size() > 12 && line[12] != ' ' && line[12] != '\r') return -1;
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

}  // namespace

HttpReplyReader::State HttpReplyReader::Feed(const char* data, std::size_t length) {
  if (state_ != State::kMore) return state_;
  if (length > limit_ - buffer_.size()) return state_ = State::kFailed;
  // The framing of a chunked body is dropped as it is read: the bytes received are bounded too.
  raw_taken_ += length;
  if (raw_taken_ > kFramingAllowance * limit_) return state_ = State::kFailed;
  buffer_.append(data, length);
  return state_ = Examine();
}

HttpReplyReader::State HttpReplyReader::Close() {
  if (state_ != State::kMore) return state_;
  // Without a Content-Length the close ends the body; with one, or inside the chunks, a close
  // before the end is a cut.
  state_ = header_seen_ && content_length_ < 0 && !chunked_ ? State::kDone : State::kFailed;
  return state_;
}

std::string_view HttpReplyReader::body() const {
  if (state_ != State::kDone) return {};
  std::string_view all(buffer_);
  all.remove_prefix(body_start_);
  if (chunked_) return all.substr(0, decoded_end_ - body_start_);
  if (content_length_ >= 0) all = all.substr(0, static_cast<std::size_t>(content_length_));
  return all;
}

HttpReplyReader::State HttpReplyReader::Examine() {
  if (!header_seen_) {
    const std::size_t line_end = buffer_.find('\n');
    if (line_end == std::string::npos) return State::kMore;
    const int status = StatusCode(std::string_view(buffer_).substr(0, line_end));
    status_ = status;
    if (status == 401) return State::kUnauthorized;
    if (status != 200) return State::kFailed;
    std::size_t end = buffer_.find("\r\n\r\n");
    std::size_t skip = 4;
    const std::size_t bare = buffer_.find("\n\n");
    if (bare != std::string::npos && (end == std::string::npos || bare < end)) end = bare, skip = 2;
    if (end == std::string::npos) return State::kMore;
    // Header lines between the status line and the empty line.
    std::string_view headers = std::string_view(buffer_).substr(line_end + 1, end - line_end);
    while (!headers.empty()) {
      std::size_t eol = headers.find('\n');
      if (eol == std::string_view::npos) eol = headers.size();
      std::string_view h = headers.substr(0, eol);
      headers.remove_prefix(eol < headers.size() ? eol + 1 : eol);
      if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
      static constexpr std::string_view kName = "content-length:";
      static constexpr std::string_view kCoding = "transfer-encoding:";
      if (HeaderValue(h, kCoding)) {
        // Chunked is the one coding a camera may send; anything else is not readable here.
        if (h.size() != 7 || strncasecmp(h.data(), "chunked", 7) != 0 || chunked_)
          return State::kFailed;
        chunked_ = true;
        continue;
      }
      if (!HeaderValue(h, kName)) continue;
      if (h.empty() || h.size() > 10) return State::kFailed;
      long long n = 0;
      for (char c : h) {
        if (!IsDigit(c)) return State::kFailed;
        n = n * 10 + (c - '0');
      }
      if (content_length_ >= 0 && content_length_ != n) return State::kFailed;
      content_length_ = n;
    }
    // Both framings at once would let two readers see two bodies.
    if (chunked_ && content_length_ >= 0) return State::kFailed;
    body_start_ = end + skip;
    if (content_length_ > static_cast<long long>(limit_ - body_start_)) return State::kFailed;
    header_seen_ = true;
    decoded_end_ = body_start_;
  }
  if (chunked_) return DecodeChunks();
  if (content_length_ >= 0 &&
      buffer_.size() - body_start_ >= static_cast<std::size_t>(content_length_))
    return State::kDone;
  return State::kMore;
}

HttpReplyReader::State HttpReplyReader::DecodeChunks() {
  // buffer_: the header, the body decoded so far (up to decoded_end_), then what is not read yet.
  std::size_t at = decoded_end_;
  State result = State::kMore;
  auto line_end = [&](std::size_t* eol) {
    *eol = buffer_.find('\n', at);
    return *eol != std::string::npos;
  };
  for (;;) {
    if (chunk_ == Chunk::kData) {
      const std::size_t n = std::min(chunk_left_, buffer_.size() - at);
      if (n == 0) break;
      if (at != decoded_end_) std::memmove(&buffer_[decoded_end_], &buffer_[at], n);
      decoded_end_ += n;
      at += n;
      chunk_left_ -= n;
      if (chunk_left_ == 0) chunk_ = Chunk::kDataEnd;
      continue;
    }
    std::size_t eol;
    if (!line_end(&eol)) {
      if (buffer_.size() - at > kMaxChunkLine) result = State::kFailed;
      break;
    }
    std::string_view line(buffer_.data() + at, eol - at);
    if (line.size() > kMaxChunkLine) {
      result = State::kFailed;
      break;
    }
    at = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (chunk_ == Chunk::kDataEnd) {
      if (!line.empty()) {  // the data ran past its announced size
        result = State::kFailed;
        break;
      }
      chunk_ = Chunk::kSize;
    } else if (chunk_ == Chunk::kTrailer) {
      if (line.empty()) {
        result = State::kDone;
        break;
      }
    } else {
      // The size in hex, then extensions after ';' (ignored).
      std::size_t size = 0, digits = 0;
      for (; digits < line.size() && HexValue(line[digits]) >= 0; ++digits) {
        if (digits == 8) break;  // 8 hex digits already pass any limit
        size = size * 16 + std::size_t(HexValue(line[digits]));
      }
      std::string_view rest = line.substr(digits);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (digits == 0 || (!rest.empty() && rest.front() != ';') ||
          size > limit_ - decoded_end_) {
        result = State::kFailed;
        break;
      }
      chunk_left_ = size;
      chunk_ = size == 0 ? Chunk::kTrailer : Chunk::kData;
    }
  }
  // What was read of the framing goes; what is not read yet follows the decoded body.
  buffer_.erase(decoded_end_, at - decoded_end_);
  return result;
}

}  // namespace lumo
