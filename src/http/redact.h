// What counts as a secret in texts the program shows. Pure functions, safe
// from any thread.
#pragma once

#include <string>
#include <string_view>

#include "http/url.h"

namespace vurn::http {

// Form fields and JSON members in dumps: names that are "sk" or hold
// "password", "secret" or "token" (case ignored). Narrow on purpose: an
// answer's "key" member names a thing, it is no secret.
bool IsSecretName(std::string_view name);

// URL query names, which carry signed links and API keys as well: what
// IsSecretName blanks, and every name one of whose words is key, apikey, sig,
// signature, credential, auth, passwd, pwd or sk. Case is ignored; words are
// cut at "-", "_" and where an upper-case letter follows a lower-case one or a
// digit, so "X-Amz-Signature", "api_key" and "accessKey" match and "monkey",
// "author" and "keys" do not.
bool IsSecretQueryName(std::string_view name);

// The query with the value of every secret key (IsSecretQueryName) shown
// empty ("token=").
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

// A value given on the command line, for debug lines: RedactedAddress, and
// the query masked even without "//", since an argument like
// "host/path?token=t" is an address too. May blank a file name's query.
std::string RedactedArgument(std::string_view text);

}  // namespace vurn::http
