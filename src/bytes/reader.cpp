/*
 * Copies out at most what is left, so off_ never passes the size.
 */
#include "bytes/reader.h"

#include <algorithm>
#include <cstring>

namespace vurn::bytes {

Result<size_t> Reader::Read(char* buf, size_t n) {
  size_t k = std::min(n, b_->size() - off_);
  if (k > 0) std::memcpy(buf, b_->data() + off_, k);
  off_ += k;
  return k;
}

}  // namespace vurn::bytes
