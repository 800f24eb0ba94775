// Operations of the registry index client and its token transport.
#include <fmt/core.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "http/client.h"
#include "http/url.h"
#include "rpc/error_info.h"
#include "secrets/secrets.h"
#include "vurnsdk/call.h"
#include "vurnsdk/frame.h"
#include "vurnsdk/index_api.h"

namespace vurn::vurnsdk {

namespace {

// Bounds the wait in Renew: at most four waits of TryLength each before the request gives up.
constexpr int kLockTries = 4;
constexpr int64_t kRenewAhead = 60;  // seconds before expiry

int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Success for any 2xx answer; a failure without a status stays a failure.
Err Any2xx(Err e) {
  // An error that carries 204 becomes null; one that carries 404 comes back unchanged.
  int code = rpc::HttpCodeOf(e);
  return code >= 200 && code <= 299 ? nullptr : e;
}

// Fetches tokens through a signed chain of its own. The members are initialized in declaration
// order, so config_ must stay declared before host_ and rpc_, which are built from it.
class indexAuthClientImp : public IndexAuthClient {
 public:
  explicit indexAuthClientImp(IndexAuthConfig config)
      : config_(std::move(config)),
        host_(cleanHost(config_.Host)),
        rpc_(std::make_shared<http::Client>(
            NewChain(config_.AccessKey, config_.SecretKey, config_.UserAgent, config_.Transport)
                .transport)) {}

  const IndexAuthConfig& GetConfig() const override { return config_; }

  Result<AuthToken> RequestAuthToken(const context::Ctx& ctx,
                                     const std::vector<std::string>& scopes) override {
    std::string query;
    // Repeats the parameter once per scope: "a" and "b" give "scope=a&scope=b". An empty list
    // leaves the query empty.
    for (const std::string& scope : scopes) {
      if (!query.empty()) query += '&';
      query += "scope=" + http::EscapeForm(scope);
    }
    auto token = CallFor<AuthToken>(rpc_, ctx, "GET", host_ + "/token?" + query);
    if (token) secrets::Register(token->Token);
    return token;
  }

 private:
  const IndexAuthConfig config_;
  const std::string host_;
  const rpc::Client rpc_;
};

// Puts a bearer token on every request, renewing it through the token
// service when it has expired.
class tokenTransport : public http::RoundTripper {
 public:
  tokenTransport(std::vector<std::string> scopes, std::shared_ptr<IndexAuthClient> auth,
                 std::shared_ptr<http::RoundTripper> inner, TokenTiming timing)
      : scopes_(std::move(scopes)),
        auth_(std::move(auth)),
        inner_(std::move(inner)),
        timing_(std::move(timing)) {
    // Expired calls Now without a check, so an unset clock must be replaced here.
    if (!timing_.Now) timing_.Now = SystemNow;
  }

  // Works on its own copy of the token, so no lock is held while the request is on its way. If
  // renewal fails, the request is not sent.
  Result<http::Response> RoundTrip(http::Request& req) override {
    AuthToken token = Current();
    if (Expired(token)) {
      // The token request runs under the context of the request that needs it.
      auto renewed = Renew(req.ctx);
      if (!renewed) return Fail(renewed.error());
      token = std::move(*renewed);
    }
    req.header.Set("Authorization", "Bearer " + token.Token);
    return inner_->RoundTrip(req);
  }
  std::shared_ptr<http::RoundTripper> Inner() const override { return inner_; }

 private:
  // Returns a copy taken under the lock, because a renewal on another thread may replace the token
  // at any moment.
  AuthToken Current() const {
    std::lock_guard<std::mutex> lock(token_mu_);
    return token_;
  }
  // A token issued at second 1000 and valid for 300 counts as expired from 1240 on, which leaves a
  // minute for requests already under way.
  bool Expired(const AuthToken& t) const {
    return timing_.Now() >= t.IssuedAt.Unix() + t.ExpiresIn - kRenewAhead;
  }

  // Uses two locks, taken in the order renew_, then token_mu_. The first lets one request at a
  // time fetch a token and is held across the network call; the second is held just for copying
  // the token, so requests with a valid token are not held up by a renewal.
  Result<AuthToken> Renew(const context::Ctx& ctx) {
    bool locked = false;
    for (int i = 0; i < kLockTries && !locked; ++i) locked = renew_.try_lock_for(timing_.TryLength);
    if (!locked) return Fail(MakeError("Auth.Token, tried to refresh, but failed: times reached"));
    // Takes over the mutex already locked by the loop, so that it is released on each return
    // below.
    std::unique_lock<std::timed_mutex> held(renew_, std::adopt_lock);
    // Another request may have renewed it while this one waited.
    AuthToken token = Current();
    // Without this second look, requests that queued up behind one renewal would each fetch
    // another token.
    if (!Expired(token)) return token;
    auto got = auth_->RequestAuthToken(ctx, scopes_);
    if (!got) {
      // The pause is taken with renew_ still held, so waiting requests cannot turn to the token
      // service at once after a failure. They use up their lock tries meanwhile and may give up.
      std::this_thread::sleep_for(timing_.Pause);
      return Fail(got.error());
    }
    // Holding renew_ is not enough for this write, since Current reads the token under token_mu_
    // alone.
    std::lock_guard<std::mutex> lock(token_mu_);
    token_ = *got;
    return *got;
  }

  const std::vector<std::string> scopes_;
  const std::shared_ptr<IndexAuthClient> auth_;
  const std::shared_ptr<http::RoundTripper> inner_;
  TokenTiming timing_;
  std::timed_mutex renew_;  // held by the one renewing request
  mutable std::mutex token_mu_;
  AuthToken token_;
};

// Addresses the index under /api/<username>/ and leaves authorization to the transport built in
// NewRpc. Here too config_ and host_ must be declared before rpc_, whose initializer reads both.
class indexClientImp : public IndexdAPI {
 public:
  explicit indexClientImp(IndexConfig config)
      : config_(std::move(config)), host_(cleanHost(config_.Host)), rpc_(NewRpc(config_, host_)) {}

  const IndexConfig& GetConfig() const override { return config_; }

  Result<std::vector<Repo>> ListRepo(const context::Ctx& ctx,
                                     const std::string& username) override {
    return CallFor<std::vector<Repo>>(rpc_, ctx, "GET", Url(username, "repos"));
  }
  Result<std::vector<Tag>> ListRepoTags(const context::Ctx& ctx, const std::string& username,
                                        const std::string& repo) override {
    return CallFor<std::vector<Tag>>(rpc_, ctx, "GET",
                                     Url(username, http::EscapeSlashedName(repo) + "/tags"));
  }
  Result<std::vector<Tag>> ListRepoTagsPage(const context::Ctx& ctx, const std::string& username,
                                            const std::string& repo, int64_t start,
                                            int64_t size) override {
    return CallFor<std::vector<Tag>>(
        rpc_, ctx, "GET",
        Url(username,
            fmt::format("{}/tags?start={}&size={}", http::EscapeSlashedName(repo), start, size)));
  }
  Result<ImageConfig> GetImageConfig(const context::Ctx& ctx, const std::string& username,
                                     const std::string& repo,
                                     const std::string& reference) override {
    return CallFor<ImageConfig>(rpc_, ctx, "GET", Url(username, RefPath(repo, reference)));
  }
  Err DeleteRepoTag(const context::Ctx& ctx, const std::string& username, const std::string& repo,
                    const std::string& reference) override {
    return Any2xx(CallNoResult(rpc_, ctx, "DELETE", Url(username, RefPath(repo, reference))));
  }
  // The target tag goes into the path and the source image into the query, so the request has no
  // JSON body.
  Result<ImageSpec> CreateTagFromRepo(const context::Ctx& ctx, const std::string& username,
                                      const std::string& repo, const std::string& tag,
                                      const ImageSpec& from) override {
    std::string query = "from=" + http::EscapeForm(from.Username + "/" + from.Repo) +
                        "&reference=" + http::EscapeForm(from.Reference);
    // Value-initialized, because an error that carries a 2xx status counts as success below and
    // the result is then returned with whatever was filled in.
    ImageSpec out{};
    Err e = rpc_.CallWithJson(ctx, &out, "POST", Url(username, RefPath(repo, tag) + "?" + query),
                              nullptr);
    if (Err kept = Any2xx(std::move(e))) return Fail(std::move(kept));
    return out;
  }

 private:
  // Static because it runs while the object is still being constructed. A request passes the token
  // layer, then the user-agent layer, then the configured transport.
  static rpc::Client NewRpc(const IndexConfig& c, const std::string& host) {
    auto agent = newVurnsdkTransport(c.UserAgent, c.Transport);
    // The token client gets the plain user-agent layer, not the token layer: fetching a token
    // through the latter would need a token first. NewIndexAuthClient adds the signing itself.
    // Without an AuthHost, the index host serves the tokens too.
    auto auth = NewIndexAuthClient({.AccessKey = c.AccessKey,
                                    .SecretKey = c.SecretKey,
                                    .Host = c.AuthHost.empty() ? host : c.AuthHost,
                                    .UserAgent = c.UserAgent,
                                    .Transport = agent});
    auto token =
        std::make_shared<tokenTransport>(TokenScopes(c.RootApp), std::move(auth), agent, c.Timing);
    return rpc::Client(std::make_shared<http::Client>(std::move(token)));
  }
  std::string Url(const std::string& username, std::string_view rest) const {
    return host_ + "/api/" + http::EscapePathSegment(username) + "/" + std::string(rest);
  }
  // Shared by reading, deleting and creating a tag, so that the three address it alike.
  static std::string RefPath(std::string_view repo, std::string_view ref) {
    return http::EscapeSlashedName(repo) + "/repo/" + http::EscapePathSegment(ref);
  }

  const IndexConfig config_;
  const std::string host_;
  const rpc::Client rpc_;
};

}  // namespace

std::vector<std::string> TokenScopes(const std::string& rootApp) {
  return {"repository:" + rootApp + "/*:pull,push,del", "repository:library/*:pull"};
}

std::shared_ptr<IndexdAPI> NewIndexClient(IndexConfig config) {
  return std::make_shared<indexClientImp>(std::move(config));
}

std::shared_ptr<IndexAuthClient> NewIndexAuthClient(IndexAuthConfig config) {
  return std::make_shared<indexAuthClientImp>(std::move(config));
}

}  // namespace vurn::vurnsdk
