// Fetches one URL over a transport that takes its proxy from the
// environment; prints the body, or "ERR" and the error. Run by proxy_ns.sh.
#include <iostream>

#include "http/transport.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vurn::http::TransportOptions options;
  options.proxy = vurn::http::ProxyFromEnvironment();
  vurn::http::Transport transport(options);
  auto req = vurn::http::NewRequest("GET", argv[1]);
  if (!req) return 2;
  auto resp = transport.RoundTrip(*req);
  if (!resp) {
    std::cout << "ERR " << vurn::ErrText(resp.error()) << "\n";
    return 1;
  }
  std::string body;
  vurn::http::ReadAll(*resp->body, &body);
  std::cout << body << "\n";
  return 0;
}
