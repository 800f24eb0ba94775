/*
 * Gathers the image records of two namespaces, "library" and the current account, into one sorted
 * and filtered table. CmdImages builds the command, whose action hands Images its parsed flags;
 * the rows are collected first, then the sort, the failure check, the filters and the rendering
 * run in that order. Output is written only at the end, so a failed listing or rendering leaves no
 * partial table behind.
 */
#include "cli/vurn/commands/images/images.h"

#include <algorithm>
#include <chrono>

#include "cli/utils/table/table.h"
#include "cli/utils/units/units.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/images/registry.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

namespace {

struct image {
  // Repo starts with the namespace, which the public test on "library/" relies on; Access holds
  // "rw" or "r" and becomes a label only when the row is added to the table.
  std::string Repo, Tag, Digest, Access;
  json::Time Created;
  int64_t Size = 0;
};

// substr stops at the end of s, so a prefix longer than s just compares unequal, and an empty
// prefix matches every string, which is how a missing --prefix keeps all rows.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

int64_t NanosSince(const json::Time& t) {
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // Far-off times stay far off instead of wrapping around.
  int64_t seconds = std::clamp<int64_t>(t.Unix(), -9000000000, 9000000000);
  return now - (seconds * 1000000000 + t.Nanosecond());
}

}  // namespace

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
      .action = WrapAction(v, Images),
  });
}

Err Images(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<IndexdAPI> index,
           ImagesArgs args) {
  const std::string account = config->GetCurrentRootApp();
  std::vector<image> rows;
  Err failed;
  for (const std::string& ns : {std::string("library"), account}) {
    auto listed = images::listImages(index, ns, v.Logger);
    if (!listed) {
      failed = listed.error();  // the account's, when both fail
      continue;
    }
    std::string access = ns == config->GetCurrentRootApp() ? "rw" : "r";
    for (auto& info : *listed) {
      rows.push_back({.Repo = std::move(info.Repo),
                      .Tag = std::move(info.Tag),
                      .Digest = std::move(info.Digest),
                      .Access = access,
                      .Created = info.Created,
                      .Size = info.Size});
    }
  }
  // Comparing the fields and not the joined name matters: "a" comes before "a-b" here, while
  // "a-b:1" would sort before "a:1" because '-' is below ':' in bytes.
  std::stable_sort(rows.begin(), rows.end(), [](const image& a, const image& b) {
    return a.Repo != b.Repo ? a.Repo < b.Repo : a.Tag < b.Tag;
  });
  if (failed) return errors::Wrap(failed, "fail to list images");

  auto t = table::NewTable({"image", "digest", "access", "size", "created"}, v.Term);
  for (const image& row : rows) {
    std::string name = row.Repo + ":" + row.Tag;
    if (!StartsWith(name, args.Prefix)) continue;
    bool is_public = StartsWith(name, "library/");
    // Each flag drops rows only while the other is off, so giving both cancels both tests.
    if (args.Public && !args.Private && !is_public) continue;
    if (args.Private && !args.Public && is_public) continue;
    t->AddRow({{"image", name},
               {"digest", row.Digest},
               {"access", row.Access == "rw" ? "READ/WRITE" : "READ"},
               {"size", units::HumanImageSize(row.Size, DEFAULTMAXIMAGESIZE)},
               {"created", units::HumanDuration(NanosSince(row.Created))}});
  }
  auto text = t->Render({.NoHeader = args.NoHeader, .TruncateColumns = {"digest"}});
  if (!text) return errors::Wrap(text.error(), "fail to list images");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list images");
  return nullptr;
}

}  // namespace vurn
