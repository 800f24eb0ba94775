/*
 * Runs NewUpgradeRequest and DialUpgrade against a fake server started for the test. A request is
 * built first, which can already fail on a malformed URL, and is then dialled; the result is
 * either a raw connection or an error whose exact wording is checked. The cases cover an accepted
 * upgrade, refusals with whole, broken and oversized bodies, and dials that reach no server.
 */
#include "vurnsdk/upgrade.h"

#include <gtest/gtest.h>

#include "fake/server.h"
#include "rpc/answer.h"

namespace vurn::vurnsdk {
namespace {

// Reads everything the connection yields until it ends.
std::string ReadAll(http::RawConn& conn) {
  std::string out;
  char buf[256];
  for (;;) {
    auto n = conn.Read(buf, sizeof(buf));
    // A failed read and an end of stream both stop the loop, so the caller gets what had arrived
    // but not why it ended.
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

TEST(UpgradeTest, AcceptedUpgradeSendsTheHeadAndKeepsTheBytesThatCameWithIt) {
  fake::Server server;
  server.Route("POST", "/x", [](const fake::Request&) {
    // "first" travels with the response head and "-second" follows from the stream, so a client
    // that lost what it had buffered past the head would yield "-second" alone.
    return fake::Reply::Upgrade("first", [](fake::Stream& s) {
      s.Write("-second");
      // ReadAll reads until the connection ends, so the server has to close its side.
      s.Close();
    });
  });
  ASSERT_EQ(server.Start(), nullptr);
  mac::Mac kmac{mac::AccessKey("AK"), mac::SecretKey("SK")};
  auto req = NewUpgradeRequest("POST", server.BaseUrl() + "/x?a=b", kmac);
  ASSERT_TRUE(req) << ErrText(req.error());
  auto conn = DialUpgrade(*req, "refused");
  ASSERT_TRUE(conn) << ErrText(conn.error());
  EXPECT_EQ(ReadAll(**conn), "first-second");
  (*conn)->Close();

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const fake::Request& r = reqs[0];
  EXPECT_EQ(r.target, "/x?a=b");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Connection"), "Upgrade");
  EXPECT_EQ(r.Header("Upgrade"), "tcp");
  // A match at position 0 is a prefix test; the signature behind it is not compared.
  EXPECT_EQ(r.Header("Authorization").rfind("Zarvo AK:", 0), 0u) << r.Header("Authorization");
  EXPECT_EQ(r.Header("User-Agent"), "");
  EXPECT_EQ(r.Header("X-Reqid"), "");
}

TEST(UpgradeTest, RefusalsAndFailuresGiveTheirTexts) {
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string want;
  };
  // A refusal reads as the caller's word, the status and the body, so the 101 cases with no body
  // end in a blank. When reading the body fails, the text holds what was read and then the reason:
  // 10 bytes declared and 3 sent gives "abc unexpected EOF", while "zz" is no hex size, so nothing
  // stands between the two blanks.
  const Case cases[] = {
      {"200 with a body", fake::Reply{.status = 200, .body = "x"}, "refused: 200 x"},
      {"404 with a body", fake::Reply{.status = 404, .body = "x"}, "refused: 404 x"},
      {"101 without Upgrade",
       fake::Reply{.status = 101, .headers = {{"Connection", "Upgrade"}}, .stream = [](auto&) {}},
       "refused: 101 "},
      {"101 without Connection upgrade",
       fake::Reply{.status = 101, .headers = {{"Upgrade", "tcp"}}, .stream = [](auto&) {}},
       "refused: 101 "},
      {"body cut short",
       fake::Reply{.status = 500,
                   .headers = {{"Content-Length", "10"}},
                   .body = "abc",
                   .framing = fake::Reply::Framing::kUntilClose},
       "try read response body: abc unexpected EOF"},
      {"chunk size no number",
       fake::Reply{.status = 500,
                   .headers = {{"Transfer-Encoding", "chunked"}},
                   .body = "zz\r\nan error text\r\n0\r\n\r\n",
                   .framing = fake::Reply::Framing::kUntilClose},
       "try read response body:  malformed chunk size"},
  };
  for (const Case& c : cases) {
    fake::Server server;
    server.Script("GET", "/x", c.reply);
    ASSERT_EQ(server.Start(), nullptr);
    // Without a signer the request carries no Authorization.
    auto req = NewUpgradeRequest("GET", server.BaseUrl() + "/x", std::nullopt);
    ASSERT_TRUE(req) << c.name;
    EXPECT_EQ(req->header.Get("Authorization"), "") << c.name;
    auto conn = DialUpgrade(*req, "refused");
    ASSERT_FALSE(conn) << c.name;
    EXPECT_EQ(ErrText(conn.error()), c.want) << c.name;
  }
}

TEST(UpgradeTest, ALongRefusalIsCutToOneLine) {
  std::string lines;
  while (lines.size() < (size_t{4} << 20)) lines += "a line of a long refusal\n";
  using F = fake::Reply::Framing;
  // The end of a body is found differently under each framing, and the cut must work for all
  // three.
  for (F framing : {F::kLength, F::kChunked, F::kUntilClose}) {
    fake::Server server;
    server.Script("GET", "/x", fake::Reply{.status = 500, .body = lines, .framing = framing});
    ASSERT_EQ(server.Start(), nullptr);
    auto req = NewUpgradeRequest("GET", server.BaseUrl() + "/x", std::nullopt);
    ASSERT_TRUE(req);
    auto conn = DialUpgrade(*req, "refused");
    ASSERT_FALSE(conn);
    const std::string text = ErrText(conn.error());
    const int name = static_cast<int>(framing);
    // The body's newline appears as a backslash and an n, which keeps the error on one line.
    EXPECT_EQ(text.rfind("refused: 500 a line of a long refusal\\na line", 0), 0u) << name;
    EXPECT_TRUE(text.ends_with("\u2026 (cut at 64 KiB)")) << name << ": " << text.substr(0, 100);
    EXPECT_EQ(text.find('\n'), std::string::npos) << name;
    // Escaping makes two characters of a newline, so the text may outgrow the byte limit on what
    // is kept.
    EXPECT_LE(text.size(), 2 * rpc::kMaxErrorBytes) << name;
  }
}

TEST(UpgradeTest, DialFailuresNameTheirStep) {
  struct Case {
    const char* scheme;
    const char* step;
  };
  // The step is named after the scheme, not after how far the dial got: https reports tls although
  // no handshake could begin.
  for (const Case& c : {Case{"http", "tcp dial err: "}, Case{"https", "tls dial err: "}}) {
    // Port 1 on loopback: nothing listens there.
    auto req = NewUpgradeRequest("GET", std::string(c.scheme) + "://127.0.0.1:1/x", std::nullopt);
    ASSERT_TRUE(req) << c.scheme;
    auto conn = DialUpgrade(*req, "refused");
    ASSERT_FALSE(conn) << c.scheme;
    EXPECT_EQ(ErrText(conn.error()).rfind(c.step, 0), 0u) << ErrText(conn.error());
  }
  // Fails while the request is built, before there is anything to dial.
  auto bad = NewUpgradeRequest("GET", "no url", std::nullopt);
  EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace vurn::vurnsdk
