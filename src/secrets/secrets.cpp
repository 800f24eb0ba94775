#include "secrets/secrets.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "secrets/matcher.h"

namespace vurn::secrets {
namespace {

struct Registry {
  std::mutex mu;
  std::unordered_set<std::string> seen;   // the duplicate test
  std::vector<const std::string*> forms;  // in the order they came, into `seen`
  size_t longest_value = 0;
  Matcher matcher;
  size_t built = 0;  // the forms the matcher holds: it is rebuilt when a scrub finds more
  std::atomic<bool> any{false};

  const Matcher& Built() {
    if (built != forms.size()) {
      matcher.Build(forms);
      built = forms.size();
    }
    return matcher;
  }
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // never destroyed: abandoned tasks may write
  return *r;
}

// The most bytes one byte of a value takes in a form it is blanked in
// ("\u00XX"), so that a reader or the stream holding this much per byte of
// the longest value sees any form of it whole.
constexpr size_t kMostPerByte = 6;

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr char kHex[] = "0123456789ABCDEF";

// `value` with every byte for which `keep` is false written as %XX.
template <typename Keep>
std::string Percent(std::string_view value, Keep keep, bool blank_plus) {
  std::string out;
  for (unsigned char c : value) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && blank_plus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool Unreserved(unsigned char c) {
  return IsWordChar(static_cast<char>(c)) || std::strchr("-._~", c) != nullptr;
}

// As the program writes a JSON string's inside, plain or HTML-safe.
std::string JsonEscaped(std::string_view value, bool html) {
  std::string out;
  for (unsigned char c : value) {
    static constexpr std::string_view kBytes = "\"\\\b\f\n\r\t";
    static constexpr std::string_view kNames = "\"\\bfnrt";
    if (size_t k = kBytes.find(static_cast<char>(c)); k != std::string_view::npos) {
      out += '\\';
      out += kNames[k];
      continue;
    }
    if (c < 0x20 || (html && (c == '<' || c == '>' || c == '&'))) {
      static constexpr char kLowerHex[] = "0123456789abcdef";  // as the writers do
      out += "\\u00";
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 15];
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::vector<std::string> Forms(std::string_view value) {
  auto query_keeps = [](unsigned char c) {
    return c > 0x20 && c < 0x7f && std::strchr("&#%+=", c) == nullptr;
  };
  auto segment_keeps = [](unsigned char c) {
    return Unreserved(c) || std::strchr("!$&'()*+,;=:@", c) != nullptr;
  };
  return {std::string(value),
          JsonEscaped(value, false),
          JsonEscaped(value, true),
          Percent(value, Unreserved, false),
          Percent(value, Unreserved, true),
          Percent(value, query_keeps, false),
          Percent(value, segment_keeps, false)};
}

}  // namespace

void Register(std::string_view value) {
  if (value.size() < kMinLength) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (std::string& f : Forms(value)) {
    auto [it, fresh] = r.seen.insert(std::move(f));
    if (fresh) r.forms.push_back(&*it);
  }
  r.longest_value = std::max(r.longest_value, value.size());
  r.any.store(true, std::memory_order_release);
}

namespace {

// Forms this long are blanked wherever they stand: glued to a word, a short
// one may be a word's part, a long one is the secret.
constexpr size_t kLongForm = 16;

// Scrub's rule for a form found at [begin, end) of `text`.
bool Blanked(std::string_view text, size_t begin, size_t end) {
  if (end - begin >= kLongForm) return true;
  const bool glued_before = begin > 0 && IsWordChar(text[begin - 1]) && IsWordChar(text[begin]);
  const bool glued_after = end < text.size() && IsWordChar(text[end]) && IsWordChar(text[end - 1]);
  return !glued_before && !glued_after;
}

// A text with each JSON escape in it decoded, wherever it stands (in a
// string token, a cut one, or between tokens: no document is needed), and
// for each decoded byte the raw bytes it came from.
struct Decoded {
  std::string text;
  std::vector<size_t> from, to;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The \uXXXX at `at` of `raw`; -1 when there is none.
long Escape16(std::string_view raw, size_t at) {
  if (at + 6 > raw.size() || raw[at] != '\\' || raw[at + 1] != 'u') return -1;
  long v = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    const int h = HexValue(raw[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

void AppendUtf8(Decoded* d, unsigned long cp, size_t from, size_t to) {
  char b[4];
  size_t n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp), n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xc0 | (cp >> 6)), b[1] = static_cast<char>(0x80 | (cp & 0x3f)), n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xe0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    b[2] = static_cast<char>(0x80 | (cp & 0x3f));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xf0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    b[3] = static_cast<char>(0x80 | (cp & 0x3f));
    n = 4;
  }
  d->text.append(b, n);
  d->from.insert(d->from.end(), n, from);
  d->to.insert(d->to.end(), n, to);
}

// False when `raw` holds no escape to decode.
bool Decode(std::string_view raw, Decoded* d) {
  if (raw.find('\\') == std::string_view::npos) return false;
  static constexpr std::string_view kNames = "\"\\/bfnrt";
  static constexpr std::string_view kBytes = "\"\\/\b\f\n\r\t";
  bool any = false;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      if (size_t k = kNames.find(raw[i + 1]); k != std::string_view::npos) {
        AppendUtf8(d, static_cast<unsigned char>(kBytes[k]), i, i + 2);
        i += 2, any = true;
        continue;
      }
      if (long cp = Escape16(raw, i); cp >= 0) {
        if (cp >= 0xd800 && cp < 0xdc00) {
          const long low = Escape16(raw, i + 6);
          if (low >= 0xdc00 && low < 0xe000) {
            AppendUtf8(d, 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00), i, i + 12);
            i += 12, any = true;
            continue;
          }
        } else if (cp < 0xdc00 || cp >= 0xe000) {
          AppendUtf8(d, static_cast<unsigned long>(cp), i, i + 6);
          i += 6, any = true;
          continue;
        }
      }
    }
    d->text += raw[i];
    d->from.push_back(i);
    d->to.push_back(i + 1);
    ++i;
  }
  return any;
}

using Span = std::pair<size_t, size_t>;  // [begin, end) of the raw text

// Where the registered forms stand in `text`, as it is and decoded. The
// registry's lock is held.
std::vector<Span> SpansLocked(Registry& r, std::string_view text) {
  const Matcher& m = r.Built();
  std::vector<Span> spans;
  m.Walk(text, [&](size_t begin, size_t end) {
    if (Blanked(text, begin, end)) spans.emplace_back(begin, end);
  });
  Decoded d;
  if (Decode(text, &d)) {
    m.Walk(d.text, [&](size_t begin, size_t end) {
      if (Blanked(d.text, begin, end)) spans.emplace_back(d.from[begin], d.to[end - 1]);
    });
  }
  std::stable_sort(spans.begin(), spans.end());
  return spans;
}

}  // namespace

std::string Scrub(std::string_view text) {
  Registry& r = TheRegistry();
  if (!r.any.load(std::memory_order_acquire)) return std::string(text);
  std::vector<Span> spans;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    spans = SpansLocked(r, text);
  }
  if (spans.empty()) return std::string(text);
  std::string out;
  size_t shown = 0;  // the text before this is written or blanked
  for (size_t i = 0; i < spans.size();) {
    size_t begin = spans[i].first;
    size_t end = spans[i].second;
    for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
    out.append(text.substr(shown, begin - shown));
    out += "xxxxx";
    shown = end;
  }
  out.append(text.substr(shown));
  return out;
}

namespace {

// Where a cut at `at` leaves no part of a UTF-8 character: `at`, or the
// start of the character it would split (a cut at the text's end included,
// where a reader stopped in a character).
size_t CharStart(std::string_view text, size_t at) {
  auto continuation = [&](size_t k) {
    return (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80;
  };
  size_t lead = at;
  while (lead > 0 && continuation(lead - 1)) --lead;
  if (lead == 0) return at;
  const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
  if (c < 0xc0) return at;
  const size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  return at - (lead - 1) < need ? lead - 1 : at;
}

// The start of the longest tail of `text`, of at least `least` bytes, that
// begins a registered form (as it is or decoded) where Scrub's rule would
// blank the form; npos with none.
size_t FormTail(std::string_view text, size_t least = kMinLength) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  const Matcher& m = r.Built();
  size_t found = std::string_view::npos;
  auto look = [&](std::string_view t, auto raw_at) {
    m.Tails(m.Walk(t, [](size_t, size_t) {}), [&](size_t length, size_t longest) {
      if (length < least) return true;
      const size_t at = t.size() - length;
      const bool glued = at > 0 && IsWordChar(t[at - 1]) && IsWordChar(t[at]);
      if (glued && longest < kLongForm) return false;
      found = std::min(found, raw_at(at));
      return true;
    });
  };
  look(text, [](size_t at) { return at; });
  Decoded d;
  if (Decode(text, &d)) look(d.text, [&](size_t at) { return d.from[at]; });
  return found;
}

}  // namespace

Shown Cut(std::string_view text, size_t bound, bool more) {
  Shown shown{Scrub(text), more};
  if (shown.text.size() > bound) shown.cut = true;
  if (!shown.cut) return shown;
  shown.text.resize(CharStart(shown.text, std::min(bound, shown.text.size())));
  if (size_t at = FormTail(shown.text); at != std::string_view::npos) {
    shown.text.resize(at);
    shown.text += "xxxxx";
  }
  return shown;
}

size_t LongestForm() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  return kMostPerByte * r.longest_value;
}

namespace {

// How much of a line held past the stream's buffer goes out now: all but
// the longest form's length, and never part of a form found there.
size_t SafeEnd(std::string_view pending) {
  const size_t hold = LongestForm();
  if (pending.size() <= hold) return 0;
  size_t end = CharStart(pending, pending.size() - hold);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const Span& s : SpansLocked(r, pending)) {
    if (s.first < end && s.second > end) end = s.second;
  }
  return end;
}

}  // namespace

void ClearForTest() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.forms.clear();
  r.seen.clear();
  r.longest_value = 0;
  r.built = SIZE_MAX;
  r.any.store(false, std::memory_order_release);
}

namespace {
constexpr size_t kHeld = 64 * 1024;
}  // namespace

ScrubbingStream::ScrubbingStream(std::ostream* out) : std::ostream(nullptr), buffer_(out) {
  rdbuf(&buffer_);
}

void ScrubbingStream::Buffer::Emit(std::string& pending, size_t upto) {
  std::string line = Scrub(std::string_view(pending).substr(0, upto));
  pending.erase(0, upto);
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
}

ScrubbingStream::Buffer::int_type ScrubbingStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize ScrubbingStream::Buffer::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> lock(mu_);
  std::string& pending = pending_[std::this_thread::get_id()];
  pending.append(s, static_cast<size_t>(n));
  // Whole lines go at once, so that a thread that never flushes loses none.
  if (size_t nl = pending.rfind('\n'); nl != std::string::npos) Emit(pending, nl + 1);
  // A longer line goes as it comes, but for a tail that may begin a form.
  if (pending.size() >= kHeld) {
    if (size_t end = SafeEnd(pending); end > 0) Emit(pending, end);
  }
  return n;
}

int ScrubbingStream::Buffer::sync() {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = pending_.find(std::this_thread::get_id());
  if (it == pending_.end()) return 0;
  // A tail that begins a form waits for the rest: a writer that flushes
  // each chunk it got would otherwise show a secret in two halves.
  std::string& pending = it->second;
  const size_t held = FormTail(pending, 1);
  if (const size_t end = std::min(held, pending.size()); end > 0) Emit(pending, end);
  if (pending.empty()) pending_.erase(it);
  return out_->good() ? 0 : -1;
}

void ScrubbingStream::Buffer::Finish() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, pending] : pending_) {
    const std::string text = Cut(pending, pending.size(), true).text;
    out_->write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  pending_.clear();
  out_->flush();
}

void ScrubbingStream::Finish() { buffer_.Finish(); }

ScrubbingStream& StandardError() {
  static ScrubbingStream* s = new ScrubbingStream(&std::cerr);
  return *s;
}

}  // namespace vurn::secrets
