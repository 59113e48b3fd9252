// Reads a camera's HTTP reply as it arrives: the status, the header end, the body by its
// Content-Length, in chunks (Transfer-Encoding: chunked) or, without either, up to the
// camera's close.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

class HttpReplyReader {
 public:
  enum class State {
    kMore,          // the reply is not complete yet
    kDone,          // a 200 reply with its whole body
    kUnauthorized,  // 401: the credential was refused
    kFailed,        // another status, a malformed or oversized reply, or one cut short
  };

  // The largest reply (status line, headers and body) taken in.
  static constexpr std::size_t kLimit = 1 << 20;
  // The bytes received may exceed the limit by this factor in a chunked body's framing.
  static constexpr std::size_t kFramingAllowance = 4;

  explicit HttpReplyReader(std::size_t limit = kLimit) : limit_(limit) {}

  // Takes the next bytes received.
  State Feed(const char* data, std::size_t length);
  // The camera closed the connection.
  State Close();
  State state() const { return state_; }
  // The status code once the status line is in (-1 before, or when it is malformed).
  int status() const { return status_; }
  // The body of a kDone reply.
  std::string_view body() const;
  // The bytes taken in so far (the reply buffer; a chunked body lies there decoded).
  std::string& buffer() { return buffer_; }

 private:
  State Examine();
  // Decodes the chunks received so far in place, behind the body decoded before them.
  State DecodeChunks();

  enum class Chunk { kSize, kData, kDataEnd, kTrailer };

  std::size_t limit_;
  std::string buffer_;
  State state_ = State::kMore;
  bool header_seen_ = false;
  int status_ = -1;
  std::size_t body_start_ = 0;
  long long content_length_ = -1;  // -1: none, the body ends with the connection
  bool chunked_ = false;
  Chunk chunk_ = Chunk::kSize;
  std::size_t chunk_left_ = 0;     // data bytes of the current chunk still to come
  std::size_t decoded_end_ = 0;    // the end of the decoded body in the buffer
  std::size_t raw_taken_ = 0;      // every byte received, framing included
};

}  // namespace lumo
