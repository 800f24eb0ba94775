#include "http/transport.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <net/if.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/thread.h"
#include "ctype/ip.h"
#include "ctype/number.h"
#include "http/curl_util.h"
#include "http/decode.h"
#include "http/event_loop.h"
#include "http/redact.h"
#include "http/transfer.h"

namespace vurn::http {

namespace {

std::atomic<int64_t> default_idle_ms{120000};
std::atomic<int64_t> default_tls_ms{10000};

bool IsIpLiteral(const std::string& host) {
  // Whatever follows a "%" is dropped, on either family, so a zone never
  // sends a literal to the resolver.
  return ctype::ParseIp(std::string_view(host).substr(0, host.find('%'))).has_value();
}

}  // namespace

std::string IdleTimeoutError::Text() const {
  if (limit.count() % 1000 == 0) {
    return fmt::format("nothing sent or received for {} s", limit.count() / 1000);
  }
  return fmt::format("nothing sent or received for {} ms", limit.count());
}

LinkedCurl LinkedCurlInfo() {
#ifdef VURN_OWN_CURL
  // Its headers are its own; asking the library would load zlib, whose
  // version its answer carries, ahead of any request.
  return {LIBCURL_VERSION, true};
#else
  return {curl_version_info(CURLVERSION_NOW)->version, false};
#endif
}

std::chrono::milliseconds DefaultIdleLimit() {
  return std::chrono::milliseconds(default_idle_ms.load());
}

void SetDefaultIdleLimit(std::chrono::milliseconds limit) { default_idle_ms.store(limit.count()); }

std::chrono::milliseconds DefaultTlsHandshakeLimit() {
  return std::chrono::milliseconds(default_tls_ms.load());
}

void SetDefaultTlsHandshakeLimit(std::chrono::milliseconds limit) {
  default_tls_ms.store(limit.count());
}

namespace {

std::string JoinHeader(const std::string& name, const std::string& value) {
  // "Name;" is how libcurl sends a field with an empty value.
  return value.empty() ? name + ";" : name + ": " + value;
}

bool Append(curl_slist** list, const std::string& line) {
  curl_slist* next = curl_slist_append(*list, line.c_str());
  if (next == nullptr) return false;
  *list = next;
  return true;
}

Err Validate(const Request& req) {
  if (req.url.scheme != "http" && req.url.scheme != "https") {
    return MakeError(fmt::format("unsupported protocol scheme \"{}\"", req.url.scheme));
  }
  if (req.url.host.empty()) return MakeError("no Host in request URL");
  if (!IsToken(req.method)) return MakeError(fmt::format("invalid method \"{}\"", req.method));
  for (const auto& [name, values] : req.header.fields()) {
    if (!IsToken(name)) return MakeError(fmt::format("invalid header field name \"{}\"", name));
    for (const auto& v : values) {
      if (!IsValidFieldValue(v)) {
        return MakeError(fmt::format("invalid header field value for \"{}\"", name));
      }
    }
  }
  std::string host = req.HostHeader();
  if (!IsValidFieldValue(host) || host.find_first_of(" \t") != std::string::npos) {
    return MakeError("invalid Host header");
  }
  // curl refuses such a request too, but only once it has copied the address
  // and the fields a few times over: with 32 requests in flight, hundreds of
  // MiB. What is counted here curl sends at the least.
  size_t head = req.method.size() + req.url.RequestUri().size() + host.size();
  for (const auto& [name, values] : req.header.fields()) {
    for (const auto& v : values) head += name.size() + v.size();
  }
  if (head >= kMaxRequestHead) return RequestHeadTooLongError();
  return nullptr;
}

// The fast dialer's answer for the host that will be dialled, as a pin for
// new connections; an empty answer clears an earlier pin. Fails for a host
// that reads as a number, the request's or the proxy's, before any lookup.
Err AddResolve(Transfer& t, const std::shared_ptr<HostResolver>& resolver, const Url& requested,
               const Url& dialled) {
  if (Err e = CheckDialHost(requested.Hostname())) return e;
  if (Err e = CheckDialHost(dialled.Hostname())) return e;
  if (!resolver) return nullptr;
  std::string name = dialled.Hostname();
  if (IsIpLiteral(name)) return nullptr;
  std::string port = std::to_string(dialled.PortOrDefault());
  std::string addr = resolver->ResolveHost(name);
  Append(&t.resolve, "-" + name + ":" + port);
  if (addr.empty() || addr == name) return nullptr;
  // A pin takes no zone: the bare address goes there and the zone becomes
  // the connection's scope. A zone naming no interface leaves the name to
  // the system resolver.
  if (size_t pct = addr.find('%'); pct != std::string::npos) {
    std::string zone = addr.substr(pct + 1);
    unsigned scope = if_nametoindex(zone.c_str());
    if (scope == 0) {
      auto n = ctype::ParseUint64(zone);
      if (!n || *n == 0 || *n > UINT32_MAX) return nullptr;
      scope = static_cast<unsigned>(*n);
    }
    curl_easy_setopt(t.easy, CURLOPT_ADDRESS_SCOPE, static_cast<long>(scope));
    addr.resize(pct);
  }
  if (addr.find(':') != std::string::npos) addr = "[" + addr + "]";
  Append(&t.resolve, name + ":" + port + ":" + addr);
  return nullptr;
}

// The request's own fields, and blanks for those libcurl would add; false
// when curl has no memory for the list.
bool SetHeaders(Transfer& t, const Request& req, bool has_body) {
  bool ok = true;
  for (const auto& [name, values] : req.header.fields()) {
    if (name == "Host" || name == "Content-Length" || name == "Transfer-Encoding") continue;
    for (const auto& v : values) ok = ok && Append(&t.headers, JoinHeader(name, v));
  }
  ok = ok && Append(&t.headers, JoinHeader("Host", req.HostHeader()));
  if (!req.header.Has("Accept")) ok = ok && Append(&t.headers, "Accept:");
  if (!req.header.Has("Expect")) ok = ok && Append(&t.headers, "Expect:");
  if (!has_body && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH")) {
    ok = ok && Append(&t.headers, "Content-Length: 0");
  }
  return ok;
}

Err Configure(Transfer& t, Request& req, const TransportOptions& opt,
              const std::optional<Url>& proxy) {
  CURL* h = t.easy;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, req.url.String().c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(opt.keep_alive.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(opt.keep_alive.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->String().c_str() : "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  ApplyTrust(h);
  if (req.url.scheme == "https") {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &t);
  }
  if (Err e = AddResolve(t, opt.resolver, req.url, proxy ? *proxy : req.url)) return e;
  if (t.resolve != nullptr) curl_easy_setopt(h, CURLOPT_RESOLVE, t.resolve);

  bool has_body = req.body != nullptr && req.content_length != 0;
  if (!SetHeaders(t, req, has_body)) return MakeError("out of memory");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers);

  if (!req.header.Has("Accept-Encoding") && !req.header.Has("Range") && req.method != "HEAD") {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    // libcurl still checks the head's codings; the body's reader undoes them
    // (decode.h), so that a paused transfer holds one wire read, not its
    // decoded output.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    t.asked_gzip = true;
  }
  if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.content_length));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    t.has_upload = true;
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  return nullptr;
}

}  // namespace

Transport::Transport(TransportOptions options) : shared_(std::make_shared<Shared>()) {
  GlobalInit();
  shared_->options = std::move(options);
  // Out of descriptors: every round trip fails instead, as one would that
  // could not open its socket.
  if (!shared_->Open()) return;
  Result<std::thread> loop = StartThread([s = shared_] { EventLoop(s); });
  if (!loop) {
    shared_->start_error = loop.error();
    return;
  }
  loop_ = std::move(*loop);
}

Transport::~Transport() {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->stopping = true;
  }
  if (!loop_.joinable()) return;
  shared_->Wake();
  // With nothing in flight the loop ends at once; otherwise it lives on for
  // the answer bodies still being read.
  if (shared_->unfinished.load() == 0) {
    loop_.join();
  } else {
    loop_.detach();
  }
}

Result<Response> Transport::RoundTrip(Request& req) {
  if (Err e = Validate(req)) return Fail(e);
  if (req.ctx && req.ctx->Err()) return Fail(req.ctx->Err());
  std::optional<Url> proxy;
  std::string proxy_note;
  if (shared_->options.proxy) {
    auto p = shared_->options.proxy(req.url);
    if (!p) return Fail(p.error());
    if (*p) {
      proxy = std::move((*p)->url);
      proxy_note = "(the proxy " + RedactedUrl(*proxy) +
                   ((*p)->from.empty() ? "" : " from " + (*p)->from) + ")";
    }
  }
  if (!loop_.joinable()) {
    if (shared_->start_error) return Fail(shared_->start_error);
    return Fail(MakeError("cannot start the transfer"));
  }
  auto t = std::make_shared<Transfer>();
  t->shared = shared_;
  t->request = &req;
  t->ctx = req.ctx;
  t->handshake_limit = shared_->options.tls_handshake_timeout;
  t->idle_limit = shared_->options.idle_limit;
  t->proxy_note = std::move(proxy_note);
  t->easy = shared_->TakeHandle();
  if (t->easy == nullptr) return Fail(MakeError("cannot start the transfer"));
  if (Err e = Configure(*t, req, shared_->options, proxy)) {
    shared_->ReturnHandle(t->easy);
    t->easy = nullptr;
    return Fail(e);
  }
  shared_->Add(t);
  if (t->ctx && t->ctx->CanEnd()) {
    std::weak_ptr<Transfer> weak = t;
    uint64_t id = t->ctx->OnDone([weak] {
      if (auto s = weak.lock()) s->shared->Post({Command::kAbort, s, s->ctx->Err()});
    });
    std::lock_guard<std::mutex> lock(t->mu);
    t->ctx_callback = id;
  }
  AwaitHead(t, req);

  std::unique_lock<std::mutex> lock(t->mu);
  if (!t->head.done) {
    if (t->err) return Fail(t->err);
    return Fail(MakeError("the server closed the connection without an answer"));
  }
  Response resp;
  resp.url = req.url;
  if (Err e = ParseHead(t->head.text, resp)) return Fail(e);
  Codings codings;
  if (t->asked_gzip) {
    codings = ReadCodings(resp.header.Values("Content-Encoding"),
                          resp.header.Values("Transfer-Encoding"));
  }
  if (t->asked_gzip && resp.header.Has("Content-Encoding")) {
    resp.header.Del("Content-Encoding");
    resp.header.Del("Content-Length");
    resp.content_length = -1;
  }
  lock.unlock();
  resp.body = NewDecodedBody(NewCurlBody(t), std::move(codings));
  return resp;
}

void Transport::CancelRequest(const Request& req) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    auto it = shared_->in_flight.find(&req);
    if (it != shared_->in_flight.end()) t = it->second.lock();
  }
  if (t) shared_->Post({Command::kAbort, t, ErrRequestCanceled});
}

std::shared_ptr<Transport> DefaultTransport() {
  static auto* transport = [] {
    TransportOptions options;
    options.proxy = ProxyFromEnvironment();
    return new std::shared_ptr<Transport>(std::make_shared<Transport>(std::move(options)));
  }();
  return *transport;
}

}  // namespace vurn::http
