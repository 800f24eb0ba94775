// What counts as a secret in texts the program shows: query keys, form
// fields and JSON members whose names are password, sk, access_token,
// refresh_token or token, or hold "secret", "password" or "token" (case
// ignored).
#pragma once

#include <string>
#include <string_view>

#include "http/url.h"

namespace vurn::http {

bool IsSecretName(std::string_view name);

// The query with the value of every secret key shown empty ("token=").
std::string MaskQuery(std::string_view raw_query);

// The URL as text for messages: a password in the user part becomes
// "xxxxx", secret query values are shown empty.
std::string RedactedUrl(const Url& url);

}  // namespace vurn::http
