/*
 * Fills unset source-aware flags from an input source before a command's action runs. The hook
 * asks the factory for a source on each call and walks its flags in order; every value found is
 * turned into text and passed to Context::Set, so it meets the same kind check as a command-line
 * value.
 */
#include "cli/utils/altsrc/altsrc.h"

#include <fmt/core.h>

namespace vurn::altsrc {

Err ApplyInputSourceValue(cli::Context& ctx, const InputSourceContext& source,
                          const cli::Flag& flag) {
  std::string name = flag.LongName();
  if (!flag.source_aware || !ctx.HasFlag(name) || ctx.IsSet(name)) return nullptr;
  // Stays empty when the source offers nothing to assign; the test after the switch relies on
  // that.
  std::string text;
  switch (flag.kind) {
    case cli::FlagKind::kBool: {
      // The source receives the whole declared name, such as "i, image", while the context is
      // asked by the longest form.
      auto v = source.Bool(flag.name);
      if (!v) return v.error();
      if (*v) text = "true";
      break;
    }
    case cli::FlagKind::kString: {
      auto v = source.String(flag.name);
      if (!v) return v.error();
      text = std::move(*v);
      break;
    }
    case cli::FlagKind::kInt: {
      auto v = source.Int(flag.name);
      if (!v) return v.error();
      if (*v > 0) text = std::to_string(*v);
      break;
    }
    default:
      return nullptr;
  }
  if (text.empty()) return nullptr;
  // One given slot serves all of a flag's names.
  return ctx.Set(name, text);
}

Err ApplyInputSourceValues(cli::Context& ctx, const InputSourceContext& source,
                           const std::vector<cli::FlagPtr>& flags) {
  for (const auto& f : flags) {
    if (Err e = ApplyInputSourceValue(ctx, source, *f)) return e;
  }
  return nullptr;
}

cli::Action InitInputSourceWithContext(std::vector<cli::FlagPtr> flags, SourceFactory factory) {
  return [flags = std::move(flags), factory = std::move(factory)](cli::Context& ctx) -> Err {
    auto source = factory(ctx);
    if (!source) {
      return MakeError(
          fmt::format("Unable to create input source with context: inner error: \n'{}'",
                      ErrText(source.error())));
    }
    return ApplyInputSourceValues(ctx, **source, flags);
  };
}

}  // namespace vurn::altsrc
