/*
 * Builds the "add-method" command, which takes the contact's email as its argument and the title
 * and mobile number as flags, and wraps kNeedsApp like its parent.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlertMethodAdd(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "add-method",
      .usage = "add contact method.",
      .args_usage = "<CONTACT EMAIL>",
      .flags = {cli::StringFlag("title", "Title of contact method"),
                cli::StringFlag("mobile", "Mobile number to contact"),
                cli::BoolFlag("no-header", "return alert method without header")},
      .action = WrapAction(v, kNeedsApp),
  });
}

}  // namespace vurn
