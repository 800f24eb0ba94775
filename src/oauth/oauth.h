// A small OAuth 2.0 client: the settings, the token, the grants that fetch a
// token from the token endpoint, the authorisation URL of the code flow, and
// a transport that puts the bearer token on requests (refreshing it first
// when it has expired).
//
// The token request is one exchange through the inner transport: no
// redirect is followed, and every answer but 200 is an error answer. The
// codes the grants return: 200 success, 400 no settings, 9998 a 200 answer
// that does not decode, 0 a request that cannot be made or sent, else the
// error answer's "error_code" or, without one, its HTTP status.
//
// A Transport has no lock: one task uses it at a time. Its settings are
// shared and never changed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/client.h"
#include "http/message.h"
#include "json/record.h"

namespace vurn::oauth {

struct Config {
  std::string ClientId;
  std::string ClientSecret;
  std::string Scope;
  std::string AuthURL;
  std::string TokenURL;
  std::string RedirectURL;  // empty: "oob"
  std::string Agent;        // User-Agent of the token request when the form names none

  // AuthURL with response_type=code, client_id, redirect_uri, scope and
  // state, form-encoded in key order, after its own query and a "&". A
  // malformed AuthURL: "AuthURL malformed: " and the parse error.
  Result<std::string> AuthCodeURL(std::string_view state) const;
};

struct Token {
  std::string AccessToken;
  std::string RefreshToken;
  // As received, the lifetime in seconds; once stored, the Unix second it
  // expires at. 0: never expires.
  int64_t TokenExpiry = 0;
  uint32_t Uid = 0;
  std::string SSID;

  // True from the second TokenExpiry on (cc::Seconds), never for 0.
  bool expired() const;
};
constexpr auto JsonFields(json::Of<Token>) {
  return json::Fields(json::F("access_token", &Token::AccessToken),
                      json::F("refresh_token", &Token::RefreshToken),
                      json::F("expires_in", &Token::TokenExpiry), json::F("uid", &Token::Uid),
                      json::F("ssid", &Token::SSID));
}

struct ErrorResponse {
  std::string Error;
  int64_t ErrorCode = 0;
  std::string ErrorDescription;
};
constexpr auto JsonFields(json::Of<ErrorResponse>) {
  return json::Fields(json::F("error", &ErrorResponse::Error),
                      json::F("error_code", &ErrorResponse::ErrorCode),
                      json::F("error_description", &ErrorResponse::ErrorDescription));
}

// A form: field name to values. "user_agent" and "remote_ip" in a caller's
// form become the request's User-Agent and X-Forwarded-For.
using Form = std::map<std::string, std::vector<std::string>>;

// What a grant gives: the token the answer was decoded into, the code and
// the error (see above).
struct Grant {
  Token token;
  int64_t code = 0;
  Err err;
};

class Transport : public http::RoundTripper {
 public:
  // Null settings make every grant fail with 400 "no Config supplied"; a
  // null inner transport is the HTTP stack's default one.
  Transport(std::shared_ptr<const Config> config, std::shared_ptr<Token> token,
            std::shared_ptr<http::RoundTripper> transport)
      : config_(std::move(config)), token_(std::move(token)), transport_(std::move(transport)) {}

  Grant ExchangeByPassword(const std::string& username, const std::string& password);
  Grant ExchangeByPasswordEx(const std::string& username, const std::string& password,
                             const std::string& device_id);
  Grant ExchangeByPasswordEx2(const std::string& username, const std::string& password, Form form);
  Grant ExchangeByRefreshToken(const std::string& refresh_token);
  Grant ExchangeByRefreshTokenEx(const std::string& refresh_token, Form form);
  Grant Exchange(const std::string& code);

  // The settings' AuthCodeURL; without settings "no Config supplied".
  Result<std::string> AuthCodeURL(std::string_view state) const;

  // Refreshes an expired token first, then sets "Authorization: Bearer
  // <token>" and sends through the inner transport. Without settings "no
  // Config supplied", without a token "no Token supplied".
  Result<http::Response> RoundTrip(http::Request& req) override;
  std::shared_ptr<http::RoundTripper> Inner() const override { return NestedObject(); }

  std::shared_ptr<http::RoundTripper> NestedObject() const;
  // An HTTP client over this transport; the transport must outlive it.
  std::shared_ptr<http::Client> Client();

  // The current token; null until a grant succeeded.
  const std::shared_ptr<Token>& token() const { return token_; }

 private:
  Grant updateToken(Form form);
  Grant Run(Form form);

  std::shared_ptr<const Config> config_;
  std::shared_ptr<Token> token_;
  std::shared_ptr<http::RoundTripper> transport_;
};

}  // namespace vurn::oauth
