// The bottom of every transport chain: HTTP/1.1 over TCP or TLS on libcurl.
//
// What goes on the wire is what the request holds: the path and query as
// written, the Host header as the request has it (port included), the
// request's own header fields and nothing of the library's (no Accept, no
// Expect, no User-Agent). Bodies stream both ways: a declared length is sent
// as Content-Length, an undeclared one chunked; an answer's body is pulled
// as the caller reads it. gzip is asked for only when the request sets no
// Accept-Encoding (and not for HEAD or Range requests); such an answer
// arrives decoded, without Content-Encoding and Content-Length, of
// undeclared length. Redirects are not followed here (see Client).
//
// TLS always verifies the peer and the request's host name against the
// system's roots, or SSL_CERT_FILE and SSL_CERT_DIR when set. Connections
// are kept and reused by every call on one transport.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "http/message.h"
#include "http/proxy.h"
#include "http/resolver.h"

namespace vurn::http {

// What a call ends with when nothing was sent or received for its idle
// limit: a stalled peer, not a slow one, for bytes that keep coming reset it.
class IdleTimeoutError : public ErrorValue {
 public:
  explicit IdleTimeoutError(std::chrono::milliseconds limit) : limit(limit) {}
  // "nothing sent or received for 120 s"
  std::string Text() const override;
  std::chrono::milliseconds limit;
};

// The idle limit (120 s) and the TLS handshake limit (10 s) of transports
// made from here on. Only a test build of the program changes them, once at
// start, before any transport exists (see main.cpp); not safe alongside
// transports being made.
std::chrono::milliseconds DefaultIdleLimit();
void SetDefaultIdleLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds DefaultTlsHandshakeLimit();
void SetDefaultTlsHandshakeLimit(std::chrono::milliseconds limit);

// The libcurl inside the program, for the debug log: its version, and
// whether it is the project's own build of it or the system's library.
struct LinkedCurl {
  std::string version;
  bool own = false;
};
LinkedCurl LinkedCurlInfo();

struct TransportOptions {
  // From the start of a dial until the connection (TLS included) is up.
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::seconds keep_alive{30};
  // From the first TLS handshake message until the handshake is done.
  std::chrono::milliseconds tls_handshake_timeout = DefaultTlsHandshakeLimit();
  // Picks the address of the host dialled (the target or the proxy); the
  // answer pins only new connections. Null: the system resolves.
  std::shared_ptr<HostResolver> resolver;
  // Chooses each request's proxy; null: never a proxy. The library's own
  // reading of the proxy variables is always off.
  ProxyFunc proxy;
  long max_idle_connections = 64;
  // Between bytes sent or received, the answer's head awaited included, and
  // each byte of the head counts; 0: none. There is no limit on the head as
  // a whole: one that keeps trickling never ends the call. Time while this
  // side holds the transfer (a reader that has not caught up, a request body
  // not yet at hand) does not count.
  std::chrono::milliseconds idle_limit = DefaultIdleLimit();
};

// "the request's line and headers are longer than 1 MiB", the most libcurl
// sends.
Err RequestHeadTooLongError();

// Safe for any number of concurrent calls. Non-copyable. Outstanding answer
// bodies stay readable after the transport is destroyed.
class Transport : public RoundTripper, public RequestCanceler {
 public:
  explicit Transport(TransportOptions options = {});
  ~Transport() override;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Fails before anything is sent for a scheme other than http and https, a
  // method or header name that is not a token, a header value holding CR, LF
  // or NUL, an invalid proxy setting, or a request target and fields of 1 MiB
  // or more (RequestHeadTooLongError). Later failures: the connection's
  // error, ErrTLSHandshakeTimeout, an IdleTimeoutError (also from the body's
  // reads), ErrRequestCanceled, the error of the request's context, or the
  // error of reading the request's body.
  Result<Response> RoundTrip(Request& req) override;
  void CancelRequest(const Request& req) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread loop_;
};

// The process's default transport: the options above, the proxy from the
// environment, no resolver.
std::shared_ptr<Transport> DefaultTransport();

}  // namespace vurn::http
