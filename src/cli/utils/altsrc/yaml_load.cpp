#include "cli/utils/altsrc/yaml_load.h"

#include <fmt/core.h>
#include <yaml-cpp/eventhandler.h>

#include <exception>
#include <sstream>

namespace vurn::altsrc {
namespace {

constexpr const char* kTooMany = "yaml: document expands to more than {} values (aliases)";
constexpr const char* kTooDeep = "yaml: document nests deeper than {} levels (aliases)";

// Counts the nodes of `n` as a full copy would expand them, stopping past
// either limit. The depth is what bounds an alias of a collection inside
// itself, which adds a level per value: the count alone would let the walk
// recurse a million levels deep first.
Err WithinLimit(const YAML::Node& n, size_t depth, size_t* count) {
  if (++*count > kMaxYamlValues) return MakeError(fmt::format(kTooMany, kMaxYamlValues));
  if (depth > kMaxYamlDepth) return MakeError(fmt::format(kTooDeep, kMaxYamlDepth));
  switch (n.Type()) {
    case YAML::NodeType::Sequence:
      for (const auto& e : n) {
        if (Err err = WithinLimit(e, depth + 1, count)) return err;
      }
      return nullptr;
    case YAML::NodeType::Map:
      for (const auto& kv : n) {
        if (Err e = WithinLimit(kv.first, depth + 1, count)) return e;
        if (Err e = WithinLimit(kv.second, depth + 1, count)) return e;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// A handler of the reader's events that drops them all.
struct IgnoreYamlEvents : YAML::EventHandler {
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

Err EndsItsDocuments(const std::string& text) {
  if (!ScanYamlDocuments(text)) return MakeError("yaml: the text reads as documents without end");
  return nullptr;
}

Err Bounded(const std::vector<YAML::Node>& docs) {
  size_t count = 0;
  for (const YAML::Node& n : docs) {
    if (Err e = WithinLimit(n, 0, &count)) return e;
  }
  return nullptr;
}

}  // namespace

bool ScanYamlDocuments(std::string_view text) {
  IgnoreYamlEvents ignore;
  std::istringstream in{std::string(text)};
  YAML::Parser parser(in);
  for (size_t docs = 0; parser.HandleNextDocument(ignore); ++docs) {
    if (docs > text.size()) return false;
  }
  return true;
}

Err YamlError(const YAML::Exception& e) {
  return MakeError(
      fmt::format("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
}

Err CatchYaml(const std::function<Err()>& walk) {
  try {
    return walk();
  } catch (const YAML::Exception& e) {
    return YamlError(e);
  } catch (const std::exception& e) {
    return MakeError(std::string("yaml: ") + e.what());
  }
}

Result<YAML::Node> LoadYaml(std::string_view text) {
  YAML::Node n;
  if (Err e = CatchYaml([&]() -> Err {
        n = YAML::Load(std::string(text));
        return Bounded({n});
      })) {
    return Fail(std::move(e));
  }
  return n;
}

Result<std::vector<YAML::Node>> LoadYamlDocuments(std::string_view text) {
  std::vector<YAML::Node> docs;
  if (Err e = CatchYaml([&]() -> Err {
        const std::string copy(text);
        if (Err e = EndsItsDocuments(copy)) return e;
        docs = YAML::LoadAll(copy);
        return Bounded(docs);
      })) {
    return Fail(std::move(e));
  }
  return docs;
}

}  // namespace vurn::altsrc
