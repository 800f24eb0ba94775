#include "ceiling/ceiling.h"

#include <errno.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "proc/ending.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VURN_CEILING_COUNTS 0
#else
#define VURN_CEILING_COUNTS 1
#endif

#if VURN_CEILING_COUNTS
// The C library's own allocator, which its malloc and ours both end in.
extern "C" {
void* __libc_malloc(size_t n);
void __libc_free(void* p);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t align, size_t n);
}
#endif

namespace vurn::ceiling {

namespace {

// Signed: a block the C library handed out before we counted may come back.
std::atomic<int64_t> g_used{0};
std::atomic<int64_t> g_bound{0};

// Each thread gathers what it allocates and frees and moves it to the one
// count a step at a time: one counter met at every block by a listing's 32
// workers cost a third more CPU time. The count is then behind by at most a
// step a thread.
constexpr int64_t kStep = int64_t{256} << 10;
constinit thread_local int64_t t_pending = 0;

[[maybe_unused]] inline bool TooBig(size_t n) {
  int64_t bound = g_bound.load(std::memory_order_relaxed);
  return bound != 0 && n > static_cast<uint64_t>(bound);
}

[[maybe_unused]] inline void Count(int64_t n) {
  int64_t pending = t_pending + n;
  if (pending < kStep && pending > -kStep) {
    t_pending = pending;
    return;
  }
  t_pending = 0;
  int64_t now = g_used.fetch_add(pending, std::memory_order_relaxed) + pending;
  int64_t bound = g_bound.load(std::memory_order_relaxed);
  if (bound != 0 && pending > 0 && now > bound) EndOutOfMemory();
}

// Counts a block that came, `before` bytes of it counted already.
[[maybe_unused]] inline void* Charged(void* p, int64_t before) {
  if (p != nullptr) Count(static_cast<int64_t>(malloc_usable_size(p)) - before);
  return p;
}

[[maybe_unused]] inline void Released(void* p) {
  if (p != nullptr) Count(-static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace

size_t BuildBound() {
#if VURN_CEILING_COUNTS
  return size_t{VURN_MEMORY_CEILING_MIB} << 20;
#else
  return 0;
#endif
}

void SetBound(size_t bytes) {
#if VURN_CEILING_COUNTS
  g_bound.store(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  int64_t now = g_used.load(std::memory_order_relaxed);
  if (bytes != 0 && now > static_cast<int64_t>(bytes)) EndOutOfMemory();
#else
  (void)bytes;
#endif
}

size_t InUse() {
  int64_t n = g_used.load(std::memory_order_relaxed) + t_pending;
  return n < 0 ? 0 : static_cast<size_t>(n);
}

void EndOutOfMemory() {
  // One line however many threads meet the bound: the later ones wait for
  // the end.
  static std::atomic<bool> ending = false;
  while (ending.exchange(true)) pause();
  static const char kLine[] = "ERROR out of memory\n";
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  proc::RunUndoSteps();
  _exit(255);
}

}  // namespace vurn::ceiling

#if VURN_CEILING_COUNTS
// The C library calls these too (strdup, fopen, the resolver), as do the
// libraries loaded with it: every block of the process passes here.
using vurn::ceiling::Charged;
using vurn::ceiling::Count;
using vurn::ceiling::Released;
using vurn::ceiling::TooBig;

extern "C" {

void* malloc(size_t n) noexcept {
  if (TooBig(n)) vurn::ceiling::EndOutOfMemory();
  return Charged(__libc_malloc(n), 0);
}

void free(void* p) noexcept {
  Released(p);
  __libc_free(p);
}

void* calloc(size_t count, size_t n) noexcept {
  if (n != 0 && TooBig(count > SIZE_MAX / n ? SIZE_MAX : count * n)) {
    vurn::ceiling::EndOutOfMemory();
  }
  return Charged(__libc_calloc(count, n), 0);
}

void* realloc(void* p, size_t n) noexcept {
  if (TooBig(n)) vurn::ceiling::EndOutOfMemory();
  int64_t before = p == nullptr ? 0 : static_cast<int64_t>(malloc_usable_size(p));
  void* q = __libc_realloc(p, n);
  if (q == nullptr) {
    // realloc(p, 0) freed p; any other failure left it as it was.
    if (p != nullptr && n == 0) vurn::ceiling::Count(-before);
    return q;
  }
  return Charged(q, before);
}

void* reallocarray(void* p, size_t count, size_t n) noexcept {
  if (n != 0 && count > SIZE_MAX / n) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, count * n);
}

void* memalign(size_t align, size_t n) noexcept {
  if (TooBig(n)) vurn::ceiling::EndOutOfMemory();
  return Charged(__libc_memalign(align, n), 0);
}

void* aligned_alloc(size_t align, size_t n) noexcept { return memalign(align, n); }

int posix_memalign(void** out, size_t align, size_t n) noexcept {
  if (align % sizeof(void*) != 0 || (align & (align - 1)) != 0) return EINVAL;
  void* p = memalign(align, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t n) noexcept { return memalign(static_cast<size_t>(getpagesize()), n); }

void* pvalloc(size_t n) noexcept {
  size_t page = static_cast<size_t>(getpagesize());
  return memalign(page, (n + page - 1) & ~(page - 1));
}

}  // extern "C"
#endif
