// The one bound on the heap of the whole process. Every allocation counts
// against it, whoever makes it (our code, the standard library, yaml-cpp,
// libcurl, OpenSSL, zlib, the C library itself): the program's own malloc,
// calloc, realloc, the aligned forms and free stand in front of the C
// library's and count each block by its usable size. An allocation that
// would take the count past the bound ends the process there with one ERROR
// line and every undo step run, however many threads meet it (EndOutOfMemory).
//
// Not in the sanitizer trees, whose allocators stand there themselves: the
// bound is then never set and InUse stays 0.
//
// Everything here may be called from any thread.
#pragma once

#include <cstddef>

namespace vurn::ceiling {

// The build's bound in bytes (the build setting VURN_MEMORY_CEILING_MIB);
// 0 when the build has none.
size_t BuildBound();

// Sets the bound: 0 takes it away. Allocations made so far count. Meant
// for the start of the process; a test child may lower it.
void SetBound(size_t bytes);

// The bytes counted now, of blocks not yet freed.
size_t InUse();

// Ends the process out of memory: one "ERROR out of memory" line in one
// write(2), every undo step (proc::RunUndoSteps: the terminal, the files
// being made, the held programs), exit status 255. Allocates nothing; a
// second thread to come here waits for the first's end.
[[noreturn]] void EndOutOfMemory();

}  // namespace vurn::ceiling
