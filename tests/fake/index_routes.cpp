// The registry index and token service of the fake platform, on the same
// server: index routes answer 401 without a Bearer token the fake issued.
#include <charconv>
#include <chrono>
#include <ctime>

#include "fake/index_model.h"
#include "fake/platform_routes.h"
#include "fake/route_table.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

// UTC to whole seconds, so the literal Z holds. gmtime_r fills the local tm instead of a buffer
// shared between threads. The text is 20 characters and its end mark, which fits buf.
std::string NowRfc3339() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// rfind from position 0 can match only at the start, so it is a prefix test. The scheme is
// compared exactly: "Bearer abc" hands "abc" to ValidToken, while "bearer abc" is refused without
// asking the model.
bool Authorized(Model& model, const Request& request) {
  std::string auth = request.Header("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  return auth.rfind(kBearer, 0) == 0 && model.index().ValidToken(auth.substr(kBearer.size()));
}

Reply Unauthorized() { return Reply::Error(401, "authentication required"); }

// The value of key in a raw query, percent-decoded; "" when absent.
std::string QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    size_t eq = part.find('=');
    // The key is compared before any decoding, and the first match wins. A part without "=" is
    // passed over, so "size&size=5" gives "5".
    if (part.substr(0, eq) == key && eq != std::string_view::npos) {
      return PercentDecode(part.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return "";
}

// from_chars leaves out alone when the text does not start with a number or the number does not
// fit, so fallback survives both. Only the leading digits count: "12x" gives 12.
int64_t QueryNumber(std::string_view query, std::string_view key, int64_t fallback) {
  std::string text = QueryValue(query, key);
  int64_t out = fallback;
  if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

// ListTags and GetImage both answer with this object, so a tag looks the same in the list and on
// its own. The ordered JSON type keeps the members in the order written here.
Json DetailOf(const FakeTag& tag) {
  return Json{{"digest", tag.digest},
              {"config", Json::object()},
              {"container_config", Json::object()},
              {"created", tag.created},
              {"size", tag.size}};
}

// The one handler of this group that does not ask Authorized: a client has no token before it has
// called this.
Reply IssueToken(Model& model, const Request&) {
  return JsonReply(Json{{"token", model.index().IssueToken()},
                        {"expires_in", model.index().expires_in},
                        {"issued_at", NowRfc3339()}});
}

Reply ListRepos(Model& model, const Request& request) {
  if (!Authorized(model, request)) return Unauthorized();
  Json out = Json::array();
  for (const FakeRepo& repo : model.index().Repos(request.params.at("ns"))) {
    out.push_back(Json{{"name", repo.name}});
  }
  return JsonReply(out);
}

Reply ListTags(Model& model, const Request& request) {
  if (!Authorized(model, request)) return Unauthorized();
  const std::string& ns = request.params.at("ns");
  std::string full = ns + "/" + request.params.at("repo");
  // Asked before the repository is looked up, so a failure set for a name is answered whether or
  // not that repository exists.
  if (auto failure = model.index().TagFailure(full)) {
    return Reply::Error(failure->status, failure->message);
  }
  for (const FakeRepo& repo : model.index().Repos(ns)) {
    if (repo.name != full) continue;
    int64_t start = QueryNumber(request.query, "start", 0);
    // Without a size the page is as long as the whole list, so it runs from start to the last tag.
    int64_t size = QueryNumber(request.query, "size", static_cast<int64_t>(repo.tags.size()));
    Json out = Json::array();
    // With 5 tags, start=1 and size=2 give the tags at 1 and 2. A start past the end gives an
    // empty list with 200, not a 404. A negative start begins at 0, but the end still counts from
    // the start asked for: start=-1 and size=2 give one tag.
    for (int64_t i = std::max<int64_t>(start, 0);
         i < static_cast<int64_t>(repo.tags.size()) && i < start + size; ++i) {
      const FakeTag& tag = repo.tags[i];
      out.push_back(Json{{"name", tag.name}, {"created", tag.created}, {"detail", DetailOf(tag)}});
    }
    return JsonReply(out);
  }
  return Reply::Error(404, "repository " + full + " not found");
}

// An unknown namespace, repository or ref all end in the same 404, which names only the ref.
Reply GetImage(Model& model, const Request& request) {
  if (!Authorized(model, request)) return Unauthorized();
  const auto& p = request.params;
  auto tag = model.index().FindTag(p.at("ns"), p.at("repo"), p.at("ref"));
  if (!tag) return Reply::Error(404, "tag " + p.at("ref") + " not found");
  return JsonReply(DetailOf(*tag));
}

Reply DeleteImage(Model& model, const Request& request) {
  if (!Authorized(model, request)) return Unauthorized();
  const auto& p = request.params;
  // The result of the delete itself picks 204 or 404, so there is no lookup beforehand that
  // another request could outdate.
  if (!model.index().DeleteTag(p.at("ns"), p.at("repo"), p.at("ref"))) {
    return Reply::Error(404, "tag " + p.at("ref") + " not found");
  }
  return Reply{.status = 204};
}

// Tags ns/repo:ref from the image the query names ("from" user/repo, "reference").
Reply CreateTag(Model& model, const Request& request) {
  if (!Authorized(model, request)) return Unauthorized();
  const auto& p = request.params;
  std::string from = QueryValue(request.query, "from");
  std::string reference = QueryValue(request.query, "reference");
  // Split at the first slash only: "a/b/c" is namespace "a" and repository "b/c".
  size_t slash = from.find('/');
  if (slash == std::string::npos) return Reply::Error(400, "bad from");
  auto source = model.index().FindTag(from.substr(0, slash), from.substr(slash + 1), reference);
  if (!source) return Reply::Error(404, "source " + from + ":" + reference + " not found");
  // The new tag is a copy with another name, so it keeps the source's digest, creation time and
  // size. The source tag stays as it is.
  FakeTag tag = *source;
  tag.name = p.at("ref");
  model.index().PutTag(p.at("ns"), p.at("repo"), tag);
  return Reply::Json(
      201,
      Json{{"username", p.at("ns")}, {"repo", p.at("repo")}, {"reference", p.at("ref")}}.dump());
}

// Three handlers share one path and differ by method only, so a change to that pattern has to be
// made in all three rows.
const PlatformRoute kIndexRoutes[] = {
    {"GET", "/token", IssueToken},
    {"GET", "/api/{ns}/repos", ListRepos},
    {"GET", "/api/{ns}/{repo...}/tags", ListTags},
    {"GET", "/api/{ns}/{repo...}/repo/{ref}", GetImage},
    {"DELETE", "/api/{ns}/{repo...}/repo/{ref}", DeleteImage},
    {"POST", "/api/{ns}/{repo...}/repo/{ref}", CreateTag},
};

}  // namespace

// The span points into an array of static lifetime, so callers may keep it.
std::span<const PlatformRoute> IndexRoutes() { return kIndexRoutes; }

}  // namespace vurn::fake
