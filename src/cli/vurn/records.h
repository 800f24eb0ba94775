// Argument records: the record type of one handler's command line, filled by
// the argument decoder. A record names its fields in a static table `kFields`;
// the invoker registers every record type a handler takes, so that the
// decoding factory can make one from its type alone.
#pragma once

#include <any>
#include <typeindex>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/decode/decode.h"

namespace vurn {

template <class T>
concept ArgsRecord = requires { T::kFields; };

using RecordMaker = Result<std::any> (*)(cli::Context&);

// Registry of record makers; filled while the tree is built, read after.
void RegisterRecord(std::type_index type, RecordMaker maker);
RecordMaker FindRecord(std::type_index type);

template <ArgsRecord T>
Result<std::any> MakeRecord(cli::Context& ctx) {
  T record{};
  if (Err e = decode::DecodeArgs(ctx, record)) return Fail(std::move(e));
  return std::any(std::move(record));
}

}  // namespace vurn
