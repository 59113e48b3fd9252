#include "camcgi/http_reply.h"

#include <cctype>
#include <strings.h>

namespace lumo {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
  buffer_.append(data, length);
  return state_ = Examine();
}

HttpReplyReader::State HttpReplyReader::Close() {
  if (state_ != State::kMore) return state_;
  // Without a Content-Length the close ends the body; with one, a close before it is a cut.
  state_ = header_seen_ && content_length_ < 0 ? State::kDone : State::kFailed;
  return state_;
}

std::string_view HttpReplyReader::body() const {
  if (state_ != State::kDone) return {};
  std::string_view all(buffer_);
  all.remove_prefix(body_start_);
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
      if (h.size() < kName.size() || strncasecmp(h.data(), kName.data(), kName.size()) != 0)
        continue;
      h.remove_prefix(kName.size());
      while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
      while (!h.empty() && (h.back() == ' ' || h.back() == '\t')) h.remove_suffix(1);
      if (h.empty() || h.size() > 10) return State::kFailed;
      long long n = 0;
      for (char c : h) {
        if (!IsDigit(c)) return State::kFailed;
        n = n * 10 + (c - '0');
      }
      if (content_length_ >= 0 && content_length_ != n) return State::kFailed;
      content_length_ = n;
    }
    body_start_ = end + skip;
    if (content_length_ > static_cast<long long>(limit_ - body_start_)) return State::kFailed;
    header_seen_ = true;
  }
  if (content_length_ >= 0 &&
      buffer_.size() - body_start_ >= static_cast<std::size_t>(content_length_))
    return State::kDone;
  return State::kMore;
}

}  // namespace lumo
