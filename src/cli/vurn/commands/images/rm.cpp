/*
 * Removes image tags from the current root account's part of the registry index, one
 * REPOSITORY:TAG argument at a time. ImagesRm splits an argument, OwnRepository reduces its
 * repository to a bare name, and the index must know the tag before the user is asked to confirm
 * and the tag is deleted. Arguments are handled in order and the first failure ends the run, so
 * tags deleted before it stay deleted.
 */
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/images/images.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/images/registry.h"
#include "cli/vurn/shared/output/confirm.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"
#include "vurnsdk/index_api.h"

namespace vurn {

namespace {

// Empty parts are kept, so the result has one part more than there are separators: "app:v1" gives
// {"app", "v1"}, and "" gives one empty part.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    // Without a further separator `at` is npos; the length is then far past the end and substr
    // cuts it to the rest of the text.
    out.emplace_back(s.substr(start, at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// The repository name within the account's namespace; an argument that
// names another namespace would otherwise remove the account's tag of the
// same name.
Result<std::string> OwnRepository(std::string_view repo, const std::string& account,
                                  const std::string& arg) {
  while (!repo.empty() && repo.back() == '/') repo.remove_suffix(1);
  size_t slash = repo.find('/');
  if (slash == std::string_view::npos) return std::string(repo);
  std::string_view name = repo.substr(slash + 1);
  // With account "acct", "acct/app" gives "app", while "other/app" and "acct/a/b" are refused.
  if (repo.substr(0, slash) != account || name.find('/') != std::string_view::npos) {
    return Fail(errors::Wrapf(errors::ErrBadArgs, "{} is not in namespace {}", arg, account));
  }
  return std::string(name);
}

}  // namespace

cli::CommandPtr CmdImagesRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "remove image",
      .args_usage = "REPOSITORY:TAG",
      .flags = {cli::BoolFlag("f, force", "remove without confirmation")},
      .action = WrapAction(v, ImagesRm,
                           [&v](cli::Context& ctx) {
                             SuggestionsMap m;
                             AddSuggestions(m, images::ImageSuggestions(v, ctx), {"rm"});
                             return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
                           }),
  });
}

Err ImagesRm(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<IndexdAPI> index,
             ImagesRmArgs args) {
  const std::string account = config->GetCurrentRootApp();
  for (const std::string& arg : args.RepoTags.value_or(std::vector<std::string>{})) {
    std::vector<std::string> parts = Split(arg, ':');
    // The count is exact, so a registry host with a port, as in "host:5000/app:v1", splits into
    // three parts and is refused.
    if (parts.size() != 2) {
      return errors::Wrapf(errors::ErrBadArgs, "{} cannot be recognized, should be REPOSITORY:TAG",
                           arg);
    }
    auto repo = OwnRepository(parts[0], account, arg);
    if (!repo) return repo.error();
    const std::string& tag = parts[1];
    // Looked up before the prompt, so nobody has to confirm the removal of a tag that cannot be
    // found.
    if (!index->GetImageConfig(nullptr, account, *repo, tag)) {
      return errors::Wrapf(errors::ErrNotFound, "{}", arg);
    }
    if (!args.Force) {
      auto typed = ConfirmByRetyping(v,
                                     "WARNING: remove image tag will remove all tags with same "
                                     "digest\nIf you are sure, please type your image '" +
                                         arg + "' for confirmation: ",
                                     arg);
      if (!typed) return errors::Wrap(typed.error(), "fail to remove image");
      if (!*typed) {
        return errors::Wrap(errors::ErrConfirmationNotMatch, "fail to remove image");
      }
    }
    if (Err e = index->DeleteRepoTag(nullptr, account, *repo, tag)) {
      return errors::Wrap(e, "fail to remove image");
    }
  }
  return nullptr;
}

}  // namespace vurn
