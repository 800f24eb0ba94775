// The facts about the process's terminal that the table renderer reads.
// The one real implementation asks the operating system; tests put a fake
// in its place. Implementations must be safe to call from several threads.
#pragma once

#include <memory>
#include <optional>

namespace vurn::table {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Columns of the terminal on standard input; nullopt when standard input
  // is not a terminal or its width is unknown.
  virtual std::optional<int> InputWidth() const = 0;
  // Whether standard output is a terminal.
  virtual bool OutputIsTerminal() const = 0;
};

// The terminal of this process.
std::shared_ptr<const Terminal> SystemTerminal();

}  // namespace vurn::table
