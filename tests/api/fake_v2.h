// A second-generation client against a started fake, and what the group
// tests share to check one exchange.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "fake/platform.h"
#include "http/transport.h"

namespace vurn::api {

inline constexpr char kForm[] = "application/x-www-form-urlencoded";
inline constexpr char kJson[] = "application/json";

inline std::shared_ptr<Client> FakeV2Client(const fake::FakePlatform& fake) {
  return New({.AccessKey = mac::AccessKey("AK"),
              .SecretKey = mac::SecretKey("SK"),
              .Host = fake.BaseUrl(),
              .Transport = std::make_shared<http::Transport>()});
}

template <class T>
Err ErrOf(const Result<T>& r) {
  return r ? nullptr : r.error();
}

// The HTTP status an error carries as an rpc::v2::RespError; 0 for none.
inline int CodeOf(const Err& e) {
  const rpc::v2::RespError* r = rpc::v2::AsRespError(e);
  return r ? r->HttpCode() : 0;
}

// What every request of the client carries: a request id, the RPC
// client's own agent, and the key pair's signature.
inline void ExpectSigned(const fake::Request& r) {
  EXPECT_FALSE(r.Header("X-Reqid").empty());
  EXPECT_EQ(r.Header("User-Agent"), rpc::v2::UserAgent);
  EXPECT_EQ(r.Header("Authorization").rfind("Zarvo AK:", 0), 0u) << r.Header("Authorization");
}

// One row of an operation table: a call and the one request it must send.
struct OpCase {
  const char* name;
  std::function<Err(Client&)> call;
  const char* method;
  const char* target;
  const char* content_type;  // "": none at all
  const char* body;
  int code;  // of the error; 0: success
};

// A call whose result must satisfy `ok`.
template <class T>
std::function<Err(Client&)> Expect(std::function<Result<T>(Client&)> call,
                                   std::function<bool(const T&)> ok) {
  return [=](Client& c) -> Err {
    auto r = call(c);
    if (!r) return r.error();
    return ok(*r) ? nullptr : MakeError("unexpected result");
  };
}

// The routes ("METHOD template") whose template starts with one of `paths`
// that `fake` has not hit, but for `besides`.
inline std::vector<std::string> UnhitUnder(const fake::Server& fake,
                                           std::initializer_list<std::string_view> paths,
                                           std::initializer_list<std::string_view> besides = {}) {
  std::vector<std::string> out;
  for (const std::string& route : fake.UnhitRoutes()) {
    std::string_view path = std::string_view(route).substr(route.find(' ') + 1);
    bool under = std::any_of(paths.begin(), paths.end(),
                             [&](std::string_view p) { return path.substr(0, p.size()) == p; });
    if (under && std::find(besides.begin(), besides.end(), route) == besides.end()) {
      out.push_back(route);
    }
  }
  return out;
}

// Runs each row against `fake` through `client`.
inline void RunOpCases(fake::FakePlatform& fake, Client& client, std::span<const OpCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ClearRequests();
    Err e = c.call(client);
    EXPECT_EQ(CodeOf(e), c.code) << ErrText(e);
    EXPECT_EQ(e == nullptr, c.code == 0) << ErrText(e);
    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].Header("Content-Type"), c.content_type);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_FALSE(reqs[0].chunked);
    if (!reqs[0].body.empty()) {
      EXPECT_EQ(reqs[0].Header("Content-Length"), std::to_string(reqs[0].body.size()));
    }
    ExpectSigned(reqs[0]);
  }
}

}  // namespace vurn::api
