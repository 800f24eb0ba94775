/*
 * Keeps one process-wide user agent text behind a mutex; SetAppName replaces it and UserAgent
 * hands out copies.
 */
#include "rpc/user_agent.h"

#include <mutex>

#include "conf/conf.h"
#include "ctype/ctype.h"

namespace vurn::rpc {

constinit const NamedErr ErrInvalidArgument("invalid argument");

namespace {

std::string Form(std::string_view name) {
  std::string ua = "ZarvoCpp/";
  ua += conf::kVersion;
  ua += " (linux; amd64; ";
  ua.append(name);
  ua += ") gcc";
  ua += __VERSION__;
  return ua;
}

struct Agent {
  std::mutex mu;
  std::string text = Form("");
};

Agent& TheAgent() {
  // Never destroyed, so threads still running at exit can use it.
  static Agent* const a = new Agent();
  return *a;
}

}  // namespace

Err SetAppName(std::string_view name) {
  using namespace ctype;
  if (!name.empty() && !IsType(ALPHA | DIGIT | UNDERLINE | HYPHEN | PERIOD | BLANK, name)) {
    return ErrInvalidArgument;
  }
  // Formed before locking: if this throws, the old text stays, and the lock covers just the move.
  std::string ua = Form(name);
  std::lock_guard<std::mutex> l(TheAgent().mu);
  TheAgent().text = std::move(ua);
  return nullptr;
}

std::string UserAgent() {
  std::lock_guard<std::mutex> l(TheAgent().mu);
  return TheAgent().text;
}

}  // namespace vurn::rpc
