/*
 * Prepares libcurl for the process, sets certificate checks on its handles and times TLS
 * handshakes. A watch hangs on an SSL_CTX as a heap-allocated shared pointer in an ex-data slot;
 * OpenSSL's info callback finds it through the connection's context and marks its atomics, which
 * another thread reads without a lock.
 */
#include "http/curl_util.h"

#include <cstdlib>
#include <mutex>

namespace vurn::http {

namespace {

// OpenSSL runs this when a context is freed. It drops only the context's reference, so a watch
// still held by a caller lives on.
void FreeWatch(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::shared_ptr<HandshakeWatch>*>(ptr);
}

int WatchIndex() {
  // One slot index serves every context; the static makes concurrent first calls agree on it.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeWatch);
  return index;
}

void OnInfo(const SSL* ssl, int where, int) {
  SSL_CTX* ctx = SSL_get_SSL_CTX(ssl);
  auto* watch =
      static_cast<std::shared_ptr<HandshakeWatch>*>(SSL_CTX_get_ex_data(ctx, WatchIndex()));
  if (watch == nullptr) return;
  if (where & SSL_CB_HANDSHAKE_START) (*watch)->MarkStart();
  if (where & SSL_CB_HANDSHAKE_DONE) (*watch)->MarkDone();
}

}  // namespace

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void ApplyTrust(CURL* h) {
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl keeps separate settings for an HTTPS proxy's certificate, so each choice here is made
  // twice.
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  const char* file = std::getenv("SSL_CERT_FILE");
  if (file != nullptr && *file != '\0') {
    curl_easy_setopt(h, CURLOPT_CAINFO, file);
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, file);
  }
  const char* dir = std::getenv("SSL_CERT_DIR");
  if (dir != nullptr && *dir != '\0') {
    curl_easy_setopt(h, CURLOPT_CAPATH, dir);
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, dir);
  }
}

std::optional<std::chrono::steady_clock::time_point> HandshakeWatch::Started() const {
  int64_t ns = start_ns_.load();
  if (ns == 0) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

void HandshakeWatch::MarkStart() {
  // Only the first handshake counts; later ones are post-handshake messages.
  int64_t expected = 0;
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  // Zero means not started, so a clock reading of 0 is stored as 1. The exchange succeeds only
  // while the field is still zero, which keeps the first start.
  start_ns_.compare_exchange_strong(expected, now == 0 ? 1 : now);
}

std::shared_ptr<HandshakeWatch> WatchHandshake(SSL_CTX* ctx) {
  auto watch = std::make_shared<HandshakeWatch>();
  int index = WatchIndex();
  // Setting the slot does not free what it held, so an earlier watch's reference is deleted first;
  // for a new context this deletes null.
  delete static_cast<std::shared_ptr<HandshakeWatch>*>(SSL_CTX_get_ex_data(ctx, index));
  SSL_CTX_set_ex_data(ctx, index, new std::shared_ptr<HandshakeWatch>(watch));
  SSL_CTX_set_info_callback(ctx, OnInfo);
  return watch;
}

}  // namespace vurn::http
