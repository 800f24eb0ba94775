// Signed JSON calls per second against a loopback server: one task on one
// connection, and 32 tasks at once sharing one client.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/servers.h"
#include "http/transport.h"
#include "mac/mac.h"
#include "rpc/client.h"

namespace {

// A keep-alive HTTP/1.1 server on 127.0.0.1 answering every request with a
// small JSON body; a thread per connection.
class LoopbackServer {
 public:
  // listener_ is constructed before the thread starts and reads its descriptor. The thread keeps
  // this, so the object must outlive it; Server() sees to that by never deleting it.
  LoopbackServer() : listener_(128) {
    std::thread([this] {
      for (;;) {
        int c = accept(listener_.fd(), nullptr, nullptr);
        if (c < 0) return;
        std::thread([c] { Serve(c); }).detach();
      }
    }).detach();
  }
  std::string Url() const { return "http://" + listener_.Address() + "/v3/stacks/s1"; }

 private:
  static void Serve(int c) {
    int one = 1;
    // Sends each small reply at once rather than letting Nagle's algorithm hold it back, which
    // would show up as call latency.
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    static const std::string body = R"({"name":"s1","services":["web","db","cache"]})";
    static const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string in;
    char buf[16384];
    for (;;) {
      size_t head = in.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t length = 0;
        size_t at = in.find("Content-Length: ");
        // The test against head keeps a match inside the body from being taken as a header;
        // without the header the length stays 0. The 16 skips "Content-Length: " itself.
        if (at != std::string::npos && at < head) length = std::stoul(in.substr(at + 16));
        // A request counts only once its body is in: with the head ending at offset 200 and a
        // 45-byte body, 200 + 4 + 45 = 249 bytes are needed.
        if (in.size() >= head + 4 + length) {
          in.erase(0, head + 4 + length);
          if (write(c, reply.data(), reply.size()) < 0) break;
          // Looks at the leftover bytes before reading again, since they may already hold a whole
          // request and read would then block.
          continue;
        }
      }
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    close(c);
  }
  vurn::testing::LoopbackListener listener_;
};

struct Stack {
  std::string name;
  std::vector<std::string> services;
};
constexpr auto JsonFields(vurn::json::Of<Stack>) {
  return vurn::json::Fields(vurn::json::F("name", &Stack::name),
                            vurn::json::F("services", &Stack::services));
}

LoopbackServer& Server() {
  static LoopbackServer* s = new LoopbackServer();
  return *s;
}

// The layers, outermost first, are the RPC client, the HTTP client, the signer and the transport.
// The static's initialiser builds them once, so 32 threads share one set.
vurn::rpc::Client& SharedClient() {
  static vurn::rpc::Client* c = [] {
    auto signer = std::make_shared<vurn::mac::Transport>(
        vurn::mac::Mac{vurn::mac::AccessKey("AK-bench"), vurn::mac::SecretKey("SK-bench")},
        std::make_shared<vurn::http::Transport>());
    return new vurn::rpc::Client(std::make_shared<vurn::http::Client>(signer));
  }();
  return *c;
}

void BM_SignedJsonCall(benchmark::State& state) {
  const std::string url = Server().Url();
  vurn::rpc::Client& client = SharedClient();
  Stack in{"s1", {"web", "db", "cache"}};
  for (auto _ : state) {
    // A new record for each call, so that an earlier answer cannot satisfy the check for three
    // services below.
    Stack out;
    vurn::Err e = client.CallWithJson(nullptr, &out, "PUT", url, in);
    if (e || out.services.size() != 3) {
      state.SkipWithError(e ? e->Text().c_str() : "short answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());  // items/s: calls per second
}
BENCHMARK(BM_SignedJsonCall)->Threads(1)->UseRealTime();
BENCHMARK(BM_SignedJsonCall)->Threads(32)->UseRealTime();

// The signer alone: string to sign and HMAC of a JSON PUT.
void BM_SignJsonRequest(benchmark::State& state) {
  vurn::mac::Mac m{vurn::mac::AccessKey("AK-bench"), vurn::mac::SecretKey("SK-bench")};
  const std::string body = R"({"name":"s1","services":["web","db","cache"]})";
  for (auto _ : state) {
    // Built anew each time, so that a request is signed only once; the measured time therefore
    // includes building it. Nothing is sent to the URL.
    auto req = vurn::http::NewRequest("PUT", "http://127.0.0.1:1/v3/stacks/s1?x=1");
    req->header.Set("Content-Type", "application/json");
    vurn::http::SetBody(*req, body);
    benchmark::DoNotOptimize(m.SignRequest(*req));
  }
}
BENCHMARK(BM_SignJsonRequest);

}  // namespace

BENCHMARK_MAIN();
