/*
 * Builds the `images` command with four flags that filter or shape the listing, and four
 * subcommands. The prefix flag is declared long name first, whereas the `rm` subcommand writes its
 * force flag short name first.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdImages(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "images",
      .usage = "list available images",
      .flags = {cli::BoolFlag("no-header", "not show header row"),
                cli::StringFlag("prefix,p", "filter images by prefix"),
                cli::BoolFlag("public", "only show public images"),
                cli::BoolFlag("private", "only show private images")},
      .subcommands = {CmdImagesRm(v), CmdImagesPush(v), CmdImagesPull(v),
                      CmdImagesLoginDockerRegistry(v)},
      .action = WrapAction(v, kNeedsIndex),
  });
}

}  // namespace vurn
