// Option sources: a YAML mapping keyed by long flag names, loaded from a
// file or an http/https address, and the factory that finds it from a flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/altsrc/yaml.h"

namespace vurn::altsrc {

// Lookups by a flag's whole name text ("i, image"). A key that is absent
// gives false, 0 or "" and no error. Safe to share read-only.
class InputSourceContext {
 public:
  virtual ~InputSourceContext() = default;
  virtual Result<bool> Bool(std::string_view name) const = 0;
  virtual Result<int64_t> Int(std::string_view name) const = 0;
  virtual Result<std::string> String(std::string_view name) const = 0;
};
using InputSourcePtr = std::shared_ptr<const InputSourceContext>;

// The document's top-level mapping. The key of a flag is the longest of its
// names ("image" for "i, image"; of equal lengths the first), compared
// exactly, so a short name in the file is never found. A present value must
// be a boolean for Bool, an integer for Int, and a text or a sequence of
// texts (joined with ";") for String; any other kind fails with
// "Mismatched type for flag '<name text>'. Expected '<bool|int|string|list
// of strings>' but actual is '<KindName>'". A name text holding "." that is
// not a top-level key is also looked up as a path through nested mappings
// (no sequence for String there).
class MapInputSource : public InputSourceContext {
 public:
  explicit MapInputSource(std::map<std::string, Value> value_map)
      : value_map_(std::move(value_map)) {}
  Result<bool> Bool(std::string_view name) const override;
  Result<int64_t> Int(std::string_view name) const override;
  Result<std::string> String(std::string_view name) const override;

 private:
  // The value for the flag, null when absent; `nested` tells it came by path.
  const Value* Find(std::string_view name, bool* nested) const;
  std::map<std::string, Value> value_map_;
};

// What a fetched option file may cost: a transfer that brings fewer than
// `min_bytes_per_second` on average over any `stall_window` (waiting for the
// answer included) is aborted, and so is a body beyond `max_body` bytes.
// There is no overall time limit.
// The most bytes an option or stack file may hold, fetched or read from disk
// or a pipe.
inline constexpr size_t kMaxFileBytes = size_t{64} << 20;

struct FetchLimits {
  std::chrono::milliseconds stall_window{60000};
  int64_t min_bytes_per_second = 1;
  size_t max_body = kMaxFileBytes;
};

// Loads `f`, read as an address: with a host, "http" and "https" are fetched
// with one plain GET (proxies from the environment, redirects followed,
// within `limits`) and a 2xx answer's body is the document; any other scheme
// is refused. Without a host, the whole of `f` names a local file, which must
// be a regular file (opened without blocking, so a FIFO fails at once) of
// at most kMaxFileBytes. The
// empty text gives an empty source and reads nothing. A password in `f` is
// shown as "xxxxx" in every message. Every failure reads
// "Unable to load Yaml file '<f>': inner error: \n'<reason>'", the reason
// being the address reader's message, "scheme of <f> is unsupported",
// "Cannot read from file: '<f>' because it does not exist." (whatever kept
// the file from being found), "read <f>: not a regular file", "read <f>: larger than <n> bytes",
// "unable to determine how to load from path <f>", the HTTP client's message, "transfer slower than
// <n> byte/s for <window>", "answer body larger than <n> bytes", "unexpected status <status line>",
// or the YAML reader's message (a top level that is not a mapping and too many values included).
// Safe from several threads.
Result<std::shared_ptr<const MapInputSource>> NewYamlSourceFromFile(std::string_view f,
                                                                    const FetchLimits& limits = {});

// Builds the source for one command run from its context.
using SourceFactory = std::function<Result<InputSourcePtr>(cli::Context&)>;

// A factory that reads the current text of the flag `flag_name`: empty gives
// an empty source; a text whose last "/"-element ends in ".yml" or ".yaml"
// (exactly; a query part counts as part of the extension) is loaded with
// NewYamlSourceFromFile; any other fails with
// "unsupport file type <extension>: <text>" (a password in the text shown
// as "xxxxx", the extension taken from the text so shown).
SourceFactory NewAutoDetectSourceFromFlagFunc(std::string flag_name);

}  // namespace vurn::altsrc
