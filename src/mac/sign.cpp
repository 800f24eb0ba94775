#include "mac/sign.h"

// HMAC over OpenSSL's SHA-1 block functions: they need none of its
// providers, whose set-up (the configuration file, the algorithm tables) would
// otherwise be paid by the first request of every command. The older interface
// declares them without the deprecation of 3.0.
#define OPENSSL_API_COMPAT 10101
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>

#include "bytes/seekable/seekable.h"

namespace vurn::mac {

namespace {

constexpr std::string_view kSignedPrefix = "X-Zarvo-";

bool BodySigned(const http::Request& req, const std::string& content_type) {
  return req.content_length != 0 && req.body != nullptr && !content_type.empty() &&
         content_type != "application/octet-stream";
}

// RFC 2104: H((K ^ opad) || H((K ^ ipad) || text)), a key longer than the
// block hashed first.
class HmacSha1 {
 public:
  explicit HmacSha1(std::string_view key) {
    unsigned char block[SHA_CBLOCK] = {};
    if (key.size() > sizeof block) {
      SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block);
    } else {
      std::memcpy(block, key.data(), key.size());
    }
    unsigned char pad[SHA_CBLOCK];
    for (size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x36;
    SHA1_Init(&inner_);
    SHA1_Update(&inner_, pad, sizeof pad);
    for (size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x5c;
    SHA1_Init(&outer_);
    SHA1_Update(&outer_, pad, sizeof pad);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(pad, sizeof pad);
  }
  ~HmacSha1() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;

  void Update(std::string_view piece) { SHA1_Update(&inner_, piece.data(), piece.size()); }

  Digest Final() {
    Digest d{};
    SHA1_Final(d.data(), &inner_);
    SHA1_Update(&outer_, d.data(), d.size());
    SHA1_Final(d.data(), &outer_);
    return d;
  }

 private:
  SHA_CTX inner_;
  SHA_CTX outer_;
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
    if (name.size() <= kSignedPrefix.size() ||
        name.compare(0, kSignedPrefix.size(), kSignedPrefix) != 0 || values.empty()) {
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

Result<Digest> SignDigest(const SecretKey& secret_key, http::Request& req) {
  HmacSha1 mac(secret_key.str());
  Err err = WriteStringToSign(req, [&](std::string_view piece) { mac.Update(piece); });
  if (err) return Fail(err);
  return mac.Final();
}

std::string AuthorizationValue(const AccessKey& access_key, const Digest& digest) {
  unsigned char b64[32];
  int n = EVP_EncodeBlock(b64, digest.data(), static_cast<int>(digest.size()));
  std::string out = "Zarvo ";
  out.append(access_key.str());
  out += ':';
  for (int i = 0; i < n; i++) {
    char c = static_cast<char>(b64[i]);
    out += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

}  // namespace vurn::mac
