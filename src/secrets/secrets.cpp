#include "secrets/secrets.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace vurn::secrets {
namespace {

struct Registry {
  std::mutex mu;
  std::vector<std::string> forms;  // longest first, no duplicates
  size_t longest = 0;
  std::atomic<bool> any{false};
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // never destroyed: abandoned tasks may write
  return *r;
}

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
    if (std::find(r.forms.begin(), r.forms.end(), f) != r.forms.end()) continue;
    r.longest = std::max(r.longest, f.size());
    r.forms.push_back(std::move(f));
  }
  std::stable_sort(r.forms.begin(), r.forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  r.any.store(true, std::memory_order_release);
}

std::string Scrub(std::string_view text) {
  Registry& r = TheRegistry();
  if (!r.any.load(std::memory_order_acquire)) return std::string(text);
  std::vector<std::pair<size_t, size_t>> spans;  // [begin, end)
  {
    std::lock_guard<std::mutex> lock(r.mu);
    for (const std::string& f : r.forms) {
      for (size_t at = text.find(f); at != std::string_view::npos; at = text.find(f, at + 1)) {
        const size_t end = at + f.size();
        const bool cut_before = at > 0 && IsWordChar(text[at - 1]) && IsWordChar(f.front());
        const bool cut_after = end < text.size() && IsWordChar(text[end]) && IsWordChar(f.back());
        if (!cut_before && !cut_after) spans.emplace_back(at, end);
      }
    }
  }
  if (spans.empty()) return std::string(text);
  std::stable_sort(spans.begin(), spans.end());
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
  auto continuation = [&](size_t k) { return (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80; };
  size_t lead = at;
  while (lead > 0 && continuation(lead - 1)) --lead;
  if (lead == 0) return at;
  const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
  if (c < 0xc0) return at;
  const size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  return at - (lead - 1) < need ? lead - 1 : at;
}

// The start of the longest tail of `text` that a registered form begins
// with and that Scrub's rule would blank there; npos with none.
size_t FormTail(std::string_view text) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  const size_t from = text.size() > r.longest ? text.size() - r.longest : 0;
  for (size_t at = from; at + kMinLength <= text.size(); ++at) {
    const std::string_view tail = text.substr(at);
    for (const std::string& f : r.forms) {
      if (f.size() <= tail.size() || f.compare(0, tail.size(), tail) != 0) continue;
      const bool glued = at > 0 && IsWordChar(text[at - 1]) && IsWordChar(f.front());
      if (!glued) return at;
    }
  }
  return std::string_view::npos;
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
  return r.longest;
}

void ClearForTest() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.forms.clear();
  r.longest = 0;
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
  size_t nl = pending.rfind('\n');
  if (nl != std::string::npos || pending.size() >= kHeld) {
    Emit(pending, nl == std::string::npos ? pending.size() : nl + 1);
  }
  return n;
}

int ScrubbingStream::Buffer::sync() {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = pending_.find(std::this_thread::get_id());
  if (it == pending_.end()) return 0;
  if (!it->second.empty()) Emit(it->second, it->second.size());
  pending_.erase(it);
  return out_->good() ? 0 : -1;
}

ScrubbingStream& StandardError() {
  static ScrubbingStream* s = new ScrubbingStream(&std::cerr);
  return *s;
}

}  // namespace vurn::secrets
