// An HTTP/1.1 server on 127.0.0.1 that plays the platform's services in tests.
//
// Routes are rows of (method, path template, handler); a handler returns the
// Reply to send. Every well-formed request is recorded before it is handled,
// so a client that has its answer finds its request in Requests(). Handlers
// run on the server's four threads, several at once: they must be thread-safe,
// and one that blocks holds a thread. An exception thrown by a handler becomes
// a 500 answer; a request that does not parse gets 400 (413 for a body over
// 256 MiB) and is not recorded.
//
// Server is not copyable. Its methods may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as it came in.
struct Request {
  std::string method;
  std::string target;  // the request line's target, byte for byte
  std::string path;    // the target's path, percent-decoded
  std::string query;   // the raw text after "?", "" when none
  Headers headers;     // as received: order, case and repeats kept
  std::string body;    // declared or chunked, de-chunked
  bool chunked = false;
  std::string route;  // "METHOD template" of the route that served it, "" when none
  std::map<std::string, std::string> params;  // the template's parameters, decoded

  // The first value of the header name (any case); "" when absent.
  std::string Header(std::string_view name) const;
};

// A raw connection after a 101 answer. Read and Write block; use one object
// from one thread at a time.
class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes the client sent; 0 at the end of the stream or on an error.
  virtual size_t Read(char* data, size_t size) = 0;
  // False when the connection is gone.
  virtual bool Write(std::string_view bytes) = 0;
  // Ends the server's side (TLS close_notify, then FIN); the client then reads
  // the end of the stream. With TLS it waits for the client's close_notify or
  // close (Stop ends the wait). The connection is closed after the handler
  // returns in any case.
  virtual void Close() = 0;
};

// Runs on a thread of its own after the 101 head (and the reply's body) went out.
using StreamHandler = std::function<void(Stream&)>;

// An answer. Its headers go out in order, followed by the framing's header;
// the request's X-Reqid is repeated unless the headers name one; a
// "Connection: close" among them closes the connection after the answer.
// Answers 1xx, 204 and 304 carry neither body nor length.
struct Reply {
  enum class Framing {
    kLength,      // Content-Length (also "Content-Length: 0" for an empty body)
    kChunked,     // Transfer-Encoding: chunked; an empty body is the last chunk alone
    kUntilClose,  // no length; the connection closes after the body
    kCutShort,    // a length twice the body's; the connection closes after the body
  };

  int status = 200;
  Headers headers;
  std::string body;  // after a 101: raw bytes sent in the same write as the head
  Framing framing = Framing::kLength;
  StreamHandler stream;  // only for 101
  // Never sent: the connection waits, holding no thread, until Stop.
  bool hold = false;

  static Reply Json(int status, std::string json_text);
  // The platform's error body {"error": message}.
  static Reply Error(int status, std::string_view message);
  // 101 with Connection "Upgrade" and Upgrade "tcp"; first_bytes follow the head.
  static Reply Upgrade(std::string first_bytes, StreamHandler stream);
};

using Handler = std::function<Reply(const Request&)>;

struct ServerOptions {
  uint16_t port = 0;  // 0: a free port
  bool tls = false;
  // With tls: where ca.pem, cert.pem and key.pem are written; empty: a fresh
  // directory under /tmp that is removed with the server.
  std::string tls_dir;
  // Each request waits this long (on a timer, not a thread) before its handler runs.
  std::chrono::milliseconds latency{0};
  // Above 0: a whole answer's body is sent gzip-encoded at this level when
  // the request accepts gzip, as a platform behind a compressing front would.
  int gzip_level = 0;
  // Off for long runs (benchmarks): Requests() then stays empty.
  bool record = true;
  // Not empty: listens on a unix socket at this path (made by Start, removed
  // by Stop) in place of 127.0.0.1; port() is then 0.
  std::string unix_socket;
  // With tls: a handshake without a client certificate made by the server's
  // CA fails (ClientCertDir holds one that passes).
  bool client_certs = false;
};

class Server {
 public:
  Server();
  virtual ~Server();  // Stop()
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Adds a route, or replaces the handler of the route with the same method
  // and template. Method "*" matches any method. Allowed while running.
  void Route(std::string_view method, std::string_view path_template, Handler handler);
  // A route that always answers reply.
  void Script(std::string_view method, std::string_view path_template, Reply reply);

  // Listens on 127.0.0.1 (or the unix socket) and serves on threads of its own. Errors: the
  // certificate's or the listening socket's; nothing is left running then.
  // Call once.
  Err Start(const ServerOptions& options = {});
  // Closes the listener and every connection (streams included) and joins
  // every thread. The recorder and coverage stay readable. Idempotent.
  // With the environment variable VURN_FAKE_COVERAGE set to a file name, the
  // first Stop appends one line per route to it: hits, a blank, "METHOD template".
  void Stop();

  uint16_t port() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string BaseUrl() const;
  // With tls: the CA file that clients trust (for SSL_CERT_FILE); else "".
  std::string CaFile() const;
  // With tls: a directory holding ca.pem and, as cert.pem and key.pem, a client
  // certificate made by the server's CA (a Docker client's layout); else "".
  std::string ClientCertDir() const;

  // Every request so far, in order of arrival.
  std::vector<Request> Requests() const;
  void ClearRequests();
  // Routes that no request has hit yet, as "METHOD template", in table order.
  std::vector<std::string> UnhitRoutes() const;
  // The most requests that waited on their latency timer at the same moment.
  int PeakWaiting() const;

  struct Impl;  // public only so that the server's own helpers can name it

 private:
  std::unique_ptr<Impl> impl_;
};

// Reads coverage files written by Stop (see VURN_FAKE_COVERAGE) and returns the
// routes whose hits add up to 0, sorted; unreadable files are an error.
Result<std::vector<std::string>> UnhitRoutesInCoverage(const std::vector<std::string>& files);

}  // namespace vurn::fake
