// The JSON readers under a fuzzer, each against its reference: Parse and
// ParseFirst against nlohmann's own parser (the same values, the same
// refusals), and DecodeInto from a stream against ParseFirst + FromValue
// (the same record, the same error text, the same rest of the stream),
// whole and in pieces. A finding is a crash, a sanitizer report or a
// difference.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "json/chunked_buf.h"
#include "json/record.h"

namespace vurn::json {
namespace {

struct Inner {
  std::string s;
  int64_t i = 0;
};
constexpr auto JsonFields(Of<Inner>) { return Fields(F("s", &Inner::s), F("i", &Inner::i)); }

// A member of each kind the readers treat apart.
struct Rec {
  std::string name;
  int64_t n = 0;
  uint8_t small = 0;
  double d = 0;
  bool b = false;
  Time t;
  Value any;
  std::vector<int32_t> nums;
  std::map<std::string, std::string> labels;
  std::optional<Inner> inner;
  std::vector<Inner> list;
};
constexpr auto JsonFields(Of<Rec>) {
  return Fields(F("name", &Rec::name), F("n", &Rec::n), F("small", &Rec::small), F("d", &Rec::d),
                F("b", &Rec::b), F("t", &Rec::t), F("any", &Rec::any), F("nums", &Rec::nums),
                F("labels", &Rec::labels), F("inner", &Rec::inner), F("list", &Rec::list));
}

[[noreturn]] void Finding(const char* what, std::string_view input) {
  std::string shown;
  for (unsigned char c : input.substr(0, 400)) {
    char hex[8];
    snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f && c != '\\' ? "%c" : "\\x%02x", c);
    shown += hex;
  }
  fprintf(stderr, "json fuzz: %s for input \"%s\"\n", what, shown.c_str());
  abort();
}

// nlohmann reads what we do, bar the depth we bound.
bool TooDeep(const Err& e) { return e && ErrText(e).find("nesting deeper") != std::string::npos; }

std::string Rest(std::istream& in) {
  in.clear();
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const Rec& r) {
  Result<std::string> t = Encode(r);
  return t ? *t : "encode failed";
}

void CheckParse(std::string_view input) {
  Result<Value> ours = Parse(input);
  bool theirs_ok = Value::accept(input.begin(), input.end());
  if (!ours && TooDeep(ours.error())) return;
  if (ours.has_value() != theirs_ok)
    Finding(ours ? "Parse takes what nlohmann refuses" : "Parse refuses what nlohmann takes",
            input);
  if (ours && ours->dump() != Value::parse(input.begin(), input.end()).dump()) {
    Finding("Parse reads a value otherwise than nlohmann", input);
  }
}

void CheckParseFirst(std::string_view input) {
  std::istringstream ref_in{std::string(input)};
  Value theirs;
  nlohmann::detail::json_sax_dom_parser<Value> dom(theirs, false);
  bool theirs_ok = Value::sax_parse(ref_in, &dom, nlohmann::detail::input_format_t::json, false);
  std::string theirs_rest = Rest(ref_in);
  for (size_t chunk : {size_t{1}, size_t{7}, input.size() + 1}) {
    ChunkedBuf pieces{std::string(input), chunk};
    std::istream in(&pieces);
    Result<Value> ours = ParseFirst(in);
    if (!ours && TooDeep(ours.error())) return;
    if (ours.has_value() != theirs_ok)
      Finding(ours ? "ParseFirst takes what nlohmann refuses"
                   : "ParseFirst refuses what nlohmann takes",
              input);
    if (!ours) continue;
    if (ours->dump() != theirs.dump()) Finding("ParseFirst reads a value otherwise", input);
    if (Rest(in) != theirs_rest) Finding("ParseFirst leaves another rest", input);
  }
}

void CheckDecodeInto(std::string_view input) {
  std::istringstream ref_in{std::string(input)};
  Rec want;
  Result<Value> tree = ParseFirst(ref_in);
  Err want_err = tree ? FromValue(std::move(*tree), want) : tree.error();
  std::string want_rest = Rest(ref_in);
  for (size_t chunk : {size_t{1}, size_t{7}, input.size() + 1}) {
    ChunkedBuf pieces{std::string(input), chunk};
    std::istream in(&pieces);
    Rec got;
    Err got_err = DecodeInto(in, got);
    if ((got_err ? ErrText(got_err) : "") != (want_err ? ErrText(want_err) : "")) {
      Finding("DecodeInto fails otherwise than the tree", input);
    }
    if (want_err) continue;  // a partly filled record is no one's to read
    if (Text(got) != Text(want)) Finding("DecodeInto fills otherwise than the tree", input);
    if (Rest(in) != want_rest) Finding("DecodeInto leaves another rest", input);
  }
}

}  // namespace
}  // namespace vurn::json

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vurn::json::CheckParse(input);
  vurn::json::CheckParseFirst(input);
  vurn::json::CheckDecodeInto(input);
  return 0;
}
