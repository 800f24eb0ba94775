// The release index, its address template and the version files: what the
// update hint and `upgrade` read from the download host.
//
// Every fetch here is https with the peer verified, on every redirect hop as
// well: a hop to any other scheme is not followed and fails its fetch. Bodies
// are capped. Nothing keeps state between calls; any function may be called
// from several threads at once.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/client.h"
#include "logging/logger.h"

namespace vurn::release {

inline constexpr size_t kMaxIndexBytes = 64 * 1024;
inline constexpr size_t kMaxVersionBytes = 1024;

// "no release index is configured in this build".
extern const NamedErr ErrNoReleaseIndex;

struct ReleaseInfo {
  std::string ChangeLog;
  std::string Description;
};

// The index: only the presence of a track in ReleaseTracks counts.
struct UpgradeConfig {
  std::string UrlTemplate;
  std::map<std::string, std::map<std::string, ReleaseInfo>> ReleaseTracks;
};

// The values a template may name; nothing else is reachable from it.
struct TemplateData {
  std::string os = "linux";
  std::string arch = "amd64";
  std::string version = "latest";
  std::string track;
};

// A parsed address template: literal text and the four fields {{.os}},
// {{.arch}}, {{.version}}, {{.track}} (white space allowed inside the braces;
// the trim markers "{{- " and " -}}" drop the white space of the text before
// or after the action).
class UrlTemplate {
 public:
  // Any other action, or an unclosed one, fails with a text naming it.
  static Result<UrlTemplate> Parse(std::string_view text);
  std::string Expand(const TemplateData& data) const;

 private:
  struct Piece {
    std::string text;  // literal, when field is null
    std::string TemplateData::*field = nullptr;
  };
  std::vector<Piece> pieces_;
};

// Null when `url` is an absolute https address with a host; else an error
// naming it.
Err CheckHttps(std::string_view url);

// A client over the default transport (proxies from the environment, no
// header of our own) that refuses any request whose address is not https.
std::shared_ptr<http::Client> NewClient();

// GETs `url` after CheckHttps, with the extra request headers given. Fails
// with CheckHttps's error or the client's (transport) error; any status is
// an answer.
Result<http::Response> Get(http::Client& client, const std::string& url,
                           const std::vector<std::pair<std::string, std::string>>& headers = {});

// The answer's body, closed afterwards: a status other than 200 fails with
// the status line ("404 Not Found"), a body over `cap` bytes with
// "answer longer than <cap> bytes", a read error with that error.
Result<std::string> ReadBody(http::Response& resp, size_t cap);

// The index's JSON text read: unknown keys ignored, a value of another kind
// or text that is no JSON failing with the JSON reader's error.
Result<UpgradeConfig> DecodeIndex(std::string_view text);

// GETs and decodes the index at `index_url` (ErrNoReleaseIndex when empty).
// The error is the fetch's, the body's or the decoder's, unwrapped.
Result<UpgradeConfig> FetchIndex(http::Client& client, const std::string& index_url);

struct LookupSettings {
  std::string index_url;
  std::string track;
  std::shared_ptr<logging::Logger> logger;  // debug entries; never null
};

// The version file's text of the newest release of `track`, or nullopt when
// the index has no such track (then no version file is asked for). Errors:
// "fail to get latest version: ..." (the index, an expansion that is not
// https, the version file), "fail to parse url template: ...".
Result<std::optional<std::string>> LatestVersionText(const LookupSettings& s);

}  // namespace vurn::release
