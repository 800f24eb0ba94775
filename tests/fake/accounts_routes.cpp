// The account and app API and the account service of the fake platform.
//
// The caller of the /v3 routes is the account whose enabled root pair has
// the access key of "Authorization: Zarvo <ak>:<sig>"; the signature is
// recomputed here from the request as received. No header, an unknown key
// or a wrong signature answer 401 with an error body. An app route names an
// app the caller owns or manages (else 404).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

#include "fake/accounts_model.h"
#include "fake/platform_routes.h"
#include "fake/route_table.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

// Upper-cases the first letter and each letter after a hyphen, and lower-cases the rest, so
// "x-zarvo-date" and "X-ZARVO-DATE" both become "X-Zarvo-Date". Signature depends on this to match
// and sort header names however the client spelled them. The casts to unsigned char are needed
// because toupper and tolower are undefined for negative values.
std::string Canonical(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

// Encodes three bytes as four characters, with '-' and '_' for the values 62 and 63, and keeps the
// '=' padding. The two bytes FB FF give n = FBFF00, whose sextets 62, 63 and 60 read "-_8", and
// the missing third byte adds "=". A 20-byte SHA-1 digest therefore takes 28 characters, the last
// one '='.
std::string Base64Url(const unsigned char* data, size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t n = uint32_t(data[i]) << 16;
    if (i + 1 < size) n |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < size) n |= data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The signature the platform expects of `r` under `sk`.
std::string Signature(const Request& r, const std::string& sk) {
  // The text to sign starts with the request line and the Host. A GET of /v3/info on host h, with
  // no other signed header, is signed as "GET /v3/info", a newline, "Host: h" and two newlines.
  std::string s = r.method + " " + r.path;
  if (!r.query.empty()) s += "?" + r.query;
  s += "\nHost: " + r.Header("Host");
  std::string ctype = r.Header("Content-Type");
  if (!ctype.empty()) s += "\nContent-Type: " + ctype;
  std::map<std::string, std::string> zarvo;  // first value per canonical name, sorted
  for (const auto& [name, value] : r.headers) {
    std::string c = Canonical(name);
    // A name that is only the prefix, with nothing after it, is not signed; hence the test for
    // more than eight characters.
    if (c.size() > 8 && c.compare(0, 8, "X-Zarvo-") == 0) zarvo.emplace(c, value);
  }
  for (const auto& [name, value] : zarvo) s += "\n" + name + ": " + value;
  // This blank line closes the headers even when no body follows.
  s += "\n\n";
  // The body is signed only when a content type is given and it isn't exactly
  // application/octet-stream. A body sent without a Content-Type leaves the signature unchanged.
  if (!r.body.empty() && !ctype.empty() && ctype != "application/octet-stream") s += r.body;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The raw digest bytes are encoded, not their hex form; HMAC sets size to the number of bytes it
  // wrote.
  HMAC(EVP_sha1(), sk.data(), static_cast<int>(sk.size()),
       reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest, &size);
  return Base64Url(digest, size);
}

// The access key and signature of "Authorization: Zarvo <ak>:<sig>".
std::optional<std::pair<std::string, std::string>> ZarvoAuth(const Request& r) {
  // The split is at the first colon: "Zarvo ab:cd" has its colon at 8, so the key is the 2
  // characters from position 6, "ab", and the signature is "cd". The prefix holds no colon, so
  // once it matches, the colon lies at 6 or later and the length cannot go below zero.
  std::string auth = r.Header("Authorization");
  const std::string scheme = "Zarvo ";
  size_t colon = auth.find(':');
  if (auth.compare(0, scheme.size(), scheme) != 0 || colon == std::string::npos) {
    return std::nullopt;
  }
  return std::make_pair(auth.substr(scheme.size(), colon - scheme.size()), auth.substr(colon + 1));
}

// The signed caller, or the 401 to send.
std::optional<FakeAccount> Caller(Model& m, const Request& r, Reply& refusal) {
  // Filled in before any check, so that a missing header and an unknown key both leave with the
  // same answer. It stays filled on success too, so callers must test the returned account and not
  // the refusal.
  refusal = Reply::Error(401, "bad token");
  auto auth = ZarvoAuth(r);
  if (!auth) return std::nullopt;
  auto found = m.accounts().ByAccessKey(auth->first);
  if (!found) return std::nullopt;
  // The pair found holds the account first and the secret of the key second. The secret is used
  // only to recompute the signature; the account alone is returned.
  if (auth->second != Signature(r, found->second)) {
    refusal = Reply::Error(401, "signature mismatch");
    return std::nullopt;
  }
  return found->first;
}

// The account part of an app uri: "acme.web" gives "acme". A uri without a dot is returned whole,
// as find then yields npos and substr takes everything.
std::string Owner(const std::string& uri) { return uri.substr(0, uri.find('.')); }

// The run and setup modes appear only when set, so a client sees a missing member and not an empty
// string.
Json AppJson(const FakeApp& a) {
  Json j{{"id", a.id},         {"uri", a.uri},       {"region", a.region}, {"title", a.title},
         {"status", a.status}, {"ctime", kFakeTime}, {"mtime", kFakeTime}};
  if (!a.run_mode.empty()) j["runMode"] = a.run_mode;
  if (!a.setup_mode.empty()) j["setupMode"] = a.setup_mode;
  return j;
}

Json RegionJson(const FakeRegion& r, const std::string& self) {
  Json products = Json::object();
  // Each pair is taken by copy, so writing the server's own address into the host leaves the
  // stored region with its placeholder. Only the first placeholder of a host is replaced.
  for (auto [name, host] : r.products) {
    if (size_t at = host.find(kSelf); at != std::string::npos) host.replace(at, kSelf.size(), self);
    products[name] = host;
  }
  return Json{{"name", r.name}, {"desc", r.desc}, {"products", products}};
}

Json MethodJson(const FakeMethod& m) {
  return Json{{"id", m.id},       {"owner", m.owner},   {"name", m.name},
              {"email", m.email}, {"mobile", m.mobile}, {"nationality", m.nationality},
              {"code", m.code}};
}

// Lists every pair with its state, disabled ones included, secrets in clear. Both GetAppKeys and
// RootKeys answer in this form.
Json KeysJson(const std::vector<FakeKeyPair>& keys) {
  Json out = Json::array();
  for (const FakeKeyPair& k : keys) out.push_back({{"ak", k.ak}, {"sk", k.sk}, {"state", k.state}});
  return out;
}

// A route of the signed caller: fn(caller, state) under the model's lock.
template <class F>
Reply Signed(Model& m, const Request& r, F fn) {
  // The caller is settled before With is entered, and a refused request never reaches fn. The
  // account passed on is a copy, so fn must change accounts through the state, not through its
  // caller argument.
  Reply refusal;
  auto caller = Caller(m, r, refusal);
  if (!caller) return refusal;
  return m.accounts().With([&](AccountsState& s) { return fn(*caller, s); });
}

// The app of the route's {app} that the caller owns or manages.
FakeApp* AppOf(const FakeAccount& caller, AccountsState& s, const Request& r) {
  // The right to the app is checked on the uri alone, before the list is searched. An app of
  // somebody else and an app that does not exist both give nullptr, and so the same 404. The
  // pointer leads into s.apps: use it only under the lock and before that list changes.
  const std::string& uri = r.params.at("app");
  bool managed =
      std::find(caller.managed.begin(), caller.managed.end(), uri) != caller.managed.end();
  if (Owner(uri) != caller.name && !managed) return nullptr;
  for (FakeApp& a : s.apps) {
    if (a.uri == uri) return &a;
  }
  return nullptr;
}

// Needs a route with {app}; shared by OnApp and GetGrantedAppKey.
Reply NoApp(const Request& r) {
  return Reply::Error(404, "app " + r.params.at("app") + " not found");
}

// A route on one app of the caller: fn(caller, state, app).
template <class F>
Reply OnApp(Model& m, const Request& r, F fn) {
  // The app is looked up inside the lambda of Signed, so lookup and fn run under one hold of the
  // lock and the app cannot disappear between them.
  return Signed(m, r, [&](const FakeAccount& caller, AccountsState& s) {
    FakeApp* app = AppOf(caller, s, r);
    return app ? fn(caller, s, *app) : NoApp(r);
  });
}

Reply GetAccountInfo(Model& m, const Request& r) {
  return Signed(m, r, [](const FakeAccount& c, AccountsState&) {
    return JsonReply({{"id", c.id},
                      {"name", c.name},
                      {"title", c.title},
                      {"ctime", kFakeTime},
                      {"mtime", kFakeTime}});
  });
}

// Takes pointers into the state, so the list handlers call it while still inside their Signed
// lambda.
Reply Apps(const std::vector<const FakeApp*>& apps) {
  Json out = Json::array();
  for (const FakeApp* a : apps) out.push_back(AppJson(*a));
  return JsonReply(out);
}

// Ownership comes from the uri's first part, as in AppOf. Apps the caller merely manages are left
// to ListManagedApps.
Reply ListApps(Model& m, const Request& r) {
  return Signed(m, r, [](const FakeAccount& c, AccountsState& s) {
    std::vector<const FakeApp*> own;
    for (const FakeApp& a : s.apps) {
      if (Owner(a.uri) == c.name) own.push_back(&a);
    }
    return Apps(own);
  });
}

// Walks the apps and not the caller's managed list, so the answer follows the order of the apps,
// and a managed uri with no app behind it is passed over.
Reply ListManagedApps(Model& m, const Request& r) {
  return Signed(m, r, [](const FakeAccount& c, AccountsState& s) {
    std::vector<const FakeApp*> managed;
    for (const FakeApp& a : s.apps) {
      if (std::find(c.managed.begin(), c.managed.end(), a.uri) != c.managed.end()) {
        managed.push_back(&a);
      }
    }
    return Apps(managed);
  });
}

// Follows the order of the grants made to the caller. A grant whose app is not in the list adds
// nothing.
Reply ListGrantedApps(Model& m, const Request& r) {
  return Signed(m, r, [](const FakeAccount& c, AccountsState& s) {
    std::vector<const FakeApp*> granted;
    for (const FakeGrant& g : s.grants) {
      for (const FakeApp& a : s.apps) {
        if (g.account == c.name && a.uri == g.app_uri) granted.push_back(&a);
      }
    }
    return Apps(granted);
  });
}

Reply CreateApp(Model& m, const Request& r) {
  // With exceptions turned off, malformed text parses to a discarded value that is not an object,
  // so it falls into the same 400 as a wrong shape.
  Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
    return Reply::Error(400, "bad app args");
  }
  return Signed(m, r, [&](const FakeAccount& c, AccountsState& s) {
    FakeApp app;
    // The caller's name is put in front, which makes the caller the owner: account "acme" posting
    // the name "web" creates "acme.web".
    app.uri = c.name + "." + body["name"].get<std::string>();
    app.title = body.value("title", "");
    app.region = body.value("region", "");
    app.run_mode = "Private";
    app.status = "RUNNING";
    // One pass both looks for a duplicate uri and finds the highest id in use. The 409 returns
    // before anything is stored. Since the id comes from the apps present now, deleting the newest
    // app lets its id be given again.
    for (const FakeApp& a : s.apps) {
      if (a.uri == app.uri) return Reply::Error(409, "app " + app.uri + " exists");
      app.id = std::max(app.id, a.id);
    }
    ++app.id;
    // The keys are built from the uri, so "acme.web" gets "AK-acme.web" and "SK-acme.web", and
    // gets the same pair again if it is deleted and created anew.
    app.keys.push_back({"AK-" + app.uri, "SK-" + app.uri, "enabled"});
    s.apps.push_back(app);
    return JsonReply(AppJson(app));
  });
}

Reply GetApp(Model& m, const Request& r) {
  return OnApp(
      m, r, [](const FakeAccount&, AccountsState&, FakeApp& a) { return JsonReply(AppJson(a)); });
}

Reply DeleteApp(Model& m, const Request& r) {
  return OnApp(m, r, [](const FakeAccount&, AccountsState& s, FakeApp& a) {
    // The uri is copied because `a` refers to an element of the very list being erased from;
    // reading a.uri during or after the first erase would look at a moved or destroyed app. The
    // grants go with the app, so no grantee keeps a key to it.
    std::string uri = a.uri;
    std::erase_if(s.apps, [&](const FakeApp& x) { return x.uri == uri; });
    std::erase_if(s.grants, [&](const FakeGrant& g) { return g.app_uri == uri; });
    return JsonReply(nullptr);
  });
}

Reply GetAppKeys(Model& m, const Request& r) {
  return OnApp(m, r, [](const FakeAccount&, AccountsState&, FakeApp& a) {
    return JsonReply(KeysJson(a.keys));
  });
}

// Turns the app's quota entries into one object with a member per name, the text passed on as
// stored.
Reply GetAppQuota(Model& m, const Request& r) {
  return OnApp(m, r, [](const FakeAccount&, AccountsState&, FakeApp& a) {
    Json out = Json::object();
    for (const auto& [name, text] : a.quota) out[name] = text;
    return JsonReply(out);
  });
}

Reply ListRegions(Model& m, const Request& r) {
  // Read before Signed, so that the lambda makes no further call on the accounts model while it
  // holds the state.
  std::string self = m.accounts().Self();
  return Signed(m, r, [&](const FakeAccount&, AccountsState& s) {
    Json out = Json::array();
    for (const FakeRegion& region : s.regions) out.push_back(RegionJson(region, self));
    return JsonReply(out);
  });
}

Reply GetRegion(Model& m, const Request& r) {
  std::string self = m.accounts().Self();
  return Signed(m, r, [&](const FakeAccount&, AccountsState& s) {
    // An unknown region gets its own 404, given only to a caller who has already passed the
    // signature check.
    for (const FakeRegion& region : s.regions) {
      if (region.name == r.params.at("region")) return JsonReply(RegionJson(region, self));
    }
    return Reply::Error(404, "region " + r.params.at("region") + " not found");
  });
}

// Fills a contact method from a creation or update body; false when it is no object.
bool ReadMethod(const Request& r, FakeMethod& method) {
  Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object()) return false;
  // Members missing from the body become empty strings, so an update replaces all five fields
  // instead of merging: sending only an email clears the name and the mobile number. The id, owner
  // and app of the method are left alone, and nothing is written when the body is no object.
  method.name = body.value("name", "");
  method.email = body.value("email", "");
  method.mobile = body.value("mobile", "");
  method.nationality = body.value("nationality", "");
  method.code = body.value("code", "");
  return true;
}

Reply CreateAlertMethod(Model& m, const Request& r) {
  return OnApp(m, r, [&](const FakeAccount& c, AccountsState& s, FakeApp& a) {
    // The app and the owner come from the route and the signature, not from the body.
    FakeMethod method{.app_uri = a.uri, .owner = c.id};
    if (!ReadMethod(r, method)) return Reply::Error(400, "bad method args");
    // Ids are counted over the methods of all apps, not per app, so an id names one method in the
    // whole model. DeleteAlertMethod relies on that.
    for (const FakeMethod& x : s.methods) method.id = std::max(method.id, x.id);
    ++method.id;
    s.methods.push_back(method);
    return JsonReply(MethodJson(method));
  });
}

Reply ListAlertMethod(Model& m, const Request& r) {
  return OnApp(m, r, [](const FakeAccount&, AccountsState& s, FakeApp& a) {
    Json out = Json::array();
    for (const FakeMethod& x : s.methods) {
      if (x.app_uri == a.uri) out.push_back(MethodJson(x));
    }
    return JsonReply(out);
  });
}

// A route on one contact method of one app: fn(state, method).
template <class F>
Reply OnMethod(Model& m, const Request& r, F fn) {
  return OnApp(m, r, [&](const FakeAccount&, AccountsState& s, FakeApp& a) {
    // The id is compared as text, so a parameter that is no number needs no parsing and simply
    // answers 404; "07" does not match method 7. A method of another app is not found either, even
    // under its right id.
    for (FakeMethod& x : s.methods) {
      if (x.app_uri == a.uri && std::to_string(x.id) == r.params.at("id")) return fn(s, x);
    }
    return Reply::Error(404, "alert method " + r.params.at("id") + " not found");
  });
}

Reply GetAlertMethod(Model& m, const Request& r) {
  return OnMethod(m, r, [](AccountsState&, FakeMethod& x) { return JsonReply(MethodJson(x)); });
}

Reply UpdateAlertMethod(Model& m, const Request& r) {
  // `x` is the stored method itself, so ReadMethod writes the change straight into the state.
  return OnMethod(m, r, [&](AccountsState&, FakeMethod& x) {
    if (!ReadMethod(r, x)) return Reply::Error(400, "bad method args");
    return JsonReply(MethodJson(x));
  });
}

Reply DeleteAlertMethod(Model& m, const Request& r) {
  return OnMethod(m, r, [](AccountsState& s, FakeMethod& x) {
    // The id is copied first, as `x` lies in the list that erase_if rearranges. Comparing the id
    // alone is enough because ids are unique across apps.
    uint64_t id = x.id;
    std::erase_if(s.methods, [&](const FakeMethod& y) { return y.id == id; });
    return JsonReply(nullptr);
  });
}

Reply CreateAppGrant(Model& m, const Request& r) {
  return OnApp(m, r, [&](const FakeAccount&, AccountsState& s, FakeApp& a) {
    const std::string& user = r.params.at("user");
    // The grantee must be an existing account; this is checked before an earlier grant is touched.
    if (std::none_of(s.accounts.begin(), s.accounts.end(),
                     [&](const FakeAccount& x) { return x.name == user; })) {
      return Reply::Error(404, "account " + user + " not found");
    }
    // Removing an earlier grant first keeps at most one per account and app, so granting twice is
    // no error. The renewed grant moves to the end of the list, with the same keys as before:
    // "acme.web" granted to "bob" has the access key "GAK-acme.web-bob".
    std::erase_if(s.grants,
                  [&](const FakeGrant& g) { return g.account == user && g.app_uri == a.uri; });
    s.grants.push_back({user, a.uri, "GAK-" + a.uri + "-" + user, "GSK-" + a.uri + "-" + user});
    return JsonReply(nullptr);
  });
}

Reply DeleteAppGrant(Model& m, const Request& r) {
  return OnApp(m, r, [&](const FakeAccount&, AccountsState& s, FakeApp& a) {
    const std::string& user = r.params.at("user");
    // erase_if returns how many grants it removed; zero means there was none, so deleting the same
    // grant twice answers 404 the second time.
    if (!std::erase_if(s.grants, [&](const FakeGrant& g) {
          return g.account == user && g.app_uri == a.uri;
        })) {
      return Reply::Error(404, "grant not found");
    }
    return JsonReply(nullptr);
  });
}

Reply ListAppGrantedUsers(Model& m, const Request& r) {
  return OnApp(m, r, [](const FakeAccount&, AccountsState& s, FakeApp& a) {
    Json out = Json::array();
    for (const FakeGrant& g : s.grants) {
      if (g.app_uri != a.uri) continue;
      // The grant stores only the account's name, so the id is looked up among the accounts. A
      // grant to a name with no account is left out.
      for (const FakeAccount& x : s.accounts) {
        if (x.name == g.account) out.push_back({{"id", x.id}, {"name", x.name}});
      }
    }
    return JsonReply(out);
  });
}

// Lists the grants given on apps the caller owns, the opposite side of ListGrantedApps. Grants on
// apps the caller only manages are not shown.
Reply ListGrants(Model& m, const Request& r) {
  return Signed(m, r, [](const FakeAccount& c, AccountsState& s) {
    Json out = Json::array();
    for (const FakeGrant& g : s.grants) {
      if (Owner(g.app_uri) == c.name) {
        out.push_back({{"account", g.account}, {"appuri", g.app_uri}, {"ctime", kFakeTime}});
      }
    }
    return JsonReply(out);
  });
}

Reply GetGrantedAppKey(Model& m, const Request& r) {
  // Uses Signed and not OnApp, because a grantee need neither own nor manage the app and AppOf
  // would refuse. The grant itself is the permission, and without one the answer is the same 404
  // as for an unknown app.
  return Signed(m, r, [&](const FakeAccount& c, AccountsState& s) {
    for (const FakeGrant& g : s.grants) {
      if (g.account == c.name && g.app_uri == r.params.at("app")) {
        return JsonReply({{"ak", g.ak}, {"sk", g.sk}});
      }
    }
    return NoApp(r);
  });
}

// App specs and vendor-managed apps: fixed answers shaped by the request.
Json SpecJson(const std::string& uri) {
  return Json{
      {"uri", uri},          {"owner", Owner(uri)}, {"title", "spec " + uri}, {"ver", 3},
      {"verstr", "1.0.3"},   {"brief", "a spec"},   {"agreement", "terms"},   {"icon", "icon.png"},
      {"seedimg", "seed:1"}, {"entryport", 8080},   {"privileges", {"net"}},  {"regions", {"r1"}},
      {"ctime", kFakeTime},  {"mtime", kFakeTime}};
}

// Any spec name gets an answer, as nothing is looked up; only the signature can fail.
Reply GetAppspecs(Model& m, const Request& r) {
  return Signed(m, r, [&](const FakeAccount&, AccountsState&) {
    return JsonReply(SpecJson(r.params.at("spec")));
  });
}

// The three spec lists differ only in the uri of their single entry, from which SpecJson also
// derives owner and title.
Reply SpecList(Model& m, const Request& r, const char* uri) {
  return Signed(m, r, [&](const FakeAccount&, AccountsState&) {
    return JsonReply(Json::array({SpecJson(uri)}));
  });
}
Reply ListPublicspecs(Model& m, const Request& r) { return SpecList(m, r, "velk.public"); }
Reply ListGrantedspecs(Model& m, const Request& r) { return SpecList(m, r, "velk.granted"); }
Reply ListPreviewspecs(Model& m, const Request& r) { return SpecList(m, r, "velk.preview"); }

// The status is fixed and no application is stored, so applying does not alter what
// ListAppSpecApplies returns.
Json ApplyJson(uint32_t account, const std::string& spec, const Json& body) {
  return Json{{"id", 1},
              {"accountId", account},
              {"email", body.value("email", "")},
              {"username", body.value("username", "")},
              {"specUri", spec},
              {"status", "Pending"},
              {"reason", ""},
              {"ctime", kFakeTime},
              {"rtime", kFakeTime}};
}

Reply ApplyAppSpec(Model& m, const Request& r) {
  Json body = Json::parse(r.body, nullptr, false);
  // A missing accountId reads as null here and so fails the string test like a wrong type does.
  // Its value is not used further: the reply carries the id of the signed caller.
  if (!body.is_object() || !body.value("accountId", Json()).is_string()) {
    return Reply::Error(400, "bad apply args");
  }
  return Signed(m, r, [&](const FakeAccount& c, AccountsState&) {
    return JsonReply(ApplyJson(c.id, r.params.at("spec"), body));
  });
}

Reply ListAppSpecApplies(Model& m, const Request& r) {
  return Signed(m, r, [&](const FakeAccount& c, AccountsState&) {
    // Asking for another account's id gives an empty list, not an error.
    if (r.params.at("id") != std::to_string(c.id)) return JsonReply(Json::array());
    Json body{{"email", "a@b"}, {"username", c.name}};
    return JsonReply(Json::array({ApplyJson(c.id, "velk.preview", body)}));
  });
}

// Reports the status kept in the app, "RUNNING" for one made by CreateApp. Although routed as PUT,
// it changes nothing.
Reply GetVendorManagedAppStatus(Model& m, const Request& r) {
  return OnApp(m, r, [](const FakeAccount&, AccountsState&, FakeApp& a) {
    return JsonReply({{"status", a.status}, {"message", "ok"}});
  });
}

Reply GetVendorManagedAppEntry(Model& m, const Request& r) {
  return OnApp(m, r, [](const FakeAccount&, AccountsState&, FakeApp& a) {
    return JsonReply({{"entry", "https://" + a.uri + ".entry.example"}});
  });
}

// Has no effect on the app, but still goes through OnApp, so a bad signature answers 401 and a
// foreign app 404.
Reply VendorManagedAppRepair(Model& m, const Request& r) {
  return OnApp(m, r,
               [](const FakeAccount&, AccountsState&, FakeApp&) { return JsonReply(nullptr); });
}

// The form's first value of each key.
std::map<std::string, std::string> Form(std::string_view body) {
  std::map<std::string, std::string> out;
  while (!body.empty()) {
    std::string_view pair = body.substr(0, body.find('&'));
    // Drops the pair and its '&'. The last pair has no '&' after it, and min keeps the removal
    // within the body; that also ends the loop.
    body.remove_prefix(std::min(body.size(), pair.size() + 1));
    size_t eq = pair.find('=');
    std::string key(pair.substr(0, eq)), value(eq == pair.npos ? "" : pair.substr(eq + 1));
    // Plus signs must become spaces before percent decoding, or an encoded plus would be lost:
    // "a+b%2Bc" has to give "a b+c".
    std::replace(key.begin(), key.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    out.emplace(PercentDecode(key), PercentDecode(value));
  }
  return out;
}

// The token and root key routes use this body, with a numeric error_code, in place of
// Reply::Error.
Reply OAuthError(int status, const char* error, int code) {
  return Reply::Json(status, Json{{"error", error}, {"error_code", code}}.dump());
}

Reply Token(Model& m, const Request& r) {
  auto form = Form(r.body);
  if (form["grant_type"] != "password") return OAuthError(400, "unsupported grant type", 1002);
  auto ok = m.accounts().With([&](AccountsState& s) {
    return std::any_of(s.accounts.begin(), s.accounts.end(), [&](const FakeAccount& a) {
      // A field missing from the form reads as an empty string. The test for a non-empty password
      // keeps an account without one from being matched by a request that sends none.
      return a.name == form["username"] && !a.password.empty() && a.password == form["password"];
    });
  });
  if (!ok) return OAuthError(401, "invalid username or password", 1001);
  // The token is issued after With has returned, not from inside its lambda. RootKeys later turns
  // this token back into the account.
  return JsonReply({{"access_token", m.accounts().IssueToken(form["username"])},
                    {"refresh_token", "refresh-" + form["username"]},
                    {"expires_in", 3600},
                    {"uid", 1}});
}

Reply RootKeys(Model& m, const Request& r) {
  std::string auth = r.Header("Authorization");
  const std::string scheme = "Bearer ";
  std::optional<FakeAccount> account;
  // These keys are reached with a bearer token and not a signature, since the client fetches here
  // the pairs it then signs /v3 requests with. Any other scheme leaves the account unset and ends
  // in the 401 below.
  if (auth.compare(0, scheme.size(), scheme) == 0) {
    account = m.accounts().ByToken(auth.substr(scheme.size()));
  }
  if (!account) return OAuthError(401, "invalid token", 1003);
  return JsonReply(KeysJson(account->keys));
}

// The names in braces are the keys the handlers read from r.params, so a name changed here must
// change in the handler and its helpers too: {app} is read by AppOf, NoApp and GetGrantedAppKey.
const PlatformRoute kAccountRoutes[] = {
    {"GET", "/v3/info", GetAccountInfo},
    {"GET", "/v3/apps", ListApps},
    {"POST", "/v3/apps", CreateApp},
    {"GET", "/v3/apps/{app}", GetApp},
    {"DELETE", "/v3/apps/{app}", DeleteApp},
    {"GET", "/v3/apps/{app}/keys", GetAppKeys},
    {"GET", "/v3/apps/{app}/quota", GetAppQuota},
    {"GET", "/v3/managed", ListManagedApps},
    {"GET", "/v3/regions/{region}", GetRegion},
    {"GET", "/v3/regions", ListRegions},
    {"POST", "/v3/apps/{app}/alert/methods", CreateAlertMethod},
    {"GET", "/v3/apps/{app}/alert/methods", ListAlertMethod},
    {"GET", "/v3/apps/{app}/alert/methods/{id}", GetAlertMethod},
    {"PUT", "/v3/apps/{app}/alert/methods/{id}", UpdateAlertMethod},
    {"DELETE", "/v3/apps/{app}/alert/methods/{id}", DeleteAlertMethod},
    {"PUT", "/v3/apps/{app}/grants/{user}", CreateAppGrant},
    {"DELETE", "/v3/apps/{app}/grants/{user}", DeleteAppGrant},
    {"GET", "/v3/apps/{app}/grants", ListAppGrantedUsers},
    {"GET", "/v3/grants", ListGrants},
    {"GET", "/v3/granted", ListGrantedApps},
    {"GET", "/v3/granted/{app}/key", GetGrantedAppKey},
    {"GET", "/v3/appspecs/{spec}", GetAppspecs},
    {"GET", "/v3/publicspecs", ListPublicspecs},
    {"GET", "/v3/grantedspecs", ListGrantedspecs},
    {"GET", "/v3/previewspecs", ListPreviewspecs},
    {"POST", "/v3/previewspecs/{spec}/apply", ApplyAppSpec},
    {"GET", "/v3/appids/{id}/apply/spec", ListAppSpecApplies},
    {"PUT", "/v3/apps/{app}/status", GetVendorManagedAppStatus},
    {"PUT", "/v3/apps/{app}/entry", GetVendorManagedAppEntry},
    {"PUT", "/v3/apps/{app}/repair", VendorManagedAppRepair},
    {"POST", "/oauth2/token", Token},
    {"GET", "/v1/keys", RootKeys},
};

}  // namespace

std::span<const PlatformRoute> AccountRoutes() { return kAccountRoutes; }

// An empty result means the request may go on; a Reply is the refusal to send. Unlike Caller, this
// checks against the secret of an app key, not of an account's root pair. While the model has no
// apps, requests pass unsigned.
std::optional<Reply> RefuseUnsignedApp(Model& m, const Request& r) {
  if (!m.accounts().HasApps()) return std::nullopt;
  auto auth = ZarvoAuth(r);
  // The secret is looked up only when the header could be split, so a found secret implies that
  // `auth` is set, which the signature check below relies on.
  auto sk = auth ? m.accounts().AppSecret(auth->first) : std::nullopt;
  if (!sk) return Reply::Error(401, "bad token");
  if (auth->second != Signature(r, *sk)) return Reply::Error(401, "signature mismatch");
  return std::nullopt;
}

}  // namespace vurn::fake
