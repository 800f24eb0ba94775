/*
 * Creates a stack from a stack file. The file is read and parsed, its services become one creation
 * request, and then each access point is created and given its ports. The order matters: the
 * ports' backends name services of the new stack, and setting a port needs the id that creating
 * its access point returned. The stack name comes from the command line throughout.
 */
#include "cli/utils/altsrc/source.h"
#include "cli/utils/suggestions/sources.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/stackfile/stackfile.h"
#include "errors/errors.h"
#include "file/file.h"
#include "http/redact.h"

namespace vurn {

namespace {

// Stacks after the command's name; stack files after -f.
bool CompleteRun(Vurn& v, cli::Context& ctx) {
  // The map ties the words before the cursor to their sources: platform stacks for `run`, local
  // YAML files for both spellings of the file flag.
  SuggestionsMap m;
  AddSuggestions(m, std::make_shared<StackSuggestions>(CurrentVelkClient(v, ctx)), {"run"});
  AddSuggestions(
      m, std::make_shared<LocalFileSuggestions>(std::vector<std::string>{"./*.yml", "./*.yaml"}),
      {"-f", "--from-file"});
  return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
}

// A regular file the user names, or a pipe such as /dev/stdin, as long as
// an option file may be.
Result<std::string> ReadAll(const std::string& path) {
  auto text = file::ReadWhole(path, {.max_bytes = altsrc::kMaxFileBytes, .allow_pipe = true});
  // The path goes into the message in its redacted form, as an argument may hold more than a plain
  // file name.
  if (!text) return Fail(MakeError(text.error().Text(http::RedactedAddress(path))));
  return std::move(*text);
}

}  // namespace

cli::CommandPtr CmdStacksRun(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "run",
      .usage = "run stack from file",
      .args_usage = "STACK",
      .flags = {cli::StringFlag("f, from-file", "read spec from .yaml/.yml file")},
      .action = WrapAction(v, StacksRun, [&v](cli::Context& ctx) { return CompleteRun(v, ctx); }),
  });
}

Err StacksRun(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client, StacksRunArgs args) {
  auto text = ReadAll(args.FromFile);
  if (!text) return errors::Wrap(text.error(), "fail to run stack");
  auto file = stackfile::ReadStackExport(*text);
  if (!file) return errors::Wrap(file.error(), "fail to read stack spec");

  // The name is the argument's, so one file can be run under several stack names.
  vurnsdk::CreateStackArgs stack{.Metadata = file->Metadata, .Name = args.Stack};
  if (file->Services) {
    // A file without a service list leaves the field unset, while an empty list is sent as an
    // empty list.
    stack.Services.emplace();
    for (const auto& [name, service] : *file->Services) {
      auto create = stackfile::CreateServiceFromExport(args.Stack, name, service);
      // One service that cannot be converted ends the command while nothing has been created yet.
      if (!create) return errors::Wrap(create.error(), "fail to run stack");
      stack.Services->push_back(std::move(*create));
    }
  }
  if (Err e = client->CreateStack(context::Background(), stack)) {
    return errors::Wrap(e, "fail to run stack");
  }
  for (const stackfile::ApExport& ap : file->Aps) {
    auto created = client->CreateAp(
        context::Background(),
        {.Type = ap.Type, .Provider = ap.Provider, .UnitType = ap.UnitType, .Host = ap.Host});
    if (!created) return errors::Wrap(created.error(), "fail to create ap for stack");
    for (const auto& [frontend, port] : ap.Ports) {
      // Backends starts as an empty list rather than unset, because the loop below appends through
      // it.
      vurnsdk::SetApPortArgs set{.Proto = port.Proto,
                                 .BackendPort = port.BackendPort,
                                 .Backends = std::vector<vurnsdk::ApBackendArgs>{}};
      for (const stackfile::ApPortBackend& b : port.Backends) {
        // Backends are bound to the stack being created; a file's port entry gives only service
        // and weight.
        set.Backends->push_back({.Stack = args.Stack, .Service = b.Service, .Weight = b.Weight});
      }
      // `frontend` is the key of the port entry and goes as its own argument, while backend port
      // and protocol travel in the request.
      if (Err e = client->SetApPort(context::Background(), created->ApID, frontend, set)) {
        return errors::Wrap(e, "fail to set ap port for stack");
      }
    }
  }
  return nullptr;
}

}  // namespace vurn
