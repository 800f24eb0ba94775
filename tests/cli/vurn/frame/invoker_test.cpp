/*
 * Runs wrapped command handlers through a whole cli::Run and checks which factories were asked,
 * whether the handler ran, and what was printed or logged. Each Fixture builds a one-command app,
 * and its make callback supplies the action under test. Go then runs that command. Factory
 * questions land in the fixture's own list, while the handlers report through the file-wide
 * called, which every new Fixture resets. Anything a run depends on, such as handler_result or a
 * factory's fail, must therefore be set before Go.
 */
#include "cli/vurn/frame/invoker.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/vurn/app/run.h"
#include "cli/vurn/env/env.h"
#include "errors/errors.h"

namespace vurn {

struct FakeA {
  std::string from;
};
struct FakeB {
  std::string from;
};
// A specialisation has to be declared in a namespace enclosing the template, so these and the fake
// types stay outside the unnamed namespace.
template <>
struct Injectable<std::shared_ptr<FakeA>> : std::true_type {};
template <>
struct Injectable<std::shared_ptr<FakeB>> : std::true_type {};

namespace {

// Serves one type, records every question and can be told to fail.
class RecordingFactory : public Factory {
 public:
  RecordingFactory(std::string name, std::type_index serves, std::vector<std::string>* asked)
      : name_(std::move(name)), serves_(serves), asked_(asked) {}
  Result<std::any> Get(cli::Context&, std::type_index type) override {
    // Noted before any decision, so the list also shows the questions this factory passes on.
    asked_->push_back(name_ + (type == serves_ ? ":mine" : ":other"));
    // An empty any without an error means "not mine", and the next factory gets its turn.
    if (type != serves_) return std::any();
    // Looked at only after the type matched, so a failing factory still passes on types it does
    // not serve.
    if (fail) return Fail(fail);
    if (type == typeid(std::shared_ptr<FakeA>))
      return std::any(std::make_shared<FakeA>(FakeA{name_}));
    return std::any(std::make_shared<FakeB>(FakeB{name_}));
  }
  Err fail;

 private:
  std::string name_;
  std::type_index serves_;
  // Not owned. Both factories of a fixture write to the same list, which makes the order between
  // them visible.
  std::vector<std::string>* asked_;
};

struct Called {
  int times = 0;
  std::string a, b;
};
Called called;

// Asks for FakeB before FakeA, the reverse of the factory order, with the context in between, so a
// test can tell parameter order from factory order.
Err TakesBoth(Vurn&, std::shared_ptr<FakeB> b, cli::Context&, std::shared_ptr<FakeA> a) {
  ++called.times;
  called.a = a->from;
  called.b = b->from;
  return nullptr;
}

Err TakesContext(Vurn&, cli::Context&) {
  ++called.times;
  return nullptr;
}

// Global because Fails is passed as a plain function pointer and can carry no state. It keeps its
// value between tests.
Err handler_result;
Err Fails(Vurn&, cli::Context&) {
  ++called.times;
  return handler_result;
}

struct Fixture {
  std::ostringstream out, err, log;
  std::vector<std::string> asked;
  std::shared_ptr<RecordingFactory> fa, fb;
  Vurn v;
  cli::App app;
  bool completer_answer = false;
  int completer_calls = 0;

  // Takes a function pointer, so only lambdas without captures fit; the Fixture argument lets them
  // reach MakeCompleter. The factories and the completer keep pointers into the fixture, so it
  // must stay where it was built.
  explicit Fixture(cli::Action (*make)(Vurn&, Fixture&)) {
    called = {};
    fa = std::make_shared<RecordingFactory>("fa", typeid(std::shared_ptr<FakeA>), &asked);
    fb = std::make_shared<RecordingFactory>("fb", typeid(std::shared_ptr<FakeB>), &asked);
    v.Factories = {fa, fb};
    v.Logger = std::make_shared<logging::Logger>(&log, logging::Level::kDebug);
    v.Out = &out;
    v.Err = &err;
    auto cmd = std::make_shared<cli::Command>();
    cmd->name = "cmd";
    cmd->usage = "a command";
    cmd->action = make(v, *this);
    app.name = app.help_name = "vurn";
    app.commands = {cmd};
    app.out = &out;
    for (auto& c : app.commands) setCompletion(*c);
  }
  Err Go(std::vector<std::string> words) {
    words.insert(words.begin(), {"vurn", "cmd"});
    return cli::Run(app, words);
  }
  Completer MakeCompleter() {
    // Reads completer_answer when called, so a test may still change it after building the
    // fixture.
    return [this](cli::Context&) {
      ++completer_calls;
      return completer_answer;
    };
  }
};

TEST(InvokerTest, ParametersResolveLeftToRightFromTheFactoriesInOrder) {
  Fixture f([](Vurn& v, Fixture&) { return WrapAction(v, &TakesBoth); });
  ASSERT_EQ(f.Go({}), nullptr);
  // FakeB comes first: fa passes, fb serves it. Then fa serves FakeA at once and fb is not asked
  // again. The context costs no question.
  EXPECT_EQ(f.asked, (std::vector<std::string>{"fa:other", "fb:mine", "fa:mine"}));
  EXPECT_EQ(called.times, 1);
  EXPECT_EQ(called.a, "fa");
  EXPECT_EQ(called.b, "fb");
}

TEST(InvokerTest, FactoryFailureStopsBeforeLaterParameters) {
  Fixture f([](Vurn& v, Fixture&) { return WrapAction(v, &TakesBoth); });
  f.fb->fail = errors::Wrap(errors::ErrUserNotLogin, "");
  Err e = f.Go({});
  EXPECT_TRUE(errors::Is(e, errors::ErrUserNotLogin));
  EXPECT_EQ(e->Text(), "user not login");
  // No "fa:mine" here: the failure on FakeB ends the run before FakeA is looked up.
  EXPECT_EQ(f.asked, (std::vector<std::string>{"fa:other", "fb:mine"}));
  EXPECT_EQ(called.times, 0);
  EXPECT_EQ(f.out.str(), "") << "no help for an ordinary failure";
}

TEST(InvokerTest, ArgumentCountErrorsShowHelp) {
  struct Case {
    std::string name;
    int64_t smallest, largest;
    std::vector<std::string> words;
    Err want;
  };
  // One word against 0 to 0 is too many and against 2 to 3 too few; two words against 1 to 2 pass,
  // so the upper bound is inclusive.
  const Case cases[] = {
      {"too many", 0, 0, {"x"}, errors::ErrTooManyArguments},
      {"too few", 2, 3, {"x"}, errors::ErrTooFewArguments},
      {"in range", 1, 2, {"x", "y"}, nullptr},
  };
  for (const auto& c : cases) {
    // Static so that the captureless lambda can read it. It must be set before the Fixture is
    // built, because the constructor already calls the lambda.
    static const Case* current;
    current = &c;
    Fixture f([](Vurn& v, Fixture&) {
      return WrapActionCheckArgsRange(v, &TakesContext, nullptr, current->smallest,
                                      current->largest);
    });
    EXPECT_EQ(f.Go(c.words), c.want) << c.name << ": the catalogue entry itself";
    EXPECT_EQ(f.out.str().find("USAGE:") != std::string::npos, c.want != nullptr) << c.name;
    EXPECT_EQ(called.times, c.want ? 0 : 1) << c.name;
  }
}

TEST(InvokerTest, WrappedArgumentErrorsFromFactoriesAndHandlersShowHelp) {
  Fixture f([](Vurn& v, Fixture&) { return WrapAction(v, &TakesBoth); });
  // Wrapped twice, so the argument error is only found by searching the chain, not by comparing
  // the outermost error.
  f.fa->fail = errors::Wrap(errors::Wrap(errors::ErrTooFewArguments, "inner"), "outer");
  EXPECT_NE(f.Go({}), nullptr);
  EXPECT_NE(f.out.str().find("USAGE:"), std::string::npos);

  Fixture g([](Vurn& v, Fixture&) { return WrapAction(v, &Fails); });
  handler_result = errors::WithCause(errors::ErrTooManyArguments, MakeError("u"), "m");
  EXPECT_EQ(g.Go({}), handler_result);
  EXPECT_NE(g.out.str().find("USAGE:"), std::string::npos) << "found through Cause";

  Fixture h([](Vurn& v, Fixture&) { return WrapAction(v, &Fails); });
  // The counterpart: an error with no argument error inside is returned the same way but prints no
  // help.
  handler_result = MakeError("plain");
  EXPECT_EQ(h.Go({}), handler_result);
  EXPECT_EQ(h.out.str(), "");
}

TEST(InvokerTest, HelpAndCompletionNeverRunTheHandler) {
  Fixture f([](Vurn& v, Fixture& fx) {
    return WrapActionCheckArgsNum(v, &TakesBoth, fx.MakeCompleter(), 0);
  });
  EXPECT_EQ(f.Go({"-h", "--generate-bash-completion"}), nullptr);
  EXPECT_NE(f.out.str().find("USAGE:"), std::string::npos) << "help wins";
  EXPECT_EQ(f.completer_calls, 0);

  Fixture g([](Vurn& v, Fixture& fx) {
    return WrapActionCheckArgsNum(v, &TakesBoth, fx.MakeCompleter(), 0);
  });
  g.completer_answer = true;
  // Two arguments against a limit of 0 would be a count error in a normal run; completion returns
  // before that check.
  EXPECT_EQ(g.Go({"a", "b", "--generate-bash-completion"}), nullptr) << "count not looked at";
  EXPECT_EQ(g.completer_calls, 1);
  EXPECT_TRUE(g.asked.empty());
  EXPECT_EQ(called.times, 0);
}

TEST(InvokerTest, ContextOnlyHandlerAsksNoFactory) {
  Fixture f([](Vurn& v, Fixture&) { return WrapAction(v, &TakesContext); });
  EXPECT_EQ(f.Go({"a"}), nullptr);
  EXPECT_TRUE(f.asked.empty());
  EXPECT_EQ(called.times, 1);
}

TEST(InvokerTest, EnvironmentEntryOnlyWhenTheHandlerIsReached) {
  VELKDEBUG = "1";
  Fixture f([](Vurn& v, Fixture&) { return WrapActionCheckArgsNum(v, &TakesContext, nullptr, 0); });
  EXPECT_EQ(f.Go({}), nullptr);
  EXPECT_NE(f.log.str().find("msg=Environment VELKDEBUG=true"), std::string::npos) << f.log.str();
  EXPECT_NE(f.log.str().find("Command=cmd"), std::string::npos) << f.log.str();
  // Three ways to stop short of the handler: help, completion, and one argument where none is
  // allowed.
  for (auto words : {std::vector<std::string>{"-h"}, {"--generate-bash-completion"}, {"x"}}) {
    Fixture g(
        [](Vurn& v, Fixture&) { return WrapActionCheckArgsNum(v, &TakesContext, nullptr, 0); });
    g.Go(words);
    EXPECT_EQ(g.log.str().find("Environment"), std::string::npos) << words[0];
  }
  // VELKDEBUG is global and would leak into later tests. EXPECT does not leave the test on
  // failure, so this line is still reached.
  VELKDEBUG.clear();
}

TEST(InvokerTest, FailureEntryCarriesTheDetailWhenDebugging) {
  VELKDEBUG = "1";
  Fixture f([](Vurn& v, Fixture&) { return WrapAction(v, &Fails); });
  handler_result = errors::New("broken");
  f.Go({});
  EXPECT_NE(f.log.str().find("level=error"), std::string::npos);
  // The backslashes are part of the expected text: the detail is JSON placed inside an already
  // quoted log value, so its own quotes appear escaped.
  EXPECT_NE(f.log.str().find("\\\"Message\\\": \\\"broken\\\""), std::string::npos) << f.log.str();
  VELKDEBUG.clear();
}

}  // namespace
}  // namespace vurn
