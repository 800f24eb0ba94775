#include "cli/utils/table/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vurn::table {
namespace {

class SysTerminal : public Terminal {
 public:
  std::optional<int> InputWidth() const override {
    winsize ws{};
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0) return std::nullopt;
    // Some pseudo-terminals report 0 columns: that is an unknown width, not
    // a width that every column must be cut down to.
    if (ws.ws_col == 0) return std::nullopt;
    return static_cast<int>(ws.ws_col);
  }
  bool OutputIsTerminal() const override { return isatty(STDOUT_FILENO) == 1; }
};

}  // namespace

std::shared_ptr<const Terminal> SystemTerminal() {
  static const std::shared_ptr<const Terminal> kTerminal = std::make_shared<SysTerminal>();
  return kTerminal;
}

}  // namespace vurn::table
