#include "json/value.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <new>
#include <vector>

namespace vurn::json {
namespace {

Err EndError() {
  static const Err e = std::make_shared<JsonEndError>("json: unexpected end of JSON input");
  return e;
}

// Builds the DOM like nlohmann's own builder, but bounds the nesting depth and
// keeps what the parser reports so that errors become our kinds.
class Builder : public nlohmann::json_sax<Value> {
 public:
  explicit Builder(Value& root) : root_(root) {}

  bool null() override { return Put(nullptr); }
  bool boolean(bool v) override { return Put(v); }
  bool number_integer(number_integer_t v) override { return Put(v); }
  bool number_unsigned(number_unsigned_t v) override { return Put(v); }
  bool number_float(number_float_t v, const string_t&) override { return Put(v); }
  bool string(string_t& v) override { return Put(std::move(v)); }
  bool binary(binary_t&) override { return false; }  // never produced by the text parser
  bool start_object(std::size_t) override { return Open(Value::object()); }
  bool start_array(std::size_t) override { return Open(Value::array()); }
  bool key(string_t& k) override {
    slot_ = &(*stack_.back())[std::move(k)];
    return true;
  }
  bool end_object() override { return Close(); }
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
  std::size_t position() const { return position_; }
  int id() const { return id_; }
  const std::string& message() const { return message_; }
  const std::string& token() const { return token_; }

 private:
  template <class V>
  bool Put(V&& v) {
    Place() = std::forward<V>(v);
    return true;
  }
  Value& Place() {
    if (stack_.empty()) return root_;
    Value& top = *stack_.back();
    if (top.is_array()) {
      top.get_ref<Value::array_t&>().emplace_back();
      return top.get_ref<Value::array_t&>().back();
    }
    return *slot_;
  }
  bool Open(Value v) {
    if (stack_.size() >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    Value& place = Place();
    place = std::move(v);
    stack_.push_back(&place);
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  std::vector<Value*> stack_;
  Value* slot_ = nullptr;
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
  if (b.too_deep()) {
    return std::make_shared<JsonSyntaxError>("json: syntax error: nesting deeper than " +
                                             std::to_string(kMaxDepth) + " levels");
  }
  if (b.id() == 406) {  // number overflow
    return std::make_shared<JsonTypeError>("json: number " + b.token().substr(0, 40) +
                                           " does not fit a 64-bit float");
  }
  if (at_end) return EndError();
  return std::make_shared<JsonSyntaxError>(
      "json: syntax error at byte " + std::to_string(b.position()) + ": " + Reason(b.message()));
}

}  // namespace

Err OutOfMemoryError() {
  static const Err e = std::make_shared<TextError>("json: out of memory");
  return e;
}

namespace detail {

Err CaughtError() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  } catch (const std::exception& e) {
    return MakeError(std::string("json: ") + e.what());
  } catch (...) {
    return MakeError("json: unknown failure");
  }
}

}  // namespace detail

Result<Value> Parse(std::string_view text) {
  try {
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

// The characters of a stream for the parser, taken from memory: what the
// stream has buffered is copied out a block at a time, and the parser's
// character reads are pointer steps instead of calls through the stream.
// Only what is buffered is taken, so nothing is read ahead of the parser;
// what it leaves of the last block goes back with Return.
class StreamChars {
 public:
  explicit StreamChars(std::streambuf* sb) : sb_(sb) {}

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    explicit Iterator(StreamChars* chars = nullptr) : chars_(chars) {}
    char operator*() const { return *chars_->next_; }
    Iterator& operator++() {
      ++chars_->next_;
      return *this;
    }
    // Only ever compared with the end, which is where the stream ends.
    bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }

   private:
    bool AtEnd() const { return chars_ == nullptr || !chars_->Ready(); }
    StreamChars* chars_;
  };

  bool ended() const { return ended_; }

  // Puts back what the parser did not take of the last block.
  void Return() {
    while (next_ < end_) {
      --end_;
      sb_->sputbackc(*end_);
    }
  }

 private:
  bool Ready() {
    if (next_ < end_) return true;
    if (ended_ || sb_ == nullptr) return false;
    if (sb_->sgetc() == std::char_traits<char>::eof()) {
      ended_ = true;
      return false;
    }
    std::streamsize n = std::min<std::streamsize>(sb_->in_avail(), sizeof block_);
    // A stream without a buffer of its own gives one character at a time.
    if (n <= 0) {
      block_[0] = std::char_traits<char>::to_char_type(sb_->sbumpc());
      n = 1;
    } else {
      n = sb_->sgetn(block_, n);
    }
    next_ = block_;
    end_ = block_ + n;
    return next_ < end_;
  }

  std::streambuf* sb_;
  char block_[16384];
  const char* next_ = block_;
  const char* end_ = block_;
  bool ended_ = false;
};

}  // namespace

Result<Value> ParseFirst(std::istream& in) {
  StreamChars chars(in.rdbuf());
  try {
    Value root;
    Builder b(root);
    bool ok = Value::sax_parse(StreamChars::Iterator(&chars), StreamChars::Iterator(), &b,
                               nlohmann::detail::input_format_t::json, false);
    chars.Return();
    if (chars.ended()) in.setstate(std::ios::eofbit);
    if (ok) return root;
    return Fail(ParseFailure(b, !b.too_deep() && chars.ended()));
  } catch (...) {
    chars.Return();
    return Fail(detail::CaughtError());
  }
}

namespace {

// nlohmann's layout, with the program's own rules for floats and for the
// characters that are unsafe when JSON lands inside HTML.
class Writer {
 public:
  explicit Writer(const DumpOptions& opt) : opt_(opt) {}

  void Write(const Value& v, int level) {
    switch (v.type()) {
      case Value::value_t::object: {
        if (v.empty()) {
          out_ += "{}";
          return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : v.items()) {
          if (!first) out_ += ',';
          first = false;
          Break(level + 1);
          Text(key);
          out_ += opt_.indent >= 0 ? ": " : ":";
          Write(member, level + 1);
        }
        Break(level);
        out_ += '}';
        return;
      }
      case Value::value_t::array: {
        if (v.empty()) {
          out_ += "[]";
          return;
        }
        out_ += '[';
        bool first = true;
        for (const Value& item : v) {
          if (!first) out_ += ',';
          first = false;
          Break(level + 1);
          Write(item, level + 1);
        }
        Break(level);
        out_ += ']';
        return;
      }
      case Value::value_t::string:
        Text(v.get_ref<const Value::string_t&>());
        return;
      case Value::value_t::number_float: {
        // The shortest text that reads back to the same number, and no
        // ".0" on integral values: 1, 0.6, 1e+20.
        std::string t = v.dump();
        if (t.size() > 2 && t.ends_with(".0")) t.resize(t.size() - 2);
        out_ += t;
        return;
      }
      default:
        out_ += v.dump();
        return;
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  void Break(int level) {
    if (opt_.indent < 0) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(opt_.indent) * static_cast<size_t>(level), ' ');
  }

  void Text(const std::string& s) {
    std::string t = Value(s).dump(-1, ' ', false, Value::error_handler_t::replace);
    if (!opt_.escape_html) {
      out_ += t;
      return;
    }
    for (char c : t) {
      switch (c) {
        case '<': out_ += "\\u003c"; break;
        case '>': out_ += "\\u003e"; break;
        case '&': out_ += "\\u0026"; break;
        default: out_ += c;
      }
    }
  }

  const DumpOptions& opt_;
  std::string out_;
};

}  // namespace

Result<std::string> Dump(const Value& v, const DumpOptions& opt) {
  try {
    Writer w(opt);
    w.Write(v, 0);
    return w.Take();
  } catch (...) {
    return Fail(detail::CaughtError());
  }
}

Result<std::string> Dump(const Value& v, int indent) { return Dump(v, DumpOptions{.indent = indent}); }

}  // namespace vurn::json
