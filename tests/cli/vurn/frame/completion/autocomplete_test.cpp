// The request rewriting and the fallback to the default completion, inside
// one process.
#include "cli/vurn/frame/completion/autocomplete.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sstream>

#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/app/run.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {
namespace {

using V = std::vector<std::string>;

// Each row gives the words of a run and the list expected back. With a request present, words are
// kept up to the first one that starts with a dash, then everything from the request on. In the -i
// row that cuts "-i nginx web" and keeps "x", which stands after the request.
TEST(PrepareAutoCompleteArgsTest, Table) {
  const std::string kReq = "--generate-bash-completion";
  struct Case {
    const char* name;
    V args;
    V want;
    bool completing;
  };
  const Case cases[] = {
      {"plain run is left alone",
       {"vurn", "services", "-x", "run"},
       {"vurn", "services", "-x", "run"},
       false},
      {"no words at all", {}, {}, false},
      {"leading words, then the request",
       {"vurn", "services", "run", kReq, "--generate-bash-completion-index", "3"},
       {"vurn", "services", "run", kReq, "--generate-bash-completion-index", "3"},
       true},
      {"an option word drops it and everything up to the request",
       {"vurn", "services", "run", "-i", "nginx", "web", kReq, "x"},
       {"vurn", "services", "run", kReq, "x"},
       true},
      {"help cannot be set by the words completed",
       {"vurn", "services", "--help", kReq},
       {"vurn", "services", kReq},
       true},
      {"an empty word is taken over", {"vurn", "", kReq}, {"vurn", "", kReq}, true},
      {"a lone dash counts as an option word", {"vurn", "-", "x", kReq}, {"vurn", kReq}, true},
      {"only the exact word is the request",
       {"vurn", "--generate-bash-completion=1"},
       {"vurn", "--generate-bash-completion=1"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vurn v;
    auto [list, completing] = PrepareAutoCompleteArgs(v, c.args);
    EXPECT_EQ(list, c.want);
    EXPECT_EQ(completing, c.completing);
    // The Vurn keeps the words as they were typed, including those cut from the list, so a
    // completion function can still see the options before the cursor.
    EXPECT_EQ(v.cmdArgs, c.args);
  }
}

// The source that sleeps past the limit, with the real 5-second limit.
struct Sleeper : Suggestions {
  // Must be set before Suggest is called, which blocks on it until the test fulfils the promise.
  std::shared_future<void> release;
  // Atomic because the test reads it while Suggest may still be running on another thread.
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  V Suggest() override {
    release.wait();
    *finished = true;
    return {"late"};
  }
};

// Handler and Complete are passed to WrapAction as plain function addresses and carry no state of
// their own, so the test leaves the source and the Vurn in these static slots before it runs the
// app.
struct SlowFixture {
  static std::shared_ptr<Sleeper>& source() {
    static std::shared_ptr<Sleeper> s;
    return s;
  }
  static Vurn*& vurn() {
    static Vurn* v = nullptr;
    return v;
  }
  static bool Complete(cli::Context& ctx) {
    SuggestionsMap m;
    AddSuggestions(m, source(), {"run"});
    return AutoCompleteWithSuggestionsMap(vurn()->cmdArgs, ctx, m);
  }
  static Err Handler(Vurn&, cli::Context&) { return MakeError("handler must not run"); }
};

TEST(DefaultFallbackTest, SourcePastTheLimitGivesTheDefaultCandidates) {
  std::promise<void> release;
  auto sleeper = std::make_shared<Sleeper>();
  sleeper->release = release.get_future().share();
  SlowFixture::source() = sleeper;

  std::ostringstream out, err;
  Vurn v;
  v.Out = &out;
  v.Err = &err;
  SlowFixture::vurn() = &v;
  cli::App app;
  app.name = "vurn";
  app.out = &out;
  auto run = std::make_shared<cli::Command>();
  run->name = "run";
  run->usage = "create and run a service";
  run->action = WrapAction(v, &SlowFixture::Handler, &SlowFixture::Complete);
  auto services = std::make_shared<cli::Command>();
  services->name = "services";
  services->subcommands = {run};
  services->action = WrapAction(v, &SlowFixture::Handler, &SlowFixture::Complete);
  app.commands = {services};
  for (auto& c : app.commands) setCompletion(*c);

  // The index counts from the program name as 0: services is 1, run is 2, so the word being
  // completed, "--he", is 3.
  auto [list, completing] = PrepareAutoCompleteArgs(
      v, {"vurn", "services", "run", "--generate-bash-completion",
          "--generate-bash-completion-index", "3", "--generate-bash-completion-cword", "--he"});
  ASSERT_TRUE(completing);
  EXPECT_EQ(cli::Run(app, list), nullptr);
  EXPECT_EQ(out.str(), "--help\n");
  // Still false because the promise has not been fulfilled: the default candidate was printed
  // without the source ever answering.
  EXPECT_FALSE(*sleeper->finished);

  // Clears only the static slot; the local pointer keeps the source alive for the loop below.
  SlowFixture::source().reset();
  // Lets the blocked Suggest go on. The loop then waits for its flag, so the test does not end
  // while the source is still waiting.
  release.set_value();
  while (!*sleeper->finished) std::this_thread::yield();
}

}  // namespace
}  // namespace vurn
