/*
 * Checks how error values read as text, compare by identity, record where they were made and print
 * as JSON. Several tests fill a table with built errors and run one loop of checks over it, naming
 * the row on failure. Text and Is work on a plain Err; AsError reaches the concrete Error behind
 * it for its message, links, details and location. Expected locations come from __LINE__, so a
 * constructor call and the line that computes its number must keep their distance.
 */
#include "errors/errors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vurn::errors {
namespace {

using Json = nlohmann::ordered_json;

const Error& AsError(const Err& e) {
  // ASSERT_NE cannot be used in a function that returns a value, so a miss is only recorded as a
  // failure, and kNone then gives the caller something to read instead of a null pointer.
  const Error* x = ErrAs<Error>(e);
  EXPECT_NE(x, nullptr);
  static const Error kNone(nullptr, nullptr, "", {});
  return x ? *x : kNone;
}

// An error kind of another package, with public fields.
class StatusError : public ErrorValue {
 public:
  std::string Text() const override { return "no such stack"; }
  // Detail nests this text as an object, so it must be valid JSON.
  std::string FieldsJson() const override { return R"({"HttpCode":404,"Reqid":"r-1"})"; }
};

// Text joins the message and the underlying text with ": ", down the whole chain. An empty message
// drops out together with its separator, while an empty underlying text keeps it, as in "fail to
// get app: ". A cause does not show: "upgrade failed" is absent from "fail to upgrade: rollback
// failed".
TEST(ErrorTextTest, Rules) {
  Err inner = MakeError("connection refused");
  struct Case {
    const char* name;
    Err e;
    std::string want;
  };
  const Case cases[] = {
      {"new", New("bad thing"), "bad thing"},
      {"new empty", New(""), ""},
      {"wrap absent", Wrap(nullptr, "fail to login"), "fail to login"},
      {"wrap absent, empty message", Wrap(nullptr, ""), ""},
      {"wrap", Wrap(inner, "fail to list stacks"), "fail to list stacks: connection refused"},
      {"wrap, empty message", Wrap(ErrUserNotLogin, ""), "user not login"},
      {"wrap of an empty text", Wrap(MakeError(""), "fail to get app"), "fail to get app: "},
      {"nested", Wrap(Wrap(inner, "b"), "a"), "a: b: connection refused"},
      {"nested, empty inner message", Wrap(Wrap(inner, ""), "a"), "a: connection refused"},
      {"with cause", WithCause(New("upgrade failed"), New("rollback failed"), "fail to upgrade"),
       "fail to upgrade: rollback failed"},
      {"with cause, no underlying", WithCause(inner, nullptr, "m"), "m"},
      {"newf", Newf("{} cannot be recognized", "web/x"), "web/x cannot be recognized"},
      {"wrapf", Wrapf(ErrBadArgs, "{} cannot be recognized", 42),
       "42 cannot be recognized: bad arguments"},
  };
  for (const Case& c : cases) {
    // The next line dereferences the pointer, so a null must end the test here.
    ASSERT_NE(c.e, nullptr) << c.name;
    EXPECT_EQ(c.e->Text(), c.want) << c.name;
  }
}

TEST(ErrorIsTest, IdentityThroughUnderlyingAndCause) {
  Err a = New("not found");
  Err b = New("not found");
  struct Case {
    const char* name;
    Err e;
    Err target;
    bool want;
  };
  // The two rows that mix the links, a cause behind an underlying error and the reverse, need a
  // search that tries both links again at each level; following one kind of link alone would miss
  // them.
  const Case cases[] = {
      {"itself", ErrNotFound, ErrNotFound, true},
      {"same text, other object", a, ErrNotFound, false},
      {"two news", a, b, false},
      {"plain error with the same text", MakeError("too few arguments"), ErrTooFewArguments, false},
      {"absent", nullptr, ErrNotFound, false},
      {"wrapped with empty message", Wrap(ErrUserNotLogin, ""), ErrUserNotLogin, true},
      {"wrapped twice", Wrapf(Wrap(ErrTooFewArguments, "b"), "a {}", 1), ErrTooFewArguments, true},
      {"cause", WithCause(ErrTooManyArguments, New("x"), "y"), ErrTooManyArguments, true},
      {"cause of the underlying", Wrap(WithCause(ErrTooFewArguments, New("x"), "y"), "z"),
       ErrTooFewArguments, true},
      {"underlying of the cause", WithCause(Wrap(ErrBadArgs, "c"), New("x"), "y"), ErrBadArgs,
       true},
      {"other entry", Wrap(ErrTooFewArguments, ""), ErrTooManyArguments, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Is(c.e, c.target), c.want) << c.name;
  }
  // Confirms the premise of the "same text, other object" row: the texts are equal, so its false
  // can only come from comparing objects.
  EXPECT_EQ(a->Text(), ErrNotFound->Text());
}

// A catalogue entry is a bare Error: with nothing underlying, Text and Message must be the same
// string, and the other links stay null.
TEST(ErrorCatalogueTest, NamesTextsAndIdentity) {
  struct Entry {
    const char* name;
    const Err& e;
    const char* text;
  };
  const std::vector<Entry> catalogue = {
      {"ErrUserNotLogin", ErrUserNotLogin, "user not login"},
      {"ErrAkSkNotExists", ErrAkSkNotExists, "ak/sk not exists"},
      {"ErrNotImplemented", ErrNotImplemented, "username/password not implemnted"},
      {"ErrOtherAccountsNotAvailable", ErrOtherAccountsNotAvailable, "no other accounts available"},
      {"ErrAccountNotFound", ErrAccountNotFound, "account not found"},
      {"ErrServiceExists", ErrServiceExists, "service already exists"},
      {"ErrPodExists", ErrPodExists, "pod already exists"},
      {"ErrTooFewArguments", ErrTooFewArguments, "too few arguments"},
      {"ErrTooManyArguments", ErrTooManyArguments, "too many arguments"},
      {"ErrBadPort", ErrBadPort, "bad port number"},
      {"ErrBadServiceProto", ErrBadServiceProto, "bad service proto"},
      {"ErrBadServiceBackend", ErrBadServiceBackend, "bad service backend"},
      {"ErrParseArgs", ErrParseArgs, "args parse error"},
      {"ErrVolumeSizeNotSpecified", ErrVolumeSizeNotSpecified, "volume size not specified"},
      {"ErrPodNotFound", ErrPodNotFound, "pod not found"},
      {"ErrVolumeExists", ErrVolumeExists, "volume already exists"},
      {"ErrProcessNotFound", ErrProcessNotFound, "process not found"},
      {"ErrMountPointExists", ErrMountPointExists, "mount point exists"},
      {"ErrVolumeNotFound", ErrVolumeNotFound, "volume not found"},
      {"ErrImageNotSpecified", ErrImageNotSpecified, "image not specified"},
      {"ErrUnitTypeNotSpecified", ErrUnitTypeNotSpecified, "unit-type not specified"},
      {"ErrVelkAccountDisabled", ErrVelkAccountDisabled, "velk account is disabled"},
      {"ErrUnauthorized", ErrUnauthorized, "unauthorized"},
      {"ErrBadAppHost", ErrBadAppHost, "bad app host"},
      {"ErrProductNotFound", ErrProductNotFound, "product not found"},
      {"ErrVpnProxyNotSupported", ErrVpnProxyNotSupported, "vpn proxy not supported"},
      {"ErrDomainNotFound", ErrDomainNotFound, "domain not found"},
      {"ErrBadTimeFormat", ErrBadTimeFormat, "bad time format"},
      {"ErrConflictArgs", ErrConflictArgs, "conflict arguments"},
      {"ErrApiProxyNotFound", ErrApiProxyNotFound, "api proxy not found"},
      {"ErrConfirmationNotMatch", ErrConfirmationNotMatch, "confirmation not match"},
      {"ErrServiceNotFound", ErrServiceNotFound, "service not found"},
      {"ErrBadCliArgsSpec", ErrBadCliArgsSpec, "bad cli args spec"},
      {"ErrValueTypeNotSupported", ErrValueTypeNotSupported, "value type not supported"},
      {"ErrBlockSeparatorNotBalanced", ErrBlockSeparatorNotBalanced,
       "block separator not balanced"},
      {"ErrBadQuotaLevel", ErrBadQuotaLevel, "bad quota level"},
      {"ErrBadLogType", ErrBadLogType, "bad log type"},
      {"ErrBadVersionFormat", ErrBadVersionFormat, "bad version format"},
      {"ErrBadServiceIp", ErrBadServiceIp, "bad service ip"},
      {"ErrAborted", ErrAborted, "aborted"},
      {"ErrBadCopyLocation", ErrBadCopyLocation, "bad copy location"},
      {"ErrBadProto", ErrBadProto, "bad proto"},
      {"ErrNotFound", ErrNotFound, "not found"},
      {"ErrArgsAmbiguous", ErrArgsAmbiguous, "args ambiguous"},
      {"ErrProtoNotSpecified", ErrProtoNotSpecified,
       "proto not specified. please use `velkctl services set-lb <serviceName> --proto <protos>` "
       "first"},
      {"ErrCliSpecNotSupported", ErrCliSpecNotSupported, "type for this cli spec not supported"},
      {"ErrMissingTableColumns", ErrMissingTableColumns, "missing table columns"},
      {"ErrClosedInactive", ErrClosedInactive, "connection closed after long time inactive"},
      {"ErrBadArgs", ErrBadArgs, "bad arguments"},
      {"ErrLoginAsSubapp", ErrLoginAsSubapp,
       "login as subapp not supported, please use root ak/sk"},
  };
  // A row added or removed above needs this count changed with it.
  ASSERT_EQ(catalogue.size(), 50u);
  // Collects addresses, because equal texts cannot show whether two names share one object; a
  // shared one would leave the set smaller than the table.
  std::set<const ErrorValue*> objects;
  for (const Entry& c : catalogue) {
    ASSERT_NE(c.e, nullptr) << c.name;
    objects.insert(c.e.get());
    const Error& x = AsError(c.e);
    EXPECT_EQ(x.Text(), c.text) << c.name;
    EXPECT_EQ(x.Message(), c.text) << c.name;
    EXPECT_EQ(x.Cause(), nullptr) << c.name;
    EXPECT_EQ(x.Underlying(), nullptr) << c.name;
    EXPECT_EQ(x.Details(), nullptr) << c.name;
  }
  EXPECT_EQ(objects.size(), catalogue.size()) << "every entry is its own object";
}

// Named errors are made on first use: threads that race to it must all get
// the one object, or Is would tell the same error apart from itself.
constexpr int kRacedLine = __LINE__ + 1;
constinit const NamedErr kRaced("raced", &NewNamed);
// Given no maker function, unlike kRaced, so it holds a kind that ErrAs does not find as an Error;
// the test below covers both ways of making one.
constinit const NamedErr kPlain("plain");

TEST(NamedErrTest, FirstUseFromManyThreadsGivesOneIdentity) {
  // Neither name may be touched before its threads start, or the object would already exist and
  // nothing would be raced.
  for (const NamedErr* named : {&kRaced, &kPlain}) {
    std::vector<const ErrorValue*> seen(16);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand, so the slot references stay valid, and each thread
    // writes only its own slot; the joins make the later reads safe from a race.
    for (auto& slot : seen) threads.emplace_back([&slot, named] { slot = named->get(); });
    for (auto& t : threads) t.join();
    for (const ErrorValue* p : seen) EXPECT_EQ(p, seen[0]) << (*named)->Text();
    Err copy = *named;
    EXPECT_TRUE(copy == *named) << (*named)->Text();
    EXPECT_TRUE(Is(Wrap(copy, "while testing"), *named)) << (*named)->Text();
  }
  // The location is the definition's line, not that of the get() call on whichever thread made the
  // object.
  EXPECT_EQ(AsError(kRaced).Where().Line, kRacedLine) << "the line that names it";
  EXPECT_EQ(ErrAs<Error>(kPlain), nullptr);
  EXPECT_EQ(kPlain->Text(), "plain");
}

// Each row calls the constructor and reads __LINE__ on one source line, which is why the formatter
// is off: a row broken in two could make the numbers differ.
TEST(ErrorLocationTest, EachConstructorRecordsItsCaller) {
  struct Case {
    const char* name;
    Err e;
    int line;
  };
  // clang-format off
  const Case cases[] = {
      {"new", New("x"), __LINE__},
      {"newf", Newf("{}", 1), __LINE__},
      {"wrap", Wrap(ErrNotFound, "x"), __LINE__},
      {"wrapf", Wrapf(ErrNotFound, "{}", "x"), __LINE__},
      {"with cause", WithCause(ErrNotFound, nullptr, "x"), __LINE__},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Error& x = AsError(c.e);
    EXPECT_EQ(x.Where().File, __FILE__) << c.name;
    EXPECT_EQ(x.Where().Line, c.line) << c.name;
  }
}

TEST(ErrorDetailTest, ShapeOfNew) {
  // The call to New must stay on the very next line, with nothing put between.
  const int line = __LINE__ + 1;
  Err e = New("x");
  // The whole text is compared, so indentation, member order and the explicit nulls are all part
  // of the format. The path goes through dump() because a quote or backslash in it has to be
  // escaped as Detail does.
  const std::string want =
      "{\n"
      "  \"Cause\": null,\n"
      "  \"Underlying\": null,\n"
      "  \"Message\": \"x\",\n"
      "  \"Details\": null,\n"
      "  \"Location\": {\n"
      "    \"File\": " +
      Json(__FILE__).dump() +
      ",\n"
      "    \"Line\": " +
      std::to_string(line) +
      "\n"
      "  }\n"
      "}";
  EXPECT_EQ(AsError(e).Detail(), want);
}

TEST(ErrorDetailTest, NestedKindsAndBadText) {
  Err e = WithCause(New("c"), std::make_shared<StatusError>(), "m");
  Json j = Json::parse(AsError(e).Detail());
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Order can be checked after parsing only because Json is ordered_json; nlohmann's default type
  // would sort the keys and put Details before Message.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"Cause", "Underlying", "Message", "Details", "Location"}));
  EXPECT_EQ(j["Cause"]["Message"], "c");
  // The cause is written as a full object with the same members, so its own missing cause appears
  // as null.
  EXPECT_TRUE(j["Cause"]["Cause"].is_null());
  EXPECT_TRUE(j["Cause"]["Location"].contains("Line"));
  EXPECT_EQ(j["Underlying"], Json::parse(R"({"HttpCode":404,"Reqid":"r-1"})"));

  Err plain = Wrap(MakeError("eof"), "fail to read");
  // A plain error offers no fields, so it becomes an empty object and its text "eof" does not
  // appear there.
  EXPECT_EQ(Json::parse(AsError(plain).Detail())["Underlying"], Json::object());

  // Bytes that are not UTF-8 still give a JSON text, with replacement characters.
  Err bad = New("name \xff\xfe");
  // With exceptions off, a failed parse returns a discarded value, which the next line can test.
  Json b = Json::parse(AsError(bad).Detail(), nullptr, false);
  ASSERT_FALSE(b.is_discarded());
  // Neither byte can occur in UTF-8, so each becomes its own U+FFFD, written EF BF BD: two bytes
  // in, six out.
  EXPECT_EQ(b["Message"], "name \xEF\xBF\xBD\xEF\xBF\xBD");
}

// Wrap swaps a JsonTypeError for a new Error with a general message and moves the decoder's text
// into Details under "error". Wrapf makes no such swap: it keeps the same object as the underlying
// error and its text stays visible.
TEST(ErrorWrapTest, JsonTypeMismatchIsReplacedByWrapOnly) {
  const std::string mismatch = "cannot read a string into the number member \"Port\"";
  Err jt = std::make_shared<JsonTypeError>(mismatch);

  Err e = Wrap(jt, "fail to list services");
  EXPECT_EQ(e->Text(), "fail to list services: unexpected response from server");
  EXPECT_FALSE(Is(e, jt)) << "the decoder's error is not kept";
  const Error& inner = AsError(AsError(e).Underlying());
  EXPECT_EQ(inner.Message(), "unexpected response from server");
  EXPECT_EQ(inner.Underlying(), nullptr);
  ASSERT_NE(inner.Details(), nullptr);
  EXPECT_EQ(*inner.Details(), (std::map<std::string, std::string>{{"error", mismatch}}));
  // The two layers differ in location: the replacement points into the errors code, while the
  // outer error still points at the caller.
  EXPECT_NE(inner.Where().File, __FILE__) << "made inside Wrap";
  EXPECT_EQ(AsError(e).Where().File, __FILE__);
  Json j = Json::parse(AsError(e).Detail());
  EXPECT_EQ(j["Underlying"]["Details"]["error"], mismatch);
  EXPECT_TRUE(j["Details"].is_null());

  Err f = Wrapf(jt, "fail to list {}", "services");
  EXPECT_EQ(f->Text(), "fail to list services: " + mismatch);
  EXPECT_EQ(AsError(f).Underlying(), jt);

  // Only a type mismatch is replaced.
  Err syntax = std::make_shared<JsonSyntaxError>("invalid character 'x'");
  EXPECT_EQ(AsError(Wrap(syntax, "fail to get app")).Underlying(), syntax);
}

}  // namespace
}  // namespace vurn::errors
