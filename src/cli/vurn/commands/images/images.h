// The image commands' argument records and handlers.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "cli/utils/decode/decode.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"

namespace vurnsdk {
class VelkClient;
}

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

struct ImagesPullArgs {
  std::string Image;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Image", &ImagesPullArgs::Image, "@args:0"}};
};

struct ImagesPushArgs {
  std::string Image;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Image", &ImagesPushArgs::Image, "@args:0"}};
};

struct ImagesSetupDockerArgs {
  static constexpr std::tuple<> kFields{};
};

// Asks the local Engine to pull IMAGE from the platform's registry and draws
// its progress. A name that does not begin with the registry's prefix and
// "/" is pulled as prefix "/" name; the login's key pair goes along as the
// registry credentials (none with an empty prefix). Failures read "fail to
// pull image: ..." ("root app auth not found" without a login record); the
// progress already drawn stays.
Err ImagesPull(Vurn& v, std::shared_ptr<ConfigAPI> config,
               std::shared_ptr<vurnsdk::VelkClient> client, ImagesPullArgs args);

// Pushes IMAGE (":latest" added when it holds no ":") to the registry. A
// name outside the registry is looked up among the Engine's tags and given
// the name prefix "/" account "/" tag (prefix "/" tag when the tag holds a
// "/") first, which stays; no such tag is "fail to push image: not found".
Err ImagesPush(Vurn& v, std::shared_ptr<ConfigAPI> config,
               std::shared_ptr<vurnsdk::VelkClient> client, ImagesPushArgs args);

// Logs the local Engine in to the registry index host with the login's key
// pair (empty without a login) and stores the login in the Docker client's
// configuration or its credential helper; prints the Engine's status line.
Err ImagesSetupDocker(Vurn& v, std::shared_ptr<ConfigAPI> config, ImagesSetupDockerArgs args);

}  // namespace vurn
