// Per-call overhead of the transport against a loopback keep-alive server,
// on one connection and with 32 calls in flight, beside the curl tool on the
// same server.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "http/servers.h"
#include "http/transport.h"

namespace {

// Answers every request head with "ok", keeping connections open.
int StartServer() {
  // Serves until the process ends.
  auto* listener = new vurn::testing::LoopbackListener(256);
  // The descriptor is copied into the accept thread, and the listener is never deleted, so it
  // stays open after this function returns.
  int s = listener->fd();
  std::thread([s] {
    for (;;) {
      int c = accept(s, nullptr, nullptr);
      if (c < 0) continue;
      std::thread([c] {
        static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        std::string buf;
        char tmp[8192];
        for (;;) {
          ssize_t n = read(c, tmp, sizeof(tmp));
          if (n <= 0) break;
          buf.append(tmp, n);
          size_t end;
          // One read may bring several heads or part of one: each complete head is cut off with
          // its closing blank line and answered, and a partial one waits in buf for the next read.
          while ((end = buf.find("\r\n\r\n")) != std::string::npos) {
            buf.erase(0, end + 4);
            // The minus 1 leaves out the literal's final NUL, which would otherwise stand as a
            // stray byte before the next answer.
            if (write(c, kAnswer, sizeof(kAnswer) - 1) < 0) break;
          }
        }
        close(c);
      }).detach();
    }
  }).detach();
  return listener->port();
}

const std::string& Url() {
  // The static's initialiser starts the server on the first call only; C++ runs it once even when
  // 32 benchmark threads arrive together, so they share one port.
  static const std::string url = "http://127.0.0.1:" + std::to_string(StartServer()) + "/bench";
  return url;
}

std::shared_ptr<vurn::http::Transport> Shared() {
  static auto transport = std::make_shared<vurn::http::Transport>();
  return transport;
}

void Call(benchmark::State& state, vurn::http::Transport& transport) {
  auto req = vurn::http::NewRequest("GET", Url());
  auto resp = transport.RoundTrip(*req);
  if (!resp) {
    state.SkipWithError(vurn::ErrText(resp.error()).c_str());
    return;
  }
  // Reading the body inside the call makes the measured time cover the whole answer, not just its
  // head.
  std::string body;
  vurn::http::ReadAll(*resp->body, &body);
}

void BM_TransportOneConnection(benchmark::State& state) {
  vurn::http::Transport transport;
  for (auto _ : state) Call(state, transport);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransportOneConnection)->UseRealTime();

void BM_Transport32InFlight(benchmark::State& state) {
  auto transport = Shared();
  for (auto _ : state) Call(state, *transport);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Transport32InFlight)->Threads(32)->UseRealTime();

// The curl tool fetching the URL 1000 times on one connection, per call.
void BM_CurlToolOneConnection(benchmark::State& state) {
  std::string urls;
  for (int i = 0; i < 1000; ++i) urls += " " + Url();
  std::string cmd = "curl -s" + urls + " > /dev/null";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    // One iteration runs 1000 fetches, so a run of 50 ms is recorded as 0.05 / 1000 s = 50
    // microseconds; curl's start-up is spread over them too.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 1000);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlToolOneConnection)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
