#include "http/client.h"

#include <gtest/gtest.h>

#include <map>

namespace vurn::http {
namespace {

// Routes by URL: each answer is a status and a Location; every hop is noted
// with its method, URL, header fields and body.
struct Hop {
  std::string method, url;
  Header header;
  std::string body;
  bool has_body;
};

std::shared_ptr<RoundTripper> Fake(std::map<std::string, std::pair<int, std::string>> routes,
                                   std::vector<Hop>* hops) {
  return std::make_shared<RoundTripperFunc>([routes, hops](Request& req) -> Result<Response> {
    Hop hop{req.method, req.url.String(), req.header, "", req.body != nullptr};
    if (req.body) ReadAll(*req.body, &hop.body);
    hops->push_back(hop);
    // Layers change the request they carry; the client must not resend that.
    req.header.Set("X-Layer", "seen");
    Response resp;
    resp.url = req.url;
    resp.body = std::make_shared<BytesBody>(std::string("x"));
    auto it = routes.find(req.url.String());
    if (it == routes.end()) {
      resp.status_code = 200;
      return resp;
    }
    resp.status_code = it->second.first;
    if (!it->second.second.empty()) resp.header.Set("Location", it->second.second);
    return resp;
  });
}

TEST(ClientTest, FollowsRedirectsByTheUsualPolicy) {
  struct Case {
    const char* name;
    int code;
    const char* method;
    bool reusable_body;
    const char* want_method;  // of the second hop; "" when not followed
    const char* want_body;
    const char* want_type;  // Content-Type of the second hop
  };
  const Case cases[] = {
      {"301 post", 301, "POST", true, "GET", "", ""},
      {"302 put", 302, "PUT", true, "GET", "", ""},
      {"303 delete", 303, "DELETE", true, "GET", "", ""},
      {"302 head", 302, "HEAD", false, "HEAD", "", ""},
      {"307 post", 307, "POST", true, "POST", "payload", "text/plain"},
      {"308 put", 308, "PUT", true, "PUT", "payload", "text/plain"},
      {"307 stream body", 307, "POST", false, "", "", ""},
  };
  for (const auto& c : cases) {
    std::vector<Hop> hops;
    Client client(Fake({{"http://a.test/start", {c.code, "/next"}}}, &hops));
    auto req = NewRequest(c.method, "http://a.test/start");
    if (std::string(c.method) != "HEAD") {
      if (c.reusable_body) {
        SetBody(*req, std::string("payload"));
      } else {
        SetBody(*req, std::make_shared<BytesBody>(std::string("payload")), 7);
      }
    }
    req->header.Set("Content-Type", "text/plain");
    req->header.Set("Accept", "text/*");
    auto resp = client.Do(*req);
    ASSERT_TRUE(resp) << c.name;
    if (std::string(c.want_method).empty()) {
      EXPECT_EQ(hops.size(), 1u) << c.name;
      EXPECT_EQ(resp->status_code, c.code) << c.name;
      continue;
    }
    ASSERT_EQ(hops.size(), 2u) << c.name;
    EXPECT_EQ(resp->status_code, 200) << c.name;
    EXPECT_EQ(hops[1].method, c.want_method) << c.name;
    EXPECT_EQ(hops[1].url, "http://a.test/next") << c.name;
    EXPECT_EQ(hops[1].body, c.want_body) << c.name;
    EXPECT_EQ(hops[1].has_body, std::string(c.want_body) != "") << c.name;
    EXPECT_EQ(hops[1].header.Get("Content-Type"), c.want_type) << c.name;
    EXPECT_EQ(hops[1].header.Get("Accept"), "text/*") << c.name;
    EXPECT_FALSE(hops[1].header.Has("X-Layer")) << c.name << ": the changed request was resent";
  }
}

TEST(ClientTest, DropsCredentialsWhenTheHostChanges) {
  std::vector<Hop> hops;
  Client client(Fake({{"http://a.test/1", {302, "http://a.test:8/2"}},
                      {"http://a.test:8/2", {302, "http://b.test/3"}}},
                     &hops));
  auto req = NewRequest("GET", "http://a.test/1");
  req->header.Set("Authorization", "Bearer abc");
  auto resp = client.Do(*req);
  ASSERT_TRUE(resp);
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops[1].header.Get("Authorization"), "Bearer abc");
  EXPECT_FALSE(hops[2].header.Has("Authorization"));
}

TEST(ClientTest, StopsAfterTenRedirects) {
  std::vector<Hop> hops;
  std::map<std::string, std::pair<int, std::string>> routes;
  for (int i = 0; i < 20; ++i) {
    routes["http://a.test/" + std::to_string(i)] = {302, "/" + std::to_string(i + 1)};
  }
  Client client(Fake(routes, &hops));
  auto req = NewRequest("GET", "http://a.test/0");
  auto resp = client.Do(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(hops.size(), 11u);
  EXPECT_EQ(ErrText(resp.error()), "Get \"http://a.test/10\": stopped after 10 redirects");

  std::vector<Hop> ten;
  routes["http://a.test/10"] = {200, ""};
  Client ok(Fake(routes, &ten));
  auto req2 = NewRequest("GET", "http://a.test/0");
  EXPECT_TRUE(ok.Do(*req2));
  EXPECT_EQ(ten.size(), 11u);
}

TEST(ClientTest, WrapsTransportErrorsKeepingThemComparable) {
  Err boom = MakeError("boom");
  Client client(std::make_shared<RoundTripperFunc>(
      [boom](Request&) -> Result<Response> { return Fail(boom); }));
  auto req = NewRequest("POST", "http://u:secret@a.test/p?token=abc&x=1");
  auto resp = client.Do(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(Unwrap(resp.error()), boom);
  EXPECT_EQ(ErrText(resp.error()), "Post \"http://u:xxxxx@a.test/p?token=&x=1\": boom");
}

}  // namespace
}  // namespace vurn::http
