/*
 * Builds the `update-method` command, which takes one contact method ID and offers title, mobile
 * and email as separate string flags, plus a switch that drops the header from the returned
 * method.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlertMethodUpdate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update-method",
      .usage = "update contact method.",
      .args_usage = "<ID>",
      .flags = {cli::StringFlag("title", "Title of contact method"),
                cli::StringFlag("mobile", "Mobile number to contact"),
                cli::StringFlag("email", "email to contact"),
                cli::BoolFlag("no-header", "return alert method without header")},
      .action = WrapAction(v, kNeedsApp),
  });
}

}  // namespace vurn
