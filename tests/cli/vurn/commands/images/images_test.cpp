/*
 * Runs the images command against a registry held in plain maps and checks the table it prints.
 * Registry answers the index mock's two calls, repositories of a namespace and tags of a
 * repository, and can fail either one by name. RunImages wires a registry to a logged-in harness
 * and runs one command line. The tests then look at the full layout, or just at the first word of
 * each line where only the choice of images matters.
 */
#include "cli/vurn/commands/images/images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "rpc/error_info.h"
#include "vurnsdk/index_api.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;

// The extra 30 seconds put the time clearly past the full hour, so the printed age stays the same
// while the test runs.
json::Time HoursAgo(int hours) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return json::Time::FromUnix(std::chrono::duration_cast<std::chrono::seconds>(now).count() -
                              hours * 3600 - 30);
}

// The default age of three hours is what most rows of the table show.
vurnsdk::Tag MakeTag(std::string name, std::string digest, int64_t size, int hours = 3) {
  vurnsdk::Tag t;
  t.Name = std::move(name);
  t.Created = HoursAgo(hours);
  t.Detail.Digest = std::move(digest);
  t.Detail.Size = size;
  t.Detail.Created = HoursAgo(100);  // the listing shows the tag's own time
  return t;
}

// A registry of repositories per namespace behind the index mock.
struct Registry {
  std::map<std::string, std::vector<std::string>> repos;  // namespace -> full names
  std::map<std::string, std::vector<vurnsdk::Tag>> tags;  // full name -> tags
  std::map<std::string, Err> failing;                     // namespace or full name -> error

  // The handlers keep a pointer to this registry, so it must outlive every call on the mock.
  void Serve(::testing::NiceMock<cmdkit::MockIndexd>& mock) const {
    ON_CALL(mock, ListRepo(_, _))
        .WillByDefault([this](const context::Ctx&,
                              const std::string& ns) -> Result<std::vector<vurnsdk::Repo>> {
          // Errors come before data, so a name can be in repos and still fail. An unknown
          // namespace is an empty list and not an error.
          if (failing.count(ns)) return Fail(failing.at(ns));
          std::vector<vurnsdk::Repo> out;
          if (repos.count(ns)) {
            for (const auto& name : repos.at(ns)) out.push_back({name});
          }
          return out;
        });
    ON_CALL(mock, ListRepoTags(_, _, _))
        .WillByDefault([this](const context::Ctx&, const std::string& ns,
                              const std::string& repo) -> Result<std::vector<vurnsdk::Tag>> {
          // The command asks with the namespace and the short name apart, while the maps are keyed
          // by the full name, so the two are joined again here.
          std::string full = ns + "/" + repo;
          if (failing.count(full)) return Fail(failing.at(full));
          return tags.count(full) ? tags.at(full) : std::vector<vurnsdk::Tag>{};
        });
  }
};

Registry Sample() {
  Registry r;
  r.repos["library"] = {"library/nginx"};
  // web stands before a, and tag 2 before 10, so the sorted output cannot come from the input
  // order.
  r.repos["tester"] = {"tester/web", "tester/a"};
  r.tags["library/nginx"] = {MakeTag("latest", "sha256:n", 1000)};
  // 3221225473 is 3072 * 1048576 + 1, one byte above 3072 MB.
  r.tags["tester/web"] = {MakeTag("2", "sha256:w", 1048576 * 5),
                          MakeTag("10", "sha256:w", 3221225473, 50)};
  r.tags["tester/a"] = {MakeTag("1", "sha256:a", 0)};
  return r;
}

// The first word of every line.
std::vector<std::string> Names(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  // A line without a blank is taken whole, since find then returns npos.
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(0, line.find(' ')));
  return names;
}

cmdkit::Outcome RunImages(const Registry& r, const std::string& line, bool debug = false) {
  cmdkit::Harness h;
  h.LoggedIn();
  r.Serve(*h.IndexdMock());
  // Skipped repositories are logged at debug level, so tests that read got.log have to ask for it.
  if (debug) h.v.Logger->SetLevel(logging::Level::kDebug);
  return h.Run(CmdImages, line);
}

TEST(CmdImagesTest, Table) {
  auto got = RunImages(Sample(), "");
  EXPECT_EQ(got.status, 0) << got.err;
  // Columns are as wide as their widest cell plus four blanks; the last one too.
  auto row = [](std::string image, std::string digest, std::string access, std::string size,
                std::string created) {
    // The widths follow from the sample: library/nginx:latest has 20 characters, which makes 24,
    // and the long size warning has 54, which makes 58.
    image.resize(24, ' ');
    digest.resize(12, ' ');
    access.resize(14, ' ');
    size.resize(58, ' ');
    created.resize(7, ' ');
    return image + digest + access + size + created + "\n";
  };
  // Rows are sorted as text, so tag 10 comes before 2. The shared library namespace is READ and
  // the account's own is READ/WRITE. 1000 bytes show as 1 MB and a size of 0 as UNKNOWN. One byte
  // over the limit is enough for the warning, though both figures then read 3072 MB. An age of 50
  // hours becomes 2 days.
  EXPECT_EQ(got.out, row("IMAGE", "DIGEST", "ACCESS", "SIZE", "CREATED") +
                         row("library/nginx:latest", "sha256:n", "READ", "1 MB", "3 hours") +
                         row("tester/a:1", "sha256:a", "READ/WRITE", "UNKNOWN", "3 hours") +
                         row("tester/web:10", "sha256:w", "READ/WRITE",
                             "3072 MB > max [3072 MB], size may too large to deploy!", "2 days") +
                         row("tester/web:2", "sha256:w", "READ/WRITE", "5 MB", "3 hours"));
  EXPECT_EQ(got.err, "");
}

TEST(CmdImagesTest, Filters) {
  struct Case {
    const char* line;
    std::vector<std::string> names;
  };
  const std::vector<std::string> all = {"IMAGE", "library/nginx:latest", "tester/a:1",
                                        "tester/web:10", "tester/web:2"};
  // Giving both --public and --private equals giving neither. The prefix is matched against name
  // and tag together, so tester/web:1 keeps web:10 and drops web:2. When no row is left, the
  // header is not printed either.
  const Case cases[] = {
      {"", all},
      {"--public --private", all},
      {"--public", {"IMAGE", "library/nginx:latest"}},
      {"--private", {"IMAGE", "tester/a:1", "tester/web:10", "tester/web:2"}},
      {"-p tester/web", {"IMAGE", "tester/web:10", "tester/web:2"}},
      {"--prefix tester/web:1 --private", {"IMAGE", "tester/web:10"}},
      {"--prefix library/ --private", {}},
      {"--no-header --public", {"library/nginx:latest"}},
      {"--prefix nginx", {}},  // the prefix is on the full name
  };
  for (const auto& c : cases) {
    auto got = RunImages(Sample(), c.line);
    EXPECT_EQ(got.status, 0) << c.line;
    EXPECT_EQ(Names(got.out), c.names) << c.line;
  }
}

// A repository whose tags cannot be listed costs only its own rows; the command still succeeds,
// and the reason goes to the log.
TEST(CmdImagesTest, ABrokenRepositoryIsLeftOut) {
  Registry r = Sample();
  r.failing["tester/web"] = MakeError("tags of web broke");
  // Cutting the namespace off by its length would run past the end of this name, so it has to be
  // skipped before that.
  r.repos["tester"].push_back("x");  // shorter than "tester/"
  auto got = RunImages(r, "--no-header", true);
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(Names(got.out), (std::vector<std::string>{"library/nginx:latest", "tester/a:1"}));
  EXPECT_NE(got.log.find("tester/web"), std::string::npos) << got.log;
  EXPECT_NE(got.log.find("tags of web broke"), std::string::npos) << got.log;
  EXPECT_NE(got.log.find("skip repository"), std::string::npos) << got.log;
}

TEST(CmdImagesTest, ManyRepositoriesAllAppear) {
  Registry r;
  std::set<std::string> want;
  for (int i = 0; i < 40; ++i) {
    std::string full = "tester/r" + std::to_string(i);
    r.repos["tester"].push_back(full);
    r.tags[full] = {MakeTag("1", "d", 1), MakeTag("2", "d", 1)};
    want.insert(full + ":1");
    want.insert(full + ":2");
  }
  auto got = RunImages(r, "--no-header");
  auto names = Names(got.out);
  // The set shows that nothing is missing, and the count of 80, 40 repositories with two tags
  // each, shows that nothing appears twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
  EXPECT_EQ(names.size(), 80u);
}

// Unlike a broken repository, a failed listing of either namespace ends the command with no output
// at all, so a partial table is not taken for the full one. If both fail, the account's error is
// the one reported.
TEST(CmdImagesTest, FailedListings) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;
    std::string err;
  };
  const Case cases[] = {
      {"public only", {"library"}, "ERROR fail to list images: library down\n"},
      {"account only", {"tester"}, "ERROR fail to list images: tester down\n"},
      {"both: the account's", {"library", "tester"}, "ERROR fail to list images: tester down\n"},
  };
  for (const auto& c : cases) {
    Registry r = Sample();
    for (const auto& ns : c.failing) r.failing[ns] = MakeError(ns + " down");
    auto got = RunImages(r, "");
    EXPECT_EQ(got.status, 255) << c.name;
    EXPECT_EQ(got.out, "") << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
  }
}

// No images is a success, and as with filters that match nothing, not even the header is printed.
TEST(CmdImagesTest, EmptyRegistryPrintsNothing) {
  auto got = RunImages(Registry{}, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "");
}

}  // namespace
}  // namespace vurn
