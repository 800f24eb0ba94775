#include "bytes/seekable/seekable.h"

#include <gtest/gtest.h>

#include <string>

namespace vurn::seekable {
namespace {

http::Request WithBody(std::string bytes, int64_t length) {
  http::Request req;
  http::SetBody(req, std::make_shared<http::BytesBody>(std::move(bytes)), length);
  return req;
}

std::string Rest(http::Request& req) {
  std::string out;
  EXPECT_EQ(http::ReadAll(*req.body, &out), nullptr);
  return out;
}

TEST(New, LengthBoundaries) {
  const int64_t max = MaxBodyLength;
  struct Case {
    const char* name;
    int64_t size;
    int64_t declared;  // -1: undeclared
    Err want;          // null: read whole
  } cases[] = {
      {"declared at the limit", max, max, nullptr},
      {"declared one over", max + 1, max + 1, ErrTooLargeBody},
      {"undeclared at the limit", max, -1, nullptr},
      {"undeclared one over", max + 1, -1, ErrTooLargeBody},
      {"declared 0", 5, 0, ErrNoBody},
  };
  for (const Case& c : cases) {
    std::string body(static_cast<size_t>(c.size), 'b');
    body[0] = 'a';
    http::Request req = WithBody(body, c.declared);
    auto r = New(req);
    if (c.want) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.want) << c.name;
      // Whatever was read is still sent, in order (nothing for a declared length).
      if (c.want == ErrTooLargeBody) {
        EXPECT_EQ(Rest(req), body) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ((*r)->Bytes().size(), body.size()) << c.name;
    EXPECT_EQ((*r)->Bytes().data(), (*r)->Bytes().data()) << c.name;
    EXPECT_EQ(Rest(req), body) << c.name;
  }
}

TEST(New, ShortAndMissingBodies) {
  http::Request none;
  EXPECT_EQ(New(none).error(), ErrNoBody);

  http::Request shorter = WithBody("abc", 5);
  EXPECT_EQ(New(shorter).error(), ErrUnexpectedEOF);
  http::Request empty = WithBody("", 5);
  EXPECT_EQ(New(empty).error(), ErrEOF);

  http::Request longer = WithBody("abcdef", 3);
  auto r = New(longer);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->Bytes(), "abc");
  EXPECT_EQ(Rest(longer), "abc");
}

TEST(New, ClosingTheNewBodyClosesTheFormer) {
  struct Closing : http::BytesBody {
    using BytesBody::BytesBody;
    void Close() override { ++closed; }
    int closed = 0;
  };
  auto former = std::make_shared<Closing>(std::string("xy"));
  http::Request req;
  http::SetBody(req, former, 2);
  ASSERT_TRUE(New(req));
  req.body->Close();
  EXPECT_EQ(former->closed, 1);
}

TEST(Reader, ReadsBytesAndSeeks) {
  bytes::Reader r(std::string("hello"));
  char buf[8];
  ASSERT_EQ(*r.Read(buf, 2), 2u);
  EXPECT_EQ(r.Bytes(), "llo");
  EXPECT_EQ(*r.Read(buf, 8), 3u);
  EXPECT_EQ(*r.Read(buf, 0), 0u);  // an empty buffer at the end: no end of data
  EXPECT_EQ(*r.Read(buf, 8), 0u);
  r.SeekToBegin();
  EXPECT_EQ(r.Bytes(), "hello");
}

}  // namespace
}  // namespace vurn::seekable
