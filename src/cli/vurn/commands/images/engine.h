// The local Docker Engine, as the image commands need it: list and tag
// images, pull and push a reference with registry credentials (the answer
// a progress stream), and log in to a registry.
//
// A small client of our own on libcurl, outside the platform's transport
// chain: it never dumps a request, reads no proxy variable, and sends only
// the headers named here. Paths go under "/" + version; names in paths keep
// "/" and ":" with every name between them encoded, query values are form-encoded.
//
// An Engine may be used from one thread at a time; a progress body it
// returned may outlive it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/body.h"
#include "json/record.h"

namespace vurn::images {

// The Engine's registry credentials record; empty members are left out.
struct AuthConfig {
  std::string username;
  std::string password;
  std::string auth;
  std::string email;
  std::string serveraddress;
  std::string identitytoken;
  std::string registrytoken;
};
constexpr auto JsonFields(json::Of<AuthConfig>) {
  return json::Fields(json::F("username", &AuthConfig::username, json::kOmitEmpty),
                      json::F("password", &AuthConfig::password, json::kOmitEmpty),
                      json::F("auth", &AuthConfig::auth, json::kOmitEmpty),
                      json::F("email", &AuthConfig::email, json::kOmitEmpty),
                      json::F("serveraddress", &AuthConfig::serveraddress, json::kOmitEmpty),
                      json::F("identitytoken", &AuthConfig::identitytoken, json::kOmitEmpty),
                      json::F("registrytoken", &AuthConfig::registrytoken, json::kOmitEmpty));
}

// The record as JSON in URL-safe base64 with padding: the X-Registry-Auth
// value. Fails only when the JSON encoding does.
Result<std::string> EncodeAuthToBase64(const AuthConfig& auth);
// Base64 of `bytes`: the standard alphabet, or "-" and "_" with url_safe;
// always padded.
std::string Base64(std::string_view bytes, bool url_safe = false);

// One top-level image of the Engine.
struct EngineImage {
  std::string Id;
  std::optional<std::vector<std::string>> RepoTags;  // null for an untagged image
};
constexpr auto JsonFields(json::Of<EngineImage>) {
  return json::Fields(json::F("Id", &EngineImage::Id), json::F("RepoTags", &EngineImage::RepoTags));
}

// The Engine's answer to a registry login; either member may be empty.
struct AuthResponse {
  std::string Status;
  std::string IdentityToken;
};
constexpr auto JsonFields(json::Of<AuthResponse>) {
  return json::Fields(json::F("Status", &AuthResponse::Status),
                      json::F("IdentityToken", &AuthResponse::IdentityToken));
}

// How to reach the Engine.
struct EngineSettings {
  // "unix:///path" or "tcp://host:port".
  std::string host;
  // With its leading "v" when it has one: the first path segment.
  std::string version = "v1.22";
  // Empty: no User-Agent header.
  std::string user_agent;
  // TLS towards a tcp host with the client certificate and key; the peer is
  // verified against `ca_file` alone when `verify` is set.
  bool tls = false;
  bool verify = true;
  std::string ca_file, cert_file, key_file;
};

// Asked for new credentials after a 401; its value is used for one repeat.
using PrivilegeFunc = std::function<Result<std::string>()>;

class Engine {
 public:
  // Fails for a host that is neither unix://PATH nor tcp://HOST:PORT (the
  // error names it) and, with TLS, for a file that cannot be read.
  static Result<std::shared_ptr<Engine>> New(EngineSettings settings);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // An answer other than 2xx fails with its JSON "message", else its body,
  // else its status text; a connection failure with libcurl's text and the
  // address.
  Result<std::vector<EngineImage>> ImageList();
  Err ImageTag(const std::string& id, const std::string& ref);
  // Pull and push send `auth` as X-Registry-Auth (none when empty); a 401
  // asks `privilege` once and repeats with its value. The body is the
  // Engine's progress stream, read as it arrives.
  Result<std::shared_ptr<http::Body>> ImagePull(const std::string& ref, const std::string& auth,
                                                const PrivilegeFunc& privilege);
  Result<std::shared_ptr<http::Body>> ImagePush(const std::string& ref, const std::string& auth,
                                                const PrivilegeFunc& privilege);
  Result<AuthResponse> RegistryLogin(const AuthConfig& auth);

  const EngineSettings& settings() const { return settings_; }

  struct Request;

 private:
  explicit Engine(EngineSettings settings) : settings_(std::move(settings)) {}
  Result<std::shared_ptr<http::Body>> Stream(const std::string& path, const std::string& auth,
                                             const PrivilegeFunc& privilege);
  EngineSettings settings_;
  std::string socket_path_;  // for unix hosts
  std::string base_url_;     // scheme and authority
};

inline constexpr char kDefaultDockerHost[] = "unix:///var/run/docker.sock";
inline constexpr char kEngineUserAgent[] = "vurn-engine-client/1.0";

// The Engine of the environment. With DOCKER_HOST set and not empty: that
// address, DOCKER_API_VERSION (default v1.22), TLS with DOCKER_CERT_PATH's
// ca.pem, cert.pem and key.pem (verified when DOCKER_TLS_VERIFY is not
// empty; DOCKER_TLS_VERIFY alone takes the files from $HOME/.docker), no
// User-Agent. Otherwise `default_host`, v1.22 and kEngineUserAgent.
Result<std::shared_ptr<Engine>> getDockerClient(
    const std::string& default_host = kDefaultDockerHost);
// The first branch of getDockerClient.
Result<std::shared_ptr<Engine>> newEnvClient();

// The host without every "https://", then every "http://".
std::string extractRegistryPrefix(std::string host);

// A reference's name and tag: the tag is what follows the last ":" after the
// last "/" (empty when there is none).
struct Reference {
  std::string name;
  std::string tag;
};
Reference SplitReference(const std::string& ref);

}  // namespace vurn::images
