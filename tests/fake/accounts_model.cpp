/*
 * Turns a JSON state file into the fake service's accounts and answers lookups on them by access
 * key or token. LoadJson builds a complete new state through Read and its small helpers, then
 * swaps it in under the mutex. The lookups scan that state in file order under the same mutex and
 * return copies, which stay valid after a later load. The mutex is not recursive, so no method may
 * be called from a function passed to With.
 */
#include "fake/accounts_model.h"

#include <nlohmann/json.hpp>

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

// A missing key and an explicit null both come back as null, which the readers below turn into an
// empty or zero value. Otherwise the reference points into `object` and lives as long as it does.
const Json& Member(const Json& object, const char* key) {
  static const Json kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::string Text(const Json& object, const char* key) {
  const Json& v = Member(object, key);
  return v.is_null() ? std::string() : v.get<std::string>();
}

template <class T>
T Number(const Json& object, const char* key) {
  const Json& v = Member(object, key);
  return v.is_null() ? T{0} : v.get<T>();
}

// Each element of the member's list through `read`; a missing list is empty.
template <class T, class F>
std::vector<T> List(const Json& object, const char* key, F read) {
  std::vector<T> out;
  const Json& list = Member(object, key);
  if (list.is_null()) return out;
  // Without this check an object would be walked value by value, and a lone number or string as
  // one element, so a wrong shape could be read without an error.
  if (!list.is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  for (const Json& item : list) out.push_back(read(item));
  return out;
}

std::vector<std::pair<std::string, std::string>> Pairs(const Json& object, const char* key) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json& map = Member(object, key);
  if (map.is_null()) return out;
  // ordered_json keeps the file's order here. A value that is not a string, as in {"cpu": 3},
  // throws and fails the load.
  for (const auto& [k, v] : map.items()) out.emplace_back(k, v.get<std::string>());
  return out;
}

std::vector<FakeKeyPair> Keys(const Json& object) {
  return List<FakeKeyPair>(object, "keys", [](const Json& k) {
    return FakeKeyPair{Text(k, "ak"), Text(k, "sk"), Text(k, "state")};
  });
}

// The braces fill each struct by position, so these lists must follow the field order in the
// header; two swapped strings would still compile.
AccountsState Read(const Json& root) {
  AccountsState s;
  s.accounts = List<FakeAccount>(root, "accounts", [](const Json& a) {
    return FakeAccount{
        Number<uint32_t>(a, "id"),
        Text(a, "name"),
        Text(a, "title"),
        Text(a, "password"),
        Keys(a),
        List<std::string>(a, "managed", [](const Json& m) { return m.get<std::string>(); })};
  });
  s.apps = List<FakeApp>(root, "apps", [](const Json& a) {
    return FakeApp{
        Text(a, "uri"),     Number<uint32_t>(a, "id"), Text(a, "region"), Text(a, "title"),
        Text(a, "runMode"), Text(a, "setupMode"),      Text(a, "status"), Keys(a),
        Pairs(a, "quota")};
  });
  s.regions = List<FakeRegion>(root, "regions", [](const Json& r) {
    return FakeRegion{Text(r, "name"), Text(r, "desc"), Pairs(r, "products")};
  });
  s.grants = List<FakeGrant>(root, "grants", [](const Json& g) {
    return FakeGrant{Text(g, "account"), Text(g, "appUri"), Text(g, "ak"), Text(g, "sk")};
  });
  s.methods = List<FakeMethod>(root, "alertMethods", [](const Json& m) {
    return FakeMethod{Number<uint64_t>(m, "id"), Text(m, "appUri"), Number<uint32_t>(m, "owner"),
                      Text(m, "name"),           Text(m, "email"),  Text(m, "mobile"),
                      Text(m, "nationality"),    Text(m, "code")};
  });
  return s;
}

}  // namespace

Err AccountsModel::LoadJson(std::string_view text) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return MakeError("fail to read fake accounts: not a JSON object");
  }
  AccountsState s;
  try {
    s = Read(root);
  } catch (const std::exception& e) {
    return MakeError(std::string("fail to read fake accounts: ") + e.what());
  }
  // Locked only once reading has succeeded, so other threads see the old state or the new one,
  // never a mixture. Issued tokens are kept across a load.
  std::lock_guard lock(mu_);
  state_ = std::move(s);
  return nullptr;
}

void AccountsModel::SetSelf(std::string url) {
  std::lock_guard lock(mu_);
  self_ = std::move(url);
}

std::string AccountsModel::Self() const {
  std::lock_guard lock(mu_);
  return self_;
}

std::optional<std::pair<FakeAccount, std::string>> AccountsModel::ByAccessKey(
    std::string_view ak) const {
  std::lock_guard lock(mu_);
  for (const FakeAccount& a : state_.accounts) {
    for (const FakeKeyPair& k : a.keys) {
      if (k.ak == ak && k.state == "enabled") return std::make_pair(a, k.sk);
    }
  }
  return std::nullopt;
}

bool AccountsModel::HasApps() const {
  std::lock_guard lock(mu_);
  return !state_.apps.empty();
}

std::optional<std::string> AccountsModel::AppSecret(std::string_view ak) const {
  std::lock_guard lock(mu_);
  for (const FakeApp& a : state_.apps) {
    for (const FakeKeyPair& k : a.keys) {
      if (k.ak == ak && k.state == "enabled") return k.sk;
    }
  }
  // Grants carry no state, so the key alone decides, and an app's enabled pair wins over a grant
  // with the same key.
  for (const FakeGrant& g : state_.grants) {
    if (g.ak == ak) return g.sk;
  }
  return std::nullopt;
}

std::string AccountsModel::IssueToken(const std::string& account) {
  std::lock_guard lock(mu_);
  // The counter keeps tokens for one account apart: "kite" asking twice first gets "tok-1-kite",
  // then "tok-2-kite", and both stay usable.
  std::string token = "tok-" + std::to_string(next_token_++) + "-" + account;
  tokens_[token] = account;
  return token;
}

std::optional<FakeAccount> AccountsModel::ByToken(std::string_view token) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(std::string(token));
  if (it == tokens_.end()) return std::nullopt;
  // The token holds only a name, so the account is looked up afresh; one dropped by a later load
  // gives nullopt.
  for (const FakeAccount& a : state_.accounts) {
    if (a.name == it->second) return a;
  }
  return std::nullopt;
}

}  // namespace vurn::fake
