/*
 * Serves bytes from memory, alone or ahead of another stream, and drains a body into a string.
 */
#include "http/body.h"

#include <algorithm>
#include <cstring>

namespace vurn::http {

Result<size_t> BytesBody::Read(char* buf, size_t n) {
  size_t k = std::min(n, bytes_->size() - off_);
  std::memcpy(buf, bytes_->data() + off_, k);
  off_ += k;
  return k;
}

Result<size_t> PrefixBody::Read(char* buf, size_t n) {
  // Without this, the zero that the inner body gives for an empty request would pass for its end,
  // and it would be dropped unread.
  if (n == 0) return size_t{0};
  if (off_ < prefix_.size()) {
    size_t k = std::min(n, prefix_.size() - off_);
    std::memcpy(buf, prefix_.data() + off_, k);
    off_ += k;
    return k;
  }
  if (rest_) {
    auto got = rest_->Read(buf, n);
    if (!got || *got > 0) return got;
    rest_->Close();
    rest_.reset();
  }
  if (error_) return Fail(error_);
  return size_t{0};
}

void PrefixBody::Close() {
  if (rest_) rest_->Close();
}

Err ReadAll(Body& body, std::string* out, size_t limit) {
  char buf[16384];
  size_t total = 0;
  while (total < limit) {
    // With a limit of 20000, a full first read takes 16384 bytes and the second asks for 3616.
    auto got = body.Read(buf, std::min(sizeof(buf), limit - total));
    if (!got) return got.error();
    if (*got == 0) return nullptr;
    out->append(buf, *got);
    total += *got;
  }
  return nullptr;
}

}  // namespace vurn::http
