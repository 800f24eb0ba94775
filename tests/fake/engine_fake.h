// A small Docker Engine on the fake's server: the five calls the image
// commands make, under any version prefix, with scripted answers for what a
// real Engine seldom shows (a 401 before success, error details, progress
// split at odd places, malformed streams, odd tag lists, identity tokens).
// The server records every request (path, query, headers) as it came.
//
// Set the members before requests arrive, or under `mu` while they do.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fake/server.h"

namespace vurn::fake {

struct FakeEngine {
  std::mutex mu;
  // The answer of GET images/json.
  std::string images_json = R"([{"Id":"sha256:web","RepoTags":["web:latest","team/web:2"]}])";
  // How many pull or push requests answer 401 before the scripted answer.
  int unauthorized_first = 0;
  // The bodies of pull and push answers (200), sent whole
  // (the parts joined).
  std::vector<std::string> stream = {R"({"status":"done"})"};
  // The answer of POST auth.
  int login_status = 200;
  std::string login_body = R"({"Status":"Login Succeeded","IdentityToken":""})";
  int tag_status = 201;

  // Adds the routes to `server`.
  void Install(Server& server);

 private:
  int unauthorized_seen_ = 0;
};

}  // namespace vurn::fake
