/*
 * Turns a header set into one line of text for the verbose dump. Field names and brackets stay for
 * each field; the name alone decides whether its values are blanked, masked as addresses or
 * copied.
 */
#include "cli/vurn/transport/mask.h"

#include "http/redact.h"

namespace vurn {

namespace {

const char* const kSecretFields[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie",
                                     "X-Registry-Auth"};

// A redirect's target, masked as every address the dump shows; a relative
// one by its query.
std::string ShownAddress(std::string_view v) {
  size_t query = v.find('?');
  if (v.find("//") != std::string_view::npos || query == std::string_view::npos) {
    return http::RedactedAddress(v);
  }
  // "/a?k=v" keeps "/a?" and hands only "k=v" to the query masker.
  return std::string(v.substr(0, query + 1)) + http::MaskQuery(v.substr(query + 1));
}

}  // namespace

std::string DumpHeader(const http::Header& header) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [name, values] : header.fields()) {
    if (!first) out += ' ';
    first = false;
    bool secret = false;
    for (const char* f : kSecretFields) secret = secret || name == f;
    const bool address = name == "Location" || name == "Content-Location";
    out += name + ":[";
    for (size_t i = 0; i < values.size(); ++i) {
      // The separator comes even between blanked values, so two Set-Cookie values show as
      // "Set-Cookie:[ ]".
      if (i > 0) out += ' ';
      if (address) {
        out += ShownAddress(values[i]);
      } else if (!secret) {
        out += values[i];
      }
    }
    out += ']';
  }
  return out + "]";
}

}  // namespace vurn
