/*
 * Drives HttpReplyReader with hand-written camera replies and checks the state it ends in and the
 * body it yields. The outcome table runs each reply through a fresh reader twice, once whole and
 * once byte by byte, so a line end or chunk size split between two Feed calls must give the same
 * result. The later tests pass a small limit to the constructor and work close to it, for plain
 * and for chunked bodies. Feeding stops at the first state other than kMore, and Close stands for
 * the camera ending the connection.
 */
#include "camcgi/http_reply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace lumo {
namespace {

using State = HttpReplyReader::State;

// One case of the table. In the rows that end in kMore, kFailed or kUnauthorized the expected body
// is empty, even where body bytes had already arrived.
struct Row {
  const char* what;
  std::string reply;
  bool close;  // the camera closes after the bytes
  State state;
  std::string body;
};

// The status line with its line end is 17 characters, so kChunked.substr(17) in the last row
// leaves just the Transfer-Encoding header, to be put behind a Content-Length.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Encodes body as chunks of size bytes, the last one shorter: 12288 bytes by 1000 give twelve
// chunks headed "3e8" and one headed "120". The closing zero-size chunk is left to the caller, so
// a test can also leave the reply open. size must not be 0, or the loop would not advance.
std::string Chunks(const std::string& body, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); i += size) {
    const std::string piece = body.substr(i, size);
    char line[16];
    std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
    out += line + piece + "\r\n";
  }
  return out;
}

// Each reply fed whole, then byte by byte: the outcome must not depend on the pieces.
TEST(CamHttpReply, Outcomes) {
  // A digit at every seventh byte makes lost or shifted data visible, which a run of equal letters
  // would hide except through its length.
  std::string big(12 * 1024, 'v');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = char('0' + i % 10);
  // The default reader is used for these rows. Content-Length 1048577 and chunk size 100001 in hex
  // are the same number, one more than 1 MiB.
  const Row rows[] = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde", false, State::kDone,
       "abcde"},
      {"extra bytes after the length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcde", false,
       State::kDone, "ab"},
      {"header name in any case", "HTTP/1.0 200 OK\r\ncontent-LENGTH:3\r\n\r\nxyz", false,
       State::kDone, "xyz"},
      {"no length, ended by the close", "HTTP/1.1 200 OK\r\nServer: c\r\n\r\n" + big, true,
       State::kDone, big},
      {"no length, still open", "HTTP/1.1 200 OK\r\n\r\nabc", false, State::kMore, ""},
      {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::kDone, ""},
      {"bare line ends", "HTTP/1.1 200 OK\nContent-Length: 1\n\nz", false, State::kDone, "z"},
      {"cut before its length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true,
       State::kFailed, ""},
      {"closed inside the header", "HTTP/1.1 200 OK\r\nContent-Le", true, State::kFailed, ""},
      {"closed before a byte", "", true, State::kFailed, ""},
      {"401", "HTTP/1.1 401 Unauthorized\r\n\r\n", false, State::kUnauthorized, ""},
      {"500", "HTTP/1.1 500 Internal Server Error\r\n\r\n", false, State::kFailed, ""},
      {"not HTTP", "LU_O garbage\r\n", false, State::kFailed, ""},
      {"status 2000", "HTTP/1.1 2000 OK\r\n\r\n", false, State::kFailed, ""},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n", false, State::kFailed, ""},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false,
       State::kFailed, ""},
      {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", false,
       State::kFailed, ""},
      {"chunked", kChunked + "5\r\nabcde\r\n3;name=v\r\nfgh\r\n0\r\n\r\n", false, State::kDone,
       "abcdefgh"},
      {"chunked, hex sizes, trailer fields, bare line ends",
       "HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\nA \nabcdefghij\n0\nX-A: 1\nX-B: 2\n\n",
       false, State::kDone, "abcdefghij"},
      {"chunked, many chunks", kChunked + Chunks(big, 1000) + "0\r\n\r\n", false, State::kDone, big},
      {"chunked, the close ends nothing", kChunked + "5\r\nabcde\r\n", true, State::kFailed, ""},
      {"chunked, closed inside a chunk", kChunked + "5\r\nabc", true, State::kFailed, ""},
      {"chunked, still open", kChunked + "5\r\nabcde\r\n0\r\n", false, State::kMore, ""},
      {"chunk longer than its size", kChunked + "2\r\nabc\r\n0\r\n\r\n", false, State::kFailed,
       ""},
      {"chunk size not hex", kChunked + "zz\r\nabc\r\n", false, State::kFailed, ""},
      {"chunk size empty", kChunked + "\r\nabc\r\n", false, State::kFailed, ""},
      {"chunk over the limit", kChunked + "100001\r\n", false, State::kFailed, ""},
      {"chunk size of nine digits", kChunked + "000000001\r\na\r\n0\r\n\r\n", false,
       State::kFailed, ""},
      {"another coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false,
       State::kFailed, ""},
      {"chunked and a length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n" + kChunked.substr(17) +
       "3\r\nabc\r\n0\r\n\r\n", false, State::kFailed, ""},
  };
  for (const Row& r : rows) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (bytewise ? " (byte by byte)" : ""));
      HttpReplyReader reader;
      State s = State::kMore;
      if (bytewise) {
        // Bytes after the deciding one are never fed here, while the whole-reply pass hands them
        // over in the same call; "extra bytes after the length" has to give "ab" both ways.
        for (char c : r.reply)
          if ((s = reader.Feed(&c, 1)) != State::kMore) break;
      } else {
        s = reader.Feed(r.reply.data(), r.reply.size());
      }
      // The state after Close replaces that of Feed, so rows with close set test what the end of
      // the connection means: it completes a body without a length but fails a chunked one.
      if (r.close) s = reader.Close();
      EXPECT_EQ(r.state, s);
      EXPECT_EQ(r.body, std::string(reader.body()));
    }
  }
}

// A chunked body is bounded by the limit once decoded, and its framing by a few times it.
TEST(CamHttpReply, ChunkedBodyAndFramingBounded) {
  {
    // The header takes 47 bytes and the four chunks decode to 160, so together they pass 200
    // although the body alone would fit.
    HttpReplyReader reader(200);
    const std::string reply = kChunked + Chunks(std::string(160, 'b'), 40) + "1\r\nx\r\n";
    EXPECT_EQ(State::kFailed, reader.Feed(reply.data(), reply.size()));
  }
  {
    // One-byte chunks cost five bytes of framing each: past the allowance the reply fails.
    HttpReplyReader reader(1000);
    // Header and decoded body come to 947 bytes, under the limit of 1000, so only the 4500 bytes
    // of framing can make this reply fail.
    std::string reply = kChunked + Chunks(std::string(900, 'c'), 1);
    State s = State::kMore;
    for (std::size_t i = 0; i < reply.size() && s == State::kMore; i += 100)
      s = reader.Feed(reply.data() + i, std::min<std::size_t>(100, reply.size() - i));
    EXPECT_EQ(State::kFailed, s);
  }
  {
    // The framing is dropped as it is read: the buffer holds the decoded body.
    HttpReplyReader reader(1000);
    // 300 chunks of two bytes carry 1500 bytes of framing, which must still be accepted under a
    // limit of 1000. Pieces of 50 do not line up with the 7-byte chunks, so chunks are cut at
    // varying places.
    const std::string reply = kChunked + Chunks(std::string(600, 'd'), 2) + "0\r\n\r\n";
    State s = State::kMore;
    for (std::size_t i = 0; i < reply.size() && s == State::kMore; i += 50)
      s = reader.Feed(reply.data() + i, std::min<std::size_t>(50, reply.size() - i));
    EXPECT_EQ(State::kDone, s);
    EXPECT_EQ(std::string(600, 'd'), std::string(reader.body()));
    EXPECT_LE(reader.buffer().size(), kChunked.size() + 600);
  }
}

// The limit covers header and body together: 19 header bytes and 81 body bytes make exactly 100
// and are accepted, and one more byte fails. Close must then keep the failure, though it would
// otherwise complete a body that has no length.
TEST(CamHttpReply, BodyBeyondTheLimitFails) {
  HttpReplyReader reader(100);
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  EXPECT_EQ(State::kMore, reader.Feed(head.data(), head.size()));
  const std::string body(81, 'b');
  EXPECT_EQ(State::kMore, reader.Feed(body.data(), 81));
  EXPECT_EQ(State::kFailed, reader.Feed("x", 1));
  EXPECT_EQ(State::kFailed, reader.Close());
}

}  // namespace
}  // namespace lumo
