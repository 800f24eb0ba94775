/*
 * Checks how CmdServicesRmVolume asks for confirmation and deletes volumes one after another.
 * Scripted input goes in through the harness, the mock handler records the deletions it is asked
 * for, and the rows compare that record with the printed text. A failure ends the run but does not
 * undo earlier deletions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/kit/cmdkit.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using cmdkit::PlatformError;
using ::testing::_;

TEST(CmdServicesRmVolumeTest, ConfirmsEachVolume) {
  struct Case {
    std::string input;
    std::vector<std::string> words;
    std::vector<std::string> removed;
    std::string out;
    std::string err;
  };
  // The prompt has no newline and typed input is not echoed, so the next message follows it on the
  // same line.
  const std::string kAskScratch = "type your volume name 'scratch' for confirmation: ";
  const std::string kAskTmp = "type your volume name 'tmp' for confirmation: ";
  // The answer must match in case: TMP does not confirm tmp, though scratch is already gone by
  // then. Empty input counts as a mismatch. With -f no prompt appears, and a malformed target such
  // as a/b/c is refused before the first prompt.
  const Case cases[] = {
      {"scratch\ntmp\n",
       {"orchard/pear", "scratch", "tmp"},
       {"orchard/pear/scratch", "orchard/pear/tmp"},
       kAskScratch + "orchard/pear volume scratch removed\n" + kAskTmp +
           "orchard/pear volume tmp removed\n"},
      {"scratch\nTMP\n",
       {"orchard/pear", "scratch", "tmp"},
       {"orchard/pear/scratch"},
       kAskScratch + "orchard/pear volume scratch removed\n" + kAskTmp,
       "ERROR fail to remove volume: tmp: confirmation not match\n"},
      {"",
       {"pear", "scratch"},
       {},
       kAskScratch,
       "ERROR fail to remove volume: scratch: confirmation not match\n"},
      {"",
       {"-f", "pear", "scratch", "tmp"},
       {"/pear/scratch", "/pear/tmp"},
       "pear volume scratch removed\npear volume tmp removed\n"},
      {"",
       {"-f", "pear", "gone", "tmp"},
       {"/pear/gone"},
       "",
       "ERROR fail to rm volume: no such volume\n"},
      {"",
       {"a/b/c", "tmp"},
       {},
       "",
       "ERROR fail to rm volume: a/b/c cannot be recognized: bad arguments\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + c.words.front());
    cmdkit::Harness h(c.input);
    auto mock = h.Mock();
    std::vector<std::string> removed;
    ON_CALL(*mock, DeleteServiceVolume(_, _, _, _))
        .WillByDefault([&](auto, const std::string& stack, const std::string& service,
                           const std::string& volume) -> Err {
          // The attempt is recorded even when it fails, so the row with gone lists it, while tmp
          // after it is not tried.
          removed.push_back(stack + "/" + service + "/" + volume);
          return volume == "gone" ? PlatformError(404, "no such volume") : nullptr;
        });
    auto got = h.Run(CmdServicesRmVolume, c.words);
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
  }
}

}  // namespace
}  // namespace vurn
