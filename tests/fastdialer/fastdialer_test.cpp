/*
 * Tests the dialer's chain of answers: IP literals as they are, then the hosts file, memory, the
 * cache file and at last an HTTP resolver. Most tests use the DialerTest fixture, whose dialers
 * share temporary files, a clock set by hand and a fetch that answers from a table and logs each
 * query. Counting those queries shows which stage gave an answer. Small socket servers stand in
 * where a real connection matters, for the HTTP transport and for the lookup client.
 */
#include "fastdialer/fastdialer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/fetch.h"
#include "http/servers.h"
#include "http/transport.h"

namespace vurn::fastdialer {
namespace {

using Ips = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// The JSON texts below repeat this value as 1700000000, so change them together.
constexpr int64_t kT = 1'700'000'000;  // Unix seconds the tests start at
// An owner other than the user running the tests; giving files to it takes root.
constexpr uid_t kNobody = 65534;

// A file that cannot be opened reads as empty text, so compare the content rather than rely on an
// error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line runs.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// An unlisted host comes back unchanged, which is how a resolver says that it has no answer.
class FixedResolver : public http::HostResolver {
 public:
  std::string ResolveHost(const std::string& host) override {
    if (host == "api.example") return "::1";
    if (host == "v4.example") return "10.0.0.1";
    return host;
  }
};

TEST(DialTargetTest, SplitAndJoin) {
  struct Case {
    const char* address;
    const char* want;  // what DialTarget gives
  };
  const Case cases[] = {
      {"api.example:443", "[::1]:443"},
      {"v4.example:80", "10.0.0.1:80"},
      {"other.example:80", "other.example:80"},
      {"v4.example:", "10.0.0.1:"},
      {"[::1]:8080", "[::1]:8080"},
      {"[fe80::1%eth0]:80", "[fe80::1%eth0]:80"},
      {"[v4.example]:80", "10.0.0.1:80"},
      {"v4.example", "v4.example"},  // no port: unchanged
      {"::1", "::1"},                // too many colons
      {"[::1]", "[::1]"},
      {"[::1]x:80", "[::1]x:80"},
      {"[::1:80", "[::1:80"},
      {"v4]example:80", "v4]example:80"},
      {"v4[example:80", "v4[example:80"},
      {"[[::1]]:80", "[[::1]]:80"},
      {"", ""},
  };
  FixedResolver resolver;
  for (const Case& c : cases) {
    EXPECT_EQ(DialTarget(c.address, resolver), c.want) << c.address;
  }
  EXPECT_EQ(SplitHostPort(":80"), std::make_pair(std::string(), std::string("80")));
  // Inside brackets a colon belongs to the host, so the split is at the one after the closing
  // bracket.
  EXPECT_EQ(SplitHostPort("[a:b]:c"), std::make_pair(std::string("a:b"), std::string("c")));
  EXPECT_EQ(JoinHostPort("fe80::1%eth0", "80"), "[fe80::1%eth0]:80");
  EXPECT_EQ(JoinHostPort("h", ""), "h:");
  EXPECT_EQ(DialTarget("127.0.0.1:80", *NewFastDialer()), "127.0.0.1:80");
}

// A dialer over temporary files, a clock the test moves, and a fetch that
// answers from a table and records what it was asked.
class DialerTest : public ::testing::Test {
 protected:
  DialerTest() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vurn-dialer-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    cache_ = dir_ + "/cache.json";
    hosts_ = dir_ + "/hosts";
    WriteText(hosts_, "::1 localhost\n10.0.0.7 web.example\n");
  }
  ~DialerTest() override {
    std::error_code ignored;
    // The error_code form does not throw, which a destructor must not do.
    std::filesystem::remove_all(dir_, ignored);
  }

  // The callbacks capture the fixture, so a dialer built from these options must not outlive the
  // test.
  Options MakeOptions() {
    Options o;
    o.cache_file = cache_;
    o.hosts_file = hosts_;
    // With the fetch below nothing connects to this address; it just has to be one the dialer
    // accepts and shows up in the logged URLs.
    o.resolver = "127.0.0.1:9";
    o.clock = [this] { return now_.load(); };
    o.fetch = [this](const std::string& url, milliseconds limit) -> std::optional<std::string> {
      std::lock_guard<std::mutex> hold(mu_);
      urls_.push_back(url);
      limits_.push_back(limit);
      // Takes the text after "dn=" as it stands in the URL, so the keys of answers_ must be in
      // percent-encoded form.
      std::string host = url.substr(url.find("dn=") + 3);
      auto it = answers_.find(host);
      // No table entry means no answer, yet the query has been logged above and counts in
      // Queries().
      if (it == answers_.end()) return std::nullopt;
      return it->second;
    };
    return o;
  }
  std::unique_ptr<FastDialer> Make() { return std::make_unique<FastDialer>(MakeOptions()); }
  // Moves the clock to an absolute time, backwards too; no test has to sleep for an entry to
  // expire.
  void At(int64_t unix_seconds, int64_t ns = 0) { now_ = seconds(unix_seconds) + nanoseconds(ns); }
  size_t Queries() {
    std::lock_guard<std::mutex> hold(mu_);
    return urls_.size();
  }

  std::string dir_, cache_, hosts_;
  std::atomic<nanoseconds> now_{seconds(kT)};
  std::mutex mu_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> urls_;
  std::vector<milliseconds> limits_;
};

TEST_F(DialerTest, LiteralsAreDialledWithoutLookup) {
  answers_["10.1.2.3"] = answers_["::1"] = "9.9.9.9";
  auto d = Make();
  for (const char* host :
       {"10.1.2.3", "::1", "[::1]", "2001:DB8::1", "010.1.2.3", "fe80::1%eth0"}) {
    EXPECT_EQ(d->resolveHost(host), host);
  }
  EXPECT_EQ(Queries(), 0u);
  EXPECT_FALSE(Exists(cache_));
}

// Answers every connection on [::1] (or `address` on the link `scope`) with
// "ok" until destroyed.
class LoopbackSixServer {
 public:
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. When
  // a step fails, port() stays 0 and no thread starts, so a test must check the port before using
  // it.
  explicit LoopbackSixServer(const in6_addr& address = in6addr_loopback, unsigned scope = 0) {
    fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = address;
    addr.sin6_scope_id = scope;
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin6_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string in;
        char buf[4096];
        // Reads up to the blank line that ends the request head; answering and closing with unread
        // input could reset the connection before the client has the answer.
        while (in.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = read(c, buf, sizeof buf);
          if (n <= 0) break;
          in.append(buf, static_cast<size_t>(n));
        }
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        (void)!send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
        close(c);
      }
    });
  }
  // shutdown makes the blocked accept fail, which ends the thread. The descriptor is closed after
  // the join, so its number cannot be reused while the thread still uses it.
  ~LoopbackSixServer() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Counts the lookups the transport asks of the dialer.
class CountingResolver : public http::HostResolver {
 public:
  // Keeps a reference, so the dialer must outlive this object.
  explicit CountingResolver(http::HostResolver& inner) : inner_(inner) {}
  std::string ResolveHost(const std::string& host) override {
    ++calls;
    return inner_.ResolveHost(host);
  }
  std::atomic<int> calls{0};

 private:
  http::HostResolver& inner_;
};

TEST_F(DialerTest, TransportDialsHostsFileAnswers) {
  LoopbackSixServer server;
  ASSERT_NE(server.port(), 0);
  const unsigned lo = if_nametoindex("lo");
  ASSERT_NE(lo, 0u);
  // Names the same link by its number, giving for example "::1%1", as a zone may be written either
  // way.
  const std::string numbered = "::1%" + std::to_string(lo) + " numbered.example\n";
  WriteText(hosts_, "::1%lo named.example\n" + numbered +
                        "::1 plain.example\n"
                        "010.1.2.3 octal.example\n");
  struct Case {
    const char* host;
    const char* want;  // the body, or the error's text
    int lookups;
  };
  const Case cases[] = {
      // The zone goes as the connection's scope, the address bare into the pin.
      {"named.example", "ok", 1},
      {"numbered.example", "ok", 1},
      {"plain.example", "ok", 1},
      // A name that reads as a number is no name and no address.
      {"010.1.2.3", "invalid host \"010.1.2.3\"", 0},
      {"1.2.3", "invalid host \"1.2.3\"", 0},
      {"0x7f.1", "invalid host \"0x7f.1\"", 0},
      {"0X7F.0.0.1", "invalid host \"0X7F.0.0.1\"", 0},
      {"1.2.3.4.5", "invalid host \"1.2.3.4.5\"", 0},
      {"127.0.0.1.", "invalid host \"127.0.0.1.\"", 0},
      {"octal.example.1", "invalid host \"octal.example.1\"", 0},
  };
  auto dialer = Make();
  for (const Case& c : cases) {
    // A new counter and a new transport for each case: the count starts at 0 and no connection
    // left from the case before can hide a lookup.
    auto counting = std::make_shared<CountingResolver>(*dialer);
    http::TransportOptions options;
    options.resolver = counting;
    http::Transport transport(options);
    auto req = http::NewRequest(
        "GET", "http://" + std::string(c.host) + ":" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(req) << c.host;
    auto resp = transport.RoundTrip(*req);
    std::string got;
    if (resp) {
      http::ReadAll(*resp->body, &got);
    } else {
      // The error's text goes into the same string as a body would, so one comparison covers both
      // outcomes.
      got = ErrText(resp.error());
    }
    EXPECT_EQ(got, c.want) << c.host;
    EXPECT_EQ(counting->calls.load(), c.lookups) << c.host;
  }
  // All the names came from the hosts file or were refused, so the resolver was not asked.
  EXPECT_EQ(Queries(), 0u);
}

// A zoned answer's scope reaches the connection: a link-local address is
// reached through no other link, and loopback needs no scope at all, so the
// test puts fe80::2 on lo in a network namespace of its own (this binary run
// again under unshare).
TEST_F(DialerTest, AZonedAnswerReachesALinkLocalAddress) {
  // Set for the child process alone; it tells the second run to do the real test instead of
  // starting yet another child.
  const char* kInside = "VURN_DIALER_TEST_IN_NAMESPACE";
  if (std::getenv(kInside) == nullptr) {
    // A trial run first, so that a machine which forbids namespaces skips the test and a failure
    // of the child remains a true failure.
    if (testing::Shell("unshare --net true") != 0) {
      GTEST_SKIP() << "cannot make a private network namespace here (needs root)";
    }
    std::string out;
    // Resolved here because inside the shell /proc/self/exe would name another program.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int rc = testing::Shell(std::string(kInside) + "=1 unshare --net " + self +
                                " --gtest_filter=DialerTest.AZonedAnswerReachesALinkLocalAddress",
                            &out);
    EXPECT_EQ(rc, 0) << out;
    // The parent is done: the steps below would change the links of the machine's own network.
    return;
  }
  // nodad drops duplicate address detection, so the address can be bound at once instead of
  // staying tentative for a while.
  ASSERT_EQ(testing::Shell("ip link set lo up && ip addr add fe80::2/64 dev lo nodad"), 0);
  in6_addr address{};
  ASSERT_EQ(inet_pton(AF_INET6, "fe80::2", &address), 1);
  // Binding a link-local address needs the link as its scope, since the same address may exist on
  // several links.
  LoopbackSixServer server(address, if_nametoindex("lo"));
  ASSERT_NE(server.port(), 0);
  WriteText(hosts_, "fe80::2%lo zoned.example\n");
  std::shared_ptr<FastDialer> dialer = Make();
  http::TransportOptions options;
  options.resolver = dialer;
  http::Transport transport(options);
  auto req = http::NewRequest("GET", "http://zoned.example:" + std::to_string(server.port()) + "/");
  ASSERT_TRUE(req);
  auto resp = transport.RoundTrip(*req);
  ASSERT_TRUE(resp) << ErrText(resp.error());
  std::string got;
  http::ReadAll(*resp->body, &got);
  EXPECT_EQ(got, "ok");
}

TEST_F(DialerTest, HostsFileAnswersFirstAndIsNeverCached) {
  answers_["localhost"] = answers_["web.example"] = "9.9.9.9";
  auto d = Make();
  EXPECT_EQ(DialTarget("localhost:8080", *d), "[::1]:8080");
  EXPECT_EQ(DialTarget("web.example:443", *d), "10.0.0.7:443");
  EXPECT_EQ(Queries(), 0u);
  // getIps looks at memory alone; an empty result shows that the hosts answer was not stored
  // there, where it could outlast an edit of the file.
  EXPECT_EQ(d->getIps("web.example"), Ips{});
  EXPECT_FALSE(Exists(cache_));
}

TEST_F(DialerTest, QueryShapeAndLimit) {
  // The key is the encoded host, as the fetch sees it. The characters & # space % + would
  // otherwise end or alter the query: they become %26 %23 %20 %25 %2B.
  answers_["a%26b%23c%20d%25e%2Bf"] = "1.1.1.1";
  auto d = Make();
  EXPECT_EQ(d->resolveHost("a&b#c d%e+f"), "1.1.1.1");
  ASSERT_EQ(urls_.size(), 1u);
  EXPECT_EQ(urls_[0], "http://127.0.0.1:9/d?dn=a%26b%23c%20d%25e%2Bf");
  EXPECT_EQ(limits_[0], milliseconds(1000));
  EXPECT_EQ(d->getIps("a&b#c d%e+f"), Ips{"1.1.1.1"});  // stored under the host as given
}

TEST_F(DialerTest, NoQueryWithoutUsableResolver) {
  answers_["x.example"] = "1.1.1.1";
  // A resolver given by name would itself need resolving, so a name is refused with or without a
  // port, as is an address with a zone. The host then comes back unchanged.
  for (const char* resolver : {"", "resolver.example", "resolver.example:80", "[fe80::1%x]:80"}) {
    Options o = MakeOptions();
    o.resolver = resolver;
    FastDialer d(o);
    EXPECT_EQ(d.resolveHost("x.example"), "x.example") << resolver;
  }
  Options o = MakeOptions();
  o.fetch = nullptr;
  EXPECT_EQ(FastDialer(o).resolveHost("x.example"), "x.example");
  // Checked before the loop below, whose lookup does reach the fetch.
  EXPECT_EQ(Queries(), 0u);
  for (const char* resolver : {"[::1]:8053", "127.0.0.1"}) {
    Options o = MakeOptions();
    o.resolver = resolver;
    EXPECT_EQ(FastDialer(o).resolveHost("x.example"), "1.1.1.1") << resolver;
  }
}

TEST_F(DialerTest, QueryThatResolvesAgainDoesNotRecurse) {
  Options o = MakeOptions();
  // Filled in after the dialer exists, because the callback is part of the options the dialer is
  // built from.
  FastDialer* self = nullptr;
  int calls = 0;
  o.fetch = [&](const std::string&, milliseconds) -> std::optional<std::string> {
    ++calls;
    // A lookup made from within a lookup gets its host back unchanged; asking again would recurse
    // without end when the fetch resolves names through the same dialer.
    EXPECT_EQ(self->resolveHost("inner.example"), "inner.example");
    return "1.1.1.1";
  };
  FastDialer d(o);
  self = &d;
  EXPECT_EQ(d.resolveHost("outer.example"), "1.1.1.1");
  EXPECT_EQ(calls, 1);
}

TEST_F(DialerTest, EntryLastsSixHundredSeconds) {
  answers_["h.example"] = "1.1.1.1";
  auto a = Make();
  EXPECT_EQ(a->resolveHost("h.example"), "1.1.1.1");
  EXPECT_EQ(Queries(), 1u);

  // Age counts in whole seconds: at 600.999999999 s it is still 600 and the entry holds, while at
  // 601 it is expired.
  At(kT + 600, 999'999'999);
  EXPECT_EQ(a->getIps("h.example"), Ips{"1.1.1.1"});
  EXPECT_EQ(a->resolveHost("h.example"), "1.1.1.1");
  EXPECT_EQ(Queries(), 1u);

  // Another dialer stores a newer answer in the file; the first one, its
  // memory expired, re-reads the file and asks nobody.
  At(kT + 300);
  auto b = Make();
  // Stamped kT + 300, so this entry lives on for 300 s after the first dialer's own has run out.
  b->SetIps("h.example", {"2.2.2.2"});
  b->SaveResolveInfoToFile();
  At(kT + 601);
  // getIps does not read the file, so it shows that memory has expired before resolveHost finds
  // the newer entry, by then 301 s old.
  EXPECT_EQ(a->getIps("h.example"), Ips{});
  EXPECT_EQ(a->resolveHost("h.example"), "2.2.2.2");
  EXPECT_EQ(Queries(), 1u);

  // When the file's entry is stale too, the resolver is asked again.
  At(kT + 901);
  // The file's entry is now 901 - 300 = 601 s old, one second too many, which leads to the second
  // query.
  EXPECT_EQ(a->resolveHost("h.example"), "1.1.1.1");
  EXPECT_EQ(Queries(), 2u);
  // A fresh dialer (a later run) finds the new answer in the file.
  auto c = Make();
  EXPECT_EQ(c->resolveHost("h.example"), "1.1.1.1");
  EXPECT_EQ(Queries(), 2u);
}

// The address picked is the time in nanoseconds modulo the number of addresses, so a host's
// addresses take turns without any stored counter.
TEST_F(DialerTest, ClockPicksTheAddress) {
  auto d = Make();
  d->SetIps("two.example", {"1.1.1.1", "2.2.2.2"});
  d->SetIps("three.example", {"1.1.1.1", "2.2.2.2", "3.3.3.3"});
  struct Case {
    const char* host;
    int64_t ns;
    const char* want;
  };
  // For three addresses 4 mod 3 is 1, the second, and 5 mod 3 is 2, the third. For two, the odd
  // 999'999'999 gives the second.
  const Case cases[] = {
      {"two.example", 0, "1.1.1.1"},   {"two.example", 1, "2.2.2.2"},
      {"two.example", 2, "1.1.1.1"},   {"two.example", 999'999'999, "2.2.2.2"},
      {"three.example", 0, "1.1.1.1"}, {"three.example", 4, "2.2.2.2"},
      {"three.example", 5, "3.3.3.3"},
  };
  for (const Case& c : cases) {
    At(kT + 1, c.ns);  // (kT + 1) * 1e9 is a multiple of 2 and of 3
    EXPECT_EQ(d->resolveHost(c.host), c.want) << c.host << " at ns " << c.ns;
  }
}

TEST_F(DialerTest, FileHoldsTheWholeMapSortedAndCompact) {
  answers_["b.example"] = "1.1.1.1;2.2.2.2";
  auto d = Make();
  At(kT - 5000);
  // Stamped 5000 s in the past and so expired, yet it must still be written below: saving does not
  // filter by age.
  d->SetIps("c.example", {"::1"});
  At(kT);
  d->SetIps("a.example", {});
  // A lookup answered by the resolver saves the map on its own; no explicit save is needed for the
  // file to appear.
  EXPECT_EQ(d->resolveHost("b.example"), "1.1.1.1");
  EXPECT_EQ(ReadText(cache_),
            "{\"a.example\":{\"Timestamp\":1700000000,\"Ips\":[]},"
            "\"b.example\":{\"Timestamp\":1700000000,\"Ips\":[\"1.1.1.1\",\"2.2.2.2\"]},"
            "\"c.example\":{\"Timestamp\":1699995000,\"Ips\":[\"::1\"]}}");
  struct stat st;
  ASSERT_EQ(stat(cache_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  std::set<std::string> names;
  // Lists the directory because the save might leave a temporary file under a name the test cannot
  // know.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    names.insert(e.path().filename());
  }
  EXPECT_EQ(names, (std::set<std::string>{"cache.json", "hosts"}));
}

TEST_F(DialerTest, FileMergeRules) {
  auto d = Make();
  d->SetIps("a.example", {"1.1.1.1"});
  // The entry for a.example is 100 s older than the one in memory but still within its 600 s. The
  // null and the empty record must not spoil the others.
  WriteText(
      cache_,
      R"({"a.example":{"Timestamp":1699999900,"Ips":["2.2.2.2"]},)"
      R"("old.example":{"Timestamp":1,"Ips":["3.3.3.3"]},)"
      R"("null.example":null,"bare.example":{},"extra.example":{"Ips":["4.4.4.4"],"X":1,"Timestamp":1700000000}})");
  // A permissive umask could leave the file writable by the group, and the dialer does not read
  // such a file.
  chmod(cache_.c_str(), 0600);
  d->InitResolveInfoFromFile();
  EXPECT_EQ(d->getIps("a.example"), Ips{"2.2.2.2"});  // older, yet it replaces memory
  EXPECT_EQ(d->getIps("old.example"), Ips{});         // copied, but expired
  EXPECT_EQ(d->getIps("extra.example"), Ips{"4.4.4.4"});
  d->SaveResolveInfoToFile();
  // The expired entry must survive a load and a save unchanged, although getIps hides it.
  EXPECT_NE(ReadText(cache_).find("\"old.example\":{\"Timestamp\":1,\"Ips\":[\"3.3.3.3\"]}"),
            std::string::npos);
}

TEST_F(DialerTest, FileAddressesAreIPLiteralsWithoutZone) {
  // Of the seven strings two survive, in their order: names, zones, ports, brackets and prefixes
  // are no bare address. Accepting a name would send the dialer into another lookup of it.
  WriteText(cache_, R"({"a.example":{"Timestamp":1700000000,"Ips":["evil.example","fe80::1%eth0",)"
                    R"("1.1.1.1","","127.0.0.1:80","[::1]","::1"]},)"
                    R"("b.example":{"Timestamp":1700000000,"Ips":["b.example","10.0.0.1/8"]}})");
  chmod(cache_.c_str(), 0600);
  auto d = Make();
  d->InitResolveInfoFromFile();
  EXPECT_EQ(d->getIps("a.example"), (Ips{"1.1.1.1", "::1"}));
  EXPECT_EQ(d->getIps("b.example"), Ips{});
  EXPECT_EQ(d->resolveHost("b.example"), "b.example") << "no address: the system resolves";
}

TEST_F(DialerTest, UndecodableFileChangesNothingAndIsReplaced) {
  // A file is taken whole or not at all: in the fifth text a.example is well formed, but the
  // timestamp of b.example is a string, so neither is kept. The number 99999999999999999999 does
  // not fit a signed 64-bit integer.
  const char* contents[] = {
      "not json",
      "{",
      "[]",
      "null",
      R"({"a.example":{"Timestamp":1700000000,"Ips":["2.2.2.2"]},"b.example":{"Timestamp":"1"}})",
      R"({"a.example":{"Timestamp":1700000000,"Ips":"2.2.2.2"}})",
      R"({"a.example":{"Timestamp":1700000000.5,"Ips":["2.2.2.2"]}})",
      R"({"a.example":{"Timestamp":1700000000,"Ips":[2]}})",
      R"({"a.example":{"Timestamp":99999999999999999999,"Ips":["2.2.2.2"]}})",
      R"({"a.example":[]})",
  };
  answers_["a.example"] = "1.1.1.1";
  for (const char* content : contents) {
    WriteText(cache_, content);
    chmod(cache_.c_str(), 0600);
    // A new dialer each time, as the previous one has the resolver's answer in memory and would
    // not look further.
    auto d = Make();
    d->InitResolveInfoFromFile();
    EXPECT_EQ(d->getIps("a.example"), Ips{}) << content;
    EXPECT_EQ(d->resolveHost("a.example"), "1.1.1.1") << content;
    // The broken file does not block caching: the answer just fetched is written in its place.
    EXPECT_EQ(ReadText(cache_), R"({"a.example":{"Timestamp":1700000000,"Ips":["1.1.1.1"]}})")
        << content;
  }
}

TEST_F(DialerTest, CacheFilesNotOursAreNeitherReadNorWritten) {
  const std::string good = R"({"a.example":{"Timestamp":1700000000,"Ips":["2.2.2.2"]}})";
  // The link cases point here, so a write that followed the link would show up as a change of this
  // file.
  const std::string target = dir_ + "/target.json";
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void()> make;
    bool replaced;  // after a query the path is our own regular file
  };
  const Case cases[] = {
      {"group-writable file of our own", false,
       [&] {
         WriteText(cache_, good);
         chmod(cache_.c_str(), 0664);
       },
       true},
      {"link of our own", false,
       [&] {
         WriteText(target, good);
         chmod(target.c_str(), 0600);
         symlink(target.c_str(), cache_.c_str());
       },
       true},
      // Nothing is renamed over what is no regular file, ours or not.
      {"fifo of our own", false, [&] { mkfifo(cache_.c_str(), 0600); }, false},
      {"another user's file", true,
       [&] {
         WriteText(cache_, good);
         chmod(cache_.c_str(), 0644);
         chown(cache_.c_str(), kNobody, kNobody);
       },
       false},
      {"another user's link", true,
       [&] {
         WriteText(target, good);
         chmod(target.c_str(), 0600);
         symlink(target.c_str(), cache_.c_str());
         lchown(cache_.c_str(), kNobody, kNobody);
       },
       false},
  };
  answers_["a.example"] = "1.1.1.1";
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) {
      std::cout << "skipped without root: " << c.name << "\n";
      continue;
    }
    // Each case builds its own cache path, so whatever the case before left there, even a fifo or
    // a link, is removed first.
    unlink(cache_.c_str());
    unlink(target.c_str());
    c.make();
    struct stat before;
    // lstat describes the link itself rather than its target, which matters for the comparison
    // after the queries.
    ASSERT_EQ(lstat(cache_.c_str(), &before), 0) << c.name;
    auto d = Make();
    // For the fifo this call must return too: a plain blocking open for reading would wait for a
    // writer that does not come.
    d->InitResolveInfoFromFile();
    EXPECT_EQ(d->getIps("a.example"), Ips{}) << c.name;
    EXPECT_EQ(d->resolveHost("a.example"), "1.1.1.1") << c.name;  // memory carries on
    EXPECT_EQ(d->resolveHost("a.example"), "1.1.1.1") << c.name;
    // Two resolves but one query: the second was served from memory, even where the file could not
    // be written.
    EXPECT_EQ(Queries(), 1u) << c.name;
    // Resets the count for the next case. No lock is taken, as no other thread runs in this test.
    urls_.clear();
    struct stat after;
    ASSERT_EQ(lstat(cache_.c_str(), &after), 0) << c.name;
    if (c.replaced) {
      // Renaming over a link replaces the link and not its target, so a regular file with mode
      // 0600 stands here afterwards.
      EXPECT_TRUE(S_ISREG(after.st_mode)) << c.name;
      EXPECT_EQ(after.st_mode & 0777, 0600u) << c.name;
      EXPECT_EQ(ReadText(cache_), R"({"a.example":{"Timestamp":1700000000,"Ips":["1.1.1.1"]}})")
          << c.name;
    } else {
      // The same inode shows that the path was not replaced by a new file with equal content.
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
      EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
      EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(ReadText(cache_), good) << c.name;
      }
    }
    if (Exists(target)) {
      EXPECT_EQ(ReadText(target), good) << c.name << ": link target changed";
    }
  }
  // Placed at the end so that the cases that need no root have been checked before the run is
  // marked as skipped.
  if (geteuid() != 0) GTEST_SKIP() << "the other user's cases need root";
}

TEST_F(DialerTest, ConcurrentResolves) {
  for (int h = 0; h < 4; ++h) answers_["h" + std::to_string(h) + ".example"] = "1.1.1.1;2.2.2.2";
  auto d = Make();
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Neighbouring threads start on different hosts and move through all four, so first
        // lookups, memory reads and file saves overlap.
        std::string got = d->resolveHost("h" + std::to_string((t + i) % 4) + ".example");
        // Either address is right, since the real choice depends on the clock; anything else, such
        // as the host itself, is a failed lookup.
        if (got != "1.1.1.1" && got != "2.2.2.2") ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  auto fresh = Make();
  // Reads what the last save left: with saves racing, each host must still be in the file with its
  // full list.
  fresh->InitResolveInfoFromFile();
  for (int h = 0; h < 4; ++h) {
    EXPECT_EQ(fresh->getIps("h" + std::to_string(h) + ".example"), (Ips{"1.1.1.1", "2.2.2.2"}));
  }
}

// A resolver on 127.0.0.1 that answers each request from a table, each
// connection on a thread of its own (a stalled answer holds up no other).
class StubResolver {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    size_t stall_after = std::string::npos;  // send this much of the body, then wait
    milliseconds stall{0};
  };

  // The thread starts in the body, when all members exist, because Serve uses the listener and the
  // handler list at once.
  explicit StubResolver(std::map<std::string, Answer> routes) : routes_(std::move(routes)) {
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: shutting the listener ends Serve, and once that thread is joined no handler
  // can be added while the loop joins them.
  ~StubResolver() {
    listener_.Shutdown();
    thread_.join();
    for (auto& t : handlers_) t.join();
  }
  std::string address() const { return listener_.Address(); }
  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> hold(mu_);
    return targets_;
  }

 private:
  void Serve() {
    for (;;) {
      int c = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      handlers_.emplace_back([this, c] {
        Handle(c);
        close(c);
      });
    }
  }
  void Handle(int c) {
    // A client that connects and stays silent is dropped after 2 s, so it cannot hold up the join
    // in the destructor.
    timeval tv{2, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = recv(c, buf, sizeof buf, 0);
      if (got <= 0) return;
      head.append(buf, size_t(got));
    }
    // The target lies between the first two spaces: "GET /d?dn=two.example HTTP/1.1" gives
    // "/d?dn=two.example".
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard<std::mutex> hold(mu_);
      targets_.push_back(target);
    }
    std::string dn = target.substr(target.find("dn=") + 3);
    auto it = routes_.find(dn);
    Answer a = it == routes_.end() ? Answer{404, "not found"} : it->second;
    std::string out = "HTTP/1.1 " + std::to_string(a.status) +
                      " X\r\nContent-Length: " + std::to_string(a.body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    size_t first = std::min(a.stall_after, a.body.size());
    Send(c, out + a.body.substr(0, first));
    if (first < a.body.size()) {
      std::this_thread::sleep_for(a.stall);
      Send(c, a.body.substr(first));
    }
  }
  static void Send(int c, const std::string& data) {
    // A client that gave up has closed its end; the flag turns the SIGPIPE that would kill the
    // test program into a plain error.
    send(c, data.data(), data.size(), MSG_NOSIGNAL);
  }

  std::map<std::string, Answer> routes_;
  testing::LoopbackListener listener_;
  std::thread thread_;
  std::vector<std::thread> handlers_;  // touched by the accepting thread alone until it ends
  std::mutex mu_;
  std::vector<std::string> targets_;
};

// libcurl may deliver a body in several pieces, hence the append. Returning less than it passed
// would abort the transfer.
size_t CollectBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The lookup client of these tests: one GET with libcurl, no proxy.
std::optional<std::string> CurlFetch(const std::string& url, milliseconds limit) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::nullopt;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limit.count()));
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // The HTTP status is not examined: a 500 with a body counts as an answer, while a timeout
  // discards even the part already received.
  if (rc != CURLE_OK) return std::nullopt;
  return body;
}

TEST_F(DialerTest, AnswersOfALoopbackResolver) {
  // Answers that must come get a limit no load reaches; the slow one runs
  // into the program's own, its rest held back five times as long.
  struct Case {
    const char* host;
    StubResolver::Answer answer;
    Ips want;
    milliseconds limit = seconds(60);
  };
  const Case cases[] = {
      {"two.example", {200, "1.1.1.1;2.2.2.2"}, {"1.1.1.1", "2.2.2.2"}},
      {"lf.example", {200, "1.1.1.1;2.2.2.2\n"}, {"1.1.1.1"}},
      {"lfonly.example", {200, "1.1.1.1\n"}, {}},
      {"garbage.example", {200, "<html>no such thing</html>"}, {}},
      {"empty.example", {200, ""}, {}},
      {"mixed.example",
       {200, " 1.1.1.1;;x;2001:DB8::1;fe80::1%eth0;::ffff:1.2.3.4"},
       {"2001:DB8::1", "::ffff:1.2.3.4"}},
      {"status.example", {500, "3.3.3.3"}, {"3.3.3.3"}},
      {"slow.example", {200, "1.1.1.1;2.2.2.2", 8, milliseconds(5000)}, {}, kLookupLimit},
  };
  std::map<std::string, StubResolver::Answer> routes;
  for (const Case& c : cases) routes[c.host] = c.answer;
  StubResolver stub(routes);
  // Both clients go through the same cases, so the test client and the program's own must agree on
  // statuses, limits and partial bodies.
  std::vector<std::pair<const char*, Fetch>> fetches = {{"curl", CurlFetch}};
  fetches.emplace_back("FetchWithLimit", http::FetchWithLimit);
  for (const auto& [fetch_name, fetch] : fetches) {
    Options o = MakeOptions();
    o.resolver = stub.address();
    o.fetch = fetch;
    for (const Case& c : cases) {
      // Without this the second client would find the first one's answers in the file and ask
      // nothing.
      unlink(cache_.c_str());
      o.lookup_limit = c.limit;
      FastDialer d(o);
      // GetIps does the lookup and stores the result; getIps on the next line just reads memory,
      // which must then hold the same list.
      EXPECT_EQ(d.GetIps(c.host), c.want) << fetch_name << ": " << c.host;
      EXPECT_EQ(d.getIps(c.host), c.want) << fetch_name << ": " << c.host;
      if (c.want.empty()) {
        // An answer without an address is not stored, so a faulty reply is not remembered for ten
        // minutes.
        EXPECT_FALSE(Exists(cache_)) << fetch_name << ": " << c.host;
      } else {
        EXPECT_NE(ReadText(cache_).find(c.host), std::string::npos) << fetch_name << ": " << c.host;
      }
    }
  }
  auto targets = stub.targets();
  ASSERT_FALSE(targets.empty());
  // The first request came from the first case under the first client, which makes this target
  // predictable.
  EXPECT_EQ(targets[0], "/d?dn=two.example");
}

TEST_F(DialerTest, UnreachableResolverIsNoAnswer) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Holding the port bound but not listening makes a connection be refused at once, and keeps
  // another program from taking the port until the close below.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  Options o = MakeOptions();
  o.resolver = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));  // bound, not listening
  o.fetch = CurlFetch;
  FastDialer d(o);
  // A failed lookup is no error to the caller: the host comes back as given, and nothing is
  // written to the file.
  EXPECT_EQ(d.resolveHost("x.example"), "x.example");
  EXPECT_FALSE(Exists(cache_));
  close(fd);
}

}  // namespace
}  // namespace vurn::fastdialer
