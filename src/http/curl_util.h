// Internal to the HTTP package: what the transport and the raw connection
// share about libcurl and OpenSSL.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace vurn::http {

// Initialises libcurl once per process; safe from any thread. In the
// executable OpenSSL's own set-up waits for the first TLS connection (see
// src/dynload/ssl_init.cpp).
void GlobalInit();

// Peer and host name verification on, with the roots of SSL_CERT_FILE and
// SSL_CERT_DIR when set (libcurl itself ignores both).
void ApplyTrust(CURL* h);

// When one connection's TLS handshake started and whether it ended. Written
// by OpenSSL's info callback, read by the watchdog.
class HandshakeWatch {
 public:
  std::optional<std::chrono::steady_clock::time_point> Started() const;
  bool Done() const { return done_.load(); }

  void MarkStart();
  void MarkDone() { done_.store(true); }

 private:
  std::atomic<int64_t> start_ns_{0};
  std::atomic<bool> done_{false};
};

// Hooks a watch into a new connection's SSL_CTX; the context owns a
// reference, freed with it.
std::shared_ptr<HandshakeWatch> WatchHandshake(SSL_CTX* ctx);

}  // namespace vurn::http
