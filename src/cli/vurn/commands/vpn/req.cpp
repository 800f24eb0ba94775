/*
 * Sends one HTTP request through the VPN proxy of the current app's region and prints the answer.
 * VpnReq settles the method and doReq does the rest: it completes the URL, looks up the app, its
 * region and the proxy, stacks the transports, sends, reads the whole body and then formats it.
 * Output is put together at the end, so a failure on the way prints no part of the answer.
 */
#include <fmt/core.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/vpn/indent.h"
#include "cli/vurn/commands/vpn/vpn.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/transport/transport.h"
#include "errors/errors.h"
#include "fastdialer/fastdialer.h"
#include "http/client.h"
#include "http/redact.h"
#include "http/transport.h"
#include "rpc/answer.h"
#include "zarvomac/zarvomac.h"

namespace vurn {

cli::CommandPtr CmdVpnReq(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "req",
      .usage = "do request through vpn",
      .args_usage = "URL",
      .flags = {cli::StringFlag("X, request", "--request COMMAND, Specify request command to use"),
                cli::StringFlag("d, data", "--data DATA, HTTP POST data (H)"),
                cli::BoolFlag("v, verbose",
                              "--verbose, Make the operation a little more talkative"),
                cli::BoolFlag(
                    "disable-auto-format",
                    "always show raw response instead of auto format, e.g. application/json")},
      .action = WrapAction(v, VpnReq),
  });
}

Err VpnReq(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<vurnsdk::VelkClient>,
           std::shared_ptr<RootAppAPI> rootApp, std::shared_ptr<AppAPI> app, VpnReqArgs args) {
  // Empty --data counts as none, so the method is then GET and doReq sets no body.
  if (args.RequestMethod.empty()) args.RequestMethod = args.Data.empty() ? "GET" : "POST";
  return doReq(v, *config, *rootApp, *app, args);
}

namespace {

// Every request through `proxy`, whatever the environment says.
std::shared_ptr<http::RoundTripper> ProxyTransport(const http::Url& proxy) {
  http::TransportOptions options;
  options.connect_timeout = std::chrono::seconds(30);
  options.keep_alive = std::chrono::seconds(30);
  options.resolver = fastdialer::NewFastDialer();
  // The lambda holds its own copy of the proxy address, because the transport outlives this call.
  // It ignores the URL asked for.
  options.proxy = [proxy](const http::Url&) -> Result<std::optional<http::Proxy>> {
    return http::Proxy{proxy, ""};
  };
  return std::make_shared<http::Transport>(std::move(options));
}

// Like the Authorization field it leaves out, the request line shows no
// secret query value.
std::string Heads(const http::Request& req, const http::Response& resp) {
  // Works on a copy, so that masking the query leaves the request itself as it was.
  http::Url shown = req.url;
  shown.raw_query = http::MaskQuery(shown.raw_query);
  std::string out = fmt::format("> {} {} HTTP/1.1\n", req.method, shown.RequestUri());
  // Shows the first value of a field that has several.
  for (const auto& [name, values] : req.header.fields()) {
    if (name == "Authorization" || values.empty()) continue;
    out += "> " + name + ": " + values.front() + "\n";
  }
  out += ">\n< " + resp.proto + " " + resp.status + "\n";
  for (const auto& [name, values] : resp.header.fields()) {
    if (!values.empty()) out += "< " + name + ": " + values.front() + "\n";
  }
  return out + "*\n";
}

}  // namespace

Err doReq(Vurn& v, ConfigAPI& config, RootAppAPI& rootApp, AppAPI& app, const VpnReqArgs& args) {
  std::string text = args.Url;
  if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0) text = "http://" + text;
  auto url = http::ParseUrl(text);
  if (!url) return errors::Wrap(url.error(), "fail to make request");
  v.Logger->Debug("url", {{"schema", url->scheme}, {"host", url->HostPort()}, {"path", url->path}});
  // Both forms of the path are set, so that they agree on "/".
  if (url->raw_path.empty()) url->raw_path = url->path = "/";
  v.Logger->Debug("url", {{"url", http::RedactedUrl(*url)}});

  auto ctx = context::Background();
  auto info = app.GetAppInfo(ctx);
  if (!info) return errors::Wrap(info.error(), "fail to start vpn proxy");
  auto region = rootApp.GetRegion(ctx, info->Region);
  if (!region) return errors::Wrap(region.error(), "fail to start vpn proxy");
  auto webvpn = region->Products.find("vpnproxy");
  if (webvpn == region->Products.end()) {
    return errors::Wrap(errors::ErrVpnProxyNotSupported, "fail to start vpn proxy");
  }
  v.Logger->Debug("webvpn", {{"webvpn", http::RedactedAddress(webvpn->second)}});
  auto proxy = http::ParseUrl(webvpn->second);
  if (!proxy) return errors::Wrap(proxy.error(), "fail to start vpn proxy");

  // Without a current app the pair is empty. The access key is logged, the secret key is not.
  const AccessInfo current = config.GetCurrentAppInfo().value_or(AccessInfo{});
  v.Logger->Debug("credentials", {{"ak", current.Ak}});
  // The outermost transport gets the request first: the signing one, then the agent transport,
  // then the one that dials the proxy.
  auto chain = std::make_shared<zarvomac::Transport>(
      mac::Mac{.AccessKey = mac::AccessKey(current.Ak), .SecretKey = mac::SecretKey(current.Sk)},
      GetVelkAgentTransport(v.Logger, ProxyTransport(*proxy)));

  auto req = http::NewRequest(args.RequestMethod, url->String(), ctx);
  if (!req) return errors::Wrap(req.error(), "fail to make request");
  // The URL settled above, with its path filled in, replaces what NewRequest made of the text.
  req->url = *url;
  // The -1 leaves the length undeclared, which is what makes the body go out chunked.
  if (!args.Data.empty()) http::SetBody(*req, std::make_shared<http::BytesBody>(args.Data), -1);
  auto resp = http::Client(chain).Do(*req);
  if (!resp) return errors::Wrap(resp.error(), "fail to make request");
  std::string body;
  // Reads one byte past the limit, so an answer of exactly the limit passes while a longer one is
  // noticed rather than cut short.
  Err read = http::ReadAll(*resp->body, &body, rpc::kMaxAnswerBytes + 1);
  // Closed before the error is looked at, so a failed read releases the body too.
  resp->body->Close();
  if (read) return errors::Wrap(read, "fail to make request");
  if (body.size() > rpc::kMaxAnswerBytes) {
    return errors::Wrap(rpc::ErrAnswerTooLarge, "fail to make request");
  }

  std::string out = args.Verbose ? Heads(*req, *resp) : "";
  // A search rather than a comparison, so "application/json; charset=utf-8" counts as JSON.
  if (!args.DisableAutoFormat &&
      resp->header.Get("Content-Type").find("application/json") != std::string::npos) {
    auto indented = vpn::Indent(body);
    // An empty body labelled as JSON ends here as well, since Indent wants one value; the heads
    // are not printed then either.
    if (!indented) return errors::Wrap(indented.error(), "fail to format response in json");
    body = *indented;
  }
  // The newline is added even when the body ends with one.
  return WriteOut(v, out + body + "\n");
}

}  // namespace vurn
