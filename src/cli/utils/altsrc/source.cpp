/*
 * Loads a YAML mapping from a local file or over HTTP and answers typed flag lookups on it. The
 * flag's factory checks the extension, LoadDataFrom chooses between Fetch and ReadLocalFile, and
 * ReadYamlMapping turns the text into the map that MapInputSource searches. A fetch shares one
 * Watch record with a detached thread, which cancels the request when too few bytes arrive. Errors
 * from the loading helpers may quote the address as given, so they have to pass through wrap in
 * NewYamlSourceFromFile, which puts the redacted form in its place.
 */
#include "cli/utils/altsrc/source.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/thread.h"
#include "context/context.h"
#include "ctype/ctype.h"
#include "file/file.h"
#include "http/client.h"
#include "http/redact.h"
#include "http/transport.h"

namespace vurn::altsrc {
namespace {

using Kind = Value::Kind;

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Keeps empty parts, so "a..b" split at "." gives "a", "" and "b", and an empty text gives one
// empty part.
std::vector<std::string> SplitAll(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    size_t at = s.find(sep, from);
    parts.emplace_back(s.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// Picks the key under which a flag is looked up: "i, image" gives "image". Of equal lengths the
// first stays, which matches Flag::LongName.
std::string LongNameOnly(std::string_view name) {
  std::string best;
  for (const auto& part : SplitAll(name, ',')) {
    std::string n = Trim(part);
    if (n.size() > best.size()) best = n;
  }
  return best;
}

Err Mismatch(std::string_view name, const char* expected, const Value& actual) {
  return MakeError(fmt::format("Mismatched type for flag '{}'. Expected '{}' but actual is '{}'",
                               name, expected, KindName(actual)));
}

// What the loader needs of an address: its scheme, host and path.
struct Address {
  std::string scheme;  // lower case; empty for none
  std::string host;
  std::string path;
};

// A piece of `f` (a view into it) as an error shows it: "xxxxx" where the
// shown address is masked, past the "//" and before the last "@", since a
// password holding "/" or "#" reads as a host, a port or a path.
std::string ShownPiece(std::string_view f, std::string_view piece) {
  // The offset comes from pointer subtraction, so piece must be a view into f and not a copy.
  const size_t pos = static_cast<size_t>(piece.data() - f.data());
  const size_t sep = f.find("//");
  const size_t at = f.rfind('@');
  // In "//u:p/q@h" the authority ends at the second "/" group, so "p" is taken for a port. It sits
  // at 4, past the "//" and before the "@" at 7, and is shown as "xxxxx".
  if (sep != std::string_view::npos && at != std::string_view::npos && pos >= sep + 2 && pos < at) {
    return "xxxxx";
  }
  return std::string(piece);
}

Err CheckEscapes(std::string_view f, std::string_view part) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') continue;
    // Two hex digits must follow the "%"; a cut-off "%4" at the end fails and is quoted as it
    // stands.
    if (i + 2 >= part.size() || ctype::HexDigit(part[i + 1]) < 0 ||
        ctype::HexDigit(part[i + 2]) < 0) {
      return MakeError(
          fmt::format("parse \"{}\": invalid URL escape \"{}\"", f,
                      ShownPiece(f, part.substr(i, std::min<size_t>(3, part.size() - i)))));
    }
    i += 2;
  }
  return nullptr;
}

// Reads `f` the way generic URL syntax does: [scheme:][//[user@]host[:port]]
// path[?query][#fragment], refusing control bytes, a ":" with no scheme in
// front, a colon in a first segment that is not a scheme, a bad %-escape and
// a port that is not digits.
Result<Address> ReadAddress(std::string_view f) {
  for (char c : f) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Fail(MakeError(fmt::format("parse \"{}\": invalid control character in URL", f)));
    }
  }
  // The fragment goes first, so a "?" or ":" after "#" has no effect on the rest of the reading.
  std::string_view rest = f.substr(0, f.find('#'));
  Address a;
  // Looks for a scheme. Any character that cannot belong to one ends the search, so "a/b:c" stops
  // at the slash and has none, and its colon counts as part of the path.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Fail(MakeError(fmt::format("parse \"{}\": missing protocol scheme", f)));
      for (char s : rest.substr(0, i)) a.scheme += static_cast<char>(std::tolower(s));
      rest.remove_prefix(i + 1);
    }
    break;
  }
  rest = rest.substr(0, rest.find('?'));
  if (!a.scheme.empty() && !rest.starts_with("/")) return a;  // opaque: neither host nor path
  if (a.scheme.empty()) {
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return Fail(MakeError(
          fmt::format("parse \"{}\": first path segment in URL cannot contain colon", f)));
    }
  }
  // Without a scheme, "///x" is a path and not an empty host followed by a path.
  if (rest.starts_with("//") && (!a.scheme.empty() || !rest.starts_with("///"))) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Everything up to the last "@" is user information and never reaches a.host.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    size_t colon = host.rfind(':');
    // A colon with a "]" after it lies inside a bracketed IPv6 host: "[::1]" has no port, while
    // "[::1]:80" has port 80.
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
      std::string_view port = host.substr(colon + 1);
      for (char c : port) {
        if (c < '0' || c > '9') {
          return Fail(MakeError(fmt::format("parse \"{}\": invalid port \":{}\" after host", f,
                                            ShownPiece(f, port))));
        }
      }
      host = host.substr(0, colon);
    }
    if (Err e = CheckEscapes(f, host)) return Fail(e);
    a.host = std::string(host);
  }
  if (Err e = CheckEscapes(f, rest)) return Fail(e);
  a.path = std::string(rest);
  return a;
}

// 2000 ms reads "2s", and 1500 ms reads "1500ms" because it is not a whole number of seconds.
std::string WindowText(std::chrono::milliseconds window) {
  if (window.count() % 1000 == 0) return std::to_string(window.count() / 1000) + "s";
  return std::to_string(window.count()) + "ms";
}

// Ends the transfer of `progress` when it brings fewer than `limits` allow in
// one window. Runs on a detached thread until the request's context ends.
struct Watch {
  context::Ctx ctx;
  context::CancelFunc cancel;
  FetchLimits limits;
  // Fetch adds to this while the watching thread reads it, hence the atomic.
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> stalled{false};
};

void WatchTransfer(std::shared_ptr<Watch> w) {
  using Clock = std::chrono::steady_clock;
  const auto window = w->limits.stall_window;
  // Samples ten times per window, but at least once a second: a 5 s window gives 500 ms, a 30 s
  // window 1 s. The 1 ms floor keeps a tiny window from giving a wait of zero.
  const auto tick = std::max<std::chrono::milliseconds>(
      std::chrono::milliseconds(1),
      std::min<std::chrono::milliseconds>(window / 10, std::chrono::seconds(1)));
  // The rate becomes an amount per window: 100 byte/s over 30 s requires 3000 bytes.
  const uint64_t least = static_cast<uint64_t>(w->limits.min_bytes_per_second *
                                               std::chrono::duration<double>(window).count());
  std::deque<std::pair<Clock::time_point, uint64_t>> seen{{Clock::now(), 0}};
  while (!w->ctx->WaitFor(tick)) {
    const auto now = Clock::now();
    const uint64_t bytes = w->bytes.load();
    seen.emplace_back(now, bytes);
    while (seen.size() > 1 && seen[1].first <= now - window) seen.pop_front();
    // The front is the newest sample at least one window old, so no transfer is judged before a
    // full window has passed.
    if (seen.front().first <= now - window && bytes - seen.front().second < least) {
      // Set before the cancel, so that Fetch, once the cancel makes its call fail, finds the flag
      // and reports the slow transfer.
      w->stalled = true;
      w->cancel();
      return;
    }
  }
}

Result<std::string> Fetch(std::string_view f, const FetchLimits& limits) {
  // Shared ownership, because the detached thread may still hold the record after Fetch has
  // returned.
  auto w = std::make_shared<Watch>();
  std::tie(w->ctx, w->cancel) = context::WithCancel(nullptr);
  w->limits = limits;
  auto req = http::NewRequest("GET", f, w->ctx);
  if (!req) return Fail(req.error());
  // The watch starts before the request is sent, so time spent waiting for the answer counts as
  // zero bytes received.
  if (Err e = StartDetached([w] { WatchTransfer(w); })) return Fail(e);
  // Ends the watch however the transfer ends.
  struct Done {
    std::shared_ptr<Watch> w;
    ~Done() { w->cancel(); }
  } done{w};
  auto stalled = [&] {
    return MakeError(fmt::format("transfer slower than {} byte/s for {}",
                                 limits.min_bytes_per_second, WindowText(limits.stall_window)));
  };
  http::Client client(http::DefaultTransport());
  auto resp = client.Do(*req);
  if (!resp) return Fail(w->stalled ? stalled() : resp.error());
  std::string body;
  Err err;
  char buf[65536];
  while (true) {
    auto n = resp->body->Read(buf, sizeof buf);
    if (!n) {
      err = w->stalled ? stalled() : n.error();
      break;
    }
    if (*n == 0) break;
    // Tested before appending, so the body kept in memory never exceeds max_body.
    if (body.size() + *n > limits.max_body) {
      err = MakeError(fmt::format("answer body larger than {} bytes", limits.max_body));
      break;
    }
    body.append(buf, *n);
    w->bytes += *n;
  }
  resp->body->Close();
  // An error page must not become the options of a new service.
  if (resp->status_code < 200 || resp->status_code > 299) {
    return Fail(MakeError("unexpected status " + resp->status));
  }
  // Reached only with a 2xx status; for any other answer the status is reported, even if reading
  // its body failed too.
  if (err) return Fail(err);
  return body;
}

Result<std::string> ReadLocalFile(const std::string& f) {
  struct stat st;
  if (stat(f.c_str(), &st) != 0) {
    return Fail(
        MakeError(fmt::format("Cannot read from file: '{}' because it does not exist.", f)));
  }
  auto data = file::ReadWhole(f, {.max_bytes = kMaxFileBytes});
  if (data) return std::move(*data);
  const file::Failure& why = data.error();
  if (why.not_regular) {
    return Fail(
        MakeError(fmt::format("read {}: {}", f, why.code ? std::strerror(why.code) : why.reason)));
  }
  return Fail(MakeError(why.Text(f)));
}

Result<std::string> LoadDataFrom(std::string_view f, const FetchLimits& limits) {
  auto a = ReadAddress(f);
  if (!a) return Fail(a.error());
  // Only a text with a host is fetched, and only over http or https; any other scheme with a host
  // is an error.
  if (!a->host.empty()) {
    if (a->scheme == "http" || a->scheme == "https") return Fetch(f, limits);
    return Fail(MakeError(fmt::format("scheme of {} is unsupported", f)));
  }
  // The path only decides that this is a file; the whole text is the file name. "a#b.yml" has the
  // path "a", yet "a#b.yml" is opened.
  if (!a->path.empty()) return ReadLocalFile(std::string(f));
  return Fail(MakeError(fmt::format("unable to determine how to load from path {}", f)));
}

// From the last "." of the last "/"-element on; "" without one.
std::string Extension(std::string_view text) {
  // Without this cut, a dot in a directory name would count: "a.d/x" would give ".d/x" instead of
  // nothing.
  if (size_t slash = text.rfind('/'); slash != std::string_view::npos) {
    text.remove_prefix(slash + 1);
  }
  size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(text.substr(dot));
}

// `text` with every `from` written as `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty() || from == to) return text;
  // The search resumes after the inserted text, so a replacement that contains `from` cannot loop
  // forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Made on first use and never freed, so it stays valid until the process ends. Its lookups find
// nothing, which leaves flags at their defaults.
const std::shared_ptr<const MapInputSource>& DummyMapInputSource() {
  static const auto* s = new std::shared_ptr<const MapInputSource>(
      std::make_shared<MapInputSource>(std::map<std::string, Value>{}));
  return *s;
}

}  // namespace

// Tries the longest form as a top-level key first, then follows a dotted name through nested
// mappings: "a.b" is sought as the key "a.b", then as "b" inside "a". The result points into
// value_map_ and must not outlive the source.
const Value* MapInputSource::Find(std::string_view name, bool* nested) const {
  *nested = false;
  if (auto it = value_map_.find(LongNameOnly(name)); it != value_map_.end()) return &it->second;
  if (name.find('.') == std::string_view::npos) return nullptr;
  auto pieces = SplitAll(name, '.');
  const std::map<std::string, Value>* level = &value_map_;
  for (size_t k = 0; k < pieces.size(); ++k) {
    auto it = level->find(pieces[k]);
    if (it == level->end()) return nullptr;
    if (k + 1 == pieces.size()) {
      *nested = true;
      return &it->second;
    }
    // A dotted name that runs into a plain value counts as absent, not as a type mismatch.
    if (it->second.kind != Kind::kMapping) return nullptr;
    level = &it->second.map;
  }
  return nullptr;
}

Result<bool> MapInputSource::Bool(std::string_view name) const {
  bool nested;
  const Value* v = Find(name, &nested);
  // A missing key is not an error; it reads as false, which ApplyInputSourceValue does not assign.
  if (!v) return false;
  if (v->kind != Kind::kBool) return Fail(Mismatch(name, "bool", *v));
  return v->b;
}

Result<int64_t> MapInputSource::Int(std::string_view name) const {
  bool nested;
  const Value* v = Find(name, &nested);
  if (!v) return 0;
  if (v->kind != Kind::kInt) return Fail(Mismatch(name, "int", *v));
  return v->i;
}

Result<std::string> MapInputSource::String(std::string_view name) const {
  bool nested;
  const Value* v = Find(name, &nested);
  if (!v) return std::string();
  if (v->kind == Kind::kString) return v->s;
  // A list is accepted only under a top-level key, where "a" and "b" are joined to "a;b"; one
  // reached through a dotted name is a mismatch.
  if (v->kind != Kind::kSequence || nested) return Fail(Mismatch(name, "string", *v));
  std::string joined;
  for (size_t k = 0; k < v->seq.size(); ++k) {
    if (v->seq[k].kind != Kind::kString) return Fail(Mismatch(name, "list of strings", *v));
    if (k) joined += ';';
    joined += v->seq[k].s;
  }
  return joined;
}

Result<std::shared_ptr<const MapInputSource>> NewYamlSourceFromFile(std::string_view f,
                                                                    const FetchLimits& limits) {
  if (f.empty()) return DummyMapInputSource();
  http::RegisterAddressSecrets(f);
  const std::string shown = http::RedactedAddress(f);
  auto wrap = [&](const Err& e) {
    // Inner errors may quote f in full, so each occurrence is replaced by the redacted form before
    // the text leaves this function.
    return MakeError(fmt::format("Unable to load Yaml file '{}': inner error: \n'{}'", shown,
                                 ReplaceAll(ErrText(e), f, shown)));
  };
  auto data = LoadDataFrom(f, limits);
  if (!data) return Fail(wrap(data.error()));
  auto m = ReadYamlMapping(*data);
  if (!m) return Fail(wrap(m.error()));
  return std::make_shared<const MapInputSource>(std::move(*m));
}

SourceFactory NewAutoDetectSourceFromFlagFunc(std::string flag_name) {
  return [flag_name = std::move(flag_name)](cli::Context& ctx) -> Result<InputSourcePtr> {
    std::string text = ctx.String(flag_name);
    if (text.empty()) return DummyMapInputSource();
    // The text is taken as it stands, so "x.yml?a=1" has the extension ".yml?a=1" and is refused.
    std::string ext = Extension(text);
    if (ext != ".yml" && ext != ".yaml") {
      std::string shown = http::RedactedAddress(text);
      // The extension is taken again from the redacted form, since the one from the raw text could
      // carry part of the address past its last dot.
      return Fail(MakeError(fmt::format("unsupport file type {}: {}", Extension(shown), shown)));
    }
    auto source = NewYamlSourceFromFile(text);
    if (!source) return Fail(source.error());
    return *source;
  };
}

}  // namespace vurn::altsrc
