// The image commands' argument records and handlers.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "cli/utils/decode/decode.h"
#include "cli/vurn/client_builders.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/vurn.h"

namespace vurn {

struct ImagesArgs {
  std::string Prefix;
  bool NoHeader = false;
  bool Public = false;
  bool Private = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Prefix", &ImagesArgs::Prefix},
      decode::Field{"NoHeader", &ImagesArgs::NoHeader},
      decode::Field{"Public", &ImagesArgs::Public},
      decode::Field{"Private", &ImagesArgs::Private},
  };
};

struct ImagesRmArgs {
  decode::List RepoTags;
  bool Force = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"RepoTags", &ImagesRmArgs::RepoTags, "@args:0+"},
      decode::Field{"Force", &ImagesRmArgs::Force},
  };
};

// The largest image the listing shows without a warning: 3 GiB.
inline constexpr int64_t DEFAULTMAXIMAGESIZE = 3221225472;

// Every tag of "library" and of the account's namespace as one table,
// written in one write, sorted by repository then tag (bytes); filtered by
// --prefix on "repo:tag" and by --public / --private (both or neither: all).
// A failed namespace listing prints nothing and fails with "fail to list
// images" over the account's error when both failed.
Err Images(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<IndexdAPI> index,
           ImagesArgs args);

// Removes each REPOSITORY:TAG of the account's namespace in turn, asking
// for the argument to be typed back unless --force; stops at the first
// failure, what came before staying removed. REPOSITORY is a name or
// "<account>/<name>" (trailing slashes ignored); any other namespace fails
// before any call for it. Prints nothing on success.
Err ImagesRm(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<IndexdAPI> index,
             ImagesRmArgs args);

}  // namespace vurn
