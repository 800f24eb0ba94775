/*
 * Tests of how references to services and containers are read. parseService splits text into stack
 * and service; parseContainer gives an IPv4 address, either straight from a literal or through a
 * lookup, here a fake that records its calls. ParseIpLiteral is compared with Python's ipaddress
 * module over a list of tricky texts, so no expected values are kept by hand for it.
 */
#include "cli/vurn/shared/refs/refs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors/errors.h"

namespace vurn {
namespace {

using errors::ErrArgsAmbiguous;
using errors::ErrBadArgs;

TEST(ParseServiceTest, Table) {
  struct Case {
    std::string ref;
    std::string stack;
    std::string service;
    bool bad;
  };
  // One slash at most, and either side of it may be empty: "prod/" gives a stack with no service
  // and is still no error. A second slash makes the reference bad, even in "//".
  const Case cases[] = {
      {"web", "", "web", false},
      {"prod/web", "prod", "web", false},
      {"/web", "", "web", false},
      {"prod/", "prod", "", false},
      {"", "", "", false},
      {"/", "", "", false},
      {"a b/c:d", "a b", "c:d", false},
      {"a/b/c", "", "", true},
      {"//", "", "", true},
  };
  for (const Case& c : cases) {
    auto got = parseService(c.ref);
    if (c.bad) {
      ASSERT_FALSE(got) << c.ref;
      EXPECT_TRUE(errors::Is(got.error(), ErrBadArgs)) << c.ref;
      EXPECT_EQ(ErrText(got.error()), c.ref + " cannot be recognized: bad arguments");
      continue;
    }
    ASSERT_TRUE(got) << c.ref << ": " << ErrText(got.error());
    EXPECT_EQ(got->stack, c.stack) << c.ref;
    EXPECT_EQ(got->service, c.service) << c.ref;
  }
}

// A platform that knows a few services and records what it was asked.
struct FakePlatform {
  std::vector<std::string> calls;
  ContainerIpsLookup Lookup() {
    // The returned function holds `this`, so the fake has to outlive it.
    return [this](const std::string& stack,
                  const std::string& service) -> Result<std::vector<std::string>> {
      calls.push_back(stack + "|" + service);
      if (service == "web") return std::vector<std::string>{"10.1.0.7"};
      if (service == "idle") return std::vector<std::string>{};
      if (service == "db") return std::vector<std::string>{"10.1.0.8", "10.1.0.9"};
      // A name that looks like a cut-off address, so the table can show that "10.0.0" is looked up
      // as a service.
      if (service == "10.0.0") return std::vector<std::string>{"10.2.0.1"};
      return Fail(failure);
    };
  }
  // Kept as a member so that the table can name this very error and expect it back from
  // parseContainer.
  Err failure = MakeError("service not found");
};

TEST(ParseContainerTest, Table) {
  struct Case {
    std::string ref;
    std::string want;  // the address, or the error text
    Err is;            // the catalogue entry the error holds; null on success
    std::string call;  // the lookup call expected, "" for none
  };
  FakePlatform fake;
  // In "::ffff:a00:5" the groups 0x0a00 and 0x0005 are the bytes 10.0 and 0.5, hence 10.0.0.5.
  // Exactly one address from the lookup is a success; none or two are ambiguous. The long
  // reference is cut to 200 characters, "a/b/" plus 196 of the c's, before the ellipsis.
  const Case cases[] = {
      {"10.0.0.5", "10.0.0.5", nullptr, ""},
      {"::ffff:10.0.0.5", "10.0.0.5", nullptr, ""},
      {"::ffff:a00:5", "10.0.0.5", nullptr, ""},
      {"::1", "::1 is not container ipv4 ip: bad arguments", ErrBadArgs, ""},
      {"fe80::1", "fe80::1 is not container ipv4 ip: bad arguments", ErrBadArgs, ""},
      {"10.0.0", "10.2.0.1", nullptr, "|10.0.0"},
      {"010.0.0.5", "", fake.failure, "|010.0.0.5"},
      {"web", "10.1.0.7", nullptr, "|web"},
      {"prod/web", "10.1.0.7", nullptr, "prod|web"},
      {"prod/idle",
       "zero containers for 'prod/idle', please specify valid service name: args ambiguous",
       ErrArgsAmbiguous, "prod|idle"},
      {"prod/db",
       "multiple containers for 'prod/db', please specify container ip instead: args ambiguous",
       ErrArgsAmbiguous, "prod|db"},
      {"a/b/c", "a/b/c cannot be recognized: bad arguments", ErrBadArgs, ""},
      {"a/b/" + std::string(300, 'c'),
       "a/b/" + std::string(196, 'c') + "\u2026 cannot be recognized: bad arguments", ErrBadArgs,
       ""},
      {"gone", "", fake.failure, "|gone"},
  };
  for (const Case& c : cases) {
    fake.calls.clear();
    auto got = parseContainer(fake.Lookup(), c.ref);
    if (c.is) {
      ASSERT_FALSE(got) << c.ref;
      // The lookup's own failure matches by identity; a catalogue error wrapped in a longer text
      // is found by errors::Is.
      EXPECT_TRUE(got.error() == c.is || errors::Is(got.error(), c.is)) << c.ref;
      // An empty `want` on a failing row means that the text is not compared.
      if (!c.want.empty()) {
        EXPECT_EQ(ErrText(got.error()), c.want) << c.ref;
      }
    } else {
      ASSERT_TRUE(got) << c.ref << ": " << ErrText(got.error());
      EXPECT_EQ(*got, c.want) << c.ref;
    }
    // The whole call list is compared, so a literal address must cause no lookup and a name
    // exactly one.
    std::vector<std::string> want_calls;
    if (!c.call.empty()) want_calls.push_back(c.call);
    EXPECT_EQ(fake.calls, want_calls) << c.ref;
  }
}

// python3's ipaddress module decides what an IP literal is; texts with a zone
// ("%") are left out, as the platform's addresses never carry one.
TEST(ParseIpLiteralTest, AgreesWithPython) {
  const std::vector<std::string> candidates = {
      "10.0.0.5",
      "0.0.0.0",
      "255.255.255.255",
      "256.1.1.1",
      "10.0.0",
      "127.1",
      "1.2.3.4.5",
      "010.0.0.1",
      "1.2.3.04",
      "0x7f.0.0.1",
      "1.2.3.4 ",
      " 1.2.3.4",
      "1.2.3.4/24",
      "",
      "-1.2.3.4",
      "::",
      "::1",
      "fe80::1",
      "1:2:3:4:5:6:7:8",
      "1:2:3:4:5:6:7:8:9",
      "1::2:3:4:5:6:7:8",
      ":::",
      "[::1]",
      "::ffff:10.0.0.5",
      "::ffff:a00:5",
      "::FFFF:1.2.3.4",
      "::ffff:0.0.0.0",
      "::ffff:1.2.3",
      "::ffff:010.0.0.1",
      "::10.0.0.5",
      "2001:db8::ffff:1.2.3.4",
      "0:0:0:0:0:ffff:1.2.3.4",
      "::ffff:1.2.3.4:5",
      "1.2.3.4::",
      "abcd::ef01:2345",
      "ABCD::EF01",
      "12345::",
      "g::1",
  };
  // Prints one line per candidate: "none", "v4" with the address, or "v6". A mapped IPv6 address
  // is reported as its IPv4 form. The [:-1] drops the piece after the last newline, while the
  // empty candidate still gets its own line.
  std::string script =
      "import ipaddress,sys\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "  try:\n"
      "    a = ipaddress.ip_address(line)\n"
      "  except ValueError:\n"
      "    print('none'); continue\n"
      "  if a.version == 4: print('v4 ' + str(a))\n"
      "  elif a.ipv4_mapped: print('v4 ' + str(a.ipv4_mapped))\n"
      "  else: print('v6')\n";
  std::string input;
  for (const std::string& c : candidates) input += c + "\n";
  // popen with "r" gives just the reading end, so the candidates reach the script through a file.
  std::string in_path = ::testing::TempDir() + "/ip_candidates.txt";
  std::string py_path = ::testing::TempDir() + "/ip_oracle.py";
  {
    FILE* f = std::fopen(in_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    f = std::fopen(py_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  // A machine without python3 skips the test instead of failing it.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  std::string cmd = "python3 '" + py_path + "' < '" + in_path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A script that died early would leave a short output, so its exit status is checked before the
  // output is split.
  ASSERT_EQ(pclose(p), 0) << "the python3 oracle failed (its error is above)";
  std::vector<std::string> verdicts;
  for (size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    verdicts.push_back(out.substr(start, nl - start));
  }
  // Verdicts and candidates are paired by position, so the counts must agree before the loop
  // indexes both.
  ASSERT_EQ(verdicts.size(), candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto ip = ParseIpLiteral(candidates[i]);
    // Builds the same three forms as the script. For IPv4 the normalised text is compared too; for
    // IPv6 the family is enough.
    std::string mine = !ip ? "none" : ip->is_v4 ? "v4 " + ip->text : "v6";
    EXPECT_EQ(mine, verdicts[i]) << "'" << candidates[i] << "'";
  }
}

}  // namespace
}  // namespace vurn
