// The executable's entry.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>

#include "ceiling/ceiling.h"
#include "cli/utils/release/install.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/app/run.h"
#include "cli/vurn/app/sdk_builders.h"
#include "cli/vurn/app/update_hint.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/tree.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/factory.h"
#include "ctype/number.h"
#include "dynload/dynload.h"
#include "file/file.h"
#include "http/transport.h"
#include "proc/ending.h"
#include "secrets/secrets.h"
#include "trace/trace.h"

namespace {

std::terminate_handler default_terminate = nullptr;

// An allocation failure on a thread of its own cannot reach the command's
// end: it ends the program as the ceiling does, every undo step run.
[[noreturn]] void OnTerminate() {
  if (std::exception_ptr p = std::current_exception()) {
    try {
      std::rethrow_exception(p);
    } catch (const std::bad_alloc&) {
      vurn::ceiling::EndOutOfMemory();
    } catch (...) {
    }
  }
  default_terminate();
  std::abort();
}

// A limit in milliseconds from the test copy's environment; none when the
// variable is unset, empty or no number.
[[maybe_unused]] std::optional<std::chrono::milliseconds> TestLimit(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return std::nullopt;
  auto ms = vurn::ctype::ParseInt64(text);
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

}  // namespace

// OpenSSL or zlib could not load at its first call (src/dynload): the
// process ends there, in the middle of whatever the command was doing, and
// undoes what an ending signal would (the terminal's mode, partial files).
extern "C" void vurn_dl_failed() { vurn::proc::RunUndoSteps(); }

int main(int argc, char** argv) {
  // Before anything of ours is open: a copy may write only into these.
  vurn::file::NoteStartDescriptors();
  vurn::ceiling::SetBound(vurn::ceiling::BuildBound());
  // The heap holds the keys and passwords: no core file of it, wherever the
  // user's soft limit was raised. The hard limit stays the user's; the
  // programs we start inherit the soft 0.
  if (rlimit core{}; getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
  default_terminate = std::set_terminate(OnTerminate);
  // Each thread that allocates would otherwise get an arena of its own, up
  // to eight a core, and each reserves 64 MiB of address space: a listing's
  // 32 workers then fill an address space of 512 MiB with arenas and their
  // stacks have no room. Four keep the listings' time.
  mallopt(M_ARENA_MAX, 4);
  vurn::trace::SetUp();  // ends the process when the random source fails
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit then fails with EFBIG, and the command
  // ends through its error, which removes what it was making.
  std::signal(SIGXFSZ, SIG_IGN);
  vurn::InitSettings();

  // What the program writes on standard error (the logger's lines, the error
  // line, the hint) passes the registry of secrets.
  std::ostream* err = &vurn::secrets::StandardError();
  vurn::logging::Default().SetOutput(err);
  auto logger = std::make_shared<vurn::logging::Logger>(err);
  if (vurn::DebugOn()) {
    logger->SetLevel(vurn::logging::Level::kDebug);
    vurn::logging::Default().SetLevel(vurn::logging::Level::kDebug);
    vurn::http::LinkedCurl curl = vurn::http::LinkedCurlInfo();
    logger->Debug("libcurl", {{"version", curl.version}, {"build", curl.own ? "own" : "system"}});
  }

  vurn::Vurn v;
  auto builders = std::make_shared<vurn::ClientBuilders>(vurn::MakeClientBuilders());
  v.Factories = vurn::MakeFactories(&v.AppName, logger, builders);
  v.Logger = logger;
  v.Err = err;
  v.repo_config_url = vurn::VurnRepoConfigUrl;
#ifdef VURN_INDEX_OVERRIDE_VARIABLE
  // Only the test tree's copy of the program is built with this.
  if (const char* o = std::getenv(VURN_INDEX_OVERRIDE_VARIABLE); o && *o) v.repo_config_url = o;
#endif
#ifdef VURN_IDLE_LIMIT_VARIABLE
  // Only the test tree's copy: stalls are tested with an idle limit of
  // milliseconds in place of 120 s.
  if (auto ms = TestLimit(VURN_IDLE_LIMIT_VARIABLE)) vurn::http::SetDefaultIdleLimit(*ms);
#endif
#ifdef VURN_TLS_LIMIT_VARIABLE
  // Only the test tree's copy: a first TLS use on a loaded machine can take
  // longer than 10 s, and a handshake that stalls is tested in milliseconds.
  if (auto ms = TestLimit(VURN_TLS_LIMIT_VARIABLE)) vurn::http::SetDefaultTlsHandshakeLimit(*ms);
#endif
#ifdef VURN_CHECK_LIMIT_VARIABLE
  // Only the test tree's copy: downloads whose check must run into its
  // limit are tested with milliseconds in place of 10 s.
  if (auto ms = TestLimit(VURN_CHECK_LIMIT_VARIABLE)) vurn::release::SetCheckLimit(*ms);
#endif
#ifdef VURN_BACKUP_CLOCK_VARIABLE
  // Only the test tree's copy: the backup's stamp name is known beforehand
  // when it reads its clock in seconds since the epoch from here.
  if (const char* t = std::getenv(VURN_BACKUP_CLOCK_VARIABLE); t && *t) {
    if (auto secs = vurn::ctype::ParseInt64(t)) {
      vurn::release::SetBackupClock(std::chrono::system_clock::from_time_t(*secs));
    }
  }
#endif
#ifdef VURN_SUGGESTION_LIMIT_VARIABLE
  // Only the test tree's copy: completions that must come are tested with a
  // wait no load outlasts in place of 5 s.
  if (auto ms = TestLimit(VURN_SUGGESTION_LIMIT_VARIABLE)) vurn::SetDefaultSuggestionLimit(*ms);
#endif
#ifdef VURN_HINT_LIMIT_VARIABLE
  // Only the test tree's copy: a hint that must come is tested with a wait
  // no load outlasts, and only the host that never answers with 500 ms.
  if (auto ms = TestLimit(VURN_HINT_LIMIT_VARIABLE)) v.hint_limit = *ms;
#endif
  v.latest_version = vurn::MakeReleaseLookup(v.repo_config_url, logger);

  std::vector<std::string> args(argv, argv + argc);
  vurn::Err e = vurn::Run(v, args, vurn::BuildCommandTreeFor);

  // Abandoned tasks (the update hint's lookup) may still run: end without
  // static destructors.
  std::cout.flush();
  vurn::secrets::StandardError().Finish();
  std::cerr.flush();
  std::_Exit(e ? 255 : 0);
}
