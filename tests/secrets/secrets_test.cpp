#include "secrets/secrets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "http/redact.h"

namespace vurn::secrets {
namespace {

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearForTest(); }
  void TearDown() override { ClearForTest(); }
};

// Each registered value in each form the program writes it, inside each kind
// of text that reaches standard error.
TEST_F(SecretsTest, BlanksEveryFormInEverySink) {
  const std::string sk = "SK0aZ9/+=q\"w\\e r&<";
  Register(sk);
  struct Form {
    const char* name;
    std::string text;
  } forms[] = {
      {"as it is", sk},
      {"JSON", "SK0aZ9/+=q\\\"w\\\\e r&<"},
      {"JSON, HTML-safe", "SK0aZ9/+=q\\\"w\\\\e r\\u0026\\u003c"},
      {"percent", "SK0aZ9%2F%2B%3Dq%22w%5Ce%20r%26%3C"},
      {"form", "SK0aZ9%2F%2B%3Dq%22w%5Ce+r%26%3C"},
      {"query value", "SK0aZ9/%2B%3Dq\"w\\e%20r%26<"},
      {"path segment", "SK0aZ9%2F+=q%22w%5Ce%20r&%3C"},
  };
  struct Sink {
    const char* name;
    std::string before, after;
  } sinks[] = {
      {"ERROR line", "ERROR fail to login: ", "\n"},
      {"debug field", "time=\"t\" level=debug msg=app sk=\"", "\" region=r\n"},
      {"verbose dump", "> {\"keys\":[{\"s\":\"", "\"}]}\n"},
      {"multi-line text", "first line\n  ", "\nlast line\n"},
  };
  for (const auto& f : forms) {
    for (const auto& s : sinks) {
      EXPECT_EQ(Scrub(s.before + f.text + s.after), s.before + "xxxxx" + s.after)
          << f.name << " in the " << s.name;
    }
  }
}

TEST_F(SecretsTest, WholeTokensOnly) {
  Register("hunter22");
  Register("Pass");          // too short: an ordinary word
  Register("tok3n-abcdef");  // holds the next one
  Register("abcdef");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"pw=hunter22 ok", "pw=xxxxx ok"},
      {"hunter22", "xxxxx"},
      {"xhunter22 hunter22x hunter223", "xhunter22 hunter22x hunter223"},  // inside longer words
      {"(hunter22)", "(xxxxx)"},
      {"Pass the salt", "Pass the salt"},
      {"id tok3n-abcdef and abcdef", "id xxxxx and xxxxx"},  // the longer blanked whole
      {"abcdefg", "abcdefg"},
      {"", ""},
      // 16 bytes and more by the form's own length: wherever it stands.
      {"mmmZq9Vx2Lm7Tr4Kp8Wn3mmm Zq9Vx2Lm7Tr4Kp8Wn3x", "mmmxxxxxmmm xxxxxx"},
      {"Pass5 ok", "Pass5 ok"},  // five bytes: not registered
  };
  Register("Zq9Vx2Lm7Tr4Kp8Wn3");
  Register("Pass5");
  for (const auto& c : cases) EXPECT_EQ(Scrub(c.text), c.want) << c.text;
}

// A value escaped another way than ours, in a body shown whole or cut, in a
// string token or not: the raw bytes that decode to it are blanked.
TEST_F(SecretsTest, AnyJsonEscapeOfAValue) {
  Register("Pass/word/12");
  Register("P\xc3\xa4sswort12");
  Register("key\xf0\x9f\x98\x80secret1");
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"\\/ in a message", R"({"code": 400, "message": "invalid password Pass\/word\/12"})",
       R"({"code": 400, "message": "invalid password xxxxx"})"},
      {"\\u of a letter", R"("P\u00e4sswort12")", R"("xxxxx")"},
      {"\\u of a plain letter, and \\/", R"(pw \u0050ass\/word/12 ok)", "pw xxxxx ok"},
      {"a surrogate pair", R"(["key\ud83d\ude00secret1"])", R"(["xxxxx"])"},
      {"a cut token", R"({"message": "Pass\/word\/12)", R"({"message": "xxxxx)"},
      {"after an escaped line break", R"("line\nPass\/word\/12")", R"("line\nxxxxx")"},
      {"the rest of the string shown", R"("a\/b Pass\/word\/12 c\/d")", R"("a\/b xxxxx c\/d")"},
      {"a bad escape left", R"("\uZZZZ Pass/word/12\)", R"("\uZZZZ xxxxx\)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scrub(c.text), c.want) << c.name;
}

// A value registered after the first scrub of the process is found, and
// so are values registered after the matcher was first built. In a fresh
// copy of the test program, where that first scrub is this one.
[[noreturn]] void ScrubThenRegister() {
  std::string said;
  auto expect = [&](const std::string& got, const std::string& want) {
    if (got != want) said += "\"" + got + "\" is not \"" + want + "\"; ";
  };
  expect(Scrub("x"), "x");
  Register("hunter22");
  expect(Scrub("pw hunter22"), "pw xxxxx");
  for (int i = 0; i < 2000; ++i) Register("value-" + std::to_string(100000 + i));
  expect(Scrub("a value-100000 b value-101999 c value-102000 hunter22"),
         "a xxxxx b xxxxx c value-102000 xxxxx");
  std::fputs(said.c_str(), stderr);
  std::_Exit(said.empty() ? 0 : 1);
}

TEST_F(SecretsTest, RegisteredAfterAScrub) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ScrubThenRegister(), ::testing::ExitedWithCode(0), "^$");
}

// A form crossing the cut, or the end of what was read, shows in no part;
// the cut never splits a character.
TEST_F(SecretsTest, CutShowsNoPartOfAForm) {
  const std::string key = "Zq9Vx2Lm7Tr4";
  const std::string long_key = "Lk8Wn3Jd5Hs2Qp7Xc4";
  Register(key);
  Register(long_key);
  const std::string m(20, 'm'), t(40, 't');
  struct Case {
    const char* name;
    std::string text;
    size_t bound;
    bool more;
    std::string want;
    bool cut;
  } cases[] = {
      {"short, uncut", "ok " + key, 64, false, "ok xxxxx", false},
      {"the form crossing the cut", m + " " + key + " " + t, 28, false, m + " xxxxx t", true},
      {"the read ended one byte before the form's end", m + " " + key.substr(0, 11), 64, true,
       m + " xxxxx", true},
      {"the read ended a few bytes into the form", m + " " + key.substr(0, 7), 64, true,
       m + " xxxxx", true},
      {"a tail shorter than the shortest form", m + " " + key.substr(0, 5), 64, true,
       m + " " + key.substr(0, 5), true},
      {"a tail glued to a word", m + "x" + key.substr(0, 9), 64, true, m + "x" + key.substr(0, 9),
       true},
      {"a tail that starts no form", m + " Zq9Vx2Lmx" + t, 31, false, m + " Zq9Vx2Lmxt", true},
      {"not inside a character",
       "ab\xc3\xa4\xc3\xa4"
       "cd",
       5, false, "ab\xc3\xa4", true},
      {"a read that stopped inside a character", "ab\xc3\xa4\xc3", 64, true, "ab\xc3\xa4", true},
      {"an escaped form cut", m + " " + R"(Zq9\u0056x2Lm)", 64, true, m + " xxxxx", true},
      {"a long form's tail glued to a word", m + "x" + long_key.substr(0, 9), 64, true,
       m + "xxxxxx", true},
  };
  for (const auto& c : cases) {
    const Shown got = Cut(c.text, c.bound, c.more);
    EXPECT_EQ(got.text, c.want) << c.name;
    EXPECT_EQ(got.cut, c.cut) << c.name;
  }
  EXPECT_EQ(LongestForm(), 6 * long_key.size());
}

TEST_F(SecretsTest, NothingRegisteredLeavesTextAlone) {
  EXPECT_EQ(Scrub("ERROR hunter22\n"), "ERROR hunter22\n");
}

// The address registration, then the stream: each thread's text goes out
// scrubbed, a line at its end (the thread need not flush), the rest on its
// flush, in one piece however it was written.
TEST_F(SecretsTest, AddressSecretsOnTheStream) {
  http::RegisterAddressSecrets("https://user:pa%2Fss99@h.example/x.yml?a=1&token=TOKEN77&sig=sg");
  http::RegisterAddressSecrets("http://h:1/?x:y@z&signature=SIGNED1/x.yml");  // no URL
  http::RegisterAddressSecrets("hubuser:HUBPW9@127.0.0.1:9");
  http::RegisterAddressSecrets("support@h/notes@team.yml");  // names, no password
  std::ostringstream out;
  ScrubbingStream err(&out);
  err << "ERROR "
      << "pa%2Fss99 TOK";
  std::thread other([&] { err << "other pa/ss99\nnever flushed"; });
  other.join();
  err << "EN77 SIGNED1/x.yml sg\nprompt TOKEN77 HUBPW9 support@h/notes " << std::flush;
  EXPECT_EQ(out.str(),
            "other xxxxx\nERROR xxxxx xxxxx xxxxx sg\nprompt xxxxx xxxxx support@h/notes ");
}

// A line longer than the stream's buffer goes out as it comes, and a value
// crossing any chunk's end is blanked whole.
TEST_F(SecretsTest, LineOfAnyLength) {
  const std::string key = "Zq9Vx2Lm7Tr4";
  Register(key);
  for (size_t before : {size_t{64 * 1024 - 5}, size_t{64 * 1024 - 1}, size_t{100 * 1024}}) {
    std::ostringstream out;
    ScrubbingStream err(&out);
    const std::string head(before, 'm');
    err << head << " " << key.substr(0, 4);
    err << key.substr(4) << " ";
    for (int i = 0; i < 40; ++i) err << std::string(4096, 'n');
    EXPECT_GE(out.str().size(), before) << before << ": the line went out as it came";
    err << " " << key << "\n";
    EXPECT_EQ(out.str(), head + " xxxxx " + std::string(40 * 4096, 'n') + " xxxxx\n") << before;
  }
}

// A writer that flushes each chunk it got: a tail that begins a form waits
// for the rest, other text goes at the flush, and the program's end writes
// what is held, a tail of a form's start blanked.
TEST_F(SecretsTest, FlushedChunksShowNoHalfOfAForm) {
  Register("Zq9Vx2Lm7Tr4");
  std::ostringstream out;
  ScrubbingStream err(&out);
  err << "line Zq9" << std::flush;
  EXPECT_EQ(out.str(), "line ");
  err << "Vx2L" << std::flush;
  err << "m7Tr4 ok" << std::flush;
  EXPECT_EQ(out.str(), "line xxxxx ok");
  err << "\nprompt: " << std::flush;
  EXPECT_EQ(out.str(), "line xxxxx ok\nprompt: ");
  err << "and Zq9Vx2" << std::flush;
  err.Finish();
  EXPECT_EQ(out.str(), "line xxxxx ok\nprompt: and xxxxx");
}

}  // namespace
}  // namespace vurn::secrets
