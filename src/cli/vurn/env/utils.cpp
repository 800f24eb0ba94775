#include "cli/vurn/env/utils.h"

#include <re2/re2.h>

#include "errors/errors.h"

namespace vurn {

const re2::RE2& remotePattern() {
  static const re2::RE2* pattern = new re2::RE2("(.+):(.+)");
  return *pattern;
}

constinit const NamedErr InvalidQueryFormatErr("invalid query format", &errors::NewNamed);

namespace {

// One pass, left to right: what the removal leaves behind is not searched again.
void RemoveAll(std::string& s, const std::string& what) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = s.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(s, from, at - from);
  }
  out.append(s, from);
  s = std::move(out);
}

}  // namespace

Result<std::string> LookupAppHostName(const std::string& host) {
  std::string name = host;
  RemoveAll(name, "https://");
  RemoveAll(name, "http://");
  return name;
}

}  // namespace vurn
