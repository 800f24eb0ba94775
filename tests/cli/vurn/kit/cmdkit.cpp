/*
 * Runs one command inside the test process against fakes and collects its error, output and log. A
 * Harness points a Vurn at string streams, a scripted terminal and two factories; the mock helpers
 * fill slots in fakes, and FakeFactory hands these out when a handler's parameters are resolved.
 * Slots must therefore be filled before Run. RunDecoder takes a shorter path that swaps the
 * command's action for a decoding function. NewStore supplies a real Config in a temporary
 * directory that goes away with its last owner.
 */
#include "cli/vurn/kit/cmdkit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <any>
#include <filesystem>
#include <typeindex>

#include "cli/vurn/app/run.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/factory.h"
#include "cli/vurn/kit/mocks.h"
#include "rpc/error_info.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn::cmdkit {

Err PlatformError(int code, std::string text) {
  auto e = std::make_shared<rpc::ErrorInfo>();
  e->Code = code;
  e->Err = std::move(text);
  return e;
}

json::Time Ago(std::chrono::seconds age) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Truncated to whole seconds only after the subtraction: at 1000.9 s an age of 60 s gives 940.9,
  // stored as 940.
  return json::Time::FromUnix(std::chrono::duration_cast<std::chrono::seconds>(now - age).count());
}

// Splits at spaces only, with no quoting, and runs of spaces yield no empty words: "a  b" gives
// "a" and "b".
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    out.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

namespace detail {

Err RunDecoder(Builder build, const std::vector<std::string>& words,
               const std::function<Err(cli::Context&)>& decode) {
  Vurn v;
  std::ostringstream sink;
  v.Out = v.Err = &sink;
  v.Logger = std::make_shared<logging::Logger>(&sink);
  cli::CommandPtr cmd = build(v);
  setCompletion(*cmd);
  bool reached = false;
  // Replaces the action the builder set, so the real handler does not run while the command's own
  // flags are still parsed.
  cmd->action = [&](cli::Context& ctx) {
    reached = true;
    return decode(ctx);
  };
  cli::App app;
  app.name = app.help_name = "vurn";
  app.commands = {cmd};
  app.out = &sink;
  std::vector<std::string> line{"vurn", cmd->name};
  line.insert(line.end(), words.begin(), words.end());
  Err e = cli::Run(app, line);
  // A run can end without error and without calling the action; reporting that keeps it from
  // passing as a successful decode.
  if (!e && !reached) return MakeError("not decoded: the parser did not reach the action");
  return e;
}

}  // namespace detail

namespace {

// Serves the fakes by type; the real decoder factory serves the records.
class FakeFactory : public Factory {
 public:
  // Keeps pointers, not copies, so fakes put in a slot after the harness was built are still
  // found.
  FakeFactory(const Fakes* fakes, const Vurn* v) : fakes_(fakes), v_(v) {}
  Result<std::any> Get(cli::Context&, std::type_index type) override {
    if (type == typeid(std::shared_ptr<logging::Logger>)) return std::any(v_->Logger);
    if (type == typeid(std::shared_ptr<vurnsdk::VelkClient>))
      return Give(fakes_->Velk, "VelkClient");
    if (type == typeid(std::shared_ptr<V2API>)) return Give(fakes_->V2, "V2API");
    if (type == typeid(std::shared_ptr<RootAppAPI>)) return Give(fakes_->RootApp, "RootAppAPI");
    if (type == typeid(std::shared_ptr<AppAPI>)) return Give(fakes_->App, "AppAPI");
    if (type == typeid(std::shared_ptr<IndexdAPI>)) return Give(fakes_->Indexd, "IndexdAPI");
    if (type == typeid(std::shared_ptr<ConfigAPI>)) return Give(fakes_->Config, "ConfigAPI");
    // Empty for any other type, which leaves the question to the decoder factory behind this one.
    return std::any();
  }

 private:
  template <class T>
  static Result<std::any> Give(const std::shared_ptr<T>& p, const char* name) {
    // An unfilled slot becomes an error naming the interface instead of a null pointer in the
    // handler.
    if (!p) return Fail(MakeError(std::string("test: no ") + name + " given"));
    // The any holds a pointer to the interface type, not the mock's, because any_cast matches the
    // exact type only.
    return std::any(p);
  }
  const Fakes* fakes_;
  const Vurn* v_;
};

// A new nice mock of M put in `slot`.
template <class M, class I>
std::shared_ptr<::testing::NiceMock<M>> SetMock(std::shared_ptr<I>& slot) {
  auto mock = std::make_shared<::testing::NiceMock<M>>();
  // Replaces whatever the slot held; a mock from an earlier call is then no longer served.
  slot = mock;
  return mock;
}

}  // namespace

std::shared_ptr<Config> NewStore() {
  // A writable array, since mkdtemp overwrites the X characters with the name it chose.
  char tmpl[] = "/tmp/vurn-cmdkit-XXXXXX";
  if (!mkdtemp(tmpl)) {
    ADD_FAILURE() << "no temporary directory for the store";
    return nullptr;
  }
  std::string dir = tmpl;
  // The deleter owns a copy of the path and destroys the Config before its directory. The
  // error_code overload keeps a failed removal from throwing.
  std::shared_ptr<Config> store(new Config, [dir](Config* c) {
    delete c;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  // A missing file is a fresh store: LoadFile resets it and writes it once.
  if (Err e = store->LoadFile(dir + "/vurn.json", kStoreKey)) {
    ADD_FAILURE() << "loading the store: " << e->Text();
  }
  return store;
}

Harness::Harness(std::string stdin_script)
    : term(std::make_shared<term::ScriptedTerminal>(stdin_script)) {
  v.Out = &out_;
  v.Err = &err_;
  v.Term = term;
  v.Logger = std::make_shared<logging::Logger>(&log_);
  // Both addresses point into this harness, so it must not be moved or copied once built.
  v.Factories = {std::make_shared<FakeFactory>(&fakes, &v), std::make_shared<DecodeArgsFactory>()};
  // The update hint's lookup fails at once, so a run never waits on it.
  v.latest_version = [] { return Result<CliVersion>(Fail(MakeError("test: no release lookup"))); };
}

std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> Harness::Mock() {
  auto mock = std::make_shared<::testing::NiceMock<vurnsdk::MockVelkClient>>();
  fakes.Velk = mock;
  return mock;
}

std::shared_ptr<::testing::NiceMock<MockRootApp>> Harness::RootAppMock() {
  return SetMock<MockRootApp>(fakes.RootApp);
}

std::shared_ptr<::testing::NiceMock<MockApp>> Harness::AppMock() {
  return SetMock<MockApp>(fakes.App);
}

std::shared_ptr<::testing::NiceMock<MockIndexd>> Harness::IndexdMock() {
  return SetMock<MockIndexd>(fakes.Indexd);
}

std::shared_ptr<::testing::NiceMock<MockV2>> Harness::V2Mock() { return SetMock<MockV2>(fakes.V2); }

std::shared_ptr<Config> Harness::LoggedIn(const std::string& root, const std::string& app) {
  auto store = NewStore();
  fakes.Config = store;
  if (!store) return store;
  RootAccessInfo login{.CurrentApp = app, .Ak = root + "-ak", .Sk = root + "-sk"};
  login.Apps = std::map<std::string, AccessInfo>{
      {app, AccessInfo{.Ak = app + "-ak", .Sk = app + "-sk", .Hosts = {}, .Region = "test"}}};
  // The login is stored before it is made current. All three calls run while the list is built, so
  // one failure does not hide another.
  for (Err e : {store->SetRootApp(root, login), store->SetCurrentRootApp(root),
                store->SetCurrentApp(app)}) {
    if (e) ADD_FAILURE() << "filling the store: " << e->Text();
  }
  return store;
}

Outcome Harness::Run(Builder build, const std::vector<std::string>& words) {
  // Cleared so that a reused harness reports this run alone; the fakes and the store carry over.
  out_.str("");
  err_.str("");
  log_.str("");
  // Built before the run to learn its name; builders only allocate.
  cli::CommandPtr cmd = build(v);
  std::vector<std::string> line{"vurn", cmd->name};
  line.insert(line.end(), words.begin(), words.end());
  Outcome got;
  got.error = vurn::Run(v, line,
                        [&](Vurn&, std::string_view) { return std::vector<cli::CommandPtr>{cmd}; });
  // Derived from the error, as no process exits here.
  got.status = got.error ? 255 : 0;
  got.out = out_.str();
  got.err = err_.str();
  got.log = log_.str();
  return got;
}

}  // namespace vurn::cmdkit
