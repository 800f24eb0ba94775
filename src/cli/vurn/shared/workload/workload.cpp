/*
 * Turns volume and log-collector specs into flat "k=v,k=v" texts and back, splits a command line
 * into words by shell quoting rules, and orders services. The text readers share ForEachPair,
 * which cuts the text and hands each pair to a lambda that fills the spec. ReadAll lifts such a
 * reader over an optional list. Errors go up unchanged, and the first one ends the work.
 */
#include "cli/vurn/shared/workload/workload.h"

#include <functional>
#include <string>

#include "errors/errors.h"

namespace vurn {

namespace {

// Gives at least one piece: "" yields one empty piece and "a,,b" three. The pieces are views into
// `text`, which must outlive them.
std::vector<std::string_view> Cut(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// Calls `set` for each key=value pair of a "k=v,k=v" text; the first bad
// piece or refused key ends it.
Err ForEachPair(std::string_view text,
                const std::function<Err(std::string_view, std::string_view)>& set) {
  for (std::string_view piece : Cut(text, ',')) {
    auto kv = Cut(piece, '=');
    // Exactly one "=" is required, so "name" and "a=b=c" are refused, and so is the empty piece
    // after a trailing comma. "name=" passes with an empty value. A value can therefore hold
    // neither "," nor "=".
    if (kv.size() != 2) return errors::New("bad args format: " + std::string(piece));
    if (Err e = set(kv[0], kv[1])) return e;
  }
  return nullptr;
}

}  // namespace

Result<vurnsdk::VolumeSpec> volumeStringToSpec(std::string_view text) {
  vurnsdk::VolumeSpec spec;
  Err e = ForEachPair(text, [&](std::string_view key, std::string_view value) -> Err {
    // Picks the target by key; a repeated key overwrites the earlier value.
    std::string* field = key == "name"        ? &spec.Name
                         : key == "fsType"    ? &spec.FsType
                         : key == "unitType"  ? &spec.UnitType
                         : key == "mountPath" ? &spec.MountPath
                                              : nullptr;
    if (!field) return errors::New("bad volume field: " + std::string(key));
    *field = value;
    return nullptr;
  });
  if (e) return Fail(std::move(e));
  // Filled in after the parse, so "fsType=" gets the default just as a missing key does. Likewise
  // "name=" counts as missing below.
  if (spec.FsType.empty()) spec.FsType = kDefaultVolumeFsType;
  if (spec.Name.empty()) return Fail(errors::New("missing volume field: name"));
  if (spec.MountPath.empty()) return Fail(errors::New("missing volume field: mountPath"));
  return spec;
}

// Writes all four keys even when a field is empty; the reader accepts a pair such as "unitType=".
std::string specToVolumeString(const vurnsdk::VolumeSpec& spec) {
  return "name=" + spec.Name + ",unitType=" + spec.UnitType + ",fsType=" + spec.FsType +
         ",mountPath=" + spec.MountPath;
}

Result<vurnsdk::LogCollectorSpec> logCollectorStringToSpec(std::string_view text) {
  vurnsdk::LogCollectorSpec spec;
  Err e = ForEachPair(text, [&](std::string_view key, std::string_view value) -> Err {
    if (key == "directory") {
      spec.Directory = value;
    } else if (key == "patterns") {
      std::vector<std::string> patterns;
      // "*.log|*.txt" gives two patterns. An empty value gives one empty pattern, while a missing
      // key leaves the list absent.
      for (std::string_view p : Cut(value, '|')) patterns.emplace_back(p);
      spec.Patterns = std::move(patterns);
    } else {
      return errors::New("bad logCollector field: " + std::string(key));
    }
    return nullptr;
  });
  if (e) return Fail(std::move(e));
  return spec;
}

std::string specToLogCollectorString(const vurnsdk::LogCollectorSpec& spec) {
  std::string patterns;
  for (const std::string& p : spec.Patterns.value_or(std::vector<std::string>{})) {
    if (!patterns.empty()) patterns += "|";
    patterns += p;
  }
  return "directory=" + spec.Directory + ",patterns=" + patterns;
}

namespace {

template <class Spec>
Result<std::optional<std::vector<Spec>>> ReadAll(
    const std::optional<std::vector<std::string>>& texts, Result<Spec> (*read)(std::string_view)) {
  // Keeps absent apart from empty: no list gives no list, an empty one a present, empty one.
  if (!texts) return std::optional<std::vector<Spec>>();
  std::vector<Spec> specs;
  for (const std::string& text : *texts) {
    auto spec = read(text);
    if (!spec) return Fail(spec.error());
    specs.push_back(std::move(*spec));
  }
  return std::optional<std::vector<Spec>>(std::move(specs));
}

}  // namespace

Result<std::optional<std::vector<vurnsdk::VolumeSpec>>> volumeStringsToSpecs(
    const std::optional<std::vector<std::string>>& texts) {
  return ReadAll(texts, &volumeStringToSpec);
}

Result<std::optional<std::vector<vurnsdk::LogCollectorSpec>>> logCollectorStringsToSpecs(
    const std::optional<std::vector<std::string>>& texts) {
  return ReadAll(texts, &logCollectorStringToSpec);
}

Result<std::vector<std::string>> ShellSplit(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from `word`, so that quotes around nothing still make a word: `a '' b` splits into
  // three.
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    if (c == '\\') {
      // Steps onto the escaped character, which is then taken literally, even a blank or a quote.
      if (++i == text.size()) return Fail(errors::New("trailing backslash"));
      // The pair vanishes as in a shell: it neither starts a word nor ends one.
      if (text[i] == '\n') continue;
      word += text[i];
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos) return Fail(errors::New("unclosed single quote"));
      word.append(text.substr(i + 1, end - i - 1));
      // Leaves i on the closing quote; the loop's step moves past it. The word stays open, so `a"b
      // c"'d'` is the single word `ab cd`.
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) return Fail(errors::New("unclosed double quote"));
        char d = text[i];
        if (d == '"') break;
        // Inside double quotes a backslash escapes only these five characters; before any other it
        // stays in the word. An escaped line break disappears together with its backslash.
        if (d == '\\' && i + 1 < text.size() &&
            std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
          if (text[++i] != '\n') word += text[i];
          continue;
        }
        word += d;
      }
    } else {
      word += c;
    }
    in_word = true;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// By stack, then by name, both compared byte by byte, so "web10" comes before "web2".
bool sortService(const vurnsdk::ServiceInfo& a, const vurnsdk::ServiceInfo& b) {
  if (a.Stack != b.Stack) return a.Stack < b.Stack;
  return a.Name < b.Name;
}

}  // namespace vurn
