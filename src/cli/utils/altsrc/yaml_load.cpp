#include "cli/utils/altsrc/yaml_load.h"

#include <fmt/core.h>

#include <exception>

namespace vurn::altsrc {
namespace {

// Counts the nodes of `n` as a full copy would expand them, stopping past
// the limit.
bool WithinLimit(const YAML::Node& n, size_t* count) {
  if (++*count > kMaxYamlValues) return false;
  switch (n.Type()) {
    case YAML::NodeType::Sequence:
      for (const auto& e : n) {
        if (!WithinLimit(e, count)) return false;
      }
      return true;
    case YAML::NodeType::Map:
      for (const auto& kv : n) {
        if (!WithinLimit(kv.first, count) || !WithinLimit(kv.second, count)) return false;
      }
      return true;
    default:
      return true;
  }
}

Err Bounded(const std::vector<YAML::Node>& docs) {
  size_t count = 0;
  for (const YAML::Node& n : docs) {
    if (!WithinLimit(n, &count)) {
      return MakeError(
          fmt::format("yaml: document expands to more than {} values (aliases)", kMaxYamlValues));
    }
  }
  return nullptr;
}

}  // namespace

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
        docs = YAML::LoadAll(std::string(text));
        return Bounded(docs);
      })) {
    return Fail(std::move(e));
  }
  return docs;
}

}  // namespace vurn::altsrc
