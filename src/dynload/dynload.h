// Shared libraries bound at the first call instead of at start. A stub
// library made by vurn_lazy_stubs(name LIST file) defines, for every function
// the list names, a stub with the function's own name; a program linking it
// instead of the shared libraries starts without loading them.
//
// The first call of any function of a library loads that library by soname
// with RTLD_NOW | RTLD_GLOBAL, so a library loaded later that needs it (libssl
// needs libcrypto) shares the same copy, and binds every listed
// function of it; the call then proceeds with its arguments untouched,
// variadic ones included (x86-64 only). Later calls cost one indirect jump.
// Stubs may be called from any number of threads; a library is loaded once.
// A library that cannot be loaded, or lacks a listed function, ends the
// process with status 255: the standard streams are flushed,
// vurn_dl_failed (below) undoes what the program has under way, and one line
// "ERROR cannot load <soname>: <the loader's reason>" goes to standard error.
//
// The stubs are hidden symbols of the program: the loaded libraries never
// call them and keep binding to each other directly.
#pragma once

#include <cstddef>

namespace vurn::dynload {

// One listed function: the index of its library in kLibraries and its name.
struct Symbol {
  size_t library;
  const char* name;
};

// Filled by the generated part of a stub library, in the order of its list.
extern const char* const kLibraries[];
extern const size_t kLibraryCount;
extern const Symbol kSymbols[];
extern const size_t kSymbolCount;

}  // namespace vurn::dynload

// Where each stub jumps: the shared binding entry until the function's
// library is bound, the function itself afterwards.
extern "C" __attribute__((visibility("hidden"))) void* vurn_dl_slots[];
extern "C" __attribute__((visibility("hidden"))) void vurn_dl_bind();

// Defined by a program that must tidy up before a failed load ends it (put
// the terminal's mode back, remove files it was making): called once, on the
// thread whose call failed, with the binding lock held, so it calls no stub.
extern "C" __attribute__((visibility("hidden"), weak)) void vurn_dl_failed();

// Defined by a stub library that must act once a library is bound: called
// with the library's index in kLibraries after its functions are bound and
// before the call that loaded it proceeds. The binding lock is held and is
// not recursive: it may call the bound library's functions, never a stub of a
// library not bound yet.
extern "C" __attribute__((visibility("hidden"), weak)) void vurn_dl_loaded(size_t library);
