// The Docker client's configuration as far as a registry login goes: the
// file config.json in DOCKER_CONFIG (else $HOME/.docker), or the older
// $HOME/.dockercfg when config.json is absent, and its two stores of
// logins: a credential helper (credsStore) or the file's own `auths`.
//
// Everything else in the file is kept: other keys and other servers'
// entries, values and key order. Writes make a new file in the same
// directory, mode 0600, renamed over the old one (through a symbolic link to
// its target); a directory made for it gets mode 0700. Helpers run without a
// shell, the secret only on their standard input.
//
// Plain values and functions, for one thread.
#pragma once

#include <string>

#include "base/error.h"
#include "cli/vurn/commands/images/engine.h"
#include "json/value.h"

namespace vurn::images {

struct DockerConfig {
  std::string path;        // config.json, where a login is written
  json::Value doc;         // the file's object, or {} for a new one
  std::string credsStore;  // from the file, or the default detection
};

// Loads the configuration. An unreadable or unparsable file fails with
// "fail to load config file: ..." and nothing is changed. Without a
// credential store and without logins, "secretservice" is chosen when
// docker-credential-secretservice is on PATH.
Result<DockerConfig> LoadDefaultConfigFile();

// Stores the login for auth.serveraddress: in the helper
// "docker-credential-<credsStore>" when one is named ({"ServerURL",
// "Username", "Secret"} on its standard input; an identity token as the
// Username "<token>" with the token as Secret), else in `auths` of the file
// ("auth": standard base64 of "username:password", and "identitytoken").
// A failing or missing helper or an unwritable file is the error; the old
// file then stays whole.
Err StoreCredentials(DockerConfig& config, const AuthConfig& auth);

}  // namespace vurn::images
