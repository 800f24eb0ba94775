// The fake account service's state: accounts with their root key pairs and
// passwords, apps with their key pairs, regions with their product hosts,
// grants, contact methods and the OAuth tokens handed out.
//
// Callers are named by access key (a root pair of an account) or by a token.
// Every method may be called from several threads. Not copyable.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

struct FakeKeyPair {
  std::string ak, sk, state;  // state "enabled" is usable
};

struct FakeAccount {
  uint32_t id = 0;
  std::string name, title, password;
  std::vector<FakeKeyPair> keys;     // root pairs, in order
  std::vector<std::string> managed;  // URIs of the apps it manages
};

struct FakeApp {
  std::string uri;  // "<account>.<name>": the account before the first dot owns it
  uint32_t id = 0;
  std::string region, title, run_mode, setup_mode, status;
  std::vector<FakeKeyPair> keys;
  std::vector<std::pair<std::string, std::string>> quota;  // name to "used/max"
};

struct FakeRegion {
  std::string name, desc;
  // Product to host, in order; kSelf in a host stands for the fake's own URL.
  std::vector<std::pair<std::string, std::string>> products;
};

struct FakeGrant {
  std::string account;  // granted to
  std::string app_uri;
  std::string ak, sk;  // the key the grantee receives
};

struct FakeMethod {
  uint64_t id = 0;
  std::string app_uri;
  uint32_t owner = 0;
  std::string name, email, mobile, nationality, code;
};

struct AccountsState {
  std::vector<FakeAccount> accounts;
  std::vector<FakeApp> apps;  // in the order the service lists them
  std::vector<FakeRegion> regions;
  std::vector<FakeGrant> grants;
  std::vector<FakeMethod> methods;
};

inline constexpr std::string_view kSelf = "{self}";

class AccountsModel {
 public:
  AccountsModel() = default;
  AccountsModel(const AccountsModel&) = delete;
  AccountsModel& operator=(const AccountsModel&) = delete;

  // Replaces the account side with the members "accounts", "apps", "regions",
  // "grants" and "alertMethods" of a state file's JSON object (missing ones
  // are empty), e.g.
  //   {"accounts": [{"id": 41, "name": "kite", "password": "pw",
  //                  "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}],
  //                  "managed": []}],
  //    "apps": [{"uri": "kite.blue", "id": 7, "region": "r1", "runMode": "Private",
  //              "status": "RUNNING", "keys": [...], "quota": {"cpu": "3/10"}}],
  //    "regions": [{"name": "r1", "desc": "first", "products": {"api": "{self}"}}],
  //    "grants": [{"account": "moss", "appUri": "kite.blue", "ak": "G", "sk": "GS"}],
  //    "alertMethods": [{"id": 1, "appUri": "kite.blue", "name": "ops"}]}
  // On an error the state is unchanged.
  Err LoadJson(std::string_view text);

  // The fake's own base URL, put in place of kSelf in product hosts.
  void SetSelf(std::string url);
  std::string Self() const;

  // Runs `fn` on the state under the model's lock and returns its result.
  template <class F>
  auto With(F&& fn) {
    std::lock_guard lock(mu_);
    return fn(state_);
  }

  // The account whose root pair has this access key; its secret key too.
  std::optional<std::pair<FakeAccount, std::string>> ByAccessKey(std::string_view ak) const;
  // Whether any app is loaded: only then does the platform API check
  // signatures (AppSecret).
  bool HasApps() const;
  // The secret key of an app's enabled pair, or of a grant's key, with this
  // access key.
  std::optional<std::string> AppSecret(std::string_view ak) const;
  // A fresh token for the account, and the account a token names.
  std::string IssueToken(const std::string& account);
  std::optional<FakeAccount> ByToken(std::string_view token) const;

 private:
  mutable std::mutex mu_;
  AccountsState state_;
  std::string self_;
  std::map<std::string, std::string> tokens_;  // token to account name
  int next_token_ = 1;
};

}  // namespace vurn::fake
