// The access points group of the fake platform: /v3/aps/..., answered from
// the aps model (aps_model.h); the health check reads the stacks model.
//
// A port write replaces the port's description: a null member keeps what is
// stored, an empty proto is stored as HTTP on a domain and TCP elsewhere,
// backend port 0 as the listening port (a range's as its "FROM-TO"). An
// unknown access point or port answers 404 ("E30001"); a search without a
// match 404 as well. A created access point's bandwidth follows its unit
// type: TRAFFIC -1, BW_<n>M n.
#include <charconv>
#include <optional>

#include "fake/aps_model.h"
#include "fake/platform_routes.h"
#include "fake/route_table.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

Reply NoAp(const std::string& apid) {
  return Reply::Error(404, "E30001: access point " + apid + " not found");
}

// The id is compared as text, so "041" does not find 41. The pointer goes into s.aps: use it only
// under the model's lock and before the list grows or shrinks.
Json* FindAp(ApsState& s, const std::string& apid) {
  for (Json& ap : s.aps) {
    if (std::to_string(ap["apid"].get<int64_t>()) == apid) return &ap;
  }
  return nullptr;
}

// A range is a single port whose frontendPort is text such as "8000-8010"; it is found by that
// whole text, not by a port inside it. Changing the ports array can invalidate the pointer.
Json* FindPort(Json& ap, const std::string& front) {
  for (Json& p : ap["ports"]) {
    if (p["frontendPort"] == front) return &p;
  }
  return nullptr;
}

// A query value: "+" as a blank, %XX decoded.
std::string QueryText(std::string_view raw) {
  // Plus signs go first, because a decoded %2B must stay a plus: "a+b%2Bc" becomes "a b+c".
  std::string s(raw);
  for (char& c : s) {
    if (c == '+') c = ' ';
  }
  return PercentDecode(s);
}

// Splits at "&" and then at the first "=": "title=my+ap&stack" gives title "my ap" and an empty
// stack. A repeated key keeps its last value.
std::map<std::string, std::string> Query(const Request& r) {
  std::map<std::string, std::string> out;
  std::string_view q = r.query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    size_t eq = item.find('=');
    out[QueryText(item.substr(0, eq))] =
        eq == std::string_view::npos ? "" : QueryText(item.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

Json ApBody(const Request& r) {
  Json b = Json::parse(r.body, nullptr, false);
  return b.is_discarded() ? Json() : b;
}

// The short form that the listing and a create answer with. The numeric apid goes out as text, the
// single domain as a one-element "domains" array, and an empty ip, domain, host or unitType is
// left out.
Json Listed(const Json& ap) {
  Json out{{"apid", std::to_string(ap["apid"].get<int64_t>())},
           {"type", ap["type"]},
           {"title", ap["title"]},
           {"bandwidthMbps", ap["bandwidthMbps"]}};
  if (ap.value("ip", "") != "") out["ip"] = ap["ip"];
  if (ap.value("domain", "") != "") out["domains"] = Json::array({ap["domain"]});
  out["provider"] = ap["provider"];
  if (ap.value("host", "") != "") out["host"] = ap["host"];
  if (ap.value("unitType", "") != "") out["unitType"] = ap["unitType"];
  return out;
}

// An empty `service` matches every service of the stack. A port without a backend list holds null
// there, hence the array test.
bool HasBackend(const Json& ap, const std::string& stack, const std::string& service) {
  for (const Json& p : ap["ports"]) {
    if (!p["backends"].is_array()) continue;
    for (const Json& b : p["backends"]) {
      if (b["stack"] == stack && (service.empty() || b["service"] == service)) return true;
    }
  }
  return false;
}

// The filters add up: an access point must pass each one given. An absent parameter does not
// filter, and no match answers an empty array.
Reply ListAps(Model& m, const Request& r) {
  auto q = Query(r);
  return m.aps().With([&](ApsState& s) {
    Json out = Json::array();
    for (const Json& ap : s.aps) {
      if (q.contains("title") && ap["title"] != q["title"]) continue;
      if (q.contains("stack") && !HasBackend(ap, q["stack"], "")) continue;
      if (q.contains("service")) {
        const std::string& sv = q["service"];
        // "shop/cart" asks for service cart of stack shop, "shop/" for any service of shop; a
        // value without a slash matches nothing.
        size_t slash = sv.find('/');
        if (slash == std::string::npos ||
            !HasBackend(ap, sv.substr(0, slash), sv.substr(slash + 1)))
          continue;
      }
      out.push_back(Listed(ap));
    }
    return JsonReply(out);
  });
}

// Derived from the id, so a test can predict it: id 300 = 1 * 256 + 44 ends in 44 for a public
// address and in 1.44 for the other two types. Public addresses repeat after 256 ids. Any other
// type gets an empty string.
std::string Address(const std::string& type, int64_t id) {
  if (type == "PUBLIC_IP") return "203.0.113." + std::to_string(id % 256);
  if (type == "INTERNAL_IP" || type == "OUTWARD_IP") {
    return "10.77." + std::to_string(id / 256 % 256) + "." + std::to_string(id % 256);
  }
  return "";
}

// What a platform derives from the unit type: "TRAFFIC" is metered (-1),
// "BW_<n>M" n megabits; any other unit type leaves the given bandwidth.
int64_t Bandwidth(const std::string& unit_type, int64_t given) {
  if (unit_type == "TRAFFIC") return -1;
  if (unit_type.size() > 4 && unit_type.starts_with("BW_") && unit_type.ends_with("M")) {
    int64_t n = 0;
    const char* first = unit_type.data() + 3;
    const char* last = unit_type.data() + unit_type.size() - 1;
    auto [end, ec] = std::from_chars(first, last, n);
    // The number must reach up to the "M": "BW_20M" gives 20, while "BW_2x0M" or a number too
    // large for int64_t falls back to `given`.
    if (ec == std::errc() && end == last) return n;
  }
  return given;
}

Reply CreateAp(Model& m, const Request& r) {
  Json b = ApBody(r);
  if (!b.is_object()) return Reply::Error(400, "E30002: bad body");
  return m.aps().With([&](ApsState& s) {
    // Taken under the lock and after the body check, so concurrent creates get different ids and a
    // bad body uses none up.
    const int64_t id = s.next_id++;
    const std::string type = b.value("type", "");
    Json ap{{"apid", id}, {"type", type}, {"title", b.value("title", "")}};
    if (std::string ip = Address(type, id); !ip.empty()) ap["ip"] = ip;
    if (type == "DOMAIN") ap["domain"] = "d" + std::to_string(id);
    ap["provider"] = b.value("provider", "");
    ap["bandwidthMbps"] = Bandwidth(b.value("unitType", ""), b.value("bandwidthMbps", int64_t{0}));
    if (b.value("host", "") != "") ap["host"] = b["host"];
    if (b.value("unitType", "") != "") ap["unitType"] = b["unitType"];
    if (b.value("requireAuth", "") != "") ap["requireAuth"] = b["requireAuth"];
    for (const char* list : {"uidWhiteList", "uidBlackList"}) {
      if (b.contains(list) && b[list].is_array() && !b[list].empty()) ap[list] = b[list];
    }
    s.aps.push_back(CompleteAp(ap));
    return JsonReply(Listed(s.aps.back()));
  });
}

// One matching parameter is enough here, unlike the listing's filters, and the first access point
// in list order wins. The answer is the stored object itself, with its numeric apid.
Reply SearchAp(Model& m, const Request& r) {
  auto q = Query(r);
  return m.aps().With([&](ApsState& s) {
    for (const Json& ap : s.aps) {
      for (const auto& [mode, value] : q) {
        bool hit = (mode == "ip" && ap.value("ip", "") == value) ||
                   (mode == "host" && ap.value("host", "") == value) ||
                   (mode == "domain" && ap.value("domain", "") == value);
        if (mode == "domain" && ap.contains("userDomains")) {
          for (const Json& d : ap["userDomains"]) hit = hit || d == value;
        }
        if (hit) return JsonReply(ap);
      }
    }
    return Reply::Error(404, "E30003: no access point matches");
  });
}

Reply GetAp(Model& m, const Request& r) {
  const std::string& apid = r.params.at("apid");
  return m.aps().With([&](ApsState& s) {
    Json* ap = FindAp(s, apid);
    return ap ? JsonReply(*ap) : NoAp(apid);
  });
}

Reply UpdateAp(Model& m, const Request& r) {
  const std::string& apid = r.params.at("apid");
  Json b = ApBody(r);
  return m.aps().With([&](ApsState& s) {
    Json* ap = FindAp(s, apid);
    if (!ap) return NoAp(apid);
    // Empty or missing text keeps the stored value, so these keys can be changed but not emptied.
    // A new unitType leaves the bandwidth alone; only bandwidthMbps below changes it, and 0 there
    // means unchanged.
    for (const char* key : {"unitType", "host", "title", "requireAuth"}) {
      if (b.value(key, "") != "") (*ap)[key] = b[key];
    }
    if (b.value("bandwidthMbps", int64_t{0}) != 0) (*ap)["bandwidthMbps"] = b["bandwidthMbps"];
    // Here an empty array counts: it replaces the list and so clears it.
    for (const char* list : {"uidWhiteList", "uidBlackList"}) {
      if (b.contains(list) && b[list].is_array()) (*ap)[list] = b[list];
    }
    return Reply::Json(200, "");
  });
}

Reply DeleteAp(Model& m, const Request& r) {
  const std::string& apid = r.params.at("apid");
  return m.aps().With([&](ApsState& s) {
    for (auto it = s.aps.begin(); it != s.aps.end(); ++it) {
      if (std::to_string((*it)["apid"].get<int64_t>()) == apid) {
        s.aps.erase(it);
        return Reply::Json(200, "");
      }
    }
    return NoAp(apid);
  });
}

// Stores the description `b` for the listening port `front` of `apid`.
Reply WritePort(Model& m, const std::string& apid, const std::string& front, const Json& b,
                bool range) {
  if (!b.is_object()) return Reply::Error(400, "E30002: bad body");
  return m.aps().With([&](ApsState& s) {
    Json* ap = FindAp(s, apid);
    if (!ap) return NoAp(apid);
    Json* port = FindPort(*ap, front);
    // A first write adds a completed port that holds just its frontendPort, so the steps below
    // serve create and update alike.
    if (!port) {
      (*ap)["ports"].push_back(CompletePort(Json{{"frontendPort", front}}));
      // Taken after the push_back, which may move the array's elements.
      port = &(*ap)["ports"].back();
    }
    // proto, backendPort and sessionTimeoutSec are set on each write, so leaving one out resets it
    // to its default. enabled, createdAt and containerOptions are not read from the body and
    // survive.
    std::string proto = b.value("proto", "");
    if (proto.empty()) proto = (*ap)["type"] == "DOMAIN" ? "HTTP" : "TCP";
    (*port)["proto"] = proto;
    // A range forwards each port to the same port behind it: "FROM-TO" both ways.
    int64_t back = range ? 0 : b.value("backendPort", int64_t{0});
    (*port)["backendPort"] = back != 0 ? std::to_string(back) : front;
    (*port)["sessionTimeoutSec"] = b.value("sessionTimeoutSec", int64_t{0});
    // Replaced whole, not merged: a key missing inside a sent proxyOptions is missing afterwards,
    // since CompletePort fills in top-level keys only.
    for (const char* key : {"proxyOptions", "healthCheck"}) {
      if (b.contains(key) && !b[key].is_null()) (*port)[key] = b[key];
    }
    // An empty array clears the backends; null or a missing member keeps them.
    if (b.contains("backends") && !b["backends"].is_null()) {
      Json backends = Json::array();
      for (Json one : b["backends"]) {
        one["actualWeight"] = one.value("weight", int64_t{0});
        backends.push_back(std::move(one));
      }
      (*port)["backends"] = std::move(backends);
    }
    *port = CompletePort(*port);
    return Reply::Json(200, "");
  });
}

Reply SetApPort(Model& m, const Request& r) {
  return WritePort(m, r.params.at("apid"), r.params.at("port"), ApBody(r), false);
}

// Joins both ends to one key: from 8000 and to 8010 become port "8000-8010". The flag makes
// WritePort ignore backendPort.
Reply SetApPortRange(Model& m, const Request& r) {
  return WritePort(m, r.params.at("apid"), r.params.at("from") + "-" + r.params.at("to"), ApBody(r),
                   true);
}

// Runs `fn` on the stored port, or answers 404.
template <class Fn>
Reply OnPort(Model& m, const std::string& apid, const std::string& front, Fn&& fn) {
  // `fn` runs inside the model's lock, which is not recursive, so it must not call With again. The
  // references it gets are good only during the call.
  return m.aps().With([&](ApsState& s) {
    Json* ap = FindAp(s, apid);
    if (!ap) return NoAp(apid);
    Json* port = FindPort(*ap, front);
    if (!port) return Reply::Error(404, "E30001: port " + front + " of " + apid + " not found");
    return fn(*ap, *port);
  });
}

// Must give the same text as SetApPortRange stores, or a range once written is not found again.
std::string RangeOf(const Request& r) { return r.params.at("from") + "-" + r.params.at("to"); }

// Rebuilds the array without the chosen port, told apart by its address. That works because the
// old elements stay in place, though moved from, until the assignment; after it `port` must not be
// used.
Reply DropPort(Model& m, const std::string& apid, const std::string& front) {
  return OnPort(m, apid, front, [&](Json& ap, Json& port) {
    Json kept = Json::array();
    for (Json& p : ap["ports"]) {
      if (&p != &port) kept.push_back(std::move(p));
    }
    ap["ports"] = std::move(kept);
    return Reply::Json(200, "");
  });
}

Reply Switch(Model& m, const std::string& apid, const std::string& front, bool on) {
  return OnPort(m, apid, front, [&](Json&, Json& port) {
    port["enabled"] = on;
    return Reply::Json(200, "");
  });
}

Reply DeleteApPort(Model& m, const Request& r) {
  return DropPort(m, r.params.at("apid"), r.params.at("port"));
}
Reply EnableApPort(Model& m, const Request& r) {
  return Switch(m, r.params.at("apid"), r.params.at("port"), true);
}
Reply DisableApPort(Model& m, const Request& r) {
  return Switch(m, r.params.at("apid"), r.params.at("port"), false);
}
Reply DeleteApPortRange(Model& m, const Request& r) {
  return DropPort(m, r.params.at("apid"), RangeOf(r));
}
Reply EnableApPortRange(Model& m, const Request& r) {
  return Switch(m, r.params.at("apid"), RangeOf(r), true);
}
Reply DisableApPortRange(Model& m, const Request& r) {
  return Switch(m, r.params.at("apid"), RangeOf(r), false);
}

Reply ApSetContainer(Model& m, const Request& r) {
  Json b = ApBody(r);
  return OnPort(m, r.params.at("apid"), r.params.at("port"), [&](Json&, Json& port) {
    // A body that is no array, such as an empty one, clears the options to null.
    port["containerOptions"] = b.is_array() ? b : Json();
    return Reply::Json(200, "");
  });
}

// One entry per container of each backend service, from the stacks model.
Reply GetHealthcheck(Model& m, const Request& r) {
  // Read before the aps lock is taken, so the aps model is not held while the stacks model is
  // asked.
  const auto stacks = m.Stacks();
  const std::string& apid = r.params.at("apid");
  const std::string& front = r.params.at("port");
  return m.aps().With([&](ApsState& s) {
    Json* ap = FindAp(s, apid);
    if (!ap) return NoAp(apid);
    Json* port = FindPort(*ap, front);
    if (!port) return Reply::Error(404, "E30001: port " + front + " of " + apid + " not found");
    Json out = Json::object();
    if (!(*port)["backends"].is_array()) return JsonReply(out);
    for (const Json& b : (*port)["backends"]) {
      for (const FakeStack& stack : stacks) {
        // A backend naming a stack or service the model lacks adds no entry; one whose service has
        // two containers adds two.
        if (stack.name != b.value("stack", "")) continue;
        for (const FakeService& service : stack.services) {
          if (service.name != b.value("service", "")) continue;
          for (const std::string& ip : service.container_ips) {
            // Must have the form of the apHealth keys, ip then service then stack; otherwise the
            // lookup misses and the container reads as healthy.
            std::string key = ip + "." + service.name + "." + stack.name;
            auto set = s.health.find(key);
            out[key] = set == s.health.end() ? "healthy" : set->second;
          }
        }
      }
    }
    return JsonReply(out);
  });
}

Reply Publish(Model& m, const Request& r, bool bind) {
  const std::string& apid = r.params.at("apid");
  const std::string domain = ApBody(r).value("userDomain", "");
  return m.aps().With([&](ApsState& s) {
    Json* ap = FindAp(s, apid);
    if (!ap) return NoAp(apid);
    // Drops the domain first and appends it when binding, so it is listed once however often it is
    // published: publishing a on [a, b] gives [b, a]. Unpublishing one that is not bound changes
    // nothing and still succeeds.
    Json domains = Json::array();
    if (ap->contains("userDomains")) {
      for (const Json& d : (*ap)["userDomains"]) {
        if (d != domain) domains.push_back(d);
      }
    }
    if (bind) domains.push_back(domain);
    if (domains.empty()) {
      // No empty list is stored, so the key is gone after the last domain is unpublished.
      ap->erase("userDomains");
    } else {
      (*ap)["userDomains"] = std::move(domains);
    }
    return Reply::Json(200, "");
  });
}

Reply PublishUserDomain(Model& m, const Request& r) { return Publish(m, r, true); }
Reply UnpublishUserDomain(Model& m, const Request& r) { return Publish(m, r, false); }

Reply ListProviders(Model& m, const Request&) {
  return m.aps().With([](ApsState& s) { return JsonReply(s.providers); });
}

// Literal paths stand ahead of patterns that fit them too: "/v3/aps/search" also fits
// "/v3/aps/{apid}". Keep a new literal route above such a pattern, as a lookup from the top would
// otherwise read its last part as an id or port.
const PlatformRoute kApRoutes[] = {
    {"GET", "/v3/aps", ListAps},
    {"POST", "/v3/aps", CreateAp},
    {"GET", "/v3/aps/search", SearchAp},
    {"GET", "/v3/aps/providers", ListProviders},
    {"GET", "/v3/aps/{apid}", GetAp},
    {"POST", "/v3/aps/{apid}", UpdateAp},
    {"DELETE", "/v3/aps/{apid}", DeleteAp},
    {"POST", "/v3/aps/{apid}/publish", PublishUserDomain},
    {"POST", "/v3/aps/{apid}/unpublish", UnpublishUserDomain},
    {"POST", "/v3/aps/{apid}/portrange/{from}/{to}", SetApPortRange},
    {"DELETE", "/v3/aps/{apid}/portrange/{from}/{to}", DeleteApPortRange},
    {"POST", "/v3/aps/{apid}/portrange/{from}/{to}/enable", EnableApPortRange},
    {"POST", "/v3/aps/{apid}/portrange/{from}/{to}/disable", DisableApPortRange},
    {"POST", "/v3/aps/{apid}/{port}", SetApPort},
    {"DELETE", "/v3/aps/{apid}/{port}", DeleteApPort},
    {"POST", "/v3/aps/{apid}/{port}/enable", EnableApPort},
    {"POST", "/v3/aps/{apid}/{port}/disable", DisableApPort},
    {"GET", "/v3/aps/{apid}/{port}/healthcheck", GetHealthcheck},
    {"POST", "/v3/aps/{apid}/{port}/setcontainer", ApSetContainer},
};

}  // namespace

std::span<const PlatformRoute> ApRoutes() { return kApRoutes; }

}  // namespace vurn::fake
