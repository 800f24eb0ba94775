// Masking of secrets in the request and answer dumps. A masked value is
// shown empty; everything else is kept byte for byte.
#pragma once

#include <string>

#include "http/header.h"
#include "http/mask.h"

namespace vurn {

// The body masker lives with the HTTP stack, so that the argument decoder
// can use it too.
using http::MaskBody;

// The fields as one text, "map[Name:[v1 v2] ...]", with the values of
// Authorization, Proxy-Authorization, Cookie, Set-Cookie and X-Registry-Auth
// shown empty, and a Location's or Content-Location's address masked as
// http::RedactedAddress does (a relative one: its query's secret values).
std::string DumpHeader(const http::Header& header);

}  // namespace vurn
