#include "mac/sign.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "bytes/seekable/seekable.h"

namespace vurn::mac {

namespace {

constexpr std::string_view kSignedPrefix = "X-Zarvo-";

bool BodySigned(const http::Request& req, const std::string& content_type) {
  return req.content_length != 0 && req.body != nullptr && !content_type.empty() &&
         content_type != "application/octet-stream";
}

EVP_MAC* Hmac() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

struct CtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

}  // namespace

Err WriteStringToSign(http::Request& req, const std::function<void(std::string_view)>& sink) {
  sink(req.method);
  sink(" ");
  sink(req.url.path);
  if (!req.url.raw_query.empty()) {
    sink("?");
    sink(req.url.raw_query);
  }
  sink("\nHost: ");
  sink(req.HostHeader());
  std::string content_type = req.header.Get("Content-Type");
  if (!content_type.empty()) {
    sink("\nContent-Type: ");
    sink(content_type);
  }
  // The header map keeps canonical names in byte order already.
  for (const auto& [name, values] : req.header.fields()) {
    if (name.size() <= kSignedPrefix.size() || name.compare(0, kSignedPrefix.size(), kSignedPrefix) != 0 ||
        values.empty()) {
      continue;
    }
    sink("\n");
    sink(name);
    sink(": ");
    sink(values.front());
  }
  sink("\n\n");
  if (BodySigned(req, content_type)) {
    Result<std::shared_ptr<bytes::Reader>> body = seekable::New(req);
    if (!body) return body.error();
    sink((*body)->Bytes());
  }
  return nullptr;
}

Result<Digest> SignDigest(std::string_view secret_key, http::Request& req) {
  std::unique_ptr<EVP_MAC_CTX, CtxFree> ctx(Hmac() ? EVP_MAC_CTX_new(Hmac()) : nullptr);
  if (!ctx) return Fail(MakeError("hmac-sha1 is not available"));
  char sha1[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha1, 0),
                         OSSL_PARAM_construct_end()};
  // A null key pointer would keep the context's earlier key; an empty key
  // must still be the empty key.
  static const unsigned char kEmpty = 0;
  const unsigned char* key =
      secret_key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(secret_key.data());
  if (EVP_MAC_init(ctx.get(), key, secret_key.size(), params) != 1) {
    return Fail(MakeError("hmac-sha1 is not available"));
  }
  Err err = WriteStringToSign(req, [&](std::string_view piece) {
    EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  });
  if (err) return Fail(err);
  Digest d{};
  size_t len = 0;
  if (EVP_MAC_final(ctx.get(), d.data(), &len, d.size()) != 1 || len != d.size()) {
    return Fail(MakeError("hmac-sha1 is not available"));
  }
  return d;
}

std::string AuthorizationValue(std::string_view access_key, const Digest& digest) {
  unsigned char b64[32];
  int n = EVP_EncodeBlock(b64, digest.data(), static_cast<int>(digest.size()));
  std::string out = "Zarvo ";
  out.append(access_key);
  out += ':';
  for (int i = 0; i < n; i++) {
    char c = static_cast<char>(b64[i]);
    out += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

}  // namespace vurn::mac
