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

// `text` read as an address ("scheme://user:password@host/...", the same
// without "scheme:", or "user:password@host..." without "//") with its
// password shown as "xxxxx": everything between the first ":" of the
// authority and its last "@". Works on any text, valid URL or not, so that
// the texts of failed parses can be shown. With a "//" authority, secret
// query values are shown empty as well; other texts come back unchanged.
std::string RedactedAddress(std::string_view text);

}  // namespace vurn::http
