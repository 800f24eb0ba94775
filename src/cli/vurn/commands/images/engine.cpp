/*
 * Speaks HTTP to a Docker Engine through libcurl, over a Unix socket or TCP, and turns the answers
 * into image lists, login results or streamed bodies. Engine::New checks the host and the TLS
 * files first; each call then goes through Send, which builds a Request and pumps it until the
 * answer's head is in. The caller looks at the status and either reads the body whole or hands it
 * out as an EngineBody. No thread runs in the background: the transfer moves only inside Pump, so
 * a body advances only while somebody reads it.
 */
#include "cli/vurn/commands/images/engine.h"

#include <curl/curl.h>

#include <cstdlib>

#include "ctype/number.h"
#include "errors/errors.h"
#include "file/file.h"
#include "http/curl_util.h"
#include "http/redact.h"
#include "http/url.h"
#include "json/value.h"
#include "rpc/answer.h"
#include "secrets/secrets.h"

namespace vurn::images {

namespace {

// Far beyond any real certificate bundle or key.
constexpr size_t kMaxTlsFileBytes = size_t{16} << 20;

// What an answer holds of what came and was not yet read.
constexpr size_t kEngineHeld = size_t{64} << 10;

Result<std::string> ReadFile(const std::string& path) {
  auto text = file::ReadWhole(path, {.max_bytes = kMaxTlsFileBytes});
  if (!text) return Fail(errors::New("could not read " + path));
  return std::move(*text);
}

// Unset and empty are the same here, and only emptiness is tested later: DOCKER_TLS_VERIFY set to
// "0" still turns verification on.
std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

}  // namespace

// One request on its own easy handle, driven by a multi handle from the
// reader's thread, so the answer's body is handed over as it arrives.
struct Engine::Request {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  // libcurl keeps a pointer into this string and makes no copy, so it must not change while the
  // transfer runs.
  std::string body;
  std::string buffered;  // received, not yet read
  std::string reason;    // the status line's text
  long status = 0;
  // Set by the blank line after a final status or by the first body bytes; Send waits for it.
  bool head_done = false;
  // The transfer is over, well or badly. Take pumps no more once this is set.
  bool done = false;
  bool paused = false;  // holding kEngineHeld unread: libcurl keeps the rest
  Err error;

  Request() = default;
  // The callbacks hold this object's address and the destructor frees the handles, so a copy would
  // break both.
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
  // the header list goes last because the easy handle refers to it until then.
  ~Request() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (headers != nullptr) curl_slist_free_all(headers);
  }

  // Called by libcurl for each header line. "HTTP/1.1 404 Not Found" sets status 404 and reason
  // "Not Found"; "HTTP/2 200" has no second space and leaves the reason empty. A later status line
  // overwrites both. Returning less than was given would abort the transfer.
  static size_t OnHeader(char* data, size_t size, size_t n, void* self_ptr) {
    auto* self = static_cast<Request*>(self_ptr);
    std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
      size_t sp = line.find(' ');
      size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
      self->reason = sp2 == std::string_view::npos ? "" : std::string(line.substr(sp2 + 1));
      while (!self->reason.empty() && (self->reason.back() == '\r' || self->reason.back() == '\n'))
        self->reason.pop_back();
      int64_t code = 0;
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        // Only the leading digits are parsed; a code that cannot be read becomes 0.
        code = ctype::ParseInt64(rest.substr(0, rest.find_first_not_of("0123456789"))).value_or(0);
      }
      self->status = static_cast<int>(code);
    } else if ((line == "\r\n" || line == "\n") && self->status >= 200) {
      // An interim answer such as 100 ends in a blank line too, but its status is below 200, so
      // the wait goes on for the final one.
      self->head_done = true;
    }
    return size * n;
  }
  // The bytes are held only until the reader takes them: past kEngineHeld
  // the transfer pauses, whatever the stream's length.
  static size_t OnData(char* data, size_t size, size_t n, void* self_ptr) {
    auto* self = static_cast<Request*>(self_ptr);
    self->head_done = true;
    // The test comes before the append, so the buffer may pass the mark by one chunk: at 65535
    // bytes a 16 KiB chunk is still taken whole. On a pause nothing is appended, because libcurl
    // delivers the same bytes again later.
    if (self->buffered.size() >= kEngineHeld) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->buffered.append(data, size * n);
    return size * n;
  }

  // Up to `n` bytes of what came; 0 at the end (then `error` is the end's).
  size_t Take(char* buf, size_t n) {
    while (buffered.empty() && !done) Pump();
    // Zero for a nonzero `n` means the transfer is done and the buffer empty. Bytes that came
    // before a failure are thus handed out before the error is seen.
    size_t k = std::min(n, buffered.size());
    buffered.copy(buf, k);
    buffered.erase(0, k);
    if (paused && buffered.size() < kEngineHeld) {
      // Cleared before the call, since curl_easy_pause may run OnData at once, and that may set it
      // again.
      paused = false;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
    return k;
  }

  // Moves the transfer on; waits up to a second when nothing is ready.
  void Pump() {
    int running = 0;
    // OnHeader and OnData run inside this call, on the reader's thread.
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      error = errors::New("libcurl multi error " + std::to_string(mc));
      // No completion message follows a multi error, so the end is marked here; otherwise Take and
      // Send would loop on.
      done = true;
      return;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      done = true;
      if (msg->data.result != CURLE_OK) error = errors::New(curl_easy_strerror(msg->data.result));
    }
    // No wait when bytes are ready, so that the reader gets them at once. After a wait without
    // news the callers simply pump again.
    if (!done && buffered.empty()) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
};

namespace {

// The answer's body, pulled through the request as the reader asks.
class EngineBody : public http::Body {
 public:
  // Shares ownership, which keeps the handles and the buffer alive after the engine call has
  // returned.
  explicit EngineBody(std::shared_ptr<Engine::Request> r) : r_(std::move(r)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // A closed body reads as ended, not as failed.
    if (!r_ || n == 0) return 0;
    if (size_t k = r_->Take(buf, n); k > 0) return k;
    // Take's 0 stands for a good and a bad end alike; the error tells them apart.
    if (r_->error) return Fail(r_->error);
    return 0;
  }
  // With the last reference gone the Request is destroyed, which also drops an unfinished
  // transfer.
  void Close() override { r_.reset(); }

 private:
  std::shared_ptr<Engine::Request> r_;
};

// The answer read whole, as the RPC clients read theirs: up to
// rpc::kMaxAnswerBytes, and `*more` when there was more, left unread.
Err ReadWhole(Engine::Request& r, std::string* out, bool* more) {
  char buf[16384];
  *more = false;
  while (size_t k = r.Take(buf, sizeof buf)) {
    // The comparison is strict: an answer of exactly the limit is whole, one byte more sets
    // `*more`. With room for 10 bytes, a read of 16 keeps 10. `out` must not start above the
    // limit, or the subtraction below would wrap; callers pass an empty string.
    if (out->size() + k > rpc::kMaxAnswerBytes) {
      out->append(buf, rpc::kMaxAnswerBytes - out->size());
      *more = true;
      return nullptr;
    }
    out->append(buf, k);
  }
  return r.error;
}

// An outside text as an error: on one line, each line break shown as "\n",
// cut at 64 KiB by the secrets' one cut.
Err OneLineError(std::string_view text, bool more) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Cut first, escaped after: the bound counts the raw bytes and no "\n" is split in two, though
  // the finished line may be longer than the bound.
  secrets::Shown shown = secrets::Cut(text, rpc::kMaxErrorBytes, more);
  std::string line;
  line.reserve(shown.text.size());
  for (size_t k = 0; k < shown.text.size(); ++k) {
    char c = shown.text[k];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    line += "\\n";
    // A CR LF pair is one break, so its LF is skipped and not shown a second time.
    if (c == '\r' && k + 1 < shown.text.size() && shown.text[k + 1] == '\n') ++k;
  }
  if (shown.cut) line += "\u2026 (cut at 64 KiB)";
  return errors::New(line);
}

// The error of an answer that is not 2xx: its JSON "message", else its body,
// else its status text. A body past the answer's bound is shown cut, not
// decoded.
Err AnswerError(Engine::Request& r) {
  std::string body;
  bool more = false;
  if (Err e = ReadWhole(r, &body, &more)) return e;
  // A cut body or one that does not parse becomes a null value, which is no object, and the raw
  // body is used instead. {"message":"no such image"} gives just the inner text; an empty message
  // falls through to the body as well.
  if (auto v = more ? json::Value() : json::Parse(body).value_or(json::Value()); v.is_object()) {
    auto it = v.find("message");
    if (it != v.end() && it->is_string() && !it->get<std::string>().empty()) {
      return OneLineError(it->get<std::string>(), false);
    }
  }
  if (body.find_first_not_of("\r\n") != std::string::npos) return OneLineError(body, more);
  // Reached when the body is empty or holds line breaks only: "Not Found" if the status line had a
  // text, else the number, "404".
  return errors::New(r.reason.empty() ? std::to_string(r.status) : r.reason);
}

}  // namespace

// Standard base64, or the alphabet with - and _; both are padded with "=". Three bytes become four
// characters of 6 bits each: "Man" is 0x4D616E, split into 19, 22, 5, 46, which is "TWFu".
std::string Base64(std::string_view bytes, bool url_safe) {
  static constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const char* alphabet = url_safe ? kUrl : kStd;
  std::string out;
  // Groups of three, rounded up, times four: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts a char of 0x80 and up could be negative, and its sign bits would spoil the
    // other bytes.
    uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
  }
  // One or two bytes are left over: "M" gives "TQ==", "Ma" gives "TWE=".
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> EncodeAuthToBase64(const AuthConfig& auth) {
  auto text = json::Encode(auth);
  if (!text) return Fail(text.error());
  std::string built = Base64(*text, true);
  secrets::Register(built);  // the header's value, which no name rule sees in a text
  return built;
}

// Takes out either scheme wherever it stands, not only at the front. Each round searches from the
// start again and ends because the string gets shorter.
std::string extractRegistryPrefix(std::string host) {
  for (std::string_view scheme : {"https://", "http://"}) {
    for (size_t at; (at = host.find(scheme)) != std::string::npos;) host.erase(at, scheme.size());
  }
  return host;
}

// A colon before the last slash belongs to a registry's port, not to a tag: "host:5000/app" stays
// whole with an empty tag, "host:5000/app:1.2" splits into "host:5000/app" and "1.2".
Reference SplitReference(const std::string& ref) {
  size_t slash = ref.rfind('/');
  size_t colon = ref.rfind(':');
  if (colon == std::string::npos || (slash != std::string::npos && colon < slash)) {
    return {ref, ""};
  }
  return {ref.substr(0, colon), ref.substr(colon + 1)};
}

Result<std::shared_ptr<Engine>> Engine::New(EngineSettings settings) {
  std::shared_ptr<Engine> e(new Engine(std::move(settings)));
  const std::string& host = e->settings_.host;
  auto bad = [&] {
    // The host may carry a password, so it is shown in redacted form only.
    return Fail(errors::New("unable to parse docker host `" + http::RedactedAddress(host) + "`"));
  };
  if (host.rfind("unix://", 0) == 0) {
    e->socket_path_ = host.substr(7);
    if (e->socket_path_.empty()) return bad();
    // The socket path decides where the connection goes; the URL still needs some host name.
    e->base_url_ = e->settings_.tls ? "https://localhost" : "http://localhost";
  } else if (host.rfind("tcp://", 0) == 0) {
    std::string_view authority = std::string_view(host).substr(6);
    size_t colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return bad();
    std::string_view port = authority.substr(colon + 1);
    auto number = ctype::ParseInt64(port);
    // Port 0 and 65536 are refused. The listed characters would start a path, query, fragment or
    // user part once the authority stands in a URL.
    if (!number || *number <= 0 || *number > 65535 ||
        authority.find_first_of("/?#@ ") != std::string_view::npos) {
      return bad();
    }
    e->base_url_ = (e->settings_.tls ? "https://" : "http://") + std::string(authority);
  } else {
    return bad();
  }
  if (e->settings_.tls) {
    for (const std::string* file :
         {&e->settings_.ca_file, &e->settings_.cert_file, &e->settings_.key_file}) {
      // Read only to fail early with the file's name. The text is dropped; libcurl opens the files
      // by path at each request.
      if (auto text = ReadFile(*file); !text) return Fail(text.error());
    }
  }
  return e;
}

namespace {

// Starts a request and waits for the answer's head.
Result<std::shared_ptr<Engine::Request>> Send(const EngineSettings& s,
                                              const std::string& socket_path,
                                              const std::string& url, const char* method,
                                              std::vector<std::string> headers, std::string body) {
  // libcurl must be set up globally before the first handle is made.
  http::GlobalInit();
  auto r = std::make_shared<Engine::Request>();
  r->easy = curl_easy_init();
  r->multi = curl_multi_init();
  // A handle that did get made is freed by the Request's destructor, as on each early return
  // below.
  if (r->easy == nullptr || r->multi == nullptr) return Fail(errors::New("cannot start libcurl"));
  CURL* h = r->easy;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  // Never the proxy variables: the Engine is local.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Bounds the connecting only. The transfer as a whole has no time limit, so a long pull is not
  // broken off.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  if (!socket_path.empty()) curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, socket_path.c_str());
  if (s.tls) {
    curl_easy_setopt(h, CURLOPT_SSLCERT, s.cert_file.c_str());
    curl_easy_setopt(h, CURLOPT_SSLKEY, s.key_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, s.ca_file.c_str());
    // Null switches off libcurl's default certificate directory, leaving ca_file as the named
    // source.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, s.verify ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, s.verify ? 2L : 0L);
  }
  bool typed = false;
  // The match is case-sensitive: a caller's header spelled otherwise would not count, and the
  // empty one would be added beside it.
  for (const std::string& line : headers) typed = typed || line.rfind("Content-Type:", 0) == 0;
  // Nothing of libcurl's own: no form type on an empty POST, no Accept.
  if (!typed) headers.push_back("Content-Type:");
  // A name with nothing after the colon makes libcurl leave that header out.
  headers.push_back("Expect:");
  headers.push_back("Accept:");
  if (!s.user_agent.empty()) headers.push_back("User-Agent: " + s.user_agent);
  for (const std::string& line : headers) r->headers = curl_slist_append(r->headers, line.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, r->headers);
  // Moved into the Request before its pointer is handed over below, so the bytes live as long as
  // the transfer.
  r->body = std::move(body);
  if (std::string_view(method) == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r->body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(r->body.size()));
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Engine::Request::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, r.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Engine::Request::OnData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, r.get());
  // Nothing is sent yet; the first Pump starts the connection.
  curl_multi_add_handle(r->multi, h);
  while (!r->head_done && !r->done) r->Pump();
  if (r->error) {
    // Over a socket the URL says only localhost, so the error names the socket instead.
    std::string where = http::RedactedAddress(socket_path.empty() ? url : "unix://" + socket_path);
    return Fail(
        errors::New("cannot connect to the Docker daemon at " + where + ": " + ErrText(r->error)));
  }
  // The transfer ended without an error, yet no status line was understood.
  if (!r->head_done && r->status == 0) return Fail(errors::New("no answer from the Docker daemon"));
  return r;
}

// A redirect is a failure here too: libcurl is not told to follow it, so a 301 ends up in
// AnswerError.
bool Ok(long status) { return status >= 200 && status < 300; }

}  // namespace

Result<std::vector<EngineImage>> Engine::ImageList() {
  auto r = Send(settings_, socket_path_, base_url_ + "/" + settings_.version + "/images/json",
                "GET", {}, "");
  if (!r) return Fail(r.error());
  if (!Ok((*r)->status)) return Fail(AnswerError(**r));
  std::string text;
  bool more = false;
  if (Err e = ReadWhole(**r, &text, &more)) return Fail(e);
  // A cut list is refused before decoding, not returned in part.
  if (more) return Fail(rpc::ErrAnswerTooLarge);
  auto images = json::Decode<std::vector<EngineImage>>(text);
  if (!images) return Fail(images.error());
  return images;
}

// The id goes into the path and the parts of `ref` into the query, hence the two ways of escaping.
// "app:1.2" gives repo=app and tag=1.2; without a tag the parameter is sent empty.
Err Engine::ImageTag(const std::string& id, const std::string& ref) {
  Reference parts = SplitReference(ref);
  std::string url = base_url_ + "/" + settings_.version + "/images/" + http::EscapeSlashedName(id) +
                    "/tag?repo=" + http::EscapeForm(parts.name) +
                    "&tag=" + http::EscapeForm(parts.tag);
  auto r = Send(settings_, socket_path_, url, "POST", {}, "");
  if (!r) return r.error();
  if (!Ok((*r)->status)) return AnswerError(**r);
  return nullptr;
}

Result<std::shared_ptr<http::Body>> Engine::Stream(const std::string& path, const std::string& auth,
                                                   const PrivilegeFunc& privilege) {
  std::string url = base_url_ + "/" + settings_.version + path;
  std::string credentials = auth;
  // The loop has no bound of its own, but only attempt 0 may continue, so there are at most two
  // requests.
  for (int attempt = 0;; ++attempt) {
    std::vector<std::string> headers;
    if (!credentials.empty()) headers.push_back("X-Registry-Auth: " + credentials);
    auto r = Send(settings_, socket_path_, url, "POST", std::move(headers), "");
    if (!r) return Fail(r.error());
    // Without a `privilege` function the first 401 is already the error. With one, the refused
    // answer is dropped unread and the request is repeated with the new credentials; a second 401
    // is final.
    if ((*r)->status == 401 && attempt == 0 && privilege) {
      auto again = privilege();
      if (!again) return Fail(again.error());
      credentials = *again;
      continue;
    }
    if (!Ok((*r)->status)) return Fail(AnswerError(**r));
    // Only the head has been waited for. Errors later in the stream come out of the body's Read.
    return std::shared_ptr<http::Body>(std::make_shared<EngineBody>(*r));
  }
}

Result<std::shared_ptr<http::Body>> Engine::ImagePull(const std::string& ref,
                                                      const std::string& auth,
                                                      const PrivilegeFunc& privilege) {
  Reference parts = SplitReference(ref);
  // With no tag at all the Engine would pull every tag of the repository.
  std::string tag = parts.tag.empty() ? "latest" : parts.tag;
  return Stream(
      "/images/create?fromImage=" + http::EscapeForm(parts.name) + "&tag=" + http::EscapeForm(tag),
      auth, privilege);
}

Result<std::shared_ptr<http::Body>> Engine::ImagePush(const std::string& ref,
                                                      const std::string& auth,
                                                      const PrivilegeFunc& privilege) {
  Reference parts = SplitReference(ref);
  std::string path = "/images/" + http::EscapeSlashedName(parts.name) + "/push";
  // Unlike in a pull no default is filled in: without a tag the parameter is left out.
  if (!parts.tag.empty()) path += "?tag=" + http::EscapeForm(parts.tag);
  return Stream(path, auth, privilege);
}

Result<AuthResponse> Engine::RegistryLogin(const AuthConfig& auth) {
  auto body = json::Encode(auth);
  if (!body) return Fail(body.error());
  auto r = Send(settings_, socket_path_, base_url_ + "/" + settings_.version + "/auth", "POST",
                {"Content-Type: application/json"}, *body);
  if (!r) return Fail(r.error());
  if (!Ok((*r)->status)) return Fail(AnswerError(**r));
  std::string text;
  bool more = false;
  if (Err e = ReadWhole(**r, &text, &more)) return Fail(e);
  if (more) return Fail(rpc::ErrAnswerTooLarge);
  AuthResponse out;
  // A good status with a blank body is a login that worked, with nothing to report; decoding it
  // would fail.
  if (text.find_first_not_of(" \r\n\t") == std::string::npos) return out;
  if (Err e = json::DecodeInto(text, out)) return Fail(e);
  return out;
}

Result<std::shared_ptr<Engine>> newEnvClient() {
  EngineSettings s;
  s.host = EnvOrEmpty("DOCKER_HOST");
  // Its password or token is a secret before any error of the engine shows it.
  http::RegisterAddressSecrets(s.host);
  if (std::string v = EnvOrEmpty("DOCKER_API_VERSION"); !v.empty()) s.version = v;
  std::string certs = EnvOrEmpty("DOCKER_CERT_PATH");
  std::string verify = EnvOrEmpty("DOCKER_TLS_VERIFY");
  // DOCKER_TLS_VERIFY alone turns TLS on with the files in $HOME/.docker. DOCKER_CERT_PATH alone
  // turns it on without verification; with neither set, these settings are left at their defaults.
  if (certs.empty() && !verify.empty()) certs = EnvOrEmpty("HOME") + "/.docker";
  if (!certs.empty()) {
    s.tls = true;
    s.verify = !verify.empty();
    s.ca_file = certs + "/ca.pem";
    s.cert_file = certs + "/cert.pem";
    s.key_file = certs + "/key.pem";
  }
  return Engine::New(std::move(s));
}

// A DOCKER_HOST from the environment wins over `default_host`. When it is empty, the other DOCKER_
// variables are not read either, so a version or certificate path set there has no effect. Only
// this second way sets the user agent.
Result<std::shared_ptr<Engine>> getDockerClient(const std::string& default_host) {
  if (!EnvOrEmpty("DOCKER_HOST").empty()) return newEnvClient();
  EngineSettings s;
  s.host = default_host;
  s.user_agent = kEngineUserAgent;
  return Engine::New(std::move(s));
}

}  // namespace vurn::images
