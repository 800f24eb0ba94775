// Masking of secrets in the request and answer dumps and in debug fields
// that may hold a body. A masked value is shown empty; everything else is
// kept byte for byte. Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vurn::http {

// In any body, whatever its type and even when it is not valid JSON: the
// values of JSON members (at any depth) and of form fields whose names are
// secret (IsSecretName); a string that is an address masked as
// RedactedAddress does (a "user:password@host" without a scheme too), and in
// any other string the password of every "scheme://" URL inside it
// (MaskUrlPasswords).
std::string MaskBody(std::string_view body);

}  // namespace vurn::http
