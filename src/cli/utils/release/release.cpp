/*
 * Finds the newest version text of a track in steps that feed one another: the index is fetched
 * and decoded, its address template parsed and expanded, and a version file fetched from the
 * resulting address. Both downloads pass through Get, which checks the address, and ReadBody,
 * which checks status and size and closes the body. LatestVersionText drives the sequence and adds
 * context to errors, which the helpers it calls return unwrapped. Steps share no state beyond the
 * client and the values handed on.
 */
#include "cli/utils/release/release.h"

#include <fmt/core.h>

#include <algorithm>

#include "errors/errors.h"
#include "http/redact.h"
#include "http/transport.h"
#include "json/record.h"

namespace vurn::release {

// Constant-initialised, so it is ready before any dynamic initialiser runs.
constinit const NamedErr ErrNoReleaseIndex("no release index is configured in this build");

constexpr auto JsonFields(json::Of<ReleaseInfo>) {
  return json::Fields(json::F("changelog", &ReleaseInfo::ChangeLog),
                      json::F("description", &ReleaseInfo::Description));
}
constexpr auto JsonFields(json::Of<UpgradeConfig>) {
  return json::Fields(json::F("url-template", &UpgradeConfig::UrlTemplate),
                      json::F("release-tracks", &UpgradeConfig::ReleaseTracks));
}

namespace {

struct FieldName {
  std::string_view name;
  std::string TemplateData::*member;
};
// The names keep their leading dot because Parse compares them with the whole trimmed action;
// "{{os}}" is therefore refused.
constexpr FieldName kFields[] = {
    {".os", &TemplateData::os},
    {".arch", &TemplateData::arch},
    {".version", &TemplateData::version},
    {".track", &TemplateData::track},
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Refuses every hop that is not https, redirects included, before it is sent.
class HttpsOnly : public http::RoundTripper {
 public:
  explicit HttpsOnly(std::shared_ptr<http::RoundTripper> inner) : inner_(std::move(inner)) {}
  Result<http::Response> RoundTrip(http::Request& req) override {
    if (req.url.scheme != "https") return Fail(MakeError("refusing a request that is not https"));
    return inner_->RoundTrip(req);
  }
  std::shared_ptr<http::RoundTripper> Inner() const override { return inner_; }

 private:
  std::shared_ptr<http::RoundTripper> inner_;
};

}  // namespace

// Consumes the text from the front, one literal and one action per turn. Trim markers are applied
// to the neighbouring literals before these are stored, so Expand only has to concatenate.
Result<UrlTemplate> UrlTemplate::Parse(std::string_view text) {
  UrlTemplate t;
  bool trim_next = false;  // the action before ended in " -}}"
  while (!text.empty()) {
    size_t open = text.find("{{");
    std::string_view literal = text.substr(0, open);
    // A trim marker is a dash with white space on its inner side ("{{-3}}" is no marker).
    const bool trim_before = open != std::string_view::npos && open + 3 < text.size() &&
                             text[open + 2] == '-' && IsSpace(text[open + 3]);
    if (trim_next) {
      while (!literal.empty() && IsSpace(literal.front())) literal.remove_prefix(1);
    }
    if (trim_before) {
      while (!literal.empty() && IsSpace(literal.back())) literal.remove_suffix(1);
    }
    // Stored before the exit test below, so the text after the last action is kept; a literal
    // trimmed down to nothing adds no piece.
    if (!literal.empty()) t.pieces_.push_back({std::string(literal)});
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    // The text now starts at the action's "{{": the indexes below count from there, and both error
    // texts quote from there.
    size_t close = text.find("}}");
    if (close == std::string_view::npos) {
      return Fail(MakeError(fmt::format("url: unclosed action \"{}\"", text)));
    }
    size_t begin = trim_before ? 3 : 2, end = close;
    // For "{{- .os -}}" begin is 3 and close is 9; the dash at 8 after the blank at 7 sets
    // trim_next, end drops to 8, and " .os " trims to ".os". Requiring two characters after begin
    // keeps the test inside the action.
    trim_next = end >= begin + 2 && text[end - 1] == '-' && IsSpace(text[end - 2]);
    if (trim_next) --end;
    std::string_view action = Trim(text.substr(begin, end - std::min(begin, end)));
    const FieldName* found = nullptr;
    for (const auto& f : kFields) {
      if (f.name == action) found = &f;
    }
    // An empty action such as "{{}}" ends here too, as no field has an empty name.
    if (!found) {
      return Fail(
          MakeError(fmt::format("url: unsupported action \"{}\"", text.substr(0, close + 2))));
    }
    t.pieces_.push_back({"", found->member});
    text.remove_prefix(close + 2);
  }
  return t;
}

// Values go in verbatim and are not parsed again, so a track holding "{{.os}}" would appear as
// those very characters.
std::string UrlTemplate::Expand(const TemplateData& data) const {
  std::string out;
  for (const auto& p : pieces_) out += p.field ? data.*p.field : p.text;
  return out;
}

Err CheckHttps(std::string_view url) {
  auto u = http::ParseUrl(url);
  if (!u || u->scheme != "https" || u->host.empty()) {
    return MakeError(fmt::format("\"{}\" is not an https address", http::RedactedAddress(url)));
  }
  return nullptr;
}

std::shared_ptr<http::Client> NewClient() {
  return std::make_shared<http::Client>(std::make_shared<HttpsOnly>(http::DefaultTransport()));
}

Result<http::Response> Get(http::Client& client, const std::string& url,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  // Checked before a request is built, so a bad address fails with an error that names it in
  // redacted form.
  if (Err e = CheckHttps(url)) return Fail(e);
  auto req = http::NewRequest("GET", url);
  if (!req) return Fail(req.error());
  for (const auto& [k, v] : headers) req->header.Set(k, v);
  return client.Do(*req);
}

Result<std::string> ReadBody(http::Response& resp, size_t cap) {
  if (resp.status_code != 200) {
    resp.body->Close();
    return Fail(MakeError(resp.status));
  }
  std::string body;
  // Asking for one byte past the cap tells a full body from one that is too long: with a cap of
  // 1024, 1024 bytes are returned and 1025 fail below.
  Err e = http::ReadAll(*resp.body, &body, cap + 1);
  resp.body->Close();
  if (e) return Fail(e);
  if (body.size() > cap) return Fail(MakeError(fmt::format("answer longer than {} bytes", cap)));
  return body;
}

Result<UpgradeConfig> FetchIndex(http::Client& client, const std::string& index_url) {
  if (index_url.empty()) return Fail(ErrNoReleaseIndex);
  // Registered before the request is made, so that the registration precedes any error the fetch
  // may produce. The template gets the same treatment as soon as it is decoded.
  http::RegisterAddressSecrets(index_url);
  auto resp = Get(client, index_url);
  if (!resp) return Fail(resp.error());
  auto body = ReadBody(*resp, kMaxIndexBytes);
  if (!body) return Fail(body.error());
  auto config = DecodeIndex(*body);
  if (config) http::RegisterAddressSecrets(config->UrlTemplate);
  return config;
}

Result<UpgradeConfig> DecodeIndex(std::string_view text) {
  return json::Decode<UpgradeConfig>(text);
}

Result<std::optional<std::string>> LatestVersionText(const LookupSettings& s) {
  s.logger->Debug("fetch config", {{"config-url", http::RedactedAddress(s.index_url)}});
  auto client = NewClient();
  auto config = FetchIndex(*client, s.index_url);
  if (!config) return Fail(errors::Wrap(config.error(), "fail to get latest version"));
  // Decided before the template is parsed, so a malformed template goes unreported for a track the
  // index does not list.
  if (!config->ReleaseTracks.contains(s.track)) return std::optional<std::string>();
  auto tmpl = UrlTemplate::Parse(config->UrlTemplate);
  if (!tmpl) return Fail(errors::Wrap(tmpl.error(), "fail to parse url template"));
  TemplateData data;
  // The other fields keep their defaults: with track "stable",
  // "{{.track}}/{{.os}}-{{.arch}}-{{.version}}" expands to "stable/linux-amd64-latest".
  data.track = s.track;
  const std::string address = tmpl->Expand(data);
  // Tested without the suffix, because an expansion that has a scheme but no host would otherwise
  // gain ".version" as its host and pass the check in Get.
  if (Err e = CheckHttps(address)) return Fail(errors::Wrap(e, "fail to get latest version"));
  auto resp = Get(*client, address + ".version");
  if (!resp) return Fail(errors::Wrap(resp.error(), "fail to get latest version"));
  auto body = ReadBody(*resp, kMaxVersionBytes);
  if (!body) return Fail(errors::Wrap(body.error(), "fail to get latest version"));
  s.logger->Debug("version", {{"version", *body}});
  return std::optional<std::string>(std::move(*body));
}

}  // namespace vurn::release
