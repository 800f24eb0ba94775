// The string to sign of a request and its HMAC-SHA1 digest: the one routine
// behind both signers (mac and zarvomac). The server recomputes the same text,
// so every byte here is a wire contract. Safe from several threads at once on
// different requests.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"
#include "mac/keys.h"

namespace vurn::mac {

using Digest = std::array<unsigned char, 20>;

// Hands the string to sign of `req` to `sink` piece by piece: the method, a
// blank and the decoded path; "?" and the raw query when not empty; "\nHost: "
// and the Host value; "\nContent-Type: " and its first value when not empty;
// "\n<Name>: <first value>" for every header named "X-Zarvo-" plus at least
// one more character, in byte order of the names; "\n\n"; and the body when
// its declared length is not 0, there is one, and its content type is
// neither empty nor exactly "application/octet-stream". A signed body is
// taken into memory and the request is left with a body yielding the same
// bytes. Fails only when the body cannot be read ("too large body" or the
// body's read error); nothing is handed on after the failure.
Err WriteStringToSign(http::Request& req, const std::function<void(std::string_view)>& sink);

// HMAC-SHA1, keyed with `secret_key`, over the string to sign. Fails as
// WriteStringToSign.
Result<Digest> SignDigest(const SecretKey& secret_key, http::Request& req);

// "Zarvo <access key>:<digest in padded URL-safe base64>" (28 characters
// after the colon).
std::string AuthorizationValue(const AccessKey& access_key, const Digest& digest);

}  // namespace vurn::mac
