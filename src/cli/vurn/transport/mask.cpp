#include "cli/vurn/transport/mask.h"

namespace vurn {

namespace {

const char* const kSecretFields[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie",
                                     "X-Registry-Auth"};

}  // namespace

std::string DumpHeader(const http::Header& header) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [name, values] : header.fields()) {
    if (!first) out += ' ';
    first = false;
    bool secret = false;
    for (const char* f : kSecretFields) secret = secret || name == f;
    out += name + ":[";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ' ';
      if (!secret) out += values[i];
    }
    out += ']';
  }
  return out + "]";
}

}  // namespace vurn
