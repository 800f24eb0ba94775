// Container file operations of VelkClient: WebDAV requests sent with Do, answers undecoded.
#include <fmt/core.h>

#include <algorithm>
#include <pugixml.hpp>

#include "http/redact.h"
#include "vurnsdk/errors.h"
#include "vurnsdk/velk_client_imp.h"
#include "vurnsdk/webdav.h"

namespace vurn::vurnsdk {

namespace {

// Cuts at the first colon: "D:href" and "href" both give "href". The result points into the given
// name, which must outlive it.
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Looks at direct children, in document order. With no match it returns pugixml's null node, which
// has no children and reads as empty text, so lookups can be nested without a check at each step.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return c;
  }
  return {};
}

// Ends the use of an answer whose body is not handed on. An answer without a body is accepted.
void Close(http::Response& resp) {
  if (resp.body) resp.body->Close();
}

// Called once a method has ruled out its own success codes: 404 gives ErrNoSuchEntry, while 403 or
// 500 gives ErrResultError.
Err StatusError(int code) { return code == 404 ? ErrNoSuchEntry : ErrResultError; }

}  // namespace

Result<ResourceStat> ReadResourceStat(http::Body& body) {
  std::string text;
  // The limit is one byte above the maximum, so that a text of exactly 67108864 bytes passes while
  // a longer one shows itself by its size in the next check.
  if (Err e = http::ReadAll(body, &text, kMaxListingBytes + 1)) return Fail(e);
  if (text.size() > kMaxListingBytes) return Fail(MakeError("the listing is larger than 64 MiB"));
  // Closing tags count too, as does "=" in plain text: <a b="c"></a> counts as 3, two "<" and one
  // "=". The count must come before parsing, because building the tree is what takes the memory.
  const size_t entries = static_cast<size_t>(std::count(text.begin(), text.end(), '<') +
                                             std::count(text.begin(), text.end(), '='));
  if (entries > kMaxListingEntries) {
    return Fail(MakeError(
        fmt::format("the listing has more than {} tags and attributes", kMaxListingEntries)));
  }
  // Declared after the text, so it is destroyed first; the tree points into that buffer. The text
  // must not be changed or moved while nodes are in use, and the parser itself overwrites parts of
  // it.
  pugi::xml_document doc;
  // In place: the tree points into the text instead of a second copy of it.
  pugi::xml_parse_result parsed = doc.load_buffer_inplace(text.data(), text.size());
  if (!parsed) return Fail(MakeError(fmt::format("xml: {}", parsed.description())));
  pugi::xml_node root = doc.document_element();
  if (LocalName(root.name()) != "multistatus") {
    return Fail(MakeError(fmt::format("xml: root element <{}> is not multistatus", root.name())));
  }
  ResourceStat out;
  for (pugi::xml_node r : root.children()) {
    if (r.type() != pugi::node_element || LocalName(r.name()) != "response") continue;
    ResourceProp p;
    // The string is copied out of the buffer and so survives this function. A response without an
    // href is kept, with an empty path.
    p.Path = Child(r, "href").text().get();
    // One response may hold several propstat groups, and their properties are merged into one
    // entry. A later displayname replaces an earlier one, whereas a single collection element is
    // enough to mark a directory.
    for (pugi::xml_node ps : r.children()) {
      if (ps.type() != pugi::node_element || LocalName(ps.name()) != "propstat") continue;
      pugi::xml_node prop = Child(ps, "prop");
      if (pugi::xml_node name = Child(prop, "displayname")) p.Name = name.text().get();
      // If resourcetype is absent, the inner lookup gives a null node and the outer one finds
      // nothing, so the flag keeps its value.
      if (Child(Child(prop, "resourcetype"), "collection")) p.IsCollection = true;
    }
    out.Resources.push_back(std::move(p));
  }
  return out;
}

// Shared by the four operations below. It does not judge the status: a 404 comes back as a
// response, and the caller must close its body or pass it on. An error here means that no response
// was obtained. A null body sends none, and an empty depth leaves the Depth header out.
Result<http::Response> velkClientImp::Webdav(const context::Ctx& ctx, std::string_view method,
                                             const std::string& ip, const std::string& path,
                                             std::shared_ptr<http::Body> body,
                                             std::string_view depth) {
  // The ip is escaped as a single path segment; the file path goes through WebdavPath instead.
  const std::string url =
      Url("/v3/containers/" + http::EscapePathSegment(ip) + "/webdav/files" + WebdavPath(path));
  Result<http::Request> req = http::NewRequest(method, url, ctx);
  if (!req) return Fail(req.error());
  if (body) http::SetBody(*req, std::move(body), -1);
  if (!depth.empty()) req->header.Set("Depth", std::string(depth));
  if (method == "PUT") {
    // The log gets the redacted form of the address; the request itself carries the full one.
    logger_->Debug("webdav request", {{"url", http::RedactedAddress(url)}});
  } else {
    logger_->Debug("webdav request", {{"url", http::RedactedAddress(url)}, {"method", method}});
  }
  return rpc_.Do(ctx, *req);
}

// The answer is read and closed before its status is judged, so that its text can be logged. A
// failed read takes precedence: a 201 whose body breaks off returns the read error.
Err velkClientImp::UploadToContainer(const context::Ctx& ctx, const std::string& ip,
                                     const std::string& path, std::shared_ptr<http::Body> body) {
  Result<http::Response> resp = Webdav(ctx, "PUT", ip, path, std::move(body), "");
  if (!resp) return resp.error();
  std::string text;
  Err read = http::ReadAll(*resp->body, &text, 1 << 20);
  Close(*resp);
  logger_->Debug("webdav result",
                 {{"code", resp->status}, {"header", HeaderText(resp->header)}, {"body", text}});
  if (read) return read;
  // A standard server answers 204 when it replaces a file.
  if (resp->status_code == 201 || resp->status_code == 204) return nullptr;
  return StatusError(resp->status_code);
}

Result<std::shared_ptr<http::Body>> velkClientImp::DownloadFromContainer(const context::Ctx& ctx,
                                                                         const std::string& ip,
                                                                         const std::string& path) {
  Result<http::Response> resp = Webdav(ctx, "GET", ip, path, nullptr, "");
  if (!resp) return Fail(resp.error());
  logger_->Debug("webdav result", {{"code", resp->status}, {"header", HeaderText(resp->header)}});
  // On 200 the body is handed over still open, and the caller must close it. For other statuses it
  // is closed here, since the caller receives just an error.
  if (resp->status_code == 200) return resp->body;
  Close(*resp);
  return Fail(StatusError(resp->status_code));
}

Result<std::shared_ptr<http::Body>> velkClientImp::StatContainerFile(
    const context::Ctx& ctx, const std::string& ip, const std::string& path,
    const StatContainerFileArgs& args) {
  // -1 becomes "infinity"; other values are written as plain decimals, so 0 gives "0" and 1 gives
  // "1".
  const std::string depth = args.Depth == -1 ? "infinity" : std::to_string(args.Depth);
  Result<http::Response> resp = Webdav(ctx, "PROPFIND", ip, path, nullptr, depth);
  if (!resp) return Fail(resp.error());
  logger_->Debug("webdav result", {{"code", resp->status}, {"header", HeaderText(resp->header)}});
  // 207 is the WebDAV multistatus answer; a plain 200 is accepted as well. The body goes out open
  // and unparsed, in the form ReadResourceStat takes.
  if (resp->status_code == 200 || resp->status_code == 207) return resp->body;
  Close(*resp);
  // For this operation 405 also counts as a missing entry, in addition to the 404 that StatusError
  // maps.
  return Fail(resp->status_code == 405 ? ErrNoSuchEntry : StatusError(resp->status_code));
}

Err velkClientImp::MkdirInContainer(const context::Ctx& ctx, const std::string& ip,
                                    const std::string& path) {
  Result<http::Response> resp = Webdav(ctx, "MKCOL", ip, path, nullptr, "");
  if (!resp) return resp.error();
  // The answer's text is not needed, so the body is closed unread; the status and headers used
  // below remain in the response.
  Close(*resp);
  logger_->Debug("webdav result", {{"code", resp->status}, {"header", HeaderText(resp->header)}});
  if (resp->status_code == 200 || resp->status_code == 201) return nullptr;
  // Unlike in StatContainerFile, a 405 is not special here and gives ErrResultError.
  return StatusError(resp->status_code);
}

}  // namespace vurn::vurnsdk
