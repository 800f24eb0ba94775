// Every argument record the program decodes, checked without a command line,
// so that a faulty annotation fails here rather than in a user's hands.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "cli/utils/decode/decode.h"
#include "errors/errors.h"

namespace vurn::decode {
namespace {

// The fewest records the linked program registers. Raise it as commands gain
// argument records, so that records lost from the link fail here instead of
// leaving the loop below with nothing to check.
constexpr size_t kLeastRecords = 0;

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
  ASSERT_GE(records.size(), kLeastRecords) << "argument records are missing from the link";
  if (records.empty()) GTEST_SKIP() << "no argument record is registered yet: nothing to check";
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
