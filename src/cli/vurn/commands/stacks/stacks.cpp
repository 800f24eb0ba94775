/*
 * Lists the stacks as a table and gathers the stack subcommands under one command. The listing is
 * fetched, turned into rows and rendered as a whole before it is written.
 */
#include "cli/vurn/commands/stacks/stacks.h"

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

// The command has an action of its own besides its subcommands: `stacks` alone prints the listing.
cli::CommandPtr CmdStacks(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "stacks",
      .usage = "list stacks; provide a set of subcommands to manage stacks",
      .flags = {cli::BoolFlag("no-header", "list services without header")},
      .subcommands = {CmdStacksRm(v), CmdStacksExport(v), CmdStacksRun(v), CmdStacksInspect(v),
                      CmdStacksStart(v), CmdStacksStop(v)},
      .action = WrapAction(v, Stacks),
  });
}

namespace {

// Puts all metadata entries into one cell; an absent list and an empty one both give "[]".
std::string MetadataCell(const vurnsdk::TextList& metadata) {
  std::string cell = "[";
  for (const std::string& entry : metadata.value_or(std::vector<std::string>{})) {
    // The opening bracket counts as one character, so a longer cell already holds text and needs a
    // blank before the next entry.
    if (cell.size() > 1) cell += " ";
    cell += entry;
  }
  return cell + "]";
}

}  // namespace

Err Stacks(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksArgs args) {
  auto stacks = client->ListStacks(context::Background());
  if (!stacks) return errors::Wrap(stacks.error(), "fail to list stacks");
  auto t = table::NewTable({"stack", "metadata", "deployed", "status"}, v.Term);
  for (const vurnsdk::StackInfo& s : *stacks) {
    t->Append({s.Name, MetadataCell(s.Metadata), s.IsDeployed ? "Y" : "N", s.Status});
  }
  // Rendering can fail, and doing it before the write means that no half table is printed.
  auto text = t->Render({.NoHeader = args.NoHeader});
  if (!text) return errors::Wrap(text.error(), "fail to list stacks");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list stacks");
  return nullptr;
}

}  // namespace vurn
