/*
 * Opens a connection through libcurl in connect-only mode, writes an HTTP/1.1 request by hand and,
 * once the answer's head is in, hands the socket on as a byte stream. Bytes that arrive behind the
 * head or behind a body are kept as surplus, which reads drain before they turn to the socket. One
 * reader and one writer may work at once: they share the libcurl handle under a mutex held only
 * for the call itself, never while waiting. Closing and moving the deadline go through atomics
 * instead, so another thread can do either while a read or write is waiting.
 */
#include "http/rawconn.h"

#include <curl/curl.h>
#include <fmt/core.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "ctype/ctype.h"
#include "ctype/number.h"
#include "http/curl_util.h"

namespace vurn::http {

namespace {

// Compared before each read, so a head may outgrow this by up to one read.
constexpr size_t kMaxHead = 1 << 20;

constinit const NamedErr ErrClosed("use of closed connection");

using Clock = std::chrono::steady_clock;

Err StepError(RawConnError::Step step, Err err) {
  return std::make_shared<RawConnError>(step, std::move(err));
}

std::string TrimLine(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

constinit const NamedErr ErrDeadlineExceeded("i/o timeout");

// What a connection owns. It lives on the heap, so the address of `errbuf` given to libcurl stays
// good when ownership passes from DialRaw to the RawConn.
struct RawConn::Impl {
  CURL* easy = nullptr;
  curl_socket_t fd = CURL_SOCKET_BAD;
  int wake = -1;
  std::mutex io;  // libcurl's handle is not for two threads at once
  std::atomic<bool> closed{false};
  std::atomic<Clock::rep> deadline{0};  // Clock ticks since its epoch; 0: none
  std::string surplus;
  size_t surplus_off = 0;
  char errbuf[CURL_ERROR_SIZE] = {};

  // The socket is not closed here by hand: it belongs to the libcurl handle, whose cleanup closes
  // it. The guards matter when DialRaw gives up with only one of the two made.
  ~Impl() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (wake >= 0) ::close(wake);
  }

  // Waits until the socket may be ready, Close is called or the deadline
  // passes: ErrClosed, ErrDeadlineExceeded or null.
  Err Wait(short events) {
    if (closed.load()) return ErrClosed;
    // A short limit: TLS may hold decrypted bytes that poll cannot see; and
    // a deadline moved while we wait is seen at the next turn.
    int limit_ms = 100;
    if (Clock::rep d = deadline.load(); d != 0) {
      auto left = Clock::time_point(Clock::duration(d)) - Clock::now();
      if (left <= Clock::duration::zero()) return ErrDeadlineExceeded;
      // Rounded up: with 0.4 ms left poll gets 1 ms, where 0 would make the caller spin until the
      // deadline.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      if (ms < limit_ms) limit_ms = static_cast<int>(ms);
    }
    // The result of poll is not needed. Ready or timed out, the caller tries libcurl again and
    // comes back here on CURLE_AGAIN.
    pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    ::poll(fds, 2, limit_ms);
    return closed.load() ? Err(ErrClosed) : nullptr;
  }

  // Tries libcurl first and waits only when it has nothing, so bytes at hand are delivered even
  // after the deadline, which Wait alone checks. A result of 0 is the end of the stream.
  Result<size_t> Recv(char* buf, size_t n) {
    for (;;) {
      if (closed.load()) return Fail(ErrClosed);
      size_t got = 0;
      CURLcode rc;
      {
        // Released before Wait, or a reader idle on a quiet stream would keep the writer out.
        std::lock_guard<std::mutex> lock(io);
        rc = curl_easy_recv(easy, buf, n, &got);
      }
      if (rc == CURLE_OK) return got;
      if (rc != CURLE_AGAIN) return Fail(MakeError(curl_easy_strerror(rc)));
      if (Err e = Wait(POLLIN)) return Fail(e);
    }
  }

  // libcurl may take only part of the data, so the view shrinks by what was sent and the rest goes
  // round again. After an error, an unknown part may already be on its way.
  Err Send(std::string_view data) {
    while (!data.empty()) {
      if (closed.load()) return ErrClosed;
      size_t sent = 0;
      CURLcode rc;
      {
        std::lock_guard<std::mutex> lock(io);
        rc = curl_easy_send(easy, data.data(), data.size(), &sent);
      }
      if (rc == CURLE_OK) {
        data.remove_prefix(sent);
        continue;
      }
      if (rc != CURLE_AGAIN) return MakeError(curl_easy_strerror(rc));
      if (Err e = Wait(POLLOUT)) return e;
    }
    return nullptr;
  }
};

RawConn::RawConn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RawConn::~RawConn() { Close(); }

Result<size_t> RawConn::Read(char* buf, size_t n) {
  // This 0 does not mean the end of the stream.
  if (n == 0) return size_t{0};
  Impl& c = *impl_;
  if (c.surplus_off < c.surplus.size()) {
    // With 4 bytes of surplus left and n = 10, this returns 4 and does not wait for 6 more.
    size_t k = std::min(n, c.surplus.size() - c.surplus_off);
    std::memcpy(buf, c.surplus.data() + c.surplus_off, k);
    c.surplus_off += k;
    return k;
  }
  return c.Recv(buf, n);
}

Err RawConn::Write(std::string_view data) { return impl_->Send(data); }

Err RawConn::ReadBody(std::string* out, size_t limit) {
  std::string rest;
  Err e = ReadRawBody(
      head_, [this](char* buf, size_t n) { return Read(buf, n); }, out, limit, &rest);
  // Bytes past the body stay for the stream, before any not read yet.
  Impl& c = *impl_;
  // Example: 20000 bytes of surplus and a body of 100. One read takes 16384 of them, so `rest`
  // holds 16284 and 3616 are still unread; joined in this order they make the new surplus of
  // 19900.
  c.surplus = rest + c.surplus.substr(std::min(c.surplus_off, c.surplus.size()));
  c.surplus_off = 0;
  return e;
}

std::optional<uint64_t> ParseChunkSize(std::string_view line) {
  // HTTP/1.1 lets blanks and tabs stand between the size and its extension
  // (or the line's end); none before the digits.
  std::string_view digits = line.substr(0, line.find(';'));
  // "1a ;x=1" is cut to "1a " at the semicolon, then to "1a", which gives 26.
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) {
    digits.remove_suffix(1);
  }
  auto size = ctype::ParseUint64(digits, {.hex = true});
  if (!size) return std::nullopt;
  return *size;
}

Err ReadRawBody(const Response& head, const std::function<Result<size_t>(char*, size_t)>& read,
                std::string* out, size_t limit, std::string* rest) {
  rest->clear();
  char buf[16384];
  const size_t start = out->size();
  // Counts only what this call appended, as `out` may come with text in it.
  auto past_limit = [&] { return out->size() - start > limit; };
  auto read_some = [&](std::string* into) -> Result<size_t> {
    auto got = read(buf, sizeof(buf));
    if (got && *got > 0) into->append(buf, *got);
    return got;
  };
  if (head.content_length >= 0) {
    const size_t length = static_cast<size_t>(head.content_length);
    // Collected apart from `out`, since the last read may run past the body. Inside the loop
    // `data` is shorter than `length`, so all of it is body and can be appended whole.
    std::string data;
    while (data.size() < length) {
      if (data.size() > limit) {
        out->append(data);
        return nullptr;
      }
      auto got = read_some(&data);
      if (!got) {
        out->append(data);
        return got.error();
      }
      if (*got == 0) {
        out->append(data);
        return MakeError("unexpected EOF");
      }
    }
    out->append(data, 0, length);
    *rest = data.substr(length);
    return nullptr;
  }
  std::string te = ctype::ToLower(head.header.Get("Transfer-Encoding"));
  if (te.find("chunked") == std::string::npos) {
    while (!past_limit()) {
      auto got = read_some(out);
      if (!got) return got.error();
      if (*got == 0) return nullptr;
    }
    return nullptr;
  }
  // `raw` holds what was read but not yet decoded, and `pos` is the first byte in it not used.
  std::string raw;
  size_t pos = 0;
  // Makes sure at least `n` bytes stand from `pos` on; a read may bring more, which stay in `raw`
  // for the next step.
  auto need = [&](size_t n) -> Err {
    while (raw.size() - pos < n) {
      auto got = read_some(&raw);
      if (!got) return got.error();
      if (*got == 0) return MakeError("unexpected EOF");
    }
    return nullptr;
  };
  auto line = [&](std::string* l) -> Err {
    for (;;) {
      size_t eol = raw.find("\r\n", pos);
      if (eol != std::string::npos) {
        *l = raw.substr(pos, eol - pos);
        pos = eol + 2;
        return nullptr;
      }
      // A size line longer than the limit is not a body worth waiting for.
      if (raw.size() - pos > limit) return MakeError("malformed chunk size");
      // Asks for one byte more than there is, which forces a read. The search then starts at `pos`
      // again, so a CRLF split between two reads is found.
      if (Err e = need(raw.size() - pos + 1)) return e;
    }
  };
  for (;;) {
    std::string size_line;
    if (Err e = line(&size_line)) return e;
    std::optional<uint64_t> size = ParseChunkSize(size_line);
    if (!size) return MakeError("malformed chunk size");
    if (*size == 0) {
      std::string trailer;
      // Trailer fields are read and dropped up to the blank line; for "0\r\n\r\n" that is the
      // first line read.
      do {
        if (Err e = line(&trailer)) return e;
      } while (!trailer.empty());
      *rest = raw.substr(pos);
      return nullptr;
    }
    // Of a chunk past the limit, only what crosses it is read.
    size_t room = limit - (out->size() - start);
    // With a limit of 10 and 8 bytes out, the room is 2: of a chunk of 5, 3 bytes are appended.
    // The total of 11 is how the caller can tell that the limit was crossed. Earlier chunks all
    // fitted their room, so the subtraction above cannot wrap.
    if (*size > room) {
      if (Err e = need(room + 1)) return e;
      out->append(raw, pos, room + 1);
      return nullptr;
    }
    // The 2 extra bytes are the CRLF behind the chunk's data, passed over so that the next size
    // line starts at `pos`.
    if (Err e = need(*size + 2)) return e;
    out->append(raw, pos, *size);
    pos += *size + 2;
    if (past_limit()) return nullptr;
    // What is taken need not stay.
    raw.erase(0, pos);
    pos = 0;
  }
}

void RawConn::SetDeadline(std::chrono::steady_clock::time_point at) {
  // The default time point counts 0 ticks, the value Wait takes for no deadline. A waiting thread
  // notices a change within about 100 ms, the longest it polls.
  impl_->deadline.store(at.time_since_epoch().count());
}

void RawConn::Close() {
  Impl& c = *impl_;
  // The flag is set before the wake-up, so a thread that poll lets go finds it set. Taking `io`
  // here is avoided, as Close must not queue behind a libcurl call.
  if (c.closed.exchange(true)) return;
  uint64_t one = 1;
  // Nobody reads the eventfd back, so it stays ready and wakes a waiting reader and a waiting
  // writer alike.
  if (c.wake >= 0) (void)!::write(c.wake, &one, sizeof(one));
  // Shut down, not closed: libcurl still owns the descriptor, and a closed number could be reused
  // while another thread is using it.
  if (c.fd != CURL_SOCKET_BAD) ::shutdown(c.fd, SHUT_RDWR);
}

Err ParseRawHead(std::string_view text, Response* resp) {
  size_t eol = text.find("\r\n");
  std::string status_line(text.substr(0, eol));
  size_t sp = status_line.find(' ');
  if (status_line.rfind("HTTP/", 0) != 0 || sp == std::string::npos) {
    return MakeError(fmt::format("malformed HTTP response \"{}\"", status_line));
  }
  // "HTTP/1.1 101 Switching Protocols" leaves the status "101 Switching Protocols" and, below, the
  // code 101.
  resp->status = TrimLine(status_line.substr(sp + 1));
  std::string_view code = resp->status;
  code = code.substr(0, code.find(' '));
  if (auto n = ctype::ParseUint64(code); n && code.size() == 3) {
    resp->status_code = static_cast<int>(*n);
  }
  // `eol` is the end of the line before. The last field has no CRLF behind it, so it runs to the
  // end of the text and the loop stops after it.
  while (eol != std::string_view::npos) {
    size_t start = eol + 2;
    eol = text.find("\r\n", start);
    std::string_view line = text.substr(start, eol == std::string_view::npos ? eol : eol - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    resp->header.Add(TrimLine(line.substr(0, colon)), TrimLine(line.substr(colon + 1)));
  }
  std::string length = resp->header.Get("Content-Length");
  // 18 digits always fit in int64_t; 19 may not.
  if (length.size() < 19) {
    if (auto n = ctype::ParseUint64(length)) resp->content_length = static_cast<int64_t>(*n);
  }
  return nullptr;
}

Result<std::shared_ptr<RawConn>> DialRaw(Request& req, std::chrono::milliseconds limit,
                                         size_t head_read) {
  GlobalInit();
  if (req.url.scheme != "http" && req.url.scheme != "https") {
    return Fail(
        StepError(RawConnError::kDial,
                  MakeError(fmt::format("unsupported protocol scheme \"{}\"", req.url.scheme))));
  }
  // The head is built by plain concatenation, so names and values are checked before anything is
  // dialled.
  for (const auto& [name, values] : req.header.fields()) {
    bool ok = IsToken(name);
    for (const auto& v : values) ok = ok && IsValidFieldValue(v);
    if (!ok) {
      return Fail(StepError(RawConnError::kSend,
                            MakeError(fmt::format("invalid header field \"{}\"", name))));
    }
  }
  if (!IsValidFieldValue(req.HostHeader())) {
    return Fail(StepError(RawConnError::kSend, MakeError("invalid Host header")));
  }
  if (Err e = CheckDialHost(req.url.Hostname())) return Fail(StepError(RawConnError::kDial, e));
  auto impl = std::make_unique<RawConn::Impl>();
  impl->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  impl->easy = curl_easy_init();
  if (impl->easy == nullptr || impl->wake < 0) {
    return Fail(StepError(RawConnError::kDial, MakeError("cannot make a connection handle")));
  }
  CURL* h = impl->easy;
  // Only the scheme, host and port matter to libcurl here; the real path goes into the request
  // line written below.
  std::string target =
      fmt::format("{}://{}:{}/", req.url.scheme, req.url.host, req.url.PortOrDefault());
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  // Makes perform stop once connected, TLS included, and leaves the handle to curl_easy_send and
  // curl_easy_recv.
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl->errbuf);
  // Zero would select libcurl's default timeout, not an immediate failure.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  // Keeps TLS from negotiating HTTP/2, which the hand-written request could not speak.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  ApplyTrust(h);
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::string text = impl->errbuf[0] != '\0' ? impl->errbuf : curl_easy_strerror(rc);
    return Fail(StepError(RawConnError::kDial, MakeError(text)));
  }
  curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &impl->fd);

  std::string head = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", req.method, req.url.RequestUri(),
                                 req.HostHeader());
  for (const auto& [name, values] : req.header.fields()) {
    // Settled by this function: Host stands above, and the body goes unchunked with a length
    // measured below.
    if (name == "Host" || name == "Content-Length" || name == "Transfer-Encoding") continue;
    for (const auto& v : values) head += name + ": " + v + "\r\n";
  }
  std::string body;
  // Read whole into memory first, so that its length is known before the head is sent.
  if (req.body && req.content_length != 0) {
    if (Err e = ReadAll(*req.body, &body)) return Fail(StepError(RawConnError::kSend, e));
  }
  // An empty POST states "Content-Length: 0"; a GET without a body states nothing.
  if (!body.empty() || req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
    head += fmt::format("Content-Length: {}\r\n", body.size());
  }
  head += "\r\n";
  if (Err e = impl->Send(head + body)) return Fail(StepError(RawConnError::kSend, e));

  std::string got;
  size_t end = std::string::npos;
  // At least one byte, as an empty buffer could never take in the head.
  std::string buf(std::max<size_t>(head_read, 1), '\0');
  while ((end = got.find("\r\n\r\n")) == std::string::npos) {
    if (got.size() > kMaxHead) {
      return Fail(StepError(RawConnError::kReceive, MakeError("answer head too long")));
    }
    auto n = impl->Recv(buf.data(), buf.size());
    if (!n) return Fail(StepError(RawConnError::kReceive, n.error()));
    if (*n == 0) return Fail(StepError(RawConnError::kReceive, MakeError("unexpected EOF")));
    got.append(buf.data(), *n);
  }
  // Skips the 4 bytes of the blank line: what follows is already stream or body, and Read must
  // give it out first.
  impl->surplus = got.substr(end + 4);
  Response resp;
  resp.url = req.url;
  if (Err e = ParseRawHead(std::string_view(got.data(), end), &resp)) {
    return Fail(StepError(RawConnError::kReceive, e));
  }
  auto conn = std::make_shared<RawConn>(std::move(impl));
  conn->head_ = std::move(resp);
  return conn;
}

}  // namespace vurn::http
