#pragma once

// What the client tests against the fake platform share: the two body types
// a call sends, and the error a result holds (nullptr when it holds a value).

#include "base/error.h"

namespace vurn::vurnsdk {

inline constexpr char kForm[] = "application/x-www-form-urlencoded";
inline constexpr char kJson[] = "application/json";

template <class T>
Err ErrOf(const Result<T>& r) {
  return r ? nullptr : r.error();
}

}  // namespace vurn::vurnsdk
