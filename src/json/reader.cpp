#include "json/reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "secrets/secrets.h"

namespace vurn::json {

Err detail::Allowance::StopError() const {
  switch (stop) {
    case kTooLarge:
      return TooLargeError();
    case kLongNumber:
      return LongNumberError();
    case kTooLong:
      return TooLongError();
    case kGoing:
      break;
  }
  return nullptr;
}

namespace {

Err EndError() {
  static const Err e = std::make_shared<JsonEndError>("json: unexpected end of JSON input");
  return e;
}

// What a tree's pieces cost, growth room and the allocator's share
// included: counted against kMaxBuiltBytes, as an answer of small values
// costs many times its bytes.
constexpr size_t kTreeElementCost = 2 * sizeof(Value);
constexpr size_t kTreeMemberCost = 3 * sizeof(std::pair<std::string, Value>) + 48;
constexpr size_t kTreeContainerCost = 64;
// A string value is a string of its own on the heap: 32 bytes in a block of 48.
constexpr size_t kTreeStringCost = 48;
using detail::HeapCost;

// Builds the DOM like nlohmann's own builder, but bounds the nesting depth and
// what it builds, and keeps what the parser reports so that errors become our
// kinds.
class Builder : public nlohmann::json_sax<Value> {
  // An open array or object: the root or an array's element (`value`), or
  // the value of pending member `member`. An object's members wait in
  // pending_ from `first` on until it closes; a large object's keys are
  // found through `index` (by hash), so that many members cost no square.
  static constexpr size_t kNoMember = static_cast<size_t>(-1);
  static constexpr size_t kIndexFrom = 16;
  struct Level {
    Value* value;
    size_t member;
    size_t first;
    std::unique_ptr<std::unordered_multimap<size_t, size_t>> index;
  };

 public:
  static constexpr bool kDropsText = false;
  // `depth`: the levels already open around `root`, counted against kMaxDepth.
  // `allowance`: what it may still build, shared with the other builders
  // and readers of the same reading; its own when null.
  explicit Builder(Value& root, size_t depth = 0, detail::Allowance* allowance = nullptr)
      : root_(root), depth_(depth), allowance_(allowance != nullptr ? allowance : &own_) {}

  bool null() override { return Put(nullptr); }
  bool boolean(bool v) override { return Put(v); }
  bool number_integer(number_integer_t v) override { return Put(v); }
  bool number_unsigned(number_unsigned_t v) override { return Put(v); }
  // The library's lexer has held the token whole by now; what the fast
  // reader refuses must not pass because it gave up earlier in the text.
  bool number_float(number_float_t v, const string_t& text) override {
    if (text.size() > kMaxNumberChars) {
      allowance_->stop = detail::Allowance::kLongNumber;
      return false;
    }
    return Put(v);
  }
  bool string(string_t& v) override {
    return Charge(kTreeStringCost + HeapCost(v.size())) && Put(std::move(v));
  }
  bool binary(binary_t&) override { return false; }  // never produced by the text parser
  bool start_object(std::size_t) override { return Open(Value::object()); }
  bool start_array(std::size_t) override { return Open(Value::array()); }
  bool key(string_t& k) override {
    // A repeated key keeps its place and takes the last value.
    Level& top = stack_.back();
    size_t hash = 0;
    if (top.index == nullptr && pending_.size() - top.first < kIndexFrom) {
      for (size_t i = top.first; i < pending_.size(); ++i) {
        if (pending_[i].first == k) {
          slot_ = i;
          return true;
        }
      }
    } else {
      if (top.index == nullptr) {
        top.index = std::make_unique<std::unordered_multimap<size_t, size_t>>();
        for (size_t i = top.first; i < pending_.size(); ++i) {
          top.index->emplace(std::hash<std::string>{}(pending_[i].first), i);
        }
      }
      hash = std::hash<std::string>{}(k);
      for (auto [at, end] = top.index->equal_range(hash); at != end; ++at) {
        if (pending_[at->second].first == k) {
          slot_ = at->second;
          return true;
        }
      }
    }
    if (!Charge(kTreeMemberCost + HeapCost(k.size()))) return false;
    if (pending_.capacity() == 0) pending_.reserve(32);
    slot_ = pending_.size();
    pending_.emplace_back(std::move(k), Value());
    if (top.index != nullptr) top.index->emplace(hash, slot_);
    return true;
  }
  bool end_object() override {
    // The object takes its members at once, moved: grown member by member,
    // its vector would copy every member on each growth (a const key makes
    // the pair's move throwing, so the vector copies whole subtrees).
    const Level& top = stack_.back();
    auto& members = At(top).get_ref<Value::object_t&>();
    members.reserve(pending_.size() - top.first);
    for (size_t i = top.first; i < pending_.size(); ++i) {
      members.emplace_back(std::move(pending_[i].first), std::move(pending_[i].second));
    }
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(top.first), pending_.end());
    return Close();
  }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    position_ = position;
    id_ = ex.id;
    message_ = ex.what();
    token_ = last_token;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  bool too_large() const { return allowance_->stop == detail::Allowance::kTooLarge; }
  bool long_number() const { return allowance_->stop == detail::Allowance::kLongNumber; }
  bool too_long() const { return allowance_->stop == detail::Allowance::kTooLong; }
  detail::Allowance& allowance() { return *allowance_; }
  std::size_t position() const { return position_; }
  int id() const { return id_; }
  const std::string& message() const { return message_; }
  const std::string& token() const { return token_; }

 private:
  bool Charge(size_t bytes) { return allowance_->Charge(bytes); }
  template <class V>
  bool Put(V&& v) {
    Value* place = Place();
    if (place == nullptr) return false;
    *place = std::forward<V>(v);
    return true;
  }
  // Null when the bound is met.
  Value* Place() {
    if (stack_.empty()) return &root_;
    Level& top = stack_.back();
    Value& open = At(top);
    if (open.is_array()) {
      if (!Charge(kTreeElementCost)) return nullptr;
      open.get_ref<Value::array_t&>().emplace_back();
      return &open.get_ref<Value::array_t&>().back();
    }
    return &pending_[slot_].second;
  }
  Value& At(const Level& l) { return l.member == kNoMember ? *l.value : pending_[l.member].second; }
  bool Open(Value v) {
    if (stack_.size() + depth_ >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    bool in_object = !stack_.empty() && !At(stack_.back()).is_array();
    Value* place = Place();
    if (place == nullptr || !Charge(kTreeContainerCost)) return false;
    *place = std::move(v);
    // An object's member is found again by its index: pending_ may move.
    stack_.push_back(
        {in_object ? nullptr : place, in_object ? slot_ : kNoMember, pending_.size(), nullptr});
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  size_t depth_;
  detail::Allowance own_;
  detail::Allowance* allowance_;
  std::vector<Level> stack_;
  std::vector<std::pair<std::string, Value>> pending_;
  size_t slot_ = 0;  // the pending member the next value goes to
  bool too_deep_ = false;
  std::size_t position_ = 0;
  int id_ = 0;
  std::string message_;
  std::string token_;
};

// nlohmann's parse message with the echo of the input ("last read: '...'")
// cut out: a body that fails to parse may hold a credential.
std::string Reason(const std::string& message) {
  std::string_view m = message;
  if (size_t dash = m.find(" - "); dash != std::string_view::npos) m.remove_prefix(dash + 3);
  constexpr std::string_view kLastRead = "; last read: '";
  constexpr std::string_view kLastReadAlone = "last read: '";
  size_t cut = m.find(kLastRead);
  size_t skip = kLastRead.size();
  if (cut == std::string_view::npos && m.starts_with(kLastReadAlone)) {
    cut = 0;
    skip = kLastReadAlone.size();
  }
  if (cut == std::string_view::npos) return std::string(m);
  std::string out(m.substr(0, cut));
  std::string_view rest = m.substr(cut + skip);
  if (size_t expected = rest.rfind("; expected "); expected != std::string_view::npos) {
    out += rest.substr(expected);
  }
  return out;
}

Err ParseFailure(const Builder& b, bool at_end) {
  if (b.too_large()) return TooLargeError();
  if (b.long_number()) return LongNumberError();
  if (b.too_long()) return TooLongError();
  if (b.too_deep()) {
    return std::make_shared<JsonSyntaxError>("json: syntax error: nesting deeper than " +
                                             std::to_string(kMaxDepth) + " levels");
  }
  if (b.id() == 406) {  // number overflow
    return std::make_shared<JsonTypeError>("json: number " + secrets::Cut(b.token(), 40).text +
                                           " does not fit a 64-bit float");
  }
  if (at_end) return EndError();
  return std::make_shared<JsonSyntaxError>(
      "json: syntax error at byte " + std::to_string(b.position()) + ": " + Reason(b.message()));
}

// A reader for what answers nearly always are: well-formed JSON without a
// byte order mark, integers that fit 64 bits, strings of valid UTF-8. It
// takes runs of plain string bytes at once where nlohmann's lexer takes a
// character at a time, and feeds the same Builder. On anything else it gives
// up (false) and the caller parses again with nlohmann, whose values and
// error texts stay the reference; so it must never accept what nlohmann
// refuses, nor read a value differently.
//
// `Src` has a window [next_, end_) and Ready(), which refills it and is
// false at the end of the input. A string past what the reading may still
// build, and a number token past kMaxNumberChars, stop it for good in
// `allowance` before they are held whole.
template <class Src, class Sink = Builder>
class FastReader {
 public:
  FastReader(Src& src, Sink& b, detail::Allowance& allowance)
      : src_(src), b_(b), allowance_(allowance) {}

  // Reads one value after optional blanks. With `take_number_end`, the byte
  // that ends a bare number is consumed, as nlohmann's lexer does.
  bool Read(bool take_number_end) {
    take_number_end_ = take_number_end;
    return Value(Blank(), true);
  }

  // The pieces, also for StraightReader.
  int Peek() { return src_.Ready() ? static_cast<unsigned char>(*src_.next_) : -1; }
  void Skip() { ++src_.next_; }
  int Next() {
    int c = Peek();
    if (c >= 0) Skip();
    return c;
  }
  // The next byte that is not a blank, left unread; -1 at the end.
  int Blank() {
    for (;;) {
      int c = Peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
      Skip();
    }
  }
  static bool Digit(int c) { return c >= '0' && c <= '9'; }

  // `c` is the value's first byte, not yet consumed.
  bool Value(int c, bool top) {
    switch (c) {
      case '{':
        Skip();
        return Object();
      case '[':
        Skip();
        return Array();
      case '"':
        Skip();
        return String(text_) && b_.string(text_);
      case 't':
        return Literal("true") && b_.boolean(true);
      case 'f':
        return Literal("false") && b_.boolean(false);
      case 'n':
        return Literal("null") && b_.null();
      default:
        return (c == '-' || Digit(c)) && Number(top);
    }
  }

  bool Object() {
    if (!b_.start_object(static_cast<std::size_t>(-1))) return false;
    int c = Blank();
    if (c == '}') {
      Skip();
      return b_.end_object();
    }
    for (;;) {
      if (c != '"') return false;
      Skip();
      if (!String(key_) || !b_.key(key_)) return false;
      if (Blank() != ':') return false;
      Skip();
      if (!Value(Blank(), false)) return false;
      c = Blank();
      if (c == '}') {
        Skip();
        return b_.end_object();
      }
      if (c != ',') return false;
      Skip();
      c = Blank();
    }
  }

  bool Array() {
    if (!b_.start_array(static_cast<std::size_t>(-1))) return false;
    int c = Blank();
    if (c == ']') {
      Skip();
      return b_.end_array();
    }
    for (;;) {
      if (!Value(c, false)) return false;
      c = Blank();
      if (c == ']') {
        Skip();
        return b_.end_array();
      }
      if (c != ',') return false;
      Skip();
      c = Blank();
    }
  }

  bool Literal(std::string_view word) {
    for (char w : word) {
      if (Next() != static_cast<unsigned char>(w)) return false;
    }
    return true;
  }

  // The digits from here on into number_; false past kMaxNumberChars.
  bool Digits() {
    int c;
    while (Digit(c = Peek())) {
      if (number_.size() == kMaxNumberChars) {
        allowance_.stop = detail::Allowance::kLongNumber;
        return false;
      }
      number_ += static_cast<char>(c);
      Skip();
    }
    return true;
  }

  bool Number(bool top) {
    number_.clear();
    bool integral = true;
    bool negative = Peek() == '-';
    if (negative) {
      number_ += '-';
      Skip();
    }
    int c = Next();
    if (!Digit(c)) return false;
    number_ += static_cast<char>(c);
    if (c != '0' && !Digits()) return false;
    c = Peek();
    if (c == '.') {
      integral = false;
      number_ += '.';
      Skip();
      if (!Digit(Peek()) || !Digits()) return false;
      c = Peek();
    }
    if (c == 'e' || c == 'E') {
      integral = false;
      number_ += static_cast<char>(c);
      Skip();
      c = Peek();
      if (c == '+' || c == '-') number_ += static_cast<char>(c), Skip();
      if (!Digit(Peek()) || !Digits()) return false;
      c = Peek();
    }
    if (top && take_number_end_ && c >= 0) Skip();
    const char* first = number_.data() + (negative ? 1 : 0);
    const char* last = number_.data() + number_.size();
    if (integral) {
      uint64_t u = 0;
      auto [end, ec] = std::from_chars(first, last, u);
      // Out of range: nlohmann makes it a float, which is left to it.
      if (ec != std::errc() || end != last) return false;
      if (!negative) return b_.number_unsigned(u);
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      return b_.number_integer(-static_cast<int64_t>(u));
    }
    double d = 0;
    auto [end, ec] = std::from_chars(number_.data(), last, d);
    if (ec != std::errc() || end != last || !std::isfinite(d)) return false;
    return b_.number_float(d, number_);
  }

  // The rest of a string whose opening quote is read.
  bool String(std::string& out) {
    out.clear();
    for (;;) {
      if (!src_.Ready()) return false;
      const char* p = src_.next_;
      const char* q = p;
      while (q < src_.end_ && kPlain[static_cast<unsigned char>(*q)]) ++q;
      // A value skipped is checked, not kept.
      if constexpr (Sink::kDropsText) out.clear();
      out.append(p, q);
      src_.next_ = q;
      if (HeapCost(out.size()) > allowance_.left) {
        allowance_.stop = detail::Allowance::kTooLarge;
        return false;
      }
      if (q == src_.end_) continue;
      int c = Next();
      if (c == '"') return true;
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else if (c < 0x20 || !Utf8(c, out)) {
        return false;
      }
    }
  }

  // A multi-byte character after its lead byte, with the ranges of RFC 3629.
  bool Utf8(int lead, std::string& out) {
    int low = 0x80, high = 0xBF, more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    out += static_cast<char>(lead);
    for (int i = 0; i < more; ++i) {
      int c = Next();
      if (c < low || c > high) return false;
      out += static_cast<char>(c);
      low = 0x80;
      high = 0xBF;
    }
    return true;
  }

  int Hex4() {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      int c = Next();
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  bool Escape(std::string& out) {
    constexpr std::string_view kShort = "\"\\/bfnrt";
    constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
    int c = Next();
    if (size_t k = kShort.find(static_cast<char>(c)); c >= 0 && k != std::string_view::npos) {
      out += kMeant[k];
      return true;
    }
    if (c != 'u') return false;
    int cp = Hex4();
    if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (Next() != '\\' || Next() != 'u') return false;
      int low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
  }

  // The bytes a string takes as they are: printable ASCII but the quote
  // and the backslash.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();

 private:
  Src& src_;
  Sink& b_;
  detail::Allowance& allowance_;
  bool take_number_end_ = false;
  std::string text_;
  std::string key_;
  std::string number_;
};

// A text in memory as FastReader's source.
struct TextSource {
  const char* next_;
  const char* end_;
  bool Ready() const { return next_ < end_; }
};

// nlohmann's lexer takes a byte-order mark at the start of a reading, so the
// fast readers do too, or they would leave every such answer (and its long
// tokens) to it. False at a broken mark, left for nlohmann's error.
template <class Src>
bool TakeBom(Src& src) {
  static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
  if (!src.Ready() || static_cast<unsigned char>(*src.next_) != kBom[0]) return true;
  for (unsigned char want : kBom) {
    if (!src.Ready() || static_cast<unsigned char>(*src.next_) != want) return false;
    ++src.next_;
  }
  return true;
}

}  // namespace

Result<Value> Parse(std::string_view text) {
  try {
    {
      Value root;
      Builder b(root);
      TextSource src{text.data(), text.data() + text.size()};
      if (TakeBom(src) && FastReader<TextSource>(src, b, b.allowance()).Read(false)) {
        while (src.next_ < src.end_ && (*src.next_ == ' ' || *src.next_ == '\t' ||
                                        *src.next_ == '\n' || *src.next_ == '\r')) {
          ++src.next_;
        }
        if (src.next_ == src.end_) return root;
      } else if (Err e = b.allowance().StopError()) {
        return Fail(e);  // the library would build the same up to here, or hold the number
      }
    }
    Value root;
    Builder b(root);
    if (Value::sax_parse(text.data(), text.data() + text.size(), &b)) return root;
    // The parser reports one past the last byte when it ran out of input.
    return Fail(ParseFailure(b, !b.too_deep() && b.position() > text.size()));
  } catch (...) {
    return Fail(detail::CaughtError());
  }
}

namespace {

// The characters of a stream for the parsers, taken from memory: what the
// stream has buffered is copied out a block at a time, and character reads
// are pointer steps instead of calls through the stream. Only what is
// buffered is taken, so nothing is read ahead of the parser; what it leaves
// of the last block goes back with Return. Every block taken is kept, so
// that nlohmann's parser can read the value again from its first byte when
// FastReader gives up.
class StreamChars {
 public:
  explicit StreamChars(std::streambuf* sb) : sb_(sb) {}
  // The text goes with the reading; what it cost goes back to the scope.
  ~StreamChars() { detail::UnchargeShared(charged_); }
  StreamChars(const StreamChars&) = delete;
  StreamChars& operator=(const StreamChars&) = delete;

  // nlohmann's view: the bytes taken so far from the first, then the stream's.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    explicit Iterator(StreamChars* chars = nullptr) : chars_(chars) {}
    char operator*() const { return chars_->taken_[chars_->replayed_]; }
    Iterator& operator++() {
      ++chars_->replayed_;
      return *this;
    }
    // Only ever compared with the end, which is where the stream ends.
    bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }

   private:
    bool AtEnd() const { return chars_ == nullptr || !chars_->ReplayReady(); }
    StreamChars* chars_;
  };

  bool ended() const { return ended_; }

  // What is kept from now on is charged to the thread's shared budget, if
  // any, as twice its bytes like a string that grew: the answers of a
  // listing hold their texts for a second reader as well as what they build.
  // The text itself is bounded by max_kept_bytes, a value's length, apart
  // from what the reading builds: an answer read whole has that cap already,
  // and a stream's one message gets it here. Past either the window stays
  // empty, as at the end of the input, with the stop recorded in
  // `allowance` (null: nothing is charged).
  void ChargeTo(detail::Allowance* allowance) { allowance_ = allowance; }

  // From now on, what the Iterator reads is what counts as consumed.
  void StartReplay() { replayed_ = 0; }

  // Puts back what was not consumed of the last block.
  void Return() {
    if (replaying()) {
      size_t left = std::min(taken_.size() - replayed_, static_cast<size_t>(end_ - block()));
      next_ = end_ - left;
    }
    while (next_ < end_) {
      --end_;
      sb_->sputbackc(*end_);
    }
  }

  // FastReader's window.
  bool Ready() { return next_ < end_ || Refill(); }
  const char* next_ = nullptr;
  const char* end_ = nullptr;

 private:
  static constexpr std::streamsize kBlock = 16384;

  // Out of line, so that the reader's byte steps stay small enough to inline.
  [[gnu::noinline]] bool Refill() {
    if (ended_ || sb_ == nullptr) return false;
    if (sb_->sgetc() == std::char_traits<char>::eof()) {
      ended_ = true;
      return false;
    }
    std::streamsize n = std::min<std::streamsize>(sb_->in_avail(), kBlock);
    const size_t kept = static_cast<size_t>(std::max<std::streamsize>(n, 1));
    if (allowance_ != nullptr) {
      if (kept > detail::max_kept_bytes - std::min(taken_.size(), detail::max_kept_bytes)) {
        allowance_->stop = detail::Allowance::kTooLong;
        return false;
      }
      if (!detail::ChargeShared(2 * kept)) {
        allowance_->stop = detail::Allowance::kTooLarge;
        return false;
      }
      charged_ += 2 * kept;
    }
    size_t at = taken_.size();
    // A stream without a buffer of its own gives one character at a time.
    if (n <= 0) {
      taken_.push_back(std::char_traits<char>::to_char_type(sb_->sbumpc()));
    } else {
      taken_.resize(at + static_cast<size_t>(n));
      taken_.resize(at + static_cast<size_t>(sb_->sgetn(taken_.data() + at, n)));
    }
    block_at_ = at;
    next_ = taken_.data() + at;
    end_ = taken_.data() + taken_.size();
    return next_ < end_;
  }

  bool replaying() const { return replayed_ != kNotReplaying; }
  const char* block() const { return taken_.data() + block_at_; }
  bool ReplayReady() {
    if (replayed_ < taken_.size()) return true;
    next_ = end_;
    return Ready();
  }

  static constexpr size_t kNotReplaying = static_cast<size_t>(-1);
  std::streambuf* sb_;
  detail::Allowance* allowance_ = nullptr;
  size_t charged_ = 0;  // of the shared budget, for taken_
  std::string taken_;
  size_t block_at_ = 0;  // where the last block starts in taken_
  size_t replayed_ = kNotReplaying;
  bool ended_ = false;
};

}  // namespace

namespace {

// The value of the stream again from its first byte, by nlohmann's parser,
// into `tree`; the stream keeps what follows. May throw.
Err ParseReplayed(StreamChars& chars, std::istream& in, Value& tree) {
  chars.StartReplay();
  Builder b(tree);
  chars.ChargeTo(&b.allowance());
  bool ok = Value::sax_parse(StreamChars::Iterator(&chars), StreamChars::Iterator(), &b,
                             nlohmann::detail::input_format_t::json, false);
  chars.ChargeTo(nullptr);
  chars.Return();
  if (chars.ended()) in.setstate(std::ios::eofbit);
  if (ok) return nullptr;
  return ParseFailure(b, !b.too_deep() && chars.ended());
}

// A sink for FastReader that keeps nothing but checks the nesting depth.
class Skipper {
 public:
  static constexpr bool kDropsText = true;
  explicit Skipper(size_t depth) : depth_(depth) {}
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(int64_t) { return true; }
  bool number_unsigned(uint64_t) { return true; }
  bool number_float(double, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool key(std::string&) { return true; }
  bool start_object(std::size_t) { return Open(); }
  bool start_array(std::size_t) { return Open(); }
  bool end_object() { return --depth_, true; }
  bool end_array() { return --depth_, true; }

 private:
  bool Open() { return depth_ < kMaxDepth && (++depth_, true); }
  size_t depth_;
};

// A sink for FastReader's Number: the number read.
struct NumberSink {
  static constexpr bool kDropsText = false;
  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(int64_t v) {
    n = {.kind = Reader::Number::kInteger, .i = v};
    return true;
  }
  bool number_unsigned(uint64_t v) {
    n = {.kind = Reader::Number::kUnsigned, .u = v};
    return true;
  }
  bool number_float(double v, const std::string&) {
    n = {.kind = Reader::Number::kFloat, .d = v};
    return true;
  }
  bool string(std::string&) { return false; }
  bool key(std::string&) { return false; }
  bool start_object(std::size_t) { return false; }
  bool start_array(std::size_t) { return false; }
  bool end_object() { return false; }
  bool end_array() { return false; }
  Reader::Number n;
};

// The Reader over FastReader's pieces, so that it accepts what FastReader
// accepts and reads it as FastReader does.
template <class Src>
class StraightReader : public Reader {
 public:
  explicit StraightReader(Src& src) : src_(src), fr_(src, numbers_, allowance_) {}
  detail::Allowance& allowance() { return allowance_; }

  int Peek() override { return fr_.Blank(); }
  bool String(std::string& out) override {
    if (fr_.Blank() != '"') return false;
    fr_.Skip();
    return fr_.String(out);
  }
  bool Num(Number& out) override {
    fr_.Blank();
    if (!fr_.Number(false)) return false;
    out = numbers_.n;
    return true;
  }
  bool Literal(std::string_view word) override {
    fr_.Blank();
    return fr_.Literal(word);
  }
  bool BeginObject() override { return Open('{'); }
  bool NextKey(std::string_view& key, bool& done) override {
    if (!Next('}', done)) return false;
    if (done) return true;
    if (fr_.Blank() != '"') return false;
    fr_.Skip();
    if (!fr_.String(key_) || fr_.Blank() != ':') return false;
    fr_.Skip();
    key = key_;
    return true;
  }
  bool BeginArray() override { return Open('['); }
  bool NextElement(bool& done) override { return Next(']', done); }
  bool Skip() override {
    Skipper skip(depth_);
    FastReader<Src, Skipper> r(src_, skip, allowance_);
    return r.Value(r.Blank(), false);
  }
  bool Tree(Value& out) override {
    Builder b(out, depth_, &allowance_);
    FastReader<Src> r(src_, b, allowance_);
    return r.Value(r.Blank(), false);
  }

 private:
  bool Open(int c) {
    if (fr_.Blank() != c || depth_ >= kMaxDepth) return false;
    fr_.Skip();
    ++depth_;
    first_ = true;
    return true;
  }
  // At the start of a member or an element: the closing `c` (done), or a
  // comma unless it is the first.
  bool Next(int c, bool& done) {
    int at = fr_.Blank();
    done = at == c;
    if (done) {
      fr_.Skip();
      --depth_;
      first_ = false;
      return true;
    }
    if (!first_) {
      if (at != ',') return false;
      fr_.Skip();
    }
    first_ = false;
    return true;
  }

  Src& src_;
  NumberSink numbers_;
  FastReader<Src, NumberSink> fr_;
  size_t depth_ = 0;
  bool first_ = false;  // just after "{" or "["
  std::string key_;
};

}  // namespace

Result<bool> ParseFirstStraight(std::istream& in, bool (*straight)(Reader&, void*), void* arg,
                                Value& tree) {
  StreamChars chars(in.rdbuf());
  try {
    {
      StraightReader<StreamChars> reader(chars);
      chars.ChargeTo(&reader.allowance());
      bool took = TakeBom(chars) && straight(reader, arg);
      chars.ChargeTo(nullptr);
      if (took) {
        chars.Return();
        if (chars.ended()) in.setstate(std::ios::eofbit);
        return true;
      }
      // The tree would build the same up to here, or hold the number.
      if (Err e = reader.StopError()) {
        chars.Return();
        return Fail(e);
      }
    }
    // nlohmann's parser reads what FastReader reads as FastReader does, so
    // the value is ParseFirst's.
    if (Err e = ParseReplayed(chars, in, tree)) return Fail(e);
    return false;
  } catch (...) {
    chars.Return();
    return Fail(detail::CaughtError());
  }
}

Result<Value> ParseFirst(std::istream& in) {
  StreamChars chars(in.rdbuf());
  try {
    {
      Value root;
      Builder b(root);
      chars.ChargeTo(&b.allowance());
      bool took = TakeBom(chars) && FastReader<StreamChars>(chars, b, b.allowance()).Read(true);
      chars.ChargeTo(nullptr);
      if (took) {
        chars.Return();
        if (chars.ended()) in.setstate(std::ios::eofbit);
        return root;
      }
      if (Err e = b.allowance().StopError()) {
        chars.Return();
        return Fail(e);
      }
    }
    Value root;
    if (Err e = ParseReplayed(chars, in, root)) return Fail(e);
    return root;
  } catch (...) {
    chars.Return();
    return Fail(detail::CaughtError());
  }
}

}  // namespace vurn::json
