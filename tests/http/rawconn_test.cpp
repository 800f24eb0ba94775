#include "http/rawconn.h"

#include <gtest/gtest.h>

#include <string>

namespace vurn::http {
namespace {

TEST(RawConnTest, ChunkSizes) {
  struct Case {
    const char* line;
    int64_t want;  // -1: malformed
  };
  const Case cases[] = {
      {"0", 0},
      {"1a", 26},
      {"1a;ext", 26},
      {"1A;name=value;x", 26},
      {"ffffffffffffffff", -2},  // read, but past any limit
      {"zz", -1},
      {"-1", -1},
      {"+1", -1},
      {"+1a", -1},
      {"0x10", -1},
      {"", -1},
      {";ext", -1},
      {"1a ;ext", 26},
      {"1a\t;ext", 26},
      {"1a ", 26},
      {"1a \t ", 26},
      {" 1a", -1},
      {"\t1a", -1},
      {" ", -1},
      {" ;ext", -1},
      {"1 a", -1},
      {"1a x;ext", -1},
      {"10000000000000000", -1},  // 17 digits
  };
  for (const Case& c : cases) {
    std::optional<uint64_t> got = ParseChunkSize(c.line);
    if (c.want == -1) {
      EXPECT_FALSE(got) << '"' << c.line << "\" read as " << *got;
    } else if (c.want == -2) {
      EXPECT_EQ(got, UINT64_MAX) << c.line;
    } else {
      EXPECT_EQ(got, static_cast<uint64_t>(c.want)) << c.line;
    }
  }
}

TEST(RawConnTest, HeadNumbers) {
  struct Case {
    const char* head;
    int status_code;
    int64_t content_length;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12", 200, 12},
      {"HTTP/1.1 404", 404, -1},
      {"HTTP/1.1 2000 OK", 0, -1},
      {"HTTP/1.1 20 OK", 0, -1},
      {"HTTP/1.1 -20 OK", 0, -1},
      {"HTTP/1.1 +20 OK", 0, -1},
      {"HTTP/1.1 20x OK", 0, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 007", 200, 7},
      {"HTTP/1.1 200 OK\r\nContent-Length: -0", 200, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: +5", 200, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5x", 200, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0x5", 200, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999", 200, 999999999999999999},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9999999999999999999", 200, -1},
  };
  for (const Case& c : cases) {
    Response resp;
    ASSERT_EQ(ParseRawHead(c.head, &resp), nullptr) << c.head;
    EXPECT_EQ(resp.status_code, c.status_code) << c.head;
    EXPECT_EQ(resp.content_length, c.content_length) << c.head;
  }
}

// A stream handed out a few bytes a read.
struct Trickle {
  std::string bytes;
  size_t off = 0;
  Result<size_t> operator()(char* buf, size_t n) {
    size_t k = std::min({n, size_t{3}, bytes.size() - off});
    bytes.copy(buf, k, off);
    off += k;
    return k;
  }
};

TEST(RawConnTest, ChunkedBodies) {
  struct Case {
    const char* stream;
    const char* body;
    const char* rest;   // what follows the body in the stream
    const char* error;  // "" when none
  };
  const Case cases[] = {
      {"3\r\nabc\r\n1a;x=y\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\nnext",
       "abcabcdefghijklmnopqrstuvwxyz", "next", ""},
      {"3\r\nabc\r\n0\r\nTrailer: x\r\n\r\n", "abc", "", ""},
      // A size that is no number used to read as 0, an empty body read whole.
      {"zz\r\nan error text\r\n0\r\n\r\n", "", "", "malformed chunk size"},
      {"3\r\nabc\r\n-1\r\nx\r\n0\r\n\r\n", "abc", "", "malformed chunk size"},
      {"\r\nabc\r\n0\r\n\r\n", "", "", "malformed chunk size"},
      {"3\r\nab", "ab", "", "unexpected EOF"},
      // Blanks after the size, as a refused upgrade's body may have them.
      {"5 ;ext\r\nnot f\r\n4\t\r\nound\r\n0 \r\n\r\n", "not found", "", ""},
  };
  for (const Case& c : cases) {
    Response head;
    head.header.Set("Transfer-Encoding", "chunked");
    std::string out, rest;
    Trickle stream{c.stream};
    Err e = ReadRawBody(head, std::ref(stream), &out, SIZE_MAX, &rest);
    EXPECT_EQ(e ? ErrText(e) : "", c.error) << c.stream;
    if (*c.error == '\0') {
      EXPECT_EQ(out, c.body) << c.stream;
      // What was read past the body, then what was not read at all.
      EXPECT_EQ(rest + stream.bytes.substr(stream.off), c.rest) << c.stream;
    }
  }
}

}  // namespace
}  // namespace vurn::http
