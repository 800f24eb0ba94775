/*
 * Runs command lines through popen and gathers their standard output and exit status into one
 * value, which Curl reduces to the text.
 */
#include "fake/run_shell.h"

#include <stdio.h>
#include <sys/wait.h>

namespace vurn::fake {

ShellResult RunShell(const std::string& command_line) {
  ShellResult result;
  FILE* pipe = popen(command_line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string Curl(const std::string& args) {
  return RunShell("curl -sS --max-time 20 " + args + " 2>&1").out;
}

}  // namespace vurn::fake
