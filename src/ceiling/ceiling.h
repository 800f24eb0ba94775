// The one bound on the heap of the whole process. Every allocation counts
// against it, whoever makes it (our code, the standard library, yaml-cpp,
// libcurl, OpenSSL, zlib, the C library itself): the program's own malloc,
// calloc, realloc, the aligned forms and free stand in front of the C
// library's and count each block by its usable size. An allocation that
// would take the count past the bound ends the process there with one ERROR
// line and every undo step run, however many threads meet it (EndOutOfMemory).
//
// Not in the sanitizer trees, whose allocators stand there themselves: the
// bound is then never set and InUse stays 0. The catches of std::bad_alloc
// (the JSON and YAML readers, the stores) serve those trees and a build
// without the bound; here an allocation past it ends the process first.
//
// Every reader of outside input meets its own bound long before this one,
// so that a hostile answer or file ends with that bound's one ERROR line:
// - an answer's bytes: 64 MiB (rpc::kMaxAnswerBytes) for an RPC answer, an
//   Engine answer read whole, a WebDAV listing and the verbose dump's copy;
//   an answer's gzip is undone by the body's reader as it is read
//   (http/decode.h), so a transfer holds 64 KiB and one wire read;
// - what a JSON reading builds: 96 MiB (json::kMaxBuiltBytes) a reading,
//   and the readings and records of one listing together (fanout.h's
//   budget, its records' room charged before the first lookup, the text
//   each reading keeps for a second reader at twice its bytes);
// - the text a JSON reading of a stream keeps for a second reader: 64 MiB
//   (json::kMaxKeptBytes), a value's length apart from what it builds, so
//   that a well-formed answer within the answer's cap reads as it did; an
//   RPC answer meets the cap first, and it is what stops one progress
//   message of the Engine's stream, whose whole has no bound;
// - a YAML text: 440,000 values, 16 MiB of scalars, 2,000 levels, tags of
//   256 bytes, before a node is built (altsrc/yaml_load.h);
// - a WebDAV listing: 2,097,152 tags and attributes before pugixml's tree.
//
// What the count leaves out of resident size, and why it is bounded: the
// libraries' code and data (some 12 MiB, the peak of an empty listing);
// the stacks of the 32 lookup workers and the transport's thread, their
// touched pages only; and the pages the allocator keeps of freed blocks in
// its arenas, at most what the count's peak spread over them. Measured at
// 0680f07's hostile shapes here: peaks of 67-156 MiB resident for the
// listings that end at their budget, 178 MiB for a stack file of one 35 MiB
// scalar, 128 MiB for a padded answer's dump; the slack is taken as 64 MiB
// above the bound. After a failed listing of 32 workers the process holds
// 20-38 MiB, 17-20 MiB after malloc_trim(0): a trim there gives back what
// the process holds only while it writes its line and ends, and lowers no
// peak (117-138 MiB with it, 126-138 without, for the same shapes), so
// none is made. MALLOC_ARENA_MAX=2 changed the peaks by -12 to +4 MiB, a
// fixed mmap threshold of 1 MiB by -56 to +1: neither is set.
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
