// Runs a shell command line for tests that drive real peers (curl, openssl).
// The line is the test's own text; nothing from outside goes into it.
#pragma once

#include <string>

namespace vurn::fake {

struct ShellResult {
  int status = -1;  // the exit status; -1 when the command could not run or was killed
  std::string out;  // everything it wrote to standard output
};

// Blocks until the command ends. Safe from several threads.
ShellResult RunShell(const std::string& command_line);

// text quoted for bash as one word.
std::string ShellQuote(const std::string& text);

// What `curl -sS` with `args` (the test's own options and address) printed,
// its errors included; it gives up after 20 seconds.
std::string Curl(const std::string& args);

}  // namespace vurn::fake
