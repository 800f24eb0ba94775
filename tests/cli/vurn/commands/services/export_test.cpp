/*
 * Tests CmdServicesExport, which fetches a service's export data and writes it as a YAML service
 * file, to standard output or to the file named by -o. Pear is the data the mocked platform
 * returns and kPearYaml the exact text expected for it. The rows share one temporary directory,
 * and the files in it are checked after the last row has run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/config/testutil.h"
#include "cli/vurn/kit/cmdkit.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using cmdkit::PlatformError;
using ::testing::_;
using ::testing::Return;

// Several strings here would change type if written bare in YAML: no and on can be read as
// booleans, null as null, 1234 as a number and 2024-01-31 as a date.
vurnsdk::ServiceExportInfo Pear() {
  return {.InstanceNum = 2,
          .UpdateParallelism = 1,
          .Metadata = std::vector<std::string>{"null", "2024-01-31"},
          .Name = "pear",
          .Spec = {.AutoRestart = "no",
                   .Command = std::vector<std::string>{"serve", "--port", "80"},
                   .Envs = std::vector<std::string>{"on", "1234"},
                   .Image = "pear:1",
                   .UnitType = "1U1G"},
          .Volumes = std::vector<vurnsdk::VolumeSpec>{
              {.FsType = "ext4", .MountPath = "/c", .Name = "cache", .UnitType = "SSD1_10G"}}};
}

// Those strings are quoted and the others are not. The command words are joined with blanks, and
// each volume becomes one line of key=value pairs.
const char kPearYaml[] = R"(image: pear:1
instance-num: 2
auto-restart: "no"
cmd: serve --port 80
envs:
  - "on"
  - "1234"
volumes:
  - name=cache,unitType=SSD1_10G,fsType=ext4,mountPath=/c
metadata:
  - "null"
  - "2024-01-31"
unit-type: 1U1G
update-parallelism: 1
)";

TEST(CmdServicesExportTest, WritesTheServiceFile) {
  // This testing is the project's own namespace, where TempDir is a type; gtest's names are
  // reached through ::testing.
  testing::TempDir dir;
  // The mode 0640 differs from the 0600 a new file gets, so the checks at the end can tell whether
  // overwriting kept it.
  testing::WriteFile(dir / "old.yml", "old\n", 0640);
  struct Case {
    std::vector<std::string> words;
    Result<vurnsdk::ServiceExportInfo> answer;
    std::string asked;
    std::string out;
    std::string err;
  };
  vurnsdk::ServiceExportInfo no_image = Pear();
  no_image.Spec.Image.clear();
  // Order matters for old.yml: one row exports over it, and a later one fails with 404 and must
  // leave that export intact. The row without an image fails after the platform has answered, yet
  // must not create bad.yml.
  const Case cases[] = {
      {{"orchard/pear"}, Pear(), "orchard/pear", kPearYaml},
      {{"pear", "-o", dir / "new.yml"}, Pear(), "/pear", ""},
      {{"pear", "-o", dir / "old.yml"}, Pear(), "/pear", ""},
      {{"pear", "-o", dir / "bad.yml"}, no_image, "/pear", "", "ERROR service spec is invalid\n"},
      {{"pear", "-o", dir / "old.yml"},
       Fail(PlatformError(404, "no such service")),
       "/pear",
       "",
       "ERROR fail to export service: no such service\n"},
      {{"a/b/c"},
       Pear(),
       "",
       "",
       "ERROR fail to export service: a/b/c cannot be recognized: bad arguments\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back() + " " + c.err);
    cmdkit::Harness h;
    auto mock = h.Mock();
    std::string asked;
    ON_CALL(*mock, GetServiceExport(_, _, _))
        .WillByDefault([&](auto, const std::string& stack, const std::string& service) {
          asked = stack + "/" + service;
          return c.answer;
        });
    auto got = h.Run(CmdServicesExport, c.words);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
  }
  struct stat st;
  EXPECT_EQ(testing::ReadFile(dir / "new.yml"), kPearYaml);
  ASSERT_EQ(stat((dir / "new.yml").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: a new file is open to its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::ReadFile(dir / "old.yml"), kPearYaml);
  ASSERT_EQ(stat((dir / "old.yml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A non-zero stat result means the refused export left no file behind.
  EXPECT_NE(stat((dir / "bad.yml").c_str(), &st), 0);
}

}  // namespace
}  // namespace vurn
