// Every argument record the program decodes, checked without a command line,
// so that a faulty annotation fails here rather than in a user's hands.
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/utils/decode/decode.h"
#include "cli/utils/errors/errors.h"

namespace vurn::decode {
namespace {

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
  for (const RecordInfo& r : records) {
    EXPECT_EQ(r.check(), nullptr) << r.name << ": " << ErrText(r.check());
    // Without arguments a record may only miss its positional or required
    // values; any other failure is a faulty declaration.
    Err e = r.decode(ctx);
    EXPECT_TRUE(e == nullptr || errors::Is(e, errors::ErrTooFewArguments))
        << r.name << ": " << ErrText(e);
  }
  RecordProperty("records", static_cast<int>(records.size()));
}

}  // namespace
}  // namespace vurn::decode
