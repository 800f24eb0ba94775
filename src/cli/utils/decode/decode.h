// The argument decoder: fills an argument record from the running command's
// flags and positional arguments as the record's field table says.
#pragma once

#include <tuple>

#include "base/error.h"
#include "cli/parser/parser.h"

namespace vurn::decode {

// Fills `record` from `ctx`. Records without fields need nothing.
template <class T>
Err DecodeArgs(cli::Context& ctx, T& record) {
  (void)ctx;
  (void)record;
  static_assert(std::tuple_size_v<std::decay_t<decltype(T::kFields)>> == 0,
                "records with fields need the full decoder");
  return nullptr;
}

}  // namespace vurn::decode
