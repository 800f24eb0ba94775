/*
 * Checks shell completion from a map of suggestion sources: which argument picks the source, which
 * of its answers are printed, and what happens when it is slower than the limit. A request is a
 * Context carrying the word and index flags, whose app prints into a string stream, so a test can
 * compare the returned bool with the printed lines. The slow sources wait on a promise, so they
 * are surely still running when the limit passes, and the test releases them afterwards.
 */
#include "cli/utils/suggestions/suggestions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "cli/utils/suggestions/sources.h"

namespace vurn {
namespace {

using std::chrono::milliseconds;
using V = std::vector<std::string>;

// A level with the completion flags, as a request reaches an action.
class RequestFixture {
 public:
  // An empty index leaves the index flag unset, which is not the same request as index "0"; the
  // word is set even when empty.
  RequestFixture(const std::string& word, const std::string& index) {
    app_.out = &out_;
    app_.flags = {cli::StringFlag("generate-bash-completion-cword", "", "", true),
                  cli::StringFlag("generate-bash-completion-index", "", "", true)};
    ctx_ = std::make_unique<cli::Context>(&app_, nullptr, nullptr, "vurn");
    if (!index.empty()) {
      EXPECT_EQ(ctx_->Set("generate-bash-completion-index", index), nullptr);
    }
    EXPECT_EQ(ctx_->Set("generate-bash-completion-cword", word), nullptr);
  }
  cli::Context& ctx() { return *ctx_; }
  std::string out() const { return out_.str(); }

 private:
  // Members are destroyed in reverse order, so the context goes before the app it points to, and
  // the app before the stream it points to.
  std::ostringstream out_;
  cli::App app_;
  std::unique_ptr<cli::Context> ctx_;
};

TEST(MapCompleterTest, KeyRule) {
  SuggestionsMap m;
  AddSuggestions(m, std::make_shared<SimpleSuggestions>(V{"old"}), {"run"});
  AddSuggestions(m, std::make_shared<SimpleSuggestions>(V{"web", "db", "worker"}),
                 {"run", "-i", "--image"});
  AddSuggestions(m, std::make_shared<SimpleSuggestions>(V{"stack1", "other", "stack2"}), {"st"});
  AddSuggestions(m, std::make_shared<SimpleSuggestions>(V{}), {"empty"});

  // Above 1, the index picks args[index - 1] as the key: 3 gives "run" and 4 gives "-i", while 6
  // would need args[5], one past the last of the five.
  const V args = {"vurn", "services", "run", "-i", "--generate-bash-completion"};
  struct Case {
    const char* name;
    const char* index;
    const char* word;
    bool want;
    const char* out;
  };
  // The last index does not fit in 64 bits and is expected to count as 0, whereas 6 is a readable
  // number and gets nothing.
  const Case cases[] = {
      {"index 1: the word is the key", "1", "st", true, "stack1\nstack2\n"},
      {"index 0 likewise", "0", "st", true, "stack1\nstack2\n"},
      {"no index counts as 0", "", "st", true, "stack1\nstack2\n"},
      {"an index that is no number counts as 0", "x1", "st", true, "stack1\nstack2\n"},
      {"index 3: the word before, a subcommand", "3", "w", true, "web\nworker\n"},
      {"index 4: the word before, a flag form", "4", "", true, "web\ndb\nworker\n"},
      {"the prefix test uses the word, not the key", "4", "d", true, "db\n"},
      {"no suggestion matches", "4", "zz", false, ""},
      {"index 2: key 'services' is not registered", "2", "", false, ""},
      {"index past the end", "6", "", false, ""},
      {"far past the end", "99999999999999999999", "st", true, "stack1\nstack2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFixture r(c.word, c.index);
    EXPECT_EQ(AutoCompleteWithSuggestionsMap(args, r.ctx(), m, milliseconds(2000)), c.want);
    EXPECT_EQ(r.out(), c.out);
  }
  // A registered key whose source is empty is declined as well; the key comes from the word here,
  // so no args are needed.
  RequestFixture r("", "1");
  r.ctx().Set("generate-bash-completion-cword", "empty");
  EXPECT_FALSE(AutoCompleteWithSuggestionsMap({}, r.ctx(), m, milliseconds(2000)));
}

TEST(SuggestionTaskTest, AnswerOrLimit) {
  auto fast = GetSuggestionsWithTimeout([] { return V{"a", "b"}; }, milliseconds(5000));
  EXPECT_FALSE(fast.timeout);
  EXPECT_EQ(fast.suggestions, (V{"a", "b"}));

  // The late task is abandoned, finishes on its own and writes into its slot.
  auto release = std::make_shared<std::promise<void>>();
  auto done = std::make_shared<std::promise<void>>();
  auto slow = GetSuggestionsWithTimeout(
      [release_f = release->get_future().share(), done] {
        release_f.wait();
        done->set_value();
        return V{"late"};
      },
      milliseconds(20));
  EXPECT_TRUE(slow.timeout);
  EXPECT_TRUE(slow.suggestions.empty());
  release->set_value();
  done->get_future().wait();
}

// A source that outlives the limit: the map completer declines, prints
// nothing, and the source is still running when it returns.
TEST(SuggestionTaskTest, MapCompleterGivesUpAtTheLimit) {
  struct Sleeper : Suggestions {
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Held apart from the source, so the test can still read it after giving up its own pointer to
    // the Sleeper.
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    V Suggest() override {
      released.wait();
      *finished = true;
      return {"x"};
    }
  };
  auto sleeper = std::make_shared<Sleeper>();
  SuggestionsMap m;
  AddSuggestions(m, sleeper, {"x"});
  RequestFixture r("x", "1");
  // The key is registered and its answer "x" matches the word, so only the limit can make this
  // false.
  EXPECT_FALSE(AutoCompleteWithSuggestionsMap({}, r.ctx(), m, milliseconds(30)));
  EXPECT_EQ(r.out(), "");
  EXPECT_FALSE(*sleeper->finished);
  auto finished = sleeper->finished;
  sleeper->release->set_value();
  sleeper.reset();
  m.clear();  // the task alone keeps the source alive now
  while (!*finished) std::this_thread::sleep_for(milliseconds(1));
}

}  // namespace
}  // namespace vurn
