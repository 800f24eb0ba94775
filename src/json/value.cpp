/*
 * Turns a JSON value into text and supplies shared error values for JSON work. Dump runs one
 * Writer over the tree: Write recurses through objects and arrays with the nesting level, Text
 * quotes keys and strings, and the output gathers in one string that Take hands over at the end.
 * An exception raised on the way is caught in Dump and becomes an error value through CaughtError.
 */
#include "json/value.h"

#include <new>

namespace vurn::json {

// The static is built once and returned on each call, so callers can recognise the error by
// comparing pointers; the three functions below work the same way.
Err OutOfMemoryError() {
  static const Err e = std::make_shared<TextError>("json: out of memory");
  return e;
}

Err TooLargeError() {
  static const Err e = std::make_shared<TextError>(
      "json: the value takes more than " + std::to_string(kMaxBuiltBytes >> 20) + " MiB of memory");
  return e;
}

Err TooLongError() {
  static const Err e = std::make_shared<TextError>("json: the value is longer than " +
                                                   std::to_string(kMaxKeptBytes >> 20) + " MiB");
  return e;
}

Err LongNumberError() {
  static const Err e = std::make_shared<JsonTypeError>(
      "json: a number of more than " + std::to_string(kMaxNumberChars) + " characters");
  return e;
}

namespace detail {

Err CaughtError() {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type; with
    // none being handled this ends the program. bad_alloc comes first because it is itself a
    // std::exception.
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
        // One level less than the members, so the closing brace lines up with the line that opened
        // the object.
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
        // "1.0" becomes "1", while "0.6" and "1e+20" do not end in ".0" and stay.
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
    // The library adds quotes and escapes. The replace handler is needed because the default one
    // throws on invalid UTF-8.
    std::string t = Value(s).dump(-1, ' ', false, Value::error_handler_t::replace);
    if (!opt_.escape_html) {
      out_ += t;
      return;
    }
    for (char c : t) {
      switch (c) {
        case '<':
          out_ += "\\u003c";
          break;
        case '>':
          out_ += "\\u003e";
          break;
        case '&':
          out_ += "\\u0026";
          break;
        default:
          out_ += c;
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

Result<std::string> Dump(const Value& v, int indent) {
  return Dump(v, DumpOptions{.indent = indent});
}

}  // namespace vurn::json
