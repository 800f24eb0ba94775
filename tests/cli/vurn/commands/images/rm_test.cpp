/*
 * Runs CmdImagesRm against a mocked index service and checks its output, its error text, its exit
 * status and the calls that reach the index. The table-driven test gives each case a fresh Harness
 * holding the typed input and a fresh Index, whose Serve must install the mock's answers before
 * Run. The handlers write into Index::calls, so the order of lookups and deletions is checked
 * along with the text. The other tests cover how much input a confirmation consumes and what an
 * empty command line gives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/images/images.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "errors/errors.h"
#include "vurnsdk/index_api.h"

namespace vurn {
namespace {

using ::testing::_;

const char kWarning[] = "WARNING: remove image tag will remove all tags with same digest\n";
std::string Prompt(const std::string& arg) {
  return kWarning + std::string("If you are sure, please type your image '") + arg +
         "' for confirmation: ";
}

// The index of the login "tester" holding web:1, web:2 and db:1; it
// records the calls as "get web:1" and "delete web:1".
struct Index {
  // Shrinks as deletions come in, so a second lookup of a deleted tag would fail like one of an
  // unknown tag.
  std::set<std::string> tags = {"web:1", "web:2", "db:1"};
  std::vector<std::string> calls;

  // The handlers capture this, so the Index must stay alive and in place for as long as the mock
  // can be called.
  void Serve(::testing::NiceMock<cmdkit::MockIndexd>& mock) {
    ON_CALL(mock, GetImageConfig(_, _, _, _))
        .WillByDefault([this](const context::Ctx&, const std::string& ns, const std::string& repo,
                              const std::string& tag) -> Result<vurnsdk::ImageConfig> {
          // Recorded before the tag is looked up, so a failed lookup shows in calls too: nope:2
          // leaves "get tester nope:2" and no delete after it.
          calls.push_back("get " + ns + " " + repo + ":" + tag);
          if (!tags.count(repo + ":" + tag)) return Fail(MakeError("no such tag"));
          return vurnsdk::ImageConfig{};
        });
    ON_CALL(mock, DeleteRepoTag(_, _, _, _))
        .WillByDefault([this](const context::Ctx&, const std::string& ns, const std::string& repo,
                              const std::string& tag) -> Err {
          calls.push_back("delete " + ns + " " + repo + ":" + tag);
          tags.erase(repo + ":" + tag);
          return nullptr;
        });
  }
};

TEST(CmdImagesRmTest, Removes) {
  struct Case {
    const char* line;
    std::string input;
    std::string out;
    std::string err;  // "" for success
    std::vector<std::string> calls;
  };
  // Arguments are handled one by one, with no rollback: in "-f web:1 nope:2" web:1 is already
  // deleted when nope:2 fails. Without -f the lookup comes before the prompt, so a wrong answer,
  // or input that ends at once, still leaves one "get" but no "delete". A name outside the
  // namespace, or one without a tag, fails before its own lookup.
  const Case cases[] = {
      {"--force web:1 db:1",
       "",
       "",
       "",
       {"get tester web:1", "delete tester web:1", "get tester db:1", "delete tester db:1"}},
      {"-f web:1 nope:2",
       "",
       "",
       "ERROR nope:2: not found\n",
       {"get tester web:1", "delete tester web:1", "get tester nope:2"}},
      {"web:1", "  web:1\n", Prompt("web:1"), "", {"get tester web:1", "delete tester web:1"}},
      {"web:1 db:1",
       "web:1\ndb:1\n",
       Prompt("web:1") + Prompt("db:1"),
       "",
       {"get tester web:1", "delete tester web:1", "get tester db:1", "delete tester db:1"}},
      {"web:1",
       "web:2\n",
       Prompt("web:1"),
       "ERROR fail to remove image: confirmation not match\n",
       {"get tester web:1"}},
      {"web:1",
       "",
       Prompt("web:1"),
       "ERROR fail to remove image: confirmation not match\n",
       {"get tester web:1"}},
      {"-f tester/web:1", "", "", "", {"get tester web:1", "delete tester web:1"}},
      {"-f tester/web//:1", "", "", "", {"get tester web:1", "delete tester web:1"}},
      {"-f web:1 library/nginx:latest",
       "",
       "",
       "ERROR library/nginx:latest is not in namespace tester: bad arguments\n",
       {"get tester web:1", "delete tester web:1"}},
      {"-f other/web:1",
       "",
       "",
       "ERROR other/web:1 is not in namespace tester: bad arguments\n",
       {}},
      {"-f tester/a/web:1",
       "",
       "",
       "ERROR tester/a/web:1 is not in namespace tester: bad arguments\n",
       {}},
      {"-f localhost:5000/web:1",
       "",
       "",
       "ERROR localhost:5000/web:1 cannot be recognized, should be REPOSITORY:TAG: bad arguments\n",
       {}},
      {"-f web",
       "",
       "",
       "ERROR web cannot be recognized, should be REPOSITORY:TAG: bad arguments\n",
       {}},
  };
  for (const auto& c : cases) {
    cmdkit::Harness h(c.input);
    h.LoggedIn();
    // Deletions change the tags, so sharing one Index would let a case that removes web:1 break
    // the next.
    Index index;
    index.Serve(*h.IndexdMock());
    auto got = h.Run(CmdImagesRm, c.line);
    EXPECT_EQ(got.out, c.out) << c.line;
    EXPECT_EQ(got.err, c.err) << c.line;
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255) << c.line;
    EXPECT_EQ(index.calls, c.calls) << c.line;
  }
}

// One word and the character after it are read; the rest stays for others.
TEST(CmdImagesRmTest, ReadsOneWord) {
  cmdkit::Harness h("web:1 rest\n");
  h.LoggedIn();
  Index index;
  index.Serve(*h.IndexdMock());
  EXPECT_EQ(h.Run(CmdImagesRm, "web:1").status, 0);
  EXPECT_EQ(h.term->Rest(), "rest\n");
}

TEST(CmdImagesRmTest, NeedsAnArgument) {
  cmdkit::Harness h;
  h.LoggedIn();
  h.IndexdMock();
  auto got = h.Run(CmdImagesRm, "");
  EXPECT_EQ(got.status, 255);
  // The usage text goes to the output stream while the reason goes to the error stream.
  EXPECT_NE(got.out.find("USAGE:"), std::string::npos);
  EXPECT_EQ(got.err, "ERROR fail to parse args: too few arguments\n");
}

}  // namespace
}  // namespace vurn
