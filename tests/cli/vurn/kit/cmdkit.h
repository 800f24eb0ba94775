// A kit for command tests: a command's argument line decoded through its real
// builder, and a handler run through the real frame against fakes, with the
// output, error and debug streams captured and standard input scripted.
//
//   auto args = cmdkit::ParseLine<ServicesRunArgs>(CmdServicesRun, "--image x a");
//
//   cmdkit::Harness h("answer\n");
//   auto mock = h.Mock();  // expectations need "vurnsdk/mock_velk_client.h"
//   EXPECT_CALL(*mock, ListStacks(_)).WillOnce(Return(...));
//   auto got = h.Run(CmdStacks, "");
//   EXPECT_EQ(got.out, "..."); EXPECT_EQ(got.status, 0);
//
// Only the given command is in the tree, so a test never reaches another
// command, the store, the network or the real terminal.
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/decode/decode.h"
#include "cli/utils/term/scripted_terminal.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/vurn.h"
#include "json/time.h"

// The clients and their mocks are declared only: their headers cost a test
// more than the rest of the kit, so a test includes the client it calls, and
// only the tests that set expectations on a mock include
// "vurnsdk/mock_velk_client.h" or "cli/vurn/kit/mocks.h".
namespace vurn::api {
class V2API;
}
namespace vurn::vurnsdk {
class VelkClient;
class IndexdAPI;
class MockVelkClient;
}  // namespace vurn::vurnsdk

namespace vurn::cmdkit {

class MockRootApp;
class MockApp;
class MockIndexd;
class MockV2;

using Builder = cli::CommandPtr (*)(Vurn&);

// `line` cut at blanks; no quoting, so a word holding a blank needs the
// vector forms.
std::vector<std::string> Words(std::string_view line);

namespace detail {
// Builds the command with `build` and its frame options, puts `decode` in
// place of its action and runs the parser over `words` (after the command's
// name). The decode step's error, else the parser's, else "not decoded" when
// the parser never reached the action.
Err RunDecoder(Builder build, const std::vector<std::string>& words,
               const std::function<Err(cli::Context&)>& decode);
}  // namespace detail

// The record the real decoder makes of `words` for the command `build`
// makes; the decoder's or the parser's error as it would reach the user.
template <decode::ArgsRecord T>
Result<T> ParseLine(Builder build, const std::vector<std::string>& words) {
  decode::Require<T>();
  std::optional<T> got;
  Err e = detail::RunDecoder(build, words, [&](cli::Context& ctx) -> Err {
    auto r = decode::ParseArgs<T>(ctx);
    if (!r) return r.error();
    got = std::move(*r);
    return nullptr;
  });
  if (e) return Fail(std::move(e));
  return std::move(*got);
}
template <decode::ArgsRecord T>
Result<T> ParseLine(Builder build, std::string_view line) {
  return ParseLine<T>(build, Words(line));
}

// The error a platform client gives for an answer of status `code` whose
// message is `text` (an rpc::ErrorInfo).
Err PlatformError(int code, std::string text);

// The instant `age` before now, to whole seconds.
json::Time Ago(std::chrono::seconds age);

// The interfaces a handler may take. An unset one is refused when a handler
// asks for it ("test: no <type> given"), so a forgotten fake fails loudly.
struct Fakes {
  std::shared_ptr<vurnsdk::VelkClient> Velk;
  std::shared_ptr<api::V2API> V2;
  std::shared_ptr<vurnsdk::RootAppAPI> RootApp;
  std::shared_ptr<AppAPI> App;
  std::shared_ptr<vurnsdk::IndexdAPI> Indexd;
  std::shared_ptr<ConfigAPI> Config;
};

// What a run left: the program's status (255 on failure, as main gives),
// the command's error and the captured streams.
struct Outcome {
  int status = 0;
  Err error;
  std::string out;
  std::string err;
  std::string log;  // the logger's entries (info level unless the test sets it)
};

// An empty store saved under a fixed key to a file in a fresh temporary
// directory, so a handler's changes go through the real save; the directory
// is removed when the last holder of the store lets go.
inline const std::string kStoreKey(32, 'k');
std::shared_ptr<Config> NewStore();

// Waits until whatever a listing abandoned after a failure has let go of
// `client`, its use count back to `held`, so that the test may change or
// drop what those lookups read. Up to 60 s, a wait no load outlasts; past
// it the test fails instead of going on beside them.
template <class T>
void AwaitLetGo(const std::shared_ptr<T>& client, long held) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (client && client.use_count() > held) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "abandoned lookups still hold the client after 60 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// One Vurn wired to fakes. Set `fakes` (or call Mock) before Run; each Run
// starts with empty streams but keeps the terminal's script position.
class Harness {
 public:
  explicit Harness(std::string stdin_script = "");
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // A new nice GoogleMock platform client, set as fakes.Velk.
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> Mock();
  // New nice mocks of the other clients, each set as its fakes member.
  std::shared_ptr<::testing::NiceMock<MockRootApp>> RootAppMock();
  std::shared_ptr<::testing::NiceMock<MockApp>> AppMock();
  std::shared_ptr<::testing::NiceMock<MockIndexd>> IndexdMock();
  std::shared_ptr<::testing::NiceMock<MockV2>> V2Mock();

  // A NewStore set as fakes.Config, holding the login `root` with the one
  // app `app`, both current; a failed fill fails the test.
  std::shared_ptr<Config> LoggedIn(const std::string& root = "tester",
                                   const std::string& app = "test-app");

  // Runs "vurn <command name> <words>" through the real frame, with a tree
  // of the one command `build` makes.
  Outcome Run(Builder build, const std::vector<std::string>& words);
  Outcome Run(Builder build, std::string_view line) { return Run(build, Words(line)); }

  Fakes fakes;
  std::shared_ptr<term::ScriptedTerminal> term;
  Vurn v;

 private:
  std::ostringstream out_, err_, log_;
};

}  // namespace vurn::cmdkit
