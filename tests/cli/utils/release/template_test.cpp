/*
 * Table tests for release URL templates and for the check that an address is absolute https.
 * Template text goes through UrlTemplate::Parse, which rejects malformed text, and Expand then
 * fills the parsed result from a TemplateData. CheckHttps is separate: null means accepted,
 * otherwise the error's Text is compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/utils/release/release.h"

namespace vurn::release {
namespace {

TEST(UrlTemplateTest, ExpandsOnlyTheFourFieldsWithTrimMarkers) {
  struct Case {
    const char* tmpl;
    const char* want;  // null: the parse fails
  };
  // A trim marker needs white space between its dash and the field, and eats all white space on
  // its side of the braces. So "a {{- .os}} b {{.arch -}} c" keeps the blanks around b but loses
  // the other two.
  const Case cases[] = {
      {"https://h/r/{{.track}}/{{ .version }}/{{.os}}-{{.arch}}",
       "https://h/r/beta/latest/linux-amd64"},
      {"https://h/plain", "https://h/plain"},
      {"", ""},
      {"{{.track}}{{.track}}", "betabeta"},
      {"a}}b", "a}}b"},
      {"https://h/{{.nope}}", nullptr},
      {"https://h/{{if .os}}x{{end}}", nullptr},
      {"https://h/{{.os", nullptr},
      {"https://h/{{.Os}}", nullptr},
      {"https://h/{{printf \"%s\" .os}}", nullptr},
      {"{{}}", nullptr},
      {"https://h/ \n {{- .track -}} \t/x", "https://h/beta/x"},
      {"a {{- .os}} b {{.arch -}} c", "alinux b amd64c"},
      {"{{-\n.version\n-}}", "latest"},
      {" {{- .track -}} ", "beta"},
      {"{{-.track}}", nullptr},
      {"{{.track-}}", nullptr},
      {"{{- -}}", nullptr},
      {"{{- if .os -}}x{{end}}", nullptr},
  };
  // Only track is set, so the rows expecting latest, linux and amd64 rest on what a fresh
  // TemplateData holds.
  TemplateData data;
  data.track = "beta";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    auto t = UrlTemplate::Parse(c.tmpl);
    if (!c.want) {
      EXPECT_FALSE(t.has_value());
      continue;
    }
    // Fatal, because Expand below needs a parsed template.
    ASSERT_TRUE(t.has_value()) << t.error()->Text();
    EXPECT_EQ(t->Expand(data), c.want);
  }
}

// An expanded value is never read as template text again.
TEST(UrlTemplateTest, ValuesAreNotTemplates) {
  auto t = UrlTemplate::Parse("https://h/{{.version}}");
  ASSERT_TRUE(t.has_value());
  TemplateData data;
  // With a second pass over the output, this value would come out as linux.
  data.version = "{{.os}}";
  EXPECT_EQ(t->Expand(data), "https://h/{{.os}}");
}

TEST(CheckHttpsTest, AcceptsOnlyAbsoluteHttps) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443/vurn/versions.json", true},
      {"HTTPS://localhost/x", true},
      {"http://127.0.0.1/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"https:///x", false},
      {"/relative", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CheckHttps(c.url) == nullptr, c.ok);
  }
}

// The address refused is shown masked, a password that makes it no URL too.
TEST(CheckHttpsTest, ShowsTheAddressMasked) {
  // The slash in "P/W" would normally end the host part, so masking has to reach as far as the @
  // or part of the password would show.
  struct Case {
    const char* url;
    const char* text;
  } cases[] = {
      {"http://u:PW@h/x", "\"http://u:xxxxx@h/x\" is not an https address"},
      {"https://u:P/W@h/x", "\"https://u:xxxxx@h/x\" is not an https address"},
      {"https://u:P?W#@h/{{.os}}", "\"https://u:xxxxx@h/{{.os}}\" is not an https address"},
      {"https://u:P W@h/x", "\"https://u:xxxxx@h/x\" is not an https address"},
  };
  for (const auto& c : cases) {
    Err e = CheckHttps(c.url);
    ASSERT_NE(e, nullptr) << c.url;
    EXPECT_EQ(e->Text(), c.text);
  }
}

}  // namespace
}  // namespace vurn::release
