#include "dynload/dynload.h"

#include <dlfcn.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

namespace vurn::dynload {
namespace {

[[noreturn]] void Fail(const char* soname) {
  const char* error = dlerror();
  std::string reason = error != nullptr ? error : "unknown error";
  // The loader's text starts with the file it tried; the soname names it.
  size_t colon = reason.find(": ");
  if (colon != std::string::npos && std::string_view(reason).substr(0, colon).ends_with(soname)) {
    reason.erase(0, colon + 2);
  }
  std::cout.flush();
  std::cerr.flush();
  if (vurn_dl_failed != nullptr) vurn_dl_failed();
  std::string line = std::string("ERROR cannot load ") + soname + ": " + reason + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
  _exit(255);
}

}  // namespace
}  // namespace vurn::dynload

// Called by vurn_dl_bind with the index of the stub that was entered; returns
// the real function. The lock makes a second caller wait for the first one's
// load and then find its slot filled.
extern "C" __attribute__((visibility("hidden"), used)) void* vurn_dl_resolve(size_t index) {
  using namespace vurn::dynload;
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  void* bound = __atomic_load_n(&vurn_dl_slots[index], __ATOMIC_ACQUIRE);
  if (bound != reinterpret_cast<void*>(&vurn_dl_bind)) return bound;
  size_t library = kSymbols[index].library;
  void* handle = dlopen(kLibraries[library], RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) Fail(kLibraries[library]);
  for (size_t i = 0; i < kSymbolCount; ++i) {
    if (kSymbols[i].library != library) continue;
    void* fn = dlsym(handle, kSymbols[i].name);
    if (fn == nullptr) Fail(kLibraries[library]);
    __atomic_store_n(&vurn_dl_slots[i], fn, __ATOMIC_RELEASE);
  }
  if (vurn_dl_loaded != nullptr) vurn_dl_loaded(library);
  return vurn_dl_slots[index];
}

// The binding entry, entered by a jump from a stub with the stub's index in
// %r11 and the caller's registers and stack as the call left them. It keeps
// every argument register (%rdi to %r9, %xmm0 to %xmm7, and %rax, which holds
// the vector register count of a variadic call) across the resolve, then
// jumps to the real function, which returns straight to the caller.
asm(R"(
  .text
  .globl vurn_dl_bind
  .hidden vurn_dl_bind
  .type vurn_dl_bind, @function
vurn_dl_bind:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqa %xmm0, 0(%rsp)
  movdqa %xmm1, 16(%rsp)
  movdqa %xmm2, 32(%rsp)
  movdqa %xmm3, 48(%rsp)
  movdqa %xmm4, 64(%rsp)
  movdqa %xmm5, 80(%rsp)
  movdqa %xmm6, 96(%rsp)
  movdqa %xmm7, 112(%rsp)
  movq %r11, %rdi
  call vurn_dl_resolve
  movq %rax, %r11
  movdqa 0(%rsp), %xmm0
  movdqa 16(%rsp), %xmm1
  movdqa 32(%rsp), %xmm2
  movdqa 48(%rsp), %xmm3
  movdqa 64(%rsp), %xmm4
  movdqa 80(%rsp), %xmm5
  movdqa 96(%rsp), %xmm6
  movdqa 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  jmp *%r11
  .cfi_endproc
  .size vurn_dl_bind, .-vurn_dl_bind
)");
