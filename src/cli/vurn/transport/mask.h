// Masking of secrets in the request and answer dumps. A masked value is
// shown empty; everything else is kept byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "http/header.h"

namespace vurn {

// In any body, whatever its type and even when it is not valid JSON: the
// values of JSON members (at any depth) and of form fields whose names are
// secret (http::IsSecretName).
std::string MaskBody(std::string_view body);

// The fields as one text, "map[Name:[v1 v2] ...]", with the values of
// Authorization, Proxy-Authorization, Cookie, Set-Cookie and X-Registry-Auth
// shown empty.
std::string DumpHeader(const http::Header& header);

}  // namespace vurn
