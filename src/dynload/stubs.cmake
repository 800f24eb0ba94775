# Writes the generated part of a stub library (see dynload.h) from a list of
# functions by library: a line without leading space is a soname, indented
# lines name that library's functions, "#" starts a comment.
# Usage: cmake -DLIST=<list> -DOUT=<file.cpp> -P stubs.cmake
file(STRINGS ${LIST} lines)
set(libraries "")
set(symbols "")
set(stubs "")
set(library -1)
set(index 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  if(line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(NOT line MATCHES "^[ \t]")
    string(STRIP "${line}" soname)
    math(EXPR library "${library} + 1")
    string(APPEND libraries "    \"${soname}\",\n")
    continue()
  endif()
  if(library LESS 0)
    message(FATAL_ERROR "${LIST}: a function before the first library")
  endif()
  separate_arguments(names UNIX_COMMAND "${line}")
  foreach(name IN LISTS names)
    math(EXPR offset "${index} * 8")
    string(APPEND symbols "    {${library}, \"${name}\"},\n")
    # Each stub hands its index to the binding entry in %r11, which no
    # argument uses, and jumps through its slot.
    string(APPEND stubs "  .globl ${name}\n  .hidden ${name}\n  .type ${name}, @function\n"
      "${name}:\n  movl $${index}, %r11d\n  jmp *vurn_dl_slots+${offset}(%rip)\n"
      "  .size ${name}, .-${name}\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()
math(EXPR count "${library} + 1")
string(REPEAT "reinterpret_cast<void*>(&vurn_dl_bind), " ${index} slots)

file(CONFIGURE OUTPUT ${OUT} @ONLY CONTENT [[
// Generated from @LIST@ by stubs.cmake; do not edit.
#include "dynload/dynload.h"

namespace vurn::dynload {

const char* const kLibraries[] = {
@libraries@};
const size_t kLibraryCount = @count@;

const Symbol kSymbols[] = {
@symbols@};
const size_t kSymbolCount = @index@;

}  // namespace vurn::dynload

void* vurn_dl_slots[@index@] = {@slots@};

asm(R"(
  .text
@stubs@)");
]])
