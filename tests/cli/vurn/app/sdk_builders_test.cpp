// The program's platform client as the factories build it, against the fake
// platform: a logged-in store in a scratch home, the completion sources and
// the container lookup.
#include "cli/vurn/app/sdk_builders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <sstream>

#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/completion/autocomplete.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/factory.h"
#include "cli/vurn/shared/refs/container_ips.h"
#include "cli/vurn/transport/transport.h"
#include "errors/errors.h"
#include "fake/platform.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using V = std::vector<std::string>;

// A scratch home whose store has the login "acct" with the current app
// "acct.app" on `api_host`; HOME points there while the fixture lives.
class LoggedIn {
 public:
  explicit LoggedIn(const std::string& api_host) {
    char tmpl[] = "/tmp/vurn-sdk-wiring-XXXXXX";
    // mkdtemp writes the name it made over the X's, so it needs an array it may change and not a
    // string literal.
    home_ = mkdtemp(tmpl);
    // The old value is copied before setenv, which may make the pointer from getenv invalid. HOME
    // has to point to the scratch directory before the store is loaded or changed, or the test
    // would work on the user's own store.
    const char* old = getenv("HOME");
    old_home_ = old ? old : "";
    setenv("HOME", home_.c_str(), 1);
    Config c;
    (void)c.Load("vurn");
    AccessInfo app{"AK", "SK", std::map<std::string, std::string>{{"api", api_host}}, "r1"};
    RootAccessInfo login{"acct.app", "RAK", "RSK",
                         std::map<std::string, AccessInfo>{{"acct.app", app}},
                         std::map<std::string, std::string>{}};
    // The login is stored first, then made the current one by its name.
    EXPECT_EQ(c.SetRootApp("acct", login), nullptr);
    EXPECT_EQ(c.SetCurrentRootApp("acct"), nullptr);
  }
  ~LoggedIn() {
    setenv("HOME", old_home_.c_str(), 1);
    // With an error code remove_all reports a failure there instead of throwing, which must not
    // happen in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  std::string home_, old_home_;
};

// The program's objects as main makes them, with the log kept for checks.
struct Program {
  // This and the log stand before v, so they are destroyed after it: the factories are given this
  // string's address, and the logger writes to that stream.
  std::string app_name = "vurn";
  std::ostringstream log;
  Vurn v;
  Program() {
    auto logger = std::make_shared<logging::Logger>(&log);
    v.Logger = logger;
    v.Factories =
        MakeFactories(&app_name, logger, std::make_shared<ClientBuilders>(MakeClientBuilders()));
  }
};

// A completion request for `word` at shell word `index`, after `cmdArgs`.
class Request {
 public:
  Request(Vurn& v, const V& cmdArgs, const std::string& word, const std::string& index) {
    v.cmdArgs = cmdArgs;
    app_.out = &out_;
    auto inspect = std::make_shared<cli::Command>();
    inspect->name = "inspect";
    inspect->usage = "Inspect a stack";
    // A command for the default completion to list when the platform gives nothing.
    app_.commands = {inspect};
    app_.flags = {cli::StringFlag("generate-bash-completion-cword", "", "", true),
                  cli::StringFlag("generate-bash-completion-index", "", "", true)};
    // The context points to app_, so app_ is declared before it and outlives it. Both flags must
    // be defined by now for the Set calls below to succeed.
    ctx_ = std::make_unique<cli::Context>(&app_, nullptr, nullptr, "vurn");
    EXPECT_EQ(ctx_->Set("generate-bash-completion-index", index), nullptr);
    EXPECT_EQ(ctx_->Set("generate-bash-completion-cword", word), nullptr);
  }
  cli::Context& ctx() { return *ctx_; }
  std::string out() const { return out_.str(); }

 private:
  std::ostringstream out_;
  cli::App app_;
  std::unique_ptr<cli::Context> ctx_;
};

// Starts a fake platform with three stacks and logs in to it. The login stands after the fake, so
// it is destroyed first, and a pointer holds it so that a test can end it early.
class SdkWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The number of addresses matters to the container lookup: web has one, db none and cart two.
    // The stack staging has no services, so it shows up among the stacks but adds nothing to the
    // services.
    fake_.model().PutStack({"default", {{"web", {"10.0.0.2"}}, {"db", {}}}});
    fake_.model().PutStack({"shop", {{"cart", {"10.0.1.2", "10.0.1.3"}}}});
    fake_.model().PutStack({"staging", {}});
    ASSERT_EQ(fake_.Start(), nullptr);
    // The login stores the fake's address, so the fake is started first.
    login_ = std::make_unique<LoggedIn>(fake_.BaseUrl());
  }
  fake::FakePlatform fake_;
  std::unique_ptr<LoggedIn> login_;
};

// Looks at the client from both sides: its configuration, and the request that the fake received
// from it.
TEST_F(SdkWiringTest, FactoryBuildsTheSignedClientWithTheProgramsAgent) {
  Program p;
  Request r(p.v, {"vurn", "stacks", "inspect"}, "", "3");
  auto client = CurrentVelkClient(p.v, r.ctx());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetConfig().Host, fake_.BaseUrl());
  EXPECT_TRUE(std::dynamic_pointer_cast<VelkAgentTransport>(client->GetConfig().Transport));
  // A real call, so that there is a request to inspect.
  ASSERT_TRUE(client->ListStacks(nullptr));
  auto req = fake_.Requests().back();
  EXPECT_EQ(req.Header("User-Agent"), GetCLIUserAgent());
  // rfind from position 0 matches at the start alone: the header begins with the scheme and the
  // stored access key "AK".
  EXPECT_EQ(req.Header("Authorization").rfind("Zarvo AK:", 0), 0u);
  // The secret key must not get into the log.
  EXPECT_EQ(p.log.str().find("SK"), std::string::npos) << p.log.str();
}

TEST_F(SdkWiringTest, CompletionListsTheFakesStacksAndServices) {
  struct Case {
    const char* name;
    bool services;
    std::string word;
    std::string out;
  };
  const Case cases[] = {
      {"every stack", false, "", "default\nshop\nstaging\n"},
      {"stacks with the prefix", false, "s", "shop\nstaging\n"},
      {"services, default ones bare", true, "", "web\ndb\nshop/cart\n"},
      {"services with the prefix", true, "sh", "shop/cart\n"},
  };
  for (const auto& c : cases) {
    // A new program and request for each case, so that no output is carried over from the one
    // before.
    Program p;
    // Shell words count from 0, so the word after "vurn stacks inspect" has index 3.
    Request r(p.v, {"vurn", "stacks", "inspect", c.word}, c.word, "3");
    SuggestionsMap m;
    auto client = CurrentVelkClient(p.v, r.ctx());
    // The cast gives both arms of the conditional one type; the two shared pointers have no common
    // type of their own.
    SuggestionsPtr source = c.services
                                ? SuggestionsPtr(std::make_shared<ServiceSuggestions>(client))
                                : std::make_shared<StackSuggestions>(client);
    AddSuggestions(m, source, {"inspect"});
    // The fake answers: only a hang may run into the limit.
    EXPECT_TRUE(AutoCompleteWithSuggestionsMap(p.v.cmdArgs, r.ctx(), m, std::chrono::seconds(60)))
        << c.name;
    EXPECT_EQ(r.out(), c.out) << c.name;
  }
}

// Building the client makes no call to the platform, so it succeeds with the fake stopped, and the
// listing is what fails. Completion then returns false and prints nothing, which leaves the output
// free for the default candidates. The log stays empty too.
TEST_F(SdkWiringTest, StoppedFakeFallsBackToTheDefaultCandidatesQuietly) {
  fake_.Stop();
  Program p;
  Request r(p.v, {"vurn", "stacks", "inspect"}, "", "3");
  SuggestionsMap m;
  auto client = CurrentVelkClient(p.v, r.ctx());
  ASSERT_NE(client, nullptr);
  AddSuggestions(m, std::make_shared<StackSuggestions>(client), {"inspect"});
  EXPECT_FALSE(AutoCompleteWithSuggestionsMap(p.v.cmdArgs, r.ctx(), m));
  EXPECT_EQ(r.out(), "");
  DefaultCommandComplete(p.v, r.ctx());
  EXPECT_NE(r.out().find("inspect"), std::string::npos) << r.out();
  EXPECT_EQ(p.log.str(), "");
}

TEST_F(SdkWiringTest, NoClientWithoutALogin) {
  // The first login has to go before the second is made. Its destructor puts the old HOME back,
  // which would otherwise undo the second one's setting.
  login_.reset();
  LoggedIn other("");  // a store, but its current login is removed below
  Config c;
  (void)c.Load("vurn");
  // This changes the store in the scratch home, and the program below is made afterwards, so it
  // finds no current login.
  ASSERT_EQ(c.LogoutRootApp("acct"), nullptr);
  Program p;
  Request r(p.v, {"vurn", "stacks", "inspect"}, "", "3");
  auto client = CurrentVelkClient(p.v, r.ctx());
  EXPECT_EQ(client, nullptr);
  // The sources take a null client and suggest nothing.
  EXPECT_TRUE(StackSuggestions(client).Suggest().empty());
  EXPECT_TRUE(ServiceSuggestions(client).Suggest().empty());
}

TEST(PlatformSuggestionsTest, FailedListingOrAbsentServicesGiveNothing) {
  using ::testing::Return;
  auto failing = std::make_shared<vurnsdk::MockVelkClient>();
  // Two calls for two sources: each asks for the list once and does not try again after the
  // failure.
  EXPECT_CALL(*failing, ListStacks).Times(2).WillRepeatedly(Return(Fail(MakeError("down"))));
  EXPECT_TRUE(StackSuggestions(failing).Suggest().empty());
  EXPECT_TRUE(ServiceSuggestions(failing).Suggest().empty());

  auto client = std::make_shared<vurnsdk::MockVelkClient>();
  vurnsdk::StackInfo bare, shop;
  bare.Name = "bare";  // services absent
  shop.Name = "shop";
  shop.Services = V{"cart"};
  // A single listing has to be enough, with no further call for each stack.
  EXPECT_CALL(*client, ListStacks).WillOnce(Return(std::vector<vurnsdk::StackInfo>{bare, shop}));
  EXPECT_EQ(ServiceSuggestions(client).Suggest(), V{"shop/cart"});
}

// Container references are resolved through the client against the fake's stacks, except for an
// address, which is its own answer.
TEST_F(SdkWiringTest, ParseContainerThroughTheClient) {
  Program p;
  Request r(p.v, {"vurn"}, "", "1");
  auto client = CurrentVelkClient(p.v, r.ctx());
  ASSERT_NE(client, nullptr) << "no client for the fixture's login";
  auto lookup = ContainerIpsOf(client);
  struct Case {
    const char* ref;
    std::string ip;  // empty: fails
    Err kind;        // the catalogue error inside, or null for the platform's
  };
  // A name without a stack is looked up in default, so web and default/web give the same address.
  // No address and two addresses are the same error, as neither names one container. The last
  // address belongs to no stack of the fake and still comes back as it was given.
  const Case cases[] = {
      {"web", "10.0.0.2", nullptr},
      {"default/web", "10.0.0.2", nullptr},
      {"shop/cart", "", errors::ErrArgsAmbiguous},
      {"db", "", errors::ErrArgsAmbiguous},
      {"nope/web", "", nullptr},
      {"10.9.8.7", "10.9.8.7", nullptr},
  };
  for (const auto& c : cases) {
    auto got = parseContainer(lookup, c.ref);
    if (!c.ip.empty()) {
      ASSERT_TRUE(got) << c.ref << ": " << ErrText(got.error());
      EXPECT_EQ(*got, c.ip) << c.ref;
      continue;
    }
    ASSERT_FALSE(got) << c.ref;
    if (c.kind) {
      EXPECT_TRUE(errors::Is(got.error(), c.kind)) << c.ref << ": " << ErrText(got.error());
    } else {
      // The platform's own error must come through with its code, so that the user sees why the
      // lookup failed.
      EXPECT_NE(ErrText(got.error()).find("E20001"), std::string::npos) << ErrText(got.error());
    }
  }
}

}  // namespace
}  // namespace vurn
