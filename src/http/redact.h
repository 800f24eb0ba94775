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
// signature, credential, auth, authorization, bearer, pass, passwd, pwd or
// sk, passphrase, jwt, session, otp or hmac, or one of the compounds
// accesskey, privatekey, secretkey. Case is ignored. Words are the runs of
// letters and digits, cut again where letters meet digits and where an
// upper-case letter follows one that is not: "X-Amz-Signature", "api_key",
// "api key", "key[]", "sig2", "accessKey" and "accesskey" match; "monkey",
// "task", "bypass", "author" and "keys" do not. `code` is no such word: it
// names error and status codes in ordinary queries far more often than an
// authorization code, which is single-use and never in an address the
// program reads.
bool IsSecretQueryName(std::string_view name);

// The query with the value of every secret key (IsSecretQueryName) shown
// empty ("token="); pairs are split at "&" and at ";".
std::string MaskQuery(std::string_view raw_query);

// The URL as text for messages: the password of the user part, or a user
// part without one, becomes "xxxxx"; secret query values are shown empty.
std::string RedactedUrl(const Url& url);

// `text` read as an address, valid URL or not, so that the texts of failed
// parses can be shown too. With "scheme://" or a leading "//": a URL that
// parses is masked as RedactedUrl does, in the text as written (its
// fragment's pairs masked as a query); one that does not is masked as
// RedactedUnparsedUrl does. Without "//", "user:password@host..." has
// everything between the first ":" of the authority and its last "@" shown
// as "xxxxx"; other texts come back unchanged.
std::string RedactedAddress(std::string_view text);

// A text with "//" that is no URL, as shown in errors: from the first ":"
// after the "//" to the last "@" of the whole text (or from the "//" on,
// when no ":" comes before that "@") is "xxxxx", so a password holding "/",
// "?" or "#" goes whole; then past the host every pair that follows "?",
// "&", ";" or "#" has a secret value (IsSecretQueryName) shown empty, since
// the cut may have taken the query's "?". A text without "//" comes back
// unchanged.
std::string RedactedUnparsedUrl(std::string_view text);

// Registers (secrets::Register) what an address read from outside holds
// secret, as written and percent-decoded: the password of its user part (a
// lone user, which is often a token, too) and the values of its secret
// query and fragment pairs. Parses or not; without "//" only a password
// before the host counts, as a name may hold "@".
void RegisterAddressSecrets(std::string_view text);

// Every "scheme://" URL inside `text` (a value such as
// "DSN=postgres://app:PW@db/x", a note in an answer) with the password of its
// user part shown as "xxxxx"; the authority ends at "/", "?", "#", a blank
// or a quote. The rest of the text is unchanged.
std::string MaskUrlPasswords(std::string_view text);

// A value given on the command line, for debug lines: RedactedAddress, and
// the query masked even without "//", since an argument like
// "host/path?token=t" is an address too. May blank a file name's query.
std::string RedactedArgument(std::string_view text);

}  // namespace vurn::http
