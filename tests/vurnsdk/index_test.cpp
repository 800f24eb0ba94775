/*
 * Drives the image index client against a fake platform and checks both the results and the HTTP
 * requests the fake recorded. Each fixture test gets its own fake with two seeded repositories,
 * builds a client from Config(), makes its calls, then reads the record back by path prefix: /api/
 * for the operations, /token for the tokens behind them. Token handling is judged by counting
 * /token requests, so routes and scripted replies must be in place before the call they are meant
 * for. The last test uses the token client alone, without the fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "fake/platform.h"
#include "fake/platform_routes.h"
#include "http/transport.h"
#include "rpc/error_info.h"
#include "vurnsdk/calls.h"
#include "vurnsdk/index_api.h"

namespace vurn::vurnsdk {
namespace {

constexpr char kIndexAgent[] = "vurn/test";

class IndexClientTest : public ::testing::Test {
 protected:
  // The repositories go in before Start, so the fake has them from its first request. team/web
  // must hold exactly two tags, because the paging row below skips one and expects one left. A
  // failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    auto& index = fake_.model().index();
    index.PutRepo({"acme/team/web",
                   {{"2", "2026-01-02T03:04:05Z", "sha256:abc", 1000},
                    {"3", "2026-01-02T03:04:06Z", "sha256:def", 2000}}});
    index.PutRepo({"library/nginx", {{"latest", "2026-01-01T00:00:00Z", "sha256:999", 5}}});
    ASSERT_EQ(fake_.Start(), nullptr);
  }
  // Host ends in a slash on purpose: the exact targets expected below start with a single slash,
  // so the client has to drop it. AuthHost stays unset, which sends token requests to Host as
  // well; tests that want them elsewhere set it on the returned copy.
  IndexConfig Config() {
    return {.AccessKey = mac::AccessKey("AK"),
            .SecretKey = mac::SecretKey("SK"),
            .Host = fake_.BaseUrl() + "/",
            .RootApp = "acme",
            .UserAgent = kIndexAgent,
            .Transport = std::make_shared<http::Transport>()};
  }
  // Returns copies in recorded order, so the result outlives a later ClearRequests. rfind with
  // position 0 can match only at the start, which makes it a prefix test.
  std::vector<fake::Request> Requests(std::string_view route_prefix) {
    std::vector<fake::Request> out;
    for (auto& r : fake_.Requests()) {
      if (r.target.rfind(route_prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }

  // gtest builds a new fixture for each test, so recorded requests, routes and issued tokens don't
  // carry over from one test to the next.
  fake::FakePlatform fake_;
};

// The rows share one client and run in order, and the order matters: tag 9 is created by the POST
// row and deleted by the row after it.
TEST_F(IndexClientTest, SixOperationsOnTheWire) {
  auto client = NewIndexClient(Config());
  struct Case {
    const char* name;
    // Null means success. Rows that also look at the returned record turn a mismatch into an error
    // of their own, so the loop needs only one check for both.
    std::function<Err()> call;
    std::string method, target;
  };
  // The source travels in the query, with user and repository joined by a slash and then escaped:
  // acme and team/web become from=acme%2Fteam%2Fweb. In the path the slash inside team/web stays a
  // separator.
  const ImageSpec from{.Username = "acme", .Repo = "team/web", .Reference = "2"};
  const Case cases[] = {
      {"ListRepo", [&] { return ErrOf(client->ListRepo(nullptr, "acme")); }, "GET",
       "/api/acme/repos"},
      {"ListRepoTags", [&] { return ErrOf(client->ListRepoTags(nullptr, "acme", "team/web")); },
       "GET", "/api/acme/team/web/tags"},
      {"ListRepoTagsPage",
       [&] {
         // start is an offset counted from zero: of the tags 2 and 3, start=1 skips the first, so
         // the page holds only tag 3 although size allows five.
         auto tags = client->ListRepoTagsPage(nullptr, "acme", "team/web", 1, 5);
         if (tags && (tags->size() != 1 || (*tags)[0].Name != "3")) return MakeError("page");
         return ErrOf(tags);
       },
       "GET", "/api/acme/team/web/tags?start=1&size=5"},
      {"GetImageConfig",
       [&] {
         auto c = client->GetImageConfig(nullptr, "acme", "team/web", "2");
         if (c && (c->Digest != "sha256:abc" || c->Size != 1000)) return MakeError("record");
         return ErrOf(c);
       },
       "GET", "/api/acme/team/web/repo/2"},
      {"CreateTagFromRepo (201 is success)",
       [&] {
         auto spec = client->CreateTagFromRepo(nullptr, "acme", "team/web", "9", from);
         if (spec && spec->Reference != "9") return MakeError("record");
         return ErrOf(spec);
       },
       "POST", "/api/acme/team/web/repo/9?from=acme%2Fteam%2Fweb&reference=2"},
      {"DeleteRepoTag (204 is success)",
       [&] { return client->DeleteRepoTag(nullptr, "acme", "team/web", "9"); }, "DELETE",
       "/api/acme/team/web/repo/9"},
  };
  // Token requests are gathered across rows because each row clears the fake's record; counting
  // them after the loop alone would see just the last row's.
  std::vector<fake::Request> tokens;
  for (const auto& c : cases) {
    fake_.ClearRequests();
    Err e = c.call();
    for (auto& t : Requests("/token")) tokens.push_back(t);
    EXPECT_EQ(e, nullptr) << c.name << ": " << ErrText(e);
    auto reqs = Requests("/api/");
    // Fatal, since the checks after it read reqs[0]. The token request has another prefix and
    // isn't counted here.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].method, c.method) << c.name;
    EXPECT_EQ(reqs[0].target, c.target) << c.name;
    EXPECT_EQ(reqs[0].Header("Authorization").rfind("Bearer fake-token-", 0), 0u) << c.name;
    EXPECT_EQ(reqs[0].Header("User-Agent"), kIndexAgent) << c.name;
    // The POST has nothing to send, yet goes out as JSON with the literal null for a body, not
    // with an empty one.
    if (c.method == "POST") {
      EXPECT_EQ(reqs[0].body, "null") << c.name;
      EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json") << c.name;
    }
  }
  // One token for the whole client, asked of the index host.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].target,
            "/token?scope=repository%3Aacme%2F%2A%3Apull%2Cpush%2Cdel"
            "&scope=repository%3Alibrary%2F%2A%3Apull");
  // The token request is signed with the access key, while the operations above carry the bearer
  // token it returned.
  EXPECT_EQ(tokens[0].Header("Authorization").rfind("Zarvo AK:", 0), 0u);
}

// A namespace is one path segment, so its slash is escaped: a/b becomes a%2Fb. A repository is
// split at its slashes and each piece escaped alone. The piece ".." becomes %2E%2E, so it can't be
// taken for a step up the path, and the question mark in the tag becomes %3F, so it doesn't start
// a query. The call's result is dropped because only the target matters.
TEST_F(IndexClientTest, NamesAreEscapedPieceByPiece) {
  auto client = NewIndexClient(Config());
  fake_.ClearRequests();
  (void)client->GetImageConfig(nullptr, "a/b", "x y/..", "1?2");
  auto reqs = Requests("/api/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/a%2Fb/x%20y/%2E%2E/repo/1%3F2");
}

TEST_F(IndexClientTest, AnswersOutside2xxAndTransportFailuresAreErrors) {
  auto client = NewIndexClient(Config());
  Err missing = client->DeleteRepoTag(nullptr, "acme", "team/web", "nope");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(rpc::HttpCodeOf(missing), 404);

  // The body is a valid empty list, so nothing but the status 201 can make this call fail.
  fake_.Script("GET", "/api/{ns}/repos", fake::Reply::Json(201, "[]"));
  auto listed = client->ListRepo(nullptr, "acme");
  ASSERT_FALSE(listed);  // only the two writes take any 2xx
  EXPECT_EQ(rpc::HttpCodeOf(listed.error()), 201);

  IndexConfig dead = Config();
  dead.Host = "http://127.0.0.1:1";
  // Tokens still come from the live fake, so the failure belongs to the operation itself and not
  // to the token request before it.
  dead.AuthHost = fake_.BaseUrl();
  Err e = NewIndexClient(dead)->DeleteRepoTag(nullptr, "acme", "team/web", "2");
  ASSERT_NE(e, nullptr);
  // No HTTP answer arrived, so there is no status to report and the code is 0.
  EXPECT_EQ(rpc::HttpCodeOf(e), 0);
}

TEST_F(IndexClientTest, TokenHostIsAuthHostWhenSet) {
  fake::FakePlatform auth;
  ASSERT_EQ(auth.Start(), nullptr);
  // The token comes from the other fake, so this route accepts a bearer token by its prefix alone.
  fake_.Route("GET", "/api/{ns}/repos", [&](const fake::Request& r) {
    return r.Header("Authorization").rfind("Bearer fake-token-", 0) == 0
               ? fake::Reply::Json(200, "[]")
               : fake::Reply::Error(401, "no");
  });
  IndexConfig c = Config();
  // Two trailing slashes: the path checked at the end must still be exactly /token.
  c.AuthHost = auth.BaseUrl() + "//";
  ASSERT_TRUE(NewIndexClient(c)->ListRepo(nullptr, "acme"));
  EXPECT_TRUE(Requests("/token").empty());
  ASSERT_EQ(auth.Requests().size(), 1u);
  EXPECT_EQ(auth.Requests()[0].path, "/token");
}

TEST_F(IndexClientTest, TokenIsRenewedSixtySecondsBeforeItExpires) {
  const int64_t issued = 1767225600;  // 2026-01-01T00:00:00Z
  fake_.Script("GET", "/token",
               fake::Reply::Json(200, R"({"token":"fake-token-1","expires_in":3600,)"
                                      R"("issued_at":"2026-01-01T00:00:00Z"})"));
  fake_.model().index().IssueToken();  // makes fake-token-1 valid
  // The client's clock reads this variable, so a step moves time without waiting. It is declared
  // before the client and therefore outlives it.
  std::atomic<int64_t> now{issued};
  IndexConfig c = Config();
  c.Timing.Now = [&] { return now.load(); };
  auto client = NewIndexClient(c);
  struct Step {
    int64_t at;
    size_t tokens;  // token requests so far
  };
  // The token lasts 3600 seconds and is given up 60 early, at 3540. At +3539 it is still used and
  // the count stays 1; at +3540 and again at +3541 the client asks anew.
  const Step steps[] = {{issued, 1}, {issued + 3539, 1}, {issued + 3540, 2}, {issued + 3541, 3}};
  for (const auto& s : steps) {
    now = s.at;
    ASSERT_TRUE(client->ListRepo(nullptr, "acme")) << s.at;
    EXPECT_EQ(Requests("/token").size(), s.tokens) << "at T+" << s.at - issued;
  }
}

TEST_F(IndexClientTest, ConcurrentRequestsShareOneRenewal) {
  fake_.Route("GET", "/token", [&](const fake::Request&) {
    // The delay keeps the first renewal open while the other threads arrive, so they meet it in
    // progress. The issue date in 2099 keeps the token from expiring under the real clock, which
    // this test leaves in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return fake::JsonReply({{"token", fake_.model().index().IssueToken()},
                            {"expires_in", 3600},
                            {"issued_at", "2099-01-01T00:00:00Z"}});
  });
  auto client = NewIndexClient(Config());
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    // has_value() adds 1 or 0, so the sum reaches 8 only if each thread got its list.
    threads.emplace_back([&] { ok += client->ListRepo(nullptr, "acme").has_value(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(Requests("/token").size(), 1u);
}

TEST_F(IndexClientTest, SlowRenewalTimesOutTheWaitersAndAFailureWaitsThePause) {
  // The renewal holds until the second request has given up on it.
  std::promise<void> renewing_started, second_done;
  // Shared, so that each run of the handler can wait on it; once it is set, later token requests
  // pass straight through.
  std::shared_future<void> release = second_done.get_future().share();
  std::once_flag started_once;
  fake_.Route("GET", "/token", [&](const fake::Request&) {
    // A second set_value on the same promise would throw, hence call_once.
    std::call_once(started_once, [&] { renewing_started.set_value(); });
    release.wait();
    return fake::Reply::Error(503, "token service down");
  });
  IndexConfig c = Config();
  c.Timing.TryLength = std::chrono::milliseconds(50);
  c.Timing.Pause = std::chrono::milliseconds(100);
  auto client = NewIndexClient(c);
  Err first, second;
  std::thread renewing([&] { first = ErrOf(client->ListRepo(nullptr, "acme")); });
  // Waiting here ensures that the first request is the one renewing. Without it the second could
  // get there first and hold the renewal itself.
  renewing_started.get_future().wait();
  second = ErrOf(client->ListRepo(nullptr, "acme"));
  // Set only after the second request has returned, so that request must have given up by its own
  // limit and not because the renewal ended. The join then makes reading first safe from a race.
  second_done.set_value();
  renewing.join();
  // The HTTP client names the request in front of the transport's error.
  EXPECT_TRUE(ErrText(second).ends_with(
      "/api/acme/repos\": Auth.Token, tried to refresh, but failed: times reached"))
      << ErrText(second);
  EXPECT_TRUE(ErrText(first).ends_with(": token service down")) << ErrText(first);
  // The waiter sent no token request of its own, and without a token neither call reached the API.
  EXPECT_EQ(Requests("/token").size(), 1u);
  EXPECT_TRUE(Requests("/api/").empty());

  // The failure left no token: the next request asks again.
  fake_.Script("GET", "/token", fake::Reply::Error(503, "still down"));
  EXPECT_TRUE(ErrText(client->ListRepo(nullptr, "acme").error()).ends_with(": still down"));
}

TEST(IndexAuthClientTest, ScopesAndConfig) {
  fake::FakePlatform fake;
  ASSERT_EQ(fake.Start(), nullptr);
  IndexAuthConfig c{.Host = fake.BaseUrl() + "/"};
  auto client = NewIndexAuthClient(c);
  // GetConfig returns Host as it was given, slash included.
  EXPECT_EQ(client->GetConfig().Host, fake.BaseUrl() + "/");
  auto token = client->RequestAuthToken(nullptr, TokenScopes("acme"));
  ASSERT_TRUE(token) << ErrText(token.error());
  EXPECT_EQ(token->ExpiresIn, 3600);
  ASSERT_EQ(fake.Requests().size(), 1u);
  EXPECT_EQ(
      fake.Requests()[0].query,
      "scope=repository%3Aacme%2F%2A%3Apull%2Cpush%2Cdel&scope=repository%3Alibrary%2F%2A%3Apull");
  EXPECT_EQ(fake.Requests()[0].Header("Authorization"), "");  // no key: unsigned
}

}  // namespace
}  // namespace vurn::vurnsdk
