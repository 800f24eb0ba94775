/*
 * Exchanges an account name and password for an access key pair. findAkSk obtains a bearer token,
 * uses it to fetch the key list, lets DecodeKeys read the answer and returns the first enabled
 * entry. Each step needs the one before it, and any failure ends the login.
 */
#include "cli/vurn/commands/login/findaksk.h"

#include <cctype>
#include <vector>

#include "cli/vurn/env/env.h"
#include "cli/vurn/transport/transport.h"
#include "errors/errors.h"
#include "http/client.h"
#include "json/value.h"
#include "oauth/oauth.h"
#include "rpc/answer.h"

namespace vurn {
namespace {

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, so bytes above 127 go through
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The key list with its entries' keys in lower case, so that "AK" fills Ak.
Result<std::vector<KeySecret>> DecodeKeys(const std::string& body) {
  auto parsed = json::Parse(body);
  if (!parsed) return Fail(parsed.error());
  if (parsed->is_array()) {
    for (json::Value& entry : *parsed) {
      // Entries that are not objects stay as they are and are left for FromValue to judge.
      if (!entry.is_object()) continue;
      json::Value lowered = json::Value::object();
      // Names that differ only in case fall together here, and the one visited last stands.
      for (auto& [key, value] : entry.items()) lowered[Lower(key)] = std::move(value);
      entry = std::move(lowered);
    }
  }
  std::vector<KeySecret> keys;
  if (Err e = json::FromValue(std::move(*parsed), keys)) return Fail(e);
  return keys;
}

}  // namespace

Result<KeySecret> findAkSk(Vurn& v, const std::string& username, const std::string& password) {
  auto config = std::make_shared<oauth::Config>();
  config->Scope = "Scope";
  config->TokenURL = AccountHost + "/oauth2/token";
  oauth::Transport tokens(config, nullptr, GetVelkAgentTransport(v.Logger, nullptr));
  oauth::Grant grant = tokens.ExchangeByPassword(username, password);
  if (grant.err) return Fail(errors::Wrap(grant.err, "fail to login"));

  auto req = http::NewRequest("GET", AppHost + "/v1/keys");
  if (!req) return Fail(errors::Wrap(req.error(), "fail to login"));
  req->header.Set("Authorization", "Bearer " + grant.token.AccessToken);
  http::Client client;
  auto resp = client.Do(*req);
  if (!resp) return Fail(errors::Wrap(resp.error(), "fail to login"));
  // Declared after `resp`, so it is destroyed first and closes the body on each return below while
  // the response still exists.
  struct Closer {
    http::Body& body;
    ~Closer() { body.Close(); }
  } closer{*resp->body};
  if (resp->status_code != 200)
    return Fail(errors::Wrap(errors::New(resp->status), "fail to login"));
  std::string body;
  // One byte more than the limit is read, which tells an answer of exactly the limit, still
  // accepted, from a longer one.
  if (Err e = http::ReadAll(*resp->body, &body, rpc::kMaxAnswerBytes + 1)) {
    return Fail(errors::Wrap(e, "fail to login"));
  }
  if (body.size() > rpc::kMaxAnswerBytes) {
    return Fail(errors::Wrap(rpc::ErrAnswerTooLarge, "fail to login"));
  }
  auto keys = DecodeKeys(body);
  if (!keys) return Fail(errors::Wrap(keys.error(), "fail to login"));
  for (const KeySecret& k : *keys) {
    if (k.State == "enabled") return k;
  }
  return Fail(errors::Wrap(errors::ErrVelkAccountDisabled, "fail to login"));
}

}  // namespace vurn
