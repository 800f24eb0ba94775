// Every argument record the program decodes, checked without a command line,
// so that a faulty annotation fails here rather than in a user's hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "cli/utils/decode/decode.h"
#include "errors/errors.h"

namespace vurn::decode {
namespace {

// Records of commands at several corners of the tree: when the commands'
// objects drop out of the link, these are missing and the loop below would
// have nothing to check.
const char* const kSomeRecords[] = {"SshArgs", "JobsInstancesArgs", "LogoutArgs",
                                    "ContainersScpArgs"};

TEST(RegisteredRecordsTest, AnnotationsHoldAndEmptyLinesDecode) {
  std::ostringstream out;
  cli::App app;
  app.name = "vurn";
  app.out = &out;
  cli::Command cmd;
  cmd.name = "x";
  cli::Context ctx(&app, &cmd, nullptr, "vurn x");
  ASSERT_EQ(ctx.Parse({}), nullptr);
  auto records = Records();
  RecordProperty("records", static_cast<int>(records.size()));
  for (const char* want : kSomeRecords) {
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const RecordInfo& r) { return r.name.ends_with(want); }))
        << want << " is missing from the link";
  }
  for (const RecordInfo& r : records) {
    EXPECT_EQ(r.check(), nullptr) << r.name << ": " << ErrText(r.check());
    // Without arguments a record may only miss its positional or required
    // values; any other failure is a faulty declaration.
    Err e = r.decode(ctx);
    EXPECT_TRUE(e == nullptr || errors::Is(e, errors::ErrTooFewArguments))
        << r.name << ": " << ErrText(e);
  }
}

}  // namespace
}  // namespace vurn::decode
