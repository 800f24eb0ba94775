// The key pair of an account proven by name and password: an OAuth password
// grant at AccountHost + "/oauth2/token", then the account's key list at
// AppHost + "/v1/keys" with the bearer token.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/vurn/frame/vurn.h"
#include "json/record.h"

namespace vurn {

// One entry of the key list; the answer's keys match without regard to case.
struct KeySecret {
  std::string Ak;
  std::string Sk;
  std::string State;
};
constexpr auto JsonFields(json::Of<KeySecret>) {
  return json::Fields(json::F("ak", &KeySecret::Ak), json::F("sk", &KeySecret::Sk),
                      json::F("state", &KeySecret::State));
}

// The first pair of the list whose state is exactly "enabled". The token
// request is one exchange through the agent transport (a redirect answer is
// an error answer); the key list goes through the HTTP stack's own client,
// which drops Authorization on a redirect to another host. Every error is
// wrapped as "fail to login": the token service's, a key list answer other
// than 200 (its status line; the body is not read), a body that is no list
// of key records, and errors::ErrVelkAccountDisabled when no pair is
// enabled. The token is used once and kept nowhere.
Result<KeySecret> findAkSk(Vurn& v, const std::string& username, const std::string& password);

}  // namespace vurn
