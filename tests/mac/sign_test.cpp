/*
 * Checks the text that is signed for an HTTP request, the HMAC-SHA1 digest made from it and the
 * Authorization header that carries the digest. One table of requests feeds two tests: the first
 * compares the text itself, the second the signature, with the openssl program and a second signer
 * as references. Another test compares raw digests with the OpenSSL library over a range of key
 * lengths. The last ones check that a failed signing leaves no header and sends nothing.
 */
#include "mac/sign.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "http/servers.h"
#include "mac/mac.h"
#include "zarvomac/zarvomac.h"

namespace vurn::mac {
namespace {

// A key reaches a log or an error text only by someone asking for str().
template <class T>
concept Streamable = requires(std::ostream& out, const T& v) {
  out << v;
};
// A type can have an fmt formatter without an operator<<, so both ways to print it are asked
// about.
template <class T>
concept Printable = Streamable<T> || fmt::is_formattable<T>::value;
static_assert(!Printable<AccessKey> && !Printable<SecretKey>);
static_assert(Printable<std::string>);  // the check itself can see an output

// One request and the exact text to be signed for it. A length other than -2 is declared as it
// stands, so a row can contradict its body: 3 for a body of six bytes, or -1 for a length not
// known.
struct Case {
  const char* name;
  const char* method;
  const char* url;
  std::vector<std::pair<const char*, const char*>> headers;  // Add, in order
  std::string body;
  int64_t length;  // -2: the body's size
  std::string want;
};

// The case's request in `out`; a fatal failure when its URL does not parse.
void Make(const Case& c, http::Request* out) {
  auto req = http::NewRequest(c.method, c.url);
  ASSERT_TRUE(req) << c.name;
  // Add keeps repeated names, which the row with two X-Zarvo-Meta values needs.
  for (auto& [k, v] : c.headers) req->header.Add(k, v);
  // An empty body with length -2 skips SetBody altogether, while an empty body with a stated
  // length of 0 still goes through it.
  if (!c.body.empty() || c.length != -2) {
    http::SetBody(*req, std::make_shared<http::BytesBody>(c.body),
                  c.length == -2 ? static_cast<int64_t>(c.body.size()) : c.length);
  }
  *out = std::move(*req);
}

const char* kForm = "application/x-www-form-urlencoded";

// The rows fix these rules: the path is signed unescaped while the query keeps its escapes, and a
// bare "?" drops out. A Content-Type line appears only when the header is set. The body is signed
// only with a Content-Type other than exactly application/octet-stream and a declared length other
// than 0; a shorter declared length cuts it, so "abcdef" with 3 gives "abc".
std::vector<Case> Cases() {
  return {
      {"get form, no body",
       "GET",
       "http://h.example/v3/stacks",
       {{"Content-Type", kForm}},
       "",
       0,
       "GET /v3/stacks\nHost: h.example\nContent-Type: application/x-www-form-urlencoded\n\n"},
      {"delete with port and query",
       "DELETE",
       "http://h.example:8080/v3/a?x=%2F1&y=2",
       {{"Content-Type", kForm}},
       "",
       0,
       "DELETE /v3/a?x=%2F1&y=2\nHost: h.example:8080\nContent-Type: " + std::string(kForm) +
           "\n\n"},
      {"bare question mark",
       "GET",
       "http://h.example/p?",
       {},
       "",
       -2,
       "GET /p\nHost: h.example\n\n"},
      {"escaped blank in path",
       "GET",
       "http://h.example/a%20b/c?q=a%20b",
       {},
       "",
       -2,
       "GET /a b/c?q=a%20b\nHost: h.example\n\n"},
      {"json body",
       "POST",
       "http://h.example/v3/apps",
       {{"Content-Type", "application/json"}},
       "{\"a\":1}",
       -2,
       "POST /v3/apps\nHost: h.example\nContent-Type: application/json\n\n{\"a\":1}"},
      {"octet-stream body not signed",
       "PUT",
       "http://h.example/f",
       {{"Content-Type", "application/octet-stream"}},
       "bytes",
       -2,
       "PUT /f\nHost: h.example\nContent-Type: application/octet-stream\n\n"},
      {"octet-stream with parameter signed",
       "PUT",
       "http://h.example/f",
       {{"Content-Type", "application/octet-stream; charset=x"}},
       "bytes",
       -2,
       "PUT /f\nHost: h.example\nContent-Type: application/octet-stream; charset=x\n\nbytes"},
      {"no content type: body not signed",
       "POST",
       "http://h.example/f",
       {},
       "bytes",
       -2,
       "POST /f\nHost: h.example\n\n"},
      {"declared length 0 not read",
       "POST",
       "http://h.example/f",
       {{"Content-Type", "application/json"}},
       "{}",
       0,
       "POST /f\nHost: h.example\nContent-Type: application/json\n\n"},
      {"declared shorter than body",
       "POST",
       "http://h.example/f",
       {{"Content-Type", "text/plain"}},
       "abcdef",
       3,
       "POST /f\nHost: h.example\nContent-Type: text/plain\n\nabc"},
      {"undeclared length signed whole",
       "POST",
       "http://h.example/f",
       {{"Content-Type", "text/plain"}},
       "abcdef",
       -1,
       "POST /f\nHost: h.example\nContent-Type: text/plain\n\nabcdef"},
      {"zarvo headers sorted, first value, bare prefix left out",
       "GET",
       "http://h.example/",
       {{"x-zarvo-b", "2"},
        {"X-Zarvo-A", "1"},
        {"X-Zarvo-Meta", "m1"},
        {"X-Zarvo-Meta", "m2"},
        {"X-Zarvo-", "bare"},
        {"X-Zarvoo", "no"},
        {"User-Agent", "ua"},
        {"X-Reqid", "r"}},
       "",
       -2,
       "GET /\nHost: h.example\nX-Zarvo-A: 1\nX-Zarvo-B: 2\nX-Zarvo-Meta: m1\n\n"},
  };
}

// The digest as openssl computes it, in padded URL-safe base64.
std::string OpensslDigest(const std::string& key, const std::string& text) {
  testing::ScratchDir dir;
  std::string file = dir.path + "/sts";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the shell reads it. Passing the text by file also keeps its newlines and quotes out of the
  // command line.
  std::ofstream(file, std::ios::binary) << text;
  std::string out;
  // The key sits between single quotes in the command, so it must not contain one. The tr step
  // turns base64's + and / into - and _ and leaves the = padding alone.
  int rc = testing::Shell(
      "openssl dgst -sha1 -hmac '" + key + "' -binary < " + file + " | base64 | tr '+/' '-_'",
      &out);
  EXPECT_EQ(rc, 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(StringToSign, Table) {
  for (const Case& c : Cases()) {
    http::Request req;
    // A fatal assertion inside Make only returns from Make; this wrapper ends the test as well, so
    // no half-built request is signed.
    ASSERT_NO_FATAL_FAILURE(Make(c, &req));
    std::string got;
    // The text may arrive in several pieces, so the callback appends instead of assigning.
    ASSERT_EQ(WriteStringToSign(req, [&](std::string_view p) { got.append(p); }), nullptr)
        << c.name;
    EXPECT_EQ(got, c.want) << c.name;

    // The body still sends what was signed (or, unsigned, what it held).
    if (req.body && req.content_length != 0) {
      std::string sent;
      http::ReadAll(*req.body, &sent);
      // The number of body bytes to compare: the declared length when there is one, so 3 of
      // "abcdef", and the whole body for -1 and -2.
      size_t n = c.length >= 0 ? static_cast<size_t>(c.length) : c.body.size();
      if (got.size() > c.want.size() - n) {
        EXPECT_EQ(sent.substr(0, n), c.body.substr(0, n)) << c.name;
      }
    }
  }
}

TEST(StringToSign, DigestsMatchOpensslAndBothSigners) {
  const std::string key = "sk-test-secret";
  for (const Case& c : Cases()) {
    // Two equal requests, so that the second signer starts from one the first has not touched.
    http::Request a, b;
    ASSERT_NO_FATAL_FAILURE(Make(c, &a));
    ASSERT_NO_FATAL_FAILURE(Make(c, &b));
    Mac m{AccessKey("AK1"), SecretKey(key)};
    ASSERT_EQ(m.SignRequest(a), nullptr) << c.name;
    std::string header = a.header.Get("Authorization");
    // The reference digest is taken from the table's text, not from what WriteStringToSign
    // produced, so it does not depend on the code under test.
    std::string want = OpensslDigest(key, c.want);
    EXPECT_EQ(header, "Zarvo AK1:" + want) << c.name;
    // SHA-1 gives 20 bytes. Base64 turns the first 18 into 24 characters and the last 2 into three
    // characters and one "=", which makes 28.
    EXPECT_EQ(want.size(), 28u) << c.name;
    EXPECT_EQ(want.back(), '=') << c.name;

    auto d = zarvomac::SignRequest(SecretKey(key), b);
    ASSERT_TRUE(d) << c.name;
    // This signer returns only the digest, so the header value is put together here before the two
    // are compared.
    EXPECT_EQ(AuthorizationValue(AccessKey("AK1"), *d), header) << c.name;
  }
}

// Keys on both sides of SHA-1's 64-byte block, where HMAC hashes the key
// first, and the empty key.
TEST(StringToSign, DigestsMatchOpensslForEveryKeyLength) {
  for (size_t n : {0, 1, 20, 63, 64, 65, 200}) {
    std::string key(n, '\0');
    // The keys are binary, not text. The 200-byte key even holds a zero byte, at i = 145, where
    // 145 * 37 + 11 = 5376 = 21 * 256, so code that took a key for a C string would cut it short
    // there.
    for (size_t i = 0; i < n; ++i) key[i] = static_cast<char>(i * 37 + 11);
    auto req = http::NewRequest("POST", "http://h.example/v1?x=1");
    req->header.Set("Content-Type", "application/json");
    http::SetBody(*req, "{\"a\":1}");
    std::string text;
    ASSERT_EQ(WriteStringToSign(*req, [&](std::string_view p) { text.append(p); }), nullptr);
    unsigned char want[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASSERT_NE(HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
                   reinterpret_cast<const unsigned char*>(text.data()), text.size(), want, &len),
              nullptr);
    auto got = SignDigest(SecretKey(key), *req);
    ASSERT_TRUE(got) << "key of " << n << " bytes";
    // Both sides are raw digest bytes here, with no base64 step that could hide or cause a
    // difference.
    EXPECT_EQ(std::string(got->begin(), got->end()),
              std::string(reinterpret_cast<char*>(want), len))
        << "key of " << n << " bytes";
  }
}

TEST(SignRequest, ReplacesAuthorizationAndFailsWithoutHeaderOnBadBody) {
  auto req = http::NewRequest("POST", "http://h.example/");
  req->header.Set("Authorization", "old");
  req->header.Set("Content-Type", "application/json");
  http::SetBody(*req, "{}");
  ASSERT_EQ((Mac{AccessKey("ak"), SecretKey("sk")}.SignRequest(*req)), nullptr);
  EXPECT_NE(req->header.Get("Authorization"), "old");

  // Declared longer than the body: the read's error, no header.
  auto short_body = http::NewRequest("POST", "http://h.example/");
  short_body->header.Set("Content-Type", "application/json");
  // Ten bytes are declared and two exist. The JSON type makes the body part of the signed text, so
  // signing has to read it and meets the early end.
  http::SetBody(*short_body, std::make_shared<http::BytesBody>(std::string("{}")), 10);
  Err e = Mac{AccessKey("ak"), SecretKey("sk")}.SignRequest(*short_body);
  EXPECT_EQ(ErrText(e), "unexpected EOF");
  EXPECT_FALSE(short_body->header.Has("Authorization"));
}

TEST(SigningTransport, FailureSendsNothing) {
  // The inner transport counts its calls, so a count still at 0 shows that signing failed before
  // the request was passed on.
  int sent = 0;
  auto inner =
      std::make_shared<http::RoundTripperFunc>([&](http::Request&) -> Result<http::Response> {
        ++sent;
        return http::Response{};
      });
  auto req = http::NewRequest("POST", "http://h.example/");
  req->header.Set("Content-Type", "text/plain");
  // One byte more than 16 MiB, since 16 * 1024 * 1024 = 16777216. With the length given as -1, the
  // size can only come out while the body is read, and text/plain makes signing read it.
  http::SetBody(*req, std::make_shared<http::BytesBody>(std::string(16777217, 'x')), -1);
  Transport t(Mac{AccessKey("ak"), SecretKey("sk")}, inner);
  auto resp = t.RoundTrip(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(ErrText(resp.error()), "too large body");
  EXPECT_EQ(sent, 0);
  // The second transport gets the same request the first one has already failed on, and must
  // refuse it too.
  zarvomac::Transport z(Mac{AccessKey("ak"), SecretKey("sk")}, inner);
  EXPECT_FALSE(z.RoundTrip(*req));
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(z.NestedObject(), inner);
}

}  // namespace
}  // namespace vurn::mac
