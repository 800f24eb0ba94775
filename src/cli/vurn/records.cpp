/*
 * Maps record types to their maker functions for the whole process; registering a type again
 * replaces its maker, and an unknown type gives nullptr.
 */
#include "cli/vurn/records.h"

#include <map>
#include <mutex>

namespace vurn {
namespace {

std::map<std::type_index, RecordMaker>& Registry() {
  static auto* registry = new std::map<std::type_index, RecordMaker>();
  return *registry;
}

}  // namespace

void RegisterRecord(std::type_index type, RecordMaker maker) { Registry()[type] = maker; }

RecordMaker FindRecord(std::type_index type) {
  auto it = Registry().find(type);
  return it == Registry().end() ? nullptr : it->second;
}

}  // namespace vurn
