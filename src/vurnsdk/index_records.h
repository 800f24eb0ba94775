// Records of the registry index and its token service, with their JSON
// tables, and the settings of the two clients. Plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "http/message.h"
#include "json/record.h"
#include "json/time.h"
#include "json/value.h"
#include "mac/keys.h"

namespace vurn::vurnsdk {

// The token service's answer.
struct AuthToken {
  std::string Token;
  int64_t ExpiresIn = 0;  // lifetime in seconds
  json::Time IssuedAt;
};
constexpr auto JsonFields(json::Of<AuthToken>) {
  return json::Fields(json::F("token", &AuthToken::Token),
                      json::F("expires_in", &AuthToken::ExpiresIn),
                      json::F("issued_at", &AuthToken::IssuedAt));
}

// A repository: its full name, namespace "/" name.
struct Repo {
  std::string Name;
};
constexpr auto JsonFields(json::Of<Repo>) { return json::Fields(json::F("name", &Repo::Name)); }

// A content digest as the index writes it ("sha256:<hex>"); printed unchanged.
using Digest = std::string;
// The text after a leading "sha256:", else the whole text.
inline std::string DigestID(std::string_view digest) {
  constexpr std::string_view kAlgo = "sha256:";
  if (digest.substr(0, kAlgo.size()) == kAlgo) digest.remove_prefix(kAlgo.size());
  return std::string(digest);
}

struct ImageConfig {
  vurnsdk::Digest Digest;
  std::map<std::string, json::Value> Config;
  std::map<std::string, json::Value> ContainerConfig;
  json::Time Created;
  int64_t Size = 0;  // bytes
};
constexpr auto JsonFields(json::Of<ImageConfig>) {
  return json::Fields(
      json::F("digest", &ImageConfig::Digest), json::F("config", &ImageConfig::Config),
      json::F("container_config", &ImageConfig::ContainerConfig),
      json::F("created", &ImageConfig::Created), json::F("size", &ImageConfig::Size));
}

struct Tag {
  std::string Name;
  json::Time Created;
  ImageConfig Detail;
};
constexpr auto JsonFields(json::Of<Tag>) {
  return json::Fields(json::F("name", &Tag::Name), json::F("created", &Tag::Created),
                      json::F("detail", &Tag::Detail));
}

// An image reference: owner, repository and a tag or digest.
struct ImageSpec {
  std::string Username;
  std::string Repo;
  std::string Reference;
};
constexpr auto JsonFields(json::Of<ImageSpec>) {
  return json::Fields(json::F("username", &ImageSpec::Username), json::F("repo", &ImageSpec::Repo),
                      json::F("reference", &ImageSpec::Reference));
}

// When the token transport renews and how long it waits. The defaults are
// the service's rules; tests shorten them.
struct TokenTiming {
  // Seconds since 1970; null: the system clock.
  std::function<int64_t()> Now;
  std::chrono::milliseconds TryLength{1000};  // one of the four tries for the lock
  std::chrono::milliseconds Pause{1000};      // after a failed renewal
};

struct IndexConfig {
  mac::AccessKey AccessKey;  // signs the token requests only
  mac::SecretKey SecretKey;
  std::string Host;                               // the index, bare host or URL
  std::string RootApp;                            // the account whose repositories the token opens
  std::string AuthHost;                           // token service; empty: the cleaned index host
  std::string UserAgent;                          // empty: the SDK's default agent
  std::shared_ptr<http::RoundTripper> Transport;  // null: the default transport
  TokenTiming Timing;
};

struct IndexAuthConfig {
  mac::AccessKey AccessKey;
  mac::SecretKey SecretKey;
  std::string Host;  // token service
  std::string UserAgent;
  std::shared_ptr<http::RoundTripper> Transport;
};

}  // namespace vurn::vurnsdk
