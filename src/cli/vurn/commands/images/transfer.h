// What images pull and push share: the registry's host and prefix of a
// login, which names carry the account's credentials, the progress display
// on the command's output, and the completion candidates of the local Engine.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/commands/images/engine.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/vurn.h"
#include "http/body.h"

namespace vurn::images {

// VELKINDEXHOST when it is set and not empty now, else the login's "hub".
std::string RegistryHost(const RootAccessInfo& info);

// True when `name` names the platform's registry: it begins with the prefix
// and "/". Credentials go with such names only; an empty prefix names none.
bool NamesRegistry(const std::string& name, const std::string& prefix);

// The login's key pair as X-Registry-Auth, or "" when `prefix` is empty (no
// reference then names the platform's registry). Fails as
// EncodeAuthToBase64.
Result<std::string> RegistryAuth(const RootAccessInfo& info, const std::string& prefix);

// Pull or push of `name` by `start` (Engine::ImagePull or ImagePush) with
// the login's credentials for `prefix`, its progress drawn by ShowProgress.
// Debug line "auth" names the image, never the credentials. The first
// failure is the outcome, for the caller to wrap.
using StartTransfer = Result<std::shared_ptr<http::Body>> (Engine::*)(const std::string&,
                                                                      const std::string&,
                                                                      const PrivilegeFunc&);
Err Transfer(Vurn& v, Engine& engine, StartTransfer start, const RootAccessInfo& info,
             const std::string& prefix, const std::string& name);

// Draws the Engine's progress stream on v.Out with the width of standard
// input's terminal, then closes the body. The stream's error, a failed write
// or a malformed message is the outcome.
Err ShowProgress(Vurn& v, http::Body& body);

// "name:tag" of every tag of every top-level image of getDockerClient(),
// in the Engine's order; nothing when the Engine cannot be reached.
SuggestionsPtr LocalImageSuggestions(std::string default_host = kDefaultDockerHost);

}  // namespace vurn::images
