#include "vurnsdk/log_decode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "json/record.h"
#include "json/value.h"

namespace vurn::vurnsdk {
namespace {

// Where a hit's member goes, from the record's own JSON table so that the
// two never disagree.
using Slot = std::variant<std::string Hit::*, int64_t Hit::*, json::Time Hit::*>;
struct Member {
  std::string_view key;
  Slot slot;
};
constexpr auto kMembers = std::apply(
    [](const auto&... f) {
      return std::array<Member, sizeof...(f)>{Member{f.key, f.member}...};
    },
    JsonFields(json::Of<Hit>{}));
static_assert(kMembers.size() <= 64, "one bit a member in Reader::Fill");

// A strict subset of the generic reader's grammar over text in memory; every
// `false` means "not taken here", never "malformed", and the caller reads
// again with the generic reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The page's members into `out`; `has_total` and `has_data` tell which were
  // present and not null.
  bool Page(LogsSearchResult& out, bool& has_total, bool& has_data) {
    if (Blank() != '{') return false;
    ++p_;
    int c = Blank();
    if (c == '}') return true;
    // A repeated key takes its last value, null too: left to the generic reader.
    bool seen_total = false, seen_data = false;
    for (;;) {
      std::string_view key;
      if (c != '"' || !Key(key) || Blank() != ':') return false;
      ++p_;
      c = Blank();
      if (key == "total") {
        if (seen_total) return false;
        seen_total = true;
        if (c == 'n') {
          if (!Literal("null")) return false;
        } else if (!Int(out.Total)) {
          return false;
        } else {
          has_total = true;
        }
      } else if (key == "data") {
        if (seen_data) return false;
        seen_data = true;
        if (c == 'n') {
          if (!Literal("null")) return false;
        } else if (c != '[' || !Hits(out.Data)) {
          return false;
        } else {
          has_data = true;
        }
      } else if (!SkipScalar(c)) {
        return false;
      }
      c = Blank();
      if (c == '}') return true;
      if (c != ',') return false;
      ++p_;
      c = Blank();
    }
  }

 private:
  int Blank() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
  }

  bool Literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  // At '['.
  bool Hits(std::vector<Hit>& out) {
    ++p_;
    out.clear();
    int c = Blank();
    if (c == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      const char* start = p_;
      Hit& hit = out.emplace_back();
      if (c == 'n') {
        if (!Literal("null")) return false;
      } else if (c != '{' || !Fill(hit)) {
        return false;
      }
      if (out.size() == 1) Reserve(out, p_ - start);
      c = Blank();
      if (c == ']') {
        ++p_;
        return true;
      }
      if (c != ',') return false;
      ++p_;
      c = Blank();
    }
  }

  // Room for as many more hits as the first one's size says, so that the
  // hits (near a kilobyte each) are not moved as the vector grows. Bounded,
  // as the text is the peer's; the pages ordinarily stay far below the bound,
  // and room reserved but not filled is never touched.
  void Reserve(std::vector<Hit>& out, size_t first) {
    size_t more = static_cast<size_t>(end_ - p_) / std::max<size_t>(first, 1);
    out.reserve(1 + std::min(more + more / 4 + 1, kMaxReserved));
  }
  static constexpr size_t kMaxReserved = 10000;

  // At '{'. Peers send the keys in table order, so the search starts where
  // the last key matched.
  bool Fill(Hit& hit) {
    ++p_;
    int c = Blank();
    if (c == '}') {
      ++p_;
      return true;
    }
    uint64_t seen = 0;
    size_t hint = 0;
    for (;;) {
      std::string_view key;
      if (c != '"' || !Key(key) || Blank() != ':') return false;
      ++p_;
      c = Blank();
      size_t found = kMembers.size();
      for (size_t i = 0; i < kMembers.size(); ++i) {
        size_t j = hint + i < kMembers.size() ? hint + i : hint + i - kMembers.size();
        if (kMembers[j].key == key) {
          found = j;
          break;
        }
      }
      if (found == kMembers.size()) {
        if (!SkipScalar(c)) return false;
      } else {
        if (seen & (uint64_t{1} << found)) return false;
        seen |= uint64_t{1} << found;
        hint = found + 1;
        if (c == 'n') {
          if (!Literal("null")) return false;
        } else if (!std::visit([&](auto slot) { return Read(c, hit.*slot); },
                               kMembers[found].slot)) {
          return false;
        }
      }
      c = Blank();
      if (c == '}') {
        ++p_;
        return true;
      }
      if (c != ',') return false;
      ++p_;
      c = Blank();
    }
  }

  bool Read(int c, std::string& out) {
    std::string_view text;
    if (c != '"' || !String(text)) return false;
    out.assign(text);
    return true;
  }
  bool Read(int, int64_t& out) { return Int(out); }
  bool Read(int c, json::Time& out) {
    std::string_view text;
    if (c != '"' || !String(text)) return false;
    Result<json::Time> t = json::Time::Parse(text);
    if (!t) return false;
    out = *t;
    return true;
  }

  // An integer in int64's range; a fraction or an exponent is a float on
  // the wire, which the generic reader refuses for an integer member.
  bool Int(int64_t& out) {
    bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_++ != '0') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    uint64_t u = 0;
    if (p_ - digits <= 19) {  // below 10^19: cannot overflow
      for (const char* d = digits; d < p_; ++d) u = u * 10 + static_cast<uint64_t>(*d - '0');
    } else {
      auto [last, ec] = std::from_chars(digits, p_, u);
      if (ec != std::errc() || last != p_) return false;
    }
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = negative ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    return true;
  }

  // The value of a member the record does not have: only the kinds that
  // need no nesting.
  bool SkipScalar(int c) {
    std::string_view text;
    int64_t n = 0;
    switch (c) {
      case '"':
        return String(text);
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Int(n);
    }
  }

  // At '"'. `out` views the text when it is plain ASCII without escapes,
  // the common case; any other text is the generic reader's to decode (it is
  // read alike anywhere in a document), into scratch_, valid until the next.
  bool String(std::string_view& out) {
    const char* open = p_++;
    while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ < end_ && *p_ == '"') {
      out = std::string_view(open + 1, p_++ - open - 1);
      return true;
    }
    for (; p_ < end_ && *p_ != '"'; ++p_) {
      if (*p_ == '\\' && ++p_ == end_) return false;
    }
    if (p_ == end_) return false;
    Result<json::Value> text = json::Parse(std::string_view(open, ++p_ - open));
    if (!text || !text->is_string()) return false;
    scratch_ = std::move(text->get_ref<std::string&>());
    out = scratch_;
    return true;
  }
  // A key is looked up before its value is read, so it may view scratch_.
  bool Key(std::string_view& out) { return String(out); }

  // Printable ASCII but the quote and the backslash.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();

  const char* p_;
  const char* end_;
  std::string scratch_;
};

// The whole body, a block at a time as the stream holds it, so that an
// exception (the answer's cap) comes only when no block is pending.
bool ReadAll(std::streambuf& sb, std::string& text) {
  try {
    for (;;) {
      std::streamsize n = sb.in_avail();
      if (n > 0) {
        size_t at = text.size();
        text.resize(at + static_cast<size_t>(n));
        text.resize(at + static_cast<size_t>(sb.sgetn(text.data() + at, n)));
        continue;
      }
      int c = sb.sbumpc();
      if (c == std::char_traits<char>::eof()) return true;
      text += std::char_traits<char>::to_char_type(c);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace

namespace detail {

bool ReadLogsSearchText(std::string_view text, LogsSearchResult& out) {
  LogsSearchResult page;
  bool has_total = false, has_data = false;
  if (!Reader(text).Page(page, has_total, has_data)) return false;
  if (has_total) out.Total = page.Total;
  if (has_data) out.Data = std::move(page.Data);
  return true;
}

}  // namespace detail

Err DecodeLogsSearchResult(std::istream& in, LogsSearchResult& out) {
  std::string text;
  try {
    if (ReadAll(*in.rdbuf(), text)) in.setstate(std::ios::eofbit);
    if (detail::ReadLogsSearchText(text, out)) return nullptr;
  } catch (const std::bad_alloc&) {
    return json::OutOfMemoryError();
  }
  // Everything else, and every error text, is the generic reader's.
  std::istringstream replay(std::move(text));
  return json::DecodeInto(replay, out);
}

}  // namespace vurn::vurnsdk
