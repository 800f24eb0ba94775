/*
 * Answers HTTP/1.1 requests from a table of handlers, over TCP or a unix socket, plain or with
 * TLS. Start opens one listener and spawns AcceptLoop, which starts a Serve coroutine per
 * connection; four threads run the shared io_context. Serve reads a request, has Prepare match and
 * record it, runs the handler and writes what Serialize built, looping while the connection stays
 * open. A 101 answer leaves that loop for a blocking thread of its own, through HandOver. Routes,
 * records and counters are guarded by mu, handed-over streams by streams_mu.
 */
#include "fake/server.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "fake/route_table.h"
#include "fake/test_ca.h"

namespace vurn::fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using local = asio::local::stream_protocol;

namespace {

// 256 << 20 is 268,435,456 bytes. Serve sets it on the parser of each request.
constexpr uint64_t kBodyLimit = uint64_t{256} << 20;
constexpr int kIoThreads = 4;
constexpr auto kCloseGrace = std::chrono::seconds(2);
// Makes an awaited operation return its error code in a tuple instead of throwing, so Serve can
// branch on ec.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters: tolower is undefined for negative values, which a plain char above
           // 127 can have.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  // Adding on the left avoids a subtraction that would wrap when word is longer than text; the
  // loop then does not run at all.
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// The path and query of a request target; an absolute-form target
// ("http://host/p?q", as sent to proxies) loses its scheme and authority.
std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target) {
  size_t scheme = target.find("://");
  if (!target.starts_with("/") && scheme != std::string_view::npos) {
    size_t slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::string Gzipped(const std::string& body, int level) {
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer in place of its
  // own format.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return body;
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room for
  // everything; the string is cut to the real length afterwards.
  std::string out(deflateBound(&z, body.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void MaybeGzip(Reply& reply, const Request& request, int level) {
  // Must run before Serialize, so that Content-Length counts the compressed bytes. The other
  // framings and the raw bytes behind a 101 are left as the handler made them.
  if (level > 0 && reply.status != 101 && reply.framing == Reply::Framing::kLength &&
      !reply.body.empty() && ContainsNoCase(request.Header("Accept-Encoding"), "gzip")) {
    reply.body = Gzipped(reply.body, level);
    reply.headers.emplace_back("Content-Encoding", "gzip");
  }
}

// Builds head and body as one string. keep_alive comes in as the client's wish and can only be
// turned off here; Serve reads it after the write to decide whether to loop.
std::string Serialize(const Reply& reply, const Request& request, bool& keep_alive) {
  auto status = http::int_to_status(static_cast<unsigned>(reply.status));
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  // A code that Beast does not know gets an empty reason phrase; the blank after the number stays.
  if (status != http::status::unknown) out += std::string(http::obsolete_reason(status));
  out += "\r\n";
  bool has_reqid = false;
  for (const auto& [name, value] : reply.headers) {
    out += name + ": " + value + "\r\n";
    has_reqid = has_reqid || EqualsNoCase(name, "X-Reqid");
    if (EqualsNoCase(name, "Connection") && ContainsNoCase(value, "close")) keep_alive = false;
  }
  // The platform answers with the caller's request id, which error values carry.
  std::string reqid = request.Header("X-Reqid");
  if (!has_reqid && !reqid.empty()) out += "X-Reqid: " + reqid + "\r\n";
  // Returns before any framing header or "Connection: close" is added, since the bytes after this
  // head belong to the upgraded protocol.
  if (reply.status == 101) {
    keep_alive = false;
    return out + "\r\n" + reply.body;
  }
  bool no_body = reply.status / 100 == 1 || reply.status == 204 || reply.status == 304;
  if (!no_body && reply.framing == Reply::Framing::kLength) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  if (!no_body && reply.framing == Reply::Framing::kChunked)
    out += "Transfer-Encoding: chunked\r\n";
  if (!no_body && reply.framing == Reply::Framing::kCutShort) {
    // A body of 10 bytes is announced as 20, so the client sees the connection end halfway
    // through. An empty body announces 0 and is complete.
    out += "Content-Length: " + std::to_string(2 * reply.body.size()) + "\r\n";
  }
  if (reply.framing == Reply::Framing::kUntilClose || reply.framing == Reply::Framing::kCutShort) {
    keep_alive = false;
  }
  if (!keep_alive) out += "Connection: close\r\n";
  out += "\r\n";
  // HEAD gets the same framing headers as GET would, but no body bytes; a client would take them
  // for the start of the next answer.
  if (no_body || request.method == "HEAD") return out;
  if (reply.framing != Reply::Framing::kChunked) return out + reply.body;
  // A chunk of size 0 ends the body, so an empty body must not be written as a chunk. Sizes are
  // hexadecimal: 26 bytes go out as "1a".
  if (!reply.body.empty()) {
    std::ostringstream size;
    size << std::hex << reply.body.size();
    out += size.str() + "\r\n" + reply.body + "\r\n";
  }
  return out + "0\r\n\r\n";
}

Reply HandlerFault(std::string_view what) {
  return Reply::Error(500, std::string("fake handler failed: ") + std::string(what));
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsNoCase(n, name)) return v;
  }
  return "";
}

Reply Reply::Json(int status, std::string json_text) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(json_text);
  return r;
}

Reply Reply::Error(int status, std::string_view message) {
  nlohmann::ordered_json body = {{"error", std::string(message)}};
  // The replace handler swaps invalid UTF-8 for a replacement character where dump would otherwise
  // throw. Prepare puts the percent-decoded path into this message, so such bytes can come from a
  // client.
  return Json(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Reply Reply::Upgrade(std::string first_bytes, StreamHandler stream) {
  Reply r;
  r.status = 101;
  r.headers = {{"Connection", "Upgrade"}, {"Upgrade", "tcp"}};
  r.body = std::move(first_bytes);
  r.stream = std::move(stream);
  return r;
}

struct Server::Impl {
  struct RouteState {
    Handler handler;
    uint64_t hits = 0;
  };

  // Guarded by mu.
  mutable std::mutex mu;
  RouteTable table;
  // Parallel to table: routes[i] belongs to the route that table.Name(i) names. Route keeps the
  // two in step.
  std::vector<RouteState> routes;
  std::vector<Request> requests;
  int waiting = 0;
  int peak_waiting = 0;
  // Stays set even when Start fails, so a second Start is refused while Stop still cleans up what
  // the first one left, such as the TLS directory.
  bool started = false;
  bool stopped = false;

  // Set by Start before any thread runs.
  ServerOptions options;
  std::string tls_dir;
  bool remove_tls_dir = false;
  uint16_t port = 0;
  // Engaged only with TLS; AcceptLoop, BaseUrl, CaFile and ClientCertDir test it rather than the
  // options.
  std::optional<asio::ssl::context> ssl;
  std::optional<asio::io_context> io;
  std::optional<tcp::acceptor> acceptor;
  std::optional<local::acceptor> local_acceptor;
  bool bound_socket = false;  // the unix socket's file is ours to remove
  std::vector<std::thread> threads;

  // Connections handed over after a 101; guarded by streams_mu. A stream's
  // descriptor is listed until its thread closes it, so Stop can shut down
  // only descriptors that are still ours.
  std::mutex streams_mu;
  std::map<uint64_t, int> stream_fds;
  std::vector<std::thread> stream_threads;
  uint64_t next_stream = 0;
  bool streams_closed = false;

  // Matches and records the request; returns the handler to run.
  Handler Prepare(Request& request) {
    // Matching, counting and recording happen under one lock, but the handler is copied out and
    // runs without it. A handler may therefore call Route or Requests on its own server, and
    // replacing a route does not destroy a handler that is running.
    std::lock_guard lock(mu);
    auto [raw_path, query] = SplitTarget(request.target);
    request.path = PercentDecode(raw_path);
    request.query = std::string(query);
    // Segments come from the path before decoding; in the decoded path a "%2F" inside a parameter
    // would look like a separator.
    RouteTable::Match match = table.Find(request.method, PathSegments(raw_path));
    Handler handler;
    if (match.index) {
      request.route = table.Name(*match.index);
      request.params = std::move(match.params);
      routes[*match.index].hits++;
      handler = routes[*match.index].handler;
    } else {
      // A path known under another method gives 405, an unknown one 404. Both are wrapped as a
      // handler, so Serve treats them like a route.
      int status = match.other_method ? 405 : 404;
      std::string text = "no route for " + request.method + " " + request.path;
      handler = [status, text](const Request&) { return Reply::Error(status, text); };
    }
    // The copy is taken once route and params are filled in. Unmatched requests are recorded too,
    // with an empty route.
    if (options.record) requests.push_back(request);
    return handler;
  }

  // Serve calls this with +1 and -1 around the latency timer. Three overlapping waits raise the
  // peak to 3, and it stays there when they end.
  void Waiting(int delta) {
    std::lock_guard lock(mu);
    waiting += delta;
    peak_waiting = std::max(peak_waiting, waiting);
  }

  // Routes with 0 hits are written as well; UnhitRoutesInCoverage learns of a route only from its
  // lines. The text is built under mu and written after the lock is released.
  void WriteCoverage() {
    const char* file = getenv("VURN_FAKE_COVERAGE");
    if (file == nullptr || *file == '\0') return;
    std::string text;
    {
      std::lock_guard lock(mu);
      for (size_t i = 0; i < routes.size(); ++i) {
        text += std::to_string(routes[i].hits) + " " + table.Name(i) + "\n";
      }
    }
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write per server keeps the lines of parallel test processes whole.
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    close(fd);
  }
};

namespace {

// Tells TLS streams from plain sockets at compile time, so that "if constexpr" drops calls such as
// async_handshake that a plain socket does not have.
template <class S>
struct IsTls : std::false_type {};
template <class Next>
struct IsTls<asio::ssl::stream<Next>> : std::true_type {};
template <class S>
constexpr bool kIsTls = IsTls<S>::value;

// The TCP or unix socket under the stream.
template <class S>
auto& Socket(S& s) {
  return s.lowest_layer();
}

// Blocking view of a connection that has left the io threads. pending_ holds bytes that Serve had
// already read past the upgrade request; they come before anything still in the socket.
template <class S>
class StreamConn final : public Stream {
 public:
  StreamConn(std::shared_ptr<S> s, std::string pending)
      : s_(std::move(s)), pending_(std::move(pending)) {}

  size_t Read(char* data, size_t size) override {
    // Serves leftovers without touching the socket, so a read may return less than asked: with 10
    // pending bytes and a size of 4, reads give 4, 4 and 2.
    if (pending_.size() > 0) {
      size_t n = std::min(size, pending_.size());
      std::memcpy(data, pending_.data(), n);
      pending_.erase(0, n);
      return n;
    }
    beast::error_code ec;
    // On an error read_some returns 0, which is also how Stream reports the end.
    return s_->read_some(asio::buffer(data, size), ec);
  }

  bool Write(std::string_view bytes) override {
    beast::error_code ec;
    asio::write(*s_, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

  void Close() override {
    beast::error_code ec;
    // Must precede the socket's own shutdown, after which close_notify could no longer be sent.
    if constexpr (kIsTls<S>) s_->shutdown(ec);  // waits for the peer's answer or its close
    Socket(*s_).shutdown(asio::socket_base::shutdown_send, ec);
  }

 private:
  std::shared_ptr<S> s_;
  std::string pending_;
};

// Holds streams_mu throughout, so the new thread, which takes the same lock to finish, cannot
// remove its entry before it is fully registered. Its copy of s keeps the socket open after Serve
// returns. Finished threads stay in stream_threads until Stop joins them.
template <class S>
void HandOver(Server::Impl* impl, std::shared_ptr<S> s, std::string pending,
              StreamHandler handler) {
  std::lock_guard lock(impl->streams_mu);
  if (impl->streams_closed) return;
  uint64_t id = impl->next_stream++;
  impl->stream_fds[id] = Socket(*s).native_handle();
  impl->stream_threads.emplace_back(
      [impl, s, id, pending = std::move(pending), handler = std::move(handler)]() mutable {
        {
          StreamConn<S> conn(s, std::move(pending));
          try {
            if (handler) handler(conn);
          } catch (...) {
            // A failing stream handler ends its stream and nothing else.
          }
        }
        // Removing the entry and closing happen under one lock. Once closed, the descriptor number
        // may be reused by the process, and Stop would then shut down something unrelated.
        std::lock_guard lock(impl->streams_mu);
        impl->stream_fds.erase(id);
        beast::error_code ec;
        Socket(*s).close(ec);
      });
}

template <class S>
asio::awaitable<void> CloseGracefully(std::shared_ptr<S> s) {
  beast::error_code ec;
  if constexpr (kIsTls<S>) {
    // close_notify tells the client the body ended here; a peer that never
    // answers it must not hold the connection.
    asio::steady_timer guard(s->get_executor(), kCloseGrace);
    // Cancelling the timer also runs this handler, but with an error set, so the socket is closed
    // only when the two seconds really passed. Closing it makes the pending async_shutdown
    // complete.
    guard.async_wait([s](beast::error_code e) {
      beast::error_code ignored;
      if (!e) Socket(*s).close(ignored);
    });
    co_await s->async_shutdown(kAsTuple);
    guard.cancel();
  }
  Socket(*s).shutdown(asio::socket_base::shutdown_send, ec);
}

// One coroutine per connection. Returning drops its reference to s, which closes the socket unless
// a stream thread or a pending timer handler still holds it.
template <class S>
asio::awaitable<void> Serve(Server::Impl* impl, std::shared_ptr<S> s) {
  if constexpr (kIsTls<S>) {
    auto [ec] = co_await s->async_handshake(asio::ssl::stream_base::server, kAsTuple);
    if (ec) co_return;
  }
  // Lives outside the loop because a read may take in bytes beyond the current request. The next
  // parser starts with them, or the stream gets them after a 101. The parser itself holds one
  // message and is made anew.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    parser.header_limit(1 << 20);
    auto [ec, n] = co_await http::async_read_header(*s, buffer, parser, kAsTuple);
    if (ec) {
      // These errors mean that the peer is gone or the operation was cancelled, so nobody is left
      // to answer.
      if (ec != http::error::end_of_stream && ec != asio::error::eof &&
          ec != asio::error::connection_reset && ec != asio::ssl::error::stream_truncated &&
          ec != asio::error::operation_aborted) {
        static constexpr std::string_view kBad =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        co_await asio::async_write(*s, asio::buffer(kBad.data(), kBad.size()), kAsTuple);
        co_await CloseGracefully(s);
      }
      co_return;
    }
    // Has to go out before the body is read, because a client that sent this header may hold its
    // body back until it sees the 100.
    if (EqualsNoCase(parser.get()[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ew, nw] = co_await asio::async_write(
          *s, asio::buffer(kContinue.data(), kContinue.size()), kAsTuple);
      if (ew) co_return;
    }
    // A request without a body is already complete after its header. Otherwise the same parser
    // goes on, keeping the header it has read.
    if (!parser.is_done()) {
      auto [eb, nb] = co_await http::async_read(*s, buffer, parser, kAsTuple);
      if (eb) {
        if (eb == http::error::body_limit) {
          static constexpr std::string_view kTooLarge =
              "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          co_await asio::async_write(*s, asio::buffer(kTooLarge.data(), kTooLarge.size()),
                                     kAsTuple);
          co_await CloseGracefully(s);
        }
        co_return;
      }
    }

    const auto& message = parser.get();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = message.body();
    request.chunked = parser.chunked();
    bool keep_alive = message.keep_alive();
    Handler handler = impl->Prepare(request);

    // Awaiting the timer suspends the coroutine and frees its thread, so many more requests than
    // there are threads can wait at once. The request is already recorded by now.
    if (impl->options.latency.count() > 0) {
      impl->Waiting(+1);
      asio::steady_timer timer(s->get_executor(), impl->options.latency);
      co_await timer.async_wait(kAsTuple);
      impl->Waiting(-1);
    }
    Reply reply;
    try {
      // Runs on the io thread itself. The catch blocks only fill in reply, as co_await is not
      // allowed inside them; the write happens below.
      reply = handler(request);
    } catch (const std::exception& e) {
      reply = HandlerFault(e.what());
    } catch (...) {
      reply = HandlerFault("unknown exception");
    }

    // The year-long timer only keeps the coroutine suspended; Stop destroys it together with the
    // io_context.
    if (reply.hold) {
      asio::steady_timer forever(s->get_executor(), std::chrono::hours(24 * 365));
      co_await forever.async_wait(kAsTuple);
      co_return;
    }
    MaybeGzip(reply, request, impl->options.gzip_level);
    std::string wire = Serialize(reply, request, keep_alive);
    auto [ew, nw] = co_await asio::async_write(*s, asio::buffer(wire), kAsTuple);
    if (ew) co_return;
    if (reply.status == 101) {
      // A client may send its first stream bytes right behind the upgrade request. They are then
      // in buffer, which ends with this coroutine, so they are copied out for the stream.
      auto pending = buffer.data();
      HandOver(impl, s, std::string(static_cast<const char*>(pending.data()), pending.size()),
               std::move(reply.stream));
      co_return;
    }
    if (!keep_alive) {
      co_await CloseGracefully(s);
      co_return;
    }
  }
}

template <class Acceptor>
asio::awaitable<void> AcceptLoop(Server::Impl* impl, Acceptor* acceptor) {
  using SocketType = typename Acceptor::protocol_type::socket;
  for (;;) {
    // The strand keeps the steps of one connection, its close timer included, from running at the
    // same time on two of the io threads.
    SocketType socket(asio::make_strand(*impl->io));
    auto [ec] = co_await acceptor->async_accept(socket, kAsTuple);
    // A closed acceptor has to end the loop here; through the continue below it would fail again
    // without end.
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (ec) continue;
    if constexpr (std::is_same_v<SocketType, tcp::socket>) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
    }
    // This is the connection's strand, taken before the socket is moved into s; Serve is spawned
    // on it.
    auto executor = socket.get_executor();
    if (impl->ssl) {
      auto s = std::make_shared<asio::ssl::stream<SocketType>>(std::move(socket), *impl->ssl);
      asio::co_spawn(executor, Serve(impl, std::move(s)), asio::detached);
    } else {
      auto s = std::make_shared<SocketType>(std::move(socket));
      asio::co_spawn(executor, Serve(impl, std::move(s)), asio::detached);
    }
  }
}

Err NetError(const char* step, const beast::error_code& ec) {
  return MakeError(std::string("fail to ") + step + ": " + ec.message());
}

}  // namespace

Server::Server() : impl_(std::make_unique<Impl>()) {}

// Threads must be joined before Impl goes, since destroying a joinable std::thread terminates the
// process.
Server::~Server() { Stop(); }

void Server::Route(std::string_view method, std::string_view path_template, Handler handler) {
  std::lock_guard lock(impl_->mu);
  size_t index = impl_->table.Add(method, path_template);
  // A new route gets the next index, equal to the old size. An existing one gets a smaller index,
  // so only its handler changes and its hits are kept.
  if (index == impl_->routes.size()) impl_->routes.emplace_back();
  impl_->routes[index].handler = std::move(handler);
}

void Server::Script(std::string_view method, std::string_view path_template, Reply reply) {
  // Each call returns a fresh copy, so compressing the body or moving the stream out in Serve
  // leaves the scripted reply intact.
  Route(method, path_template, [reply = std::move(reply)](const Request&) { return reply; });
}

Err Server::Start(const ServerOptions& options) {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mu);
    if (impl.started) return MakeError("fail to start fake: already started");
    impl.started = true;
    impl.options = options;
  }
  beast::error_code ec;
  if (options.tls) {
    auto ca = MakeTestCa();
    if (!ca) return ca.error();
    impl.tls_dir = options.tls_dir;
    if (impl.tls_dir.empty()) {
      // A writable array, because mkdtemp replaces the X characters in place.
      char dir[] = "/tmp/vurn-fake-tls-XXXXXX";
      if (mkdtemp(dir) == nullptr)
        return MakeError("fail to make tls dir: " + std::string(strerror(errno)));
      impl.tls_dir = dir;
      impl.remove_tls_dir = true;
    }
    if (Err e = WriteTestCa(*ca, impl.tls_dir)) return e;
    if (Err e = WriteClientCerts(*ca, impl.tls_dir + "/client")) return e;
    impl.ssl.emplace(asio::ssl::context::tls_server);
    impl.ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1);
    // Each later step runs only if ec is still clear, so the check at the end reports the first
    // failure.
    impl.ssl->use_certificate_chain(asio::buffer(ca->cert_pem), ec);
    if (!ec) impl.ssl->use_private_key(asio::buffer(ca->key_pem), asio::ssl::context::pem, ec);
    if (!ec && options.client_certs) {
      // verify_peer alone would accept a client that sends no certificate; the second flag refuses
      // it.
      impl.ssl->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert,
                                ec);
      if (!ec) impl.ssl->add_certificate_authority(asio::buffer(ca->ca_pem), ec);
    }
    if (ec) return NetError("load test certificate", ec);
  }
  impl.io.emplace();
  if (!options.unix_socket.empty()) {
    impl.local_acceptor.emplace(*impl.io);
    local::endpoint endpoint(options.unix_socket);
    impl.local_acceptor->open(endpoint.protocol(), ec);
    if (!ec) impl.local_acceptor->bind(endpoint, ec);
    // Set only when bind made the file. If the path was already taken, bind fails and the other
    // owner's file is not unlinked.
    impl.bound_socket = !ec;
    if (!ec) impl.local_acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      impl.local_acceptor.reset();
      impl.io.reset();
      if (impl.bound_socket) unlink(options.unix_socket.c_str());
      return MakeError("fail to listen on unix://" + options.unix_socket + ": " + ec.message());
    }
    asio::co_spawn(*impl.io, AcceptLoop(&impl, &*impl.local_acceptor), asio::detached);
  } else {
    impl.acceptor.emplace(*impl.io);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
    impl.acceptor->open(endpoint.protocol(), ec);
    // Lets a fixed port be bound again while connections of an earlier server linger in TIME_WAIT.
    if (!ec) impl.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl.acceptor->bind(endpoint, ec);
    if (!ec) impl.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    // With port 0 the kernel picks one, so the real number has to be read back.
    if (!ec) impl.port = impl.acceptor->local_endpoint(ec).port();
    if (ec) {
      impl.acceptor.reset();
      impl.io.reset();
      return MakeError("fail to listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                       ec.message());
    }
    // Spawned before the threads exist: run returns at once when the io_context has no work, and
    // the waiting accept is that work.
    asio::co_spawn(*impl.io, AcceptLoop(&impl, &*impl.acceptor), asio::detached);
  }
  for (int i = 0; i < kIoThreads; ++i) {
    impl.threads.emplace_back([io = &*impl.io] {
      for (;;) {
        try {
          // Returns normally once Stop has stopped the io_context. After an exception it may
          // simply be called again.
          io->run();
          return;
        } catch (...) {
          // A fault in one connection must not stop the others.
        }
      }
    });
  }
  return nullptr;
}

void Server::Stop() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.mu);
    if (!impl.started || impl.stopped) return;
    impl.stopped = true;
  }
  // Coroutines are not finished but left suspended. Once the io threads are joined, none can call
  // HandOver any more, so the list of streams is final.
  if (impl.io) impl.io->stop();
  for (auto& t : impl.threads) t.join();
  impl.threads.clear();
  std::vector<std::thread> streams;
  {
    std::lock_guard lock(impl.streams_mu);
    impl.streams_closed = true;
    // Wakes stream threads blocked in a read or write; closing the descriptor is left to them.
    for (const auto& [id, fd] : impl.stream_fds) ::shutdown(fd, SHUT_RDWR);
    streams.swap(impl.stream_threads);
  }
  // Joined without streams_mu, which each thread needs in order to finish, and before io is reset,
  // because the streams' sockets belong to it.
  for (auto& t : streams) t.join();
  // Dropping the context closes the listener and every idle connection.
  impl.acceptor.reset();
  impl.local_acceptor.reset();
  impl.io.reset();
  if (impl.bound_socket) unlink(impl.options.unix_socket.c_str());
  // Comes after the joins, so the hit counts can no longer change.
  impl.WriteCoverage();
  if (impl.remove_tls_dir) {
    std::error_code ignored;
    std::filesystem::remove_all(impl.tls_dir, ignored);
  }
}

uint16_t Server::port() const { return impl_->port; }

std::string Server::BaseUrl() const {
  return std::string(impl_->ssl ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::string Server::CaFile() const { return impl_->ssl ? impl_->tls_dir + "/ca.pem" : ""; }

std::string Server::ClientCertDir() const { return impl_->ssl ? impl_->tls_dir + "/client" : ""; }

std::vector<Request> Server::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

void Server::ClearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->requests.clear();
}

std::vector<std::string> Server::UnhitRoutes() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  for (size_t i = 0; i < impl_->routes.size(); ++i) {
    if (impl_->routes[i].hits == 0) out.push_back(impl_->table.Name(i));
  }
  return out;
}

int Server::PeakWaiting() const {
  std::lock_guard lock(impl_->mu);
  return impl_->peak_waiting;
}

Result<std::vector<std::string>> UnhitRoutesInCoverage(const std::vector<std::string>& files) {
  // Hits are summed over all files: "0 GET /a" in one and "2 GET /a" in another give 2, so the
  // route is not reported. The map also sorts the result.
  std::map<std::string, uint64_t> hits;
  for (const std::string& file : files) {
    std::ifstream in(file);
    if (!in) return Fail(MakeError("fail to read coverage " + file + ": " + strerror(errno)));
    std::string line;
    while (std::getline(in, line)) {
      size_t blank = line.find(' ');
      // Splits at the first blank only, as the route name has one too: "0 GET /a" gives the key
      // "GET /a". Lines without a blank are skipped.
      if (blank == std::string::npos) continue;
      hits[line.substr(blank + 1)] += std::strtoull(line.c_str(), nullptr, 10);
    }
  }
  std::vector<std::string> out;
  for (const auto& [route, count] : hits) {
    if (count == 0) out.push_back(route);
  }
  return out;
}

}  // namespace vurn::fake
