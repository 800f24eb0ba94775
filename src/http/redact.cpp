#include "http/redact.h"

#include "ctype/ctype.h"

namespace vurn::http {

bool IsSecretName(std::string_view name) {
  std::string n = ctype::ToLower(name);
  if (n == "sk") return true;
  return n.find("password") != std::string::npos || n.find("secret") != std::string::npos ||
         n.find("token") != std::string::npos;
}

std::string MaskQuery(std::string_view raw_query) {
  std::string out;
  size_t i = 0;
  while (i <= raw_query.size()) {
    size_t amp = raw_query.find('&', i);
    if (amp == std::string_view::npos) amp = raw_query.size();
    std::string_view pair = raw_query.substr(i, amp - i);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsSecretName(FormDecode(pair.substr(0, eq)))) {
      out.append(pair.substr(0, eq + 1));
    } else {
      out.append(pair);
    }
    if (amp < raw_query.size()) out += '&';
    i = amp + 1;
  }
  return out;
}

std::string RedactedUrl(const Url& url) {
  Url u = url;
  if (size_t colon = u.userinfo.find(':'); colon != std::string::npos) {
    u.userinfo = u.userinfo.substr(0, colon) + ":xxxxx";
  }
  u.raw_query = MaskQuery(u.raw_query);
  return u.String();
}

}  // namespace vurn::http
