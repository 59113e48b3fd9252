#include "camcgi/http_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

using State = HttpReplyReader::State;

struct Row {
  const char* what;
  std::string reply;
  bool close;  // the camera closes after the bytes
  State state;
  std::string body;
};

// Each reply fed whole, then byte by byte: the outcome must not depend on the pieces.
TEST(CamHttpReply, Outcomes) {
  const std::string big(12 * 1024, 'v');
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
  };
  for (const Row& r : rows) {
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (bytewise ? " (byte by byte)" : ""));
      HttpReplyReader reader;
      State s = State::kMore;
      if (bytewise) {
        for (char c : r.reply)
          if ((s = reader.Feed(&c, 1)) != State::kMore) break;
      } else {
        s = reader.Feed(r.reply.data(), r.reply.size());
      }
      if (r.close) s = reader.Close();
      EXPECT_EQ(r.state, s);
      EXPECT_EQ(r.body, std::string(reader.body()));
    }
  }
}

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
