#include <gtest/gtest.h>

#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/apps_kit.h"

namespace vurn {
namespace {

using appskit::AppsTest;

constexpr char kRegions[] =
    "     REGION    DESCRIPTION\n"
    "0    r0        zero       \n"
    "1    r1        first      \n"
    "2    r2        second     \n";

TEST_F(AppsTest, CreateSendsTheShortNameAndSwitches) {
  struct Case {
    const char* line;
    const char* input;
    const char* body;  // what the fake received
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"--region r2 kite.lab", "",
       R"({"name":"lab","title":"lab","region":"r2","specUri":"","specVer":0,"privileges":null})",
       0, "create and switched to app 'kite.lab'.\n", ""},
      // The name prompt, then the region chooser; answers one per line.
      {"", "lab2\n1\n",
       R"({"name":"lab2","title":"lab2","region":"r1","specUri":"","specVer":0,"privileges":null})",
       0,
       std::string("create app with name: ") + kRegions +
           "[0-2]: " + "create and switched to app 'kite.lab2'.\n",
       ""},
      // Another account's prefix stays in the name; the app switched to is
      // the login's (the fake makes it so).
      {"--region r1 other.web", "",
       R"({"name":"other.web","title":"other.web","region":"r1","specUri":"","specVer":0,"privileges":null})",
       0, "create and switched to app 'kite.other.web'.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fake_.ClearRequests();
    auto store = Store();
    auto h = Harness(store, c.input);
    auto got = h->Run(CmdAppsCreate, c.line);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    std::string body;
    for (const fake::Request& r : fake_.Requests()) {
      if (r.method == "POST" && r.target == "/v3/apps") body = r.body;
    }
    EXPECT_EQ(body, c.body);
    if (c.status == 0) {
      // The reload ran after the create: the new app is stored and current.
      std::string uri = c.out.substr(c.out.find('\'') + 1);
      uri = uri.substr(0, uri.find('\''));
      EXPECT_EQ(store->GetCurrentApp(), uri);
      EXPECT_TRUE(store->GetApps().count(uri));
    }
  }
}

TEST_F(AppsTest, CreateFailures) {
  struct Case {
    const char* line;
    const char* input;
    fake::Fault fault;
    std::string err;
  };
  const Case cases[] = {
      {"x",
       "",
       {.method = "GET", .path = "/v3/regions", .nth = 1, .error = "down"},
       "ERROR fail to list available regions: down\n"},
      {"--region r1 x",
       "",
       {.method = "POST", .path = "/v3/apps", .nth = 1, .error = "full"},
       "ERROR fail to create app: full\n"},
      {"--region r1 y",
       "",
       {.method = "GET", .path = "/v3/granted", .nth = 1, .error = "down"},
       "ERROR fail to update config: fail to list granted apps: down\n"},
      // The chooser's own error, unwrapped, when input ends.
      {"z", "", {}, "ERROR no answer: input ended\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (!c.fault.method.empty()) fake_.model().AddFault(c.fault);
    auto h = Harness(Store(), c.input);
    auto got = h->Run(CmdAppsCreate, c.line);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, c.err);
  }
}

}  // namespace
}  // namespace vurn
