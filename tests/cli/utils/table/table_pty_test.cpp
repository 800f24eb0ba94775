// The renderer against a real pseudo-terminal: script(1) puts both standard
// input and standard output of the demo program on a pty of a chosen width.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The width is set before the program starts, and -onlcr keeps the pty from turning "\n" into
// "\r\n", so the output can be compared as it is. The tail runs inside the pty as well: with " |
// cat" the program's output is a pipe while its input stays the terminal. If the pipe cannot be
// opened the result is empty.
std::string RunOnPty(int cols, const std::string& tail) {
  std::string inner = "stty cols " + std::to_string(cols) + " -onlcr; '" VURN_TABLE_DEMO "'" + tail;
  std::string cmd = "script -qec \"" + inner + "\" /dev/null </dev/null 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool HaveScript() { return std::system("command -v script >/dev/null 2>&1") == 0; }

const char kWhole[] =
    "NAME            IMAGE                IP       \n"
    "web-frontend    nginx:1.25-alpine    10.0.0.1 \n"
    "db              postgres:16          10.0.0.22\n"
    "cache-server    redis:7              10.0.0.3 \n";

TEST(TablePtyTest, CutStartsOneColumnPastTheFit) {
  if (!HaveScript()) GTEST_SKIP() << "script(1) is not installed";
  struct Case {
    const char* name;
    int cols;
    std::string tail;
    std::string want;
  };
  // Ten columns stay free, so 56 just holds the 46 of a whole line and 55 is one short.
  const Case cases[] = {
      {"fits exactly", 56, "", kWhole},
      {"one column short", 55, "",
       "NAME            IMAGE               IP       \n"
       "web-frontend    nginx:1.25-alp..    10.0.0.1 \n"
       "db              postgres:16         10.0.0.22\n"
       "cache-server    redis:7             10.0.0.3 \n"},
      {"output piped", 20, " | cat", kWhole},
      {"width unknown", 0, "", kWhole},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunOnPty(c.cols, c.tail), c.want) << c.name;
  }
}

}  // namespace
