// fake-platform: the fake platform API as a program, for end-to-end runs.
//
//   fake-platform [--port N] [--port-file F] [--tls-dir D] [--latency-ms N]
//                 [--state state.json] [--requests-file F] [--stats-file F]
//                 [--engine-socket PATH]
//   fake-platform --unhit COVERAGE_FILE...
//
// Serves until SIGINT or SIGTERM. The first form prints
// "listening on 127.0.0.1:PORT" once it accepts connections; with --tls-dir
// it speaks TLS and writes ca.pem there. The second form prints the routes
// that no fake hit in the coverage files (see VURN_FAKE_COVERAGE).
//
// The state file holds the stacks, the jobs, the logs (with "realtime": the
// members of RealtimeScript, "upgradeHeader" and "holdOpen" in camel case),
// the account side and the alert rules (model.h, jobs_model.h, logs_model.h,
// accounts_model.h, alerts_model.h), the registry index's repositories
// (index_model.h) and "scripts": fixed answers that replace
// a route,
// [{"method": "GET", "path": "/v3/apps/{app}/keys", "status": 500,
//   "body": "oops", "headers": [["Location", "..."]]}]. With --requests-file
// every request is written there on exit, one JSON object per line
// ({"method", "target", "headers": [[name, value]...], "body"}), and on
// SIGUSR1 those so far (the file replaced whole, so a reader waiting for it
// to appear never sees half of it). With
// --stats-file, {"peakWaiting": N} is written there on exit: the most
// requests that waited on their latency at once. With --engine-socket a fake
// Docker Engine (engine_fake.h) listens on that unix socket as well.
#include <signal.h>
#include <stdio.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake/engine_fake.h"
#include "fake/platform.h"

namespace {

[[noreturn]] void Exit(int code) {
  std::cout.flush();
  std::cerr.flush();
  fflush(nullptr);
  std::_Exit(code);
}

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "fake-platform: " << why << "\n"
            << "usage: fake-platform [--port N] [--port-file F] [--tls-dir D] [--latency-ms N]"
               " [--gzip LEVEL] [--state FILE] [--requests-file F] [--stats-file F]"
               " [--engine-socket PATH]\n"
               "       fake-platform --unhit COVERAGE_FILE...\n";
  Exit(2);
}

bool ParseNumber(std::string_view text, long max, long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= max;
}

// Written whole under a temporary name first, so a watcher never reads half a port.
bool WritePortFile(const std::string& path, uint16_t port) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return false;
  }
  return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// The state file's scripted answers, as routes of the fake.
vurn::Err LoadScripts(vurn::fake::Server& fake, const std::string& text) {
  auto root = nlohmann::json::parse(text, nullptr, false);
  if (!root.is_object() || !root.contains("scripts")) return nullptr;
  try {
    for (const auto& s : root["scripts"]) {
      vurn::fake::Reply reply;
      reply.status = s.value("status", 200);
      reply.body = s.value("body", "");
      // A reply that declares twice its length and drops the connection.
      if (s.value("cutShort", false)) reply.framing = vurn::fake::Reply::Framing::kCutShort;
      for (const auto& h : s.value("headers", nlohmann::json::array())) {
        reply.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
      }
      fake.Script(s.at("method").get<std::string>(), s.at("path").get<std::string>(), reply);
    }
  } catch (const std::exception& e) {
    return vurn::MakeError(std::string("bad scripts: ") + e.what());
  }
  return nullptr;
}

bool WriteRequests(const std::string& path, const std::vector<vurn::fake::Request>& requests) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& r : requests) {
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : r.headers) headers.push_back({name, value});
    out << nlohmann::json{{"method", r.method},
                          {"target", r.target},
                          {"headers", headers},
                          {"body", r.body}}
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
        << "\n";
  }
  return static_cast<bool>(out.flush());
}

bool ReplaceRequests(const std::string& path, const std::vector<vurn::fake::Request>& requests) {
  const std::string tmp = path + ".tmp";
  return WriteRequests(tmp, requests) && ::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--unhit") {
    if (args.size() < 2) Usage("--unhit needs coverage files");
    auto unhit = vurn::fake::UnhitRoutesInCoverage({args.begin() + 1, args.end()});
    if (!unhit) {
      std::cerr << "fake-platform: " << vurn::ErrText(unhit.error()) << "\n";
      Exit(1);
    }
    for (const std::string& route : *unhit) std::cout << route << "\n";
    Exit(0);
  }

  vurn::fake::ServerOptions options;
  options.record = false;
  std::string port_file, state_file, requests_file, stats_file, engine_socket;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) Usage(flag + " needs a value");
    const std::string& value = args[++i];
    long number = 0;
    if (flag == "--port") {
      if (!ParseNumber(value, 65535, number)) Usage("bad port " + value);
      options.port = static_cast<uint16_t>(number);
    } else if (flag == "--latency-ms") {
      if (!ParseNumber(value, 3600 * 1000, number)) Usage("bad latency " + value);
      options.latency = std::chrono::milliseconds(number);
    } else if (flag == "--gzip") {
      if (!ParseNumber(value, 9, number)) Usage("bad gzip level " + value);
      options.gzip_level = static_cast<int>(number);
    } else if (flag == "--tls-dir") {
      options.tls = true;
      options.tls_dir = value;
    } else if (flag == "--port-file") {
      port_file = value;
    } else if (flag == "--state") {
      state_file = value;
    } else if (flag == "--requests-file") {
      requests_file = value;
      options.record = true;
    } else if (flag == "--stats-file") {
      stats_file = value;
    } else if (flag == "--engine-socket") {
      engine_socket = value;
    } else {
      Usage("unknown option " + flag);
    }
  }

  vurn::fake::FakePlatform fake;
  // The platform always has the stack "default"; a state file may leave it out.
  if (state_file.empty()) fake.model().PutStack({"default", {}});
  if (!state_file.empty()) {
    std::ifstream in(state_file);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      std::cerr << "fake-platform: fail to read " << state_file << "\n";
      Exit(1);
    }
    vurn::Err e = fake.model().LoadJson(text.str());
    if (!e) e = fake.model().accounts().LoadJson(text.str());
    if (!e) e = fake.model().aps().LoadJson(text.str());
    if (!e) e = fake.model().alerts().LoadJson(text.str());
    if (!e) e = LoadScripts(fake, text.str());
    if (!e) e = fake.model().logs().LoadJson(text.str());
    if (!e) e = fake.model().jobs().LoadJson(text.str());
    if (!e) e = fake.model().v2().LoadJson(text.str());
    if (!e) e = fake.model().containers().LoadJson(text.str());
    if (!e) e = fake.model().index().LoadJson(text.str());
    if (e) {
      std::cerr << "fake-platform: " << vurn::ErrText(e) << "\n";
      Exit(1);
    }
  }

  // Blocked before the server's threads start, so that only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (vurn::Err e = fake.Start(options)) {
    std::cerr << "fake-platform: " << vurn::ErrText(e) << "\n";
    Exit(1);
  }
  vurn::fake::FakeEngine engine;
  vurn::fake::Server engine_server;
  if (!engine_socket.empty()) {
    engine.Install(engine_server);
    if (vurn::Err e = engine_server.Start({.record = false, .unix_socket = engine_socket})) {
      std::cerr << "fake-platform: " << vurn::ErrText(e) << "\n";
      Exit(1);
    }
  }
  fake.model().accounts().SetSelf(fake.BaseUrl());
  if (!port_file.empty() && !WritePortFile(port_file, fake.port())) {
    std::cerr << "fake-platform: fail to write " << port_file << "\n";
    Exit(1);
  }
  std::cout << "listening on 127.0.0.1:" << fake.port() << std::endl;

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) == 0 && signal_number == SIGUSR1) {
    if (!requests_file.empty()) ReplaceRequests(requests_file, fake.Requests());
  }
  engine_server.Stop();
  fake.Stop();
  if (!requests_file.empty() && !WriteRequests(requests_file, fake.Requests())) {
    std::cerr << "fake-platform: fail to write " << requests_file << "\n";
    Exit(1);
  }
  if (!stats_file.empty()) {
    std::ofstream out(stats_file, std::ios::trunc);
    out << nlohmann::json{{"peakWaiting", fake.PeakWaiting()}}.dump() << "\n";
    if (!out.flush()) {
      std::cerr << "fake-platform: fail to write " << stats_file << "\n";
      Exit(1);
    }
  }
  Exit(0);
}
