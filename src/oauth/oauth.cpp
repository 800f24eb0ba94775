/*
 * Obtains OAuth tokens and puts them on outgoing requests. The grant methods differ only in the
 * form they fill: each ends in Run, which has updateToken post the form to the token endpoint and,
 * on success, stores the decoded token in the shared Token. RoundTrip reads that same object, so a
 * refresh made there is seen by the header it sets next. Token requests go straight to the nested
 * transport, never through RoundTrip, so refreshing cannot recurse.
 */
#include "oauth/oauth.h"

#include "cc/time/time.h"
#include "http/transport.h"
#include "http/url.h"
#include "rpc/answer.h"
#include "secrets/secrets.h"

namespace vurn::oauth {
namespace {

constinit const NamedErr ErrNoConfig("no Config supplied");
constinit const NamedErr ErrNoToken("no Token supplied");

std::string First(const Form& form, const std::string& key) {
  auto it = form.find(key);
  // A missing key and a key without values both read as empty, which updateToken takes as not
  // given.
  return it == form.end() || it->second.empty() ? std::string() : it->second.front();
}

// Reads the answer's body, at most one byte past the answer cap, and closes it.
Result<std::string> Drain(http::Response& resp) {
  std::string body;
  // The extra byte tells an answer of exactly the cap, which is accepted, from a longer one, which
  // is refused.
  Err e = http::ReadAll(*resp.body, &body, rpc::kMaxAnswerBytes + 1);
  resp.body->Close();
  if (body.size() > rpc::kMaxAnswerBytes) return Fail(rpc::ErrAnswerTooLarge);
  (void)e;  // a cut answer fails to decode below, as it did when read whole
  return body;
}

}  // namespace

Result<std::string> Config::AuthCodeURL(std::string_view state) const {
  // Parsed only to reject a malformed URL; the result is built from the AuthURL text itself.
  auto parsed = http::ParseUrl(AuthURL);
  if (!parsed) return Fail(MakeError("AuthURL malformed: " + ErrText(parsed.error())));
  Form q{{"response_type", {"code"}},
         {"client_id", {ClientId}},
         {"redirect_uri", {RedirectURL.empty() ? "oob" : RedirectURL}},
         {"scope", {Scope}},
         {"state", {std::string(state)}}};
  return AuthURL + (AuthURL.find('?') == std::string::npos ? "?" : "&") + http::EncodeForm(q);
}

bool Token::expired() const { return TokenExpiry != 0 && cc::Seconds() >= TokenExpiry; }

Grant Transport::updateToken(Form form) {
  Grant g;
  // Set before the form is encoded, so the settings' credentials replace any the caller's form
  // carries.
  form["client_id"] = {config_->ClientId};
  form["client_secret"] = {config_->ClientSecret};
  auto req = http::NewRequest("POST", config_->TokenURL);
  if (!req) return Grant{{}, 0, req.error()};
  http::SetBody(*req, http::EncodeForm(form));
  std::string agent = First(form, "user_agent");
  if (agent.empty()) agent = config_->Agent;
  if (!agent.empty()) req->header.Set("User-Agent", agent);
  if (std::string ip = First(form, "remote_ip"); !ip.empty()) {
    req->header.Set("X-Forwarded-For", ip);
  }
  req->header.Set("Content-Type", "application/x-www-form-urlencoded");
  auto resp = NestedObject()->RoundTrip(*req);
  if (!resp) return Grant{{}, 0, resp.error()};
  auto drained = Drain(*resp);
  if (!drained) return Grant{{}, 0, drained.error()};
  std::string body = std::move(*drained);
  if (resp->status_code == 200) {
    // The partly decoded token goes back to the caller with the error, but Run does not store it.
    if (Err e = json::DecodeInto(body, g.token)) return Grant{g.token, 9998, e};
    secrets::Register(g.token.AccessToken);
    secrets::Register(g.token.RefreshToken);
    // A lifetime becomes a point in time: 3600 received at second 1000000 is stored as 1003600. 0
    // must stay 0, or a token that never expires would count as expired at once.
    if (g.token.TokenExpiry != 0) g.token.TokenExpiry += cc::Seconds();
    g.code = 200;
    return g;
  }
  ErrorResponse answer;
  (void)json::DecodeInto(body, answer);  // an answer that is no such record reads as empty
  // With status 400, an error_code of 7 gives code 7; an absent or zero one gives 400.
  g.code = answer.ErrorCode != 0 ? answer.ErrorCode : resp->status_code;
  g.err = MakeError(!answer.Error.empty() ? answer.Error : "invalid response: " + resp->status);
  return g;
}

Grant Transport::Run(Form form) {
  if (!config_) return Grant{{}, 400, ErrNoConfig};
  Grant g = updateToken(std::move(form));
  if (!g.err) {
    // Written through the pointer, so whoever shares this Token sees the new values. After a
    // failed grant the old token stays.
    if (!token_) token_ = std::make_shared<Token>();
    *token_ = g.token;
  }
  return g;
}

Grant Transport::ExchangeByPassword(const std::string& username, const std::string& password) {
  return ExchangeByPasswordEx2(username, password, {});
}

Grant Transport::ExchangeByPasswordEx(const std::string& username, const std::string& password,
                                      const std::string& device_id) {
  return ExchangeByPasswordEx2(username, password, {{"device_id", {device_id}}});
}

Grant Transport::ExchangeByPasswordEx2(const std::string& username, const std::string& password,
                                       Form form) {
  // Run checks this too, but the scope is read from the settings before Run is reached.
  if (!config_) return Grant{{}, 400, ErrNoConfig};
  // Assigned over the caller's form, so these four fields win over entries of the same name.
  form["grant_type"] = {"password"};
  form["username"] = {username};
  form["password"] = {password};
  form["scope"] = {config_->Scope};
  return Run(std::move(form));
}

Grant Transport::ExchangeByRefreshToken(const std::string& refresh_token) {
  return ExchangeByRefreshTokenEx(refresh_token, {});
}

Grant Transport::ExchangeByRefreshTokenEx(const std::string& refresh_token, Form form) {
  form["grant_type"] = {"refresh_token"};
  form["refresh_token"] = {refresh_token};
  return Run(std::move(form));
}

Grant Transport::Exchange(const std::string& code) {
  if (!config_) return Grant{{}, 400, ErrNoConfig};
  return Run({{"grant_type", {"authorization_code"}},
              {"redirect_uri", {config_->RedirectURL.empty() ? "oob" : config_->RedirectURL}},
              {"scope", {config_->Scope}},
              {"code", {code}}});
}

Result<std::string> Transport::AuthCodeURL(std::string_view state) const {
  if (!config_) return Fail(ErrNoConfig);
  return config_->AuthCodeURL(state);
}

Result<http::Response> Transport::RoundTrip(http::Request& req) {
  if (!config_) return Fail(ErrNoConfig);
  if (!token_) return Fail(ErrNoToken);
  if (token_->expired()) {
    // The argument refers into the token that Run overwrites; the form has its own copy by then.
    Grant g = ExchangeByRefreshToken(token_->RefreshToken);
    if (g.err) return Fail(g.err);
  }
  req.header.Set("Authorization", "Bearer " + token_->AccessToken);
  return NestedObject()->RoundTrip(req);
}

std::shared_ptr<http::RoundTripper> Transport::NestedObject() const {
  return transport_ ? transport_ : http::DefaultTransport();
}

std::shared_ptr<http::Client> Transport::Client() {
  // Not owned: the caller keeps the transport alive while it uses the client.
  return std::make_shared<http::Client>(std::shared_ptr<http::RoundTripper>(this, [](auto*) {}));
}

}  // namespace vurn::oauth
