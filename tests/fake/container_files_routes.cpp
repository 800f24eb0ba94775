// The container files group of the fake platform: /v3/containers/{ip}/webdav/files/{path...}.
#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

// The rooted, clean form of the template's path: "/" for none.
std::string FilePath(const Request& request) {
  // Empty segments are dropped, so doubled and trailing slashes vanish: "a//b/" gives "/a", skips
  // the gap, adds "/b" and ends as "/a/b". Segments such as ".." get no special treatment and stay
  // in the result.
  std::string out;
  const std::string& raw = request.params.at("path");
  size_t i = 0;
  // The bound includes raw.size(), so an empty path still makes one pass that appends nothing.
  // After the last segment i becomes size + 1, which ends the loop.
  while (i <= raw.size()) {
    size_t j = raw.find('/', i);
    if (j == std::string::npos) j = raw.size();
    if (j > i) out += "/" + raw.substr(i, j - i);
    i = j + 1;
  }
  return out.empty() ? "/" : out;
}

Reply Status(int code) {
  Reply r;
  r.status = code;
  return r;
}

Reply Propfind(Model& model, const Request& request) {
  const std::string depth = request.Header("Depth");
  // Only a Depth of exactly "0" passes false; "1" and "infinity" are treated alike.
  auto doc = model.files().Propfind(request.params.at("ip"), FilePath(request), depth != "0");
  if (!doc) return Status(404);
  Reply r;
  r.status = 207;
  r.headers = {{"Content-Type", "application/xml; charset=utf-8"}};
  r.body = std::move(*doc);
  return r;
}

Reply Get(Model& model, const Request& request) {
  return GetTreeFile(model, request.params.at("ip"), request);
}

Reply Put(Model& model, const Request& request) {
  return PutTreeFile(model, request.params.at("ip"), request);
}

Reply Mkcol(Model& model, const Request& request) {
  // The model's return value is used directly as the HTTP status, as it is for Put.
  return Status(model.files().Mkcol(request.params.at("ip"), FilePath(request)));
}

const PlatformRoute kContainerFileRoutes[] = {
    {"PROPFIND", "/v3/containers/{ip}/webdav/files/{path...}", Propfind},
    {"GET", "/v3/containers/{ip}/webdav/files/{path...}", Get},
    {"PUT", "/v3/containers/{ip}/webdav/files/{path...}", Put},
    {"MKCOL", "/v3/containers/{ip}/webdav/files/{path...}", Mkcol},
};

}  // namespace

// The tree key is a parameter, so this body is not tied to containers; the GET route above passes
// the container's IP.
Reply GetTreeFile(Model& model, const std::string& tree, const Request& request) {
  auto content = model.files().File(tree, FilePath(request));
  if (!content) return Status(404);
  Reply r;
  r.headers = {{"Content-Type", "application/octet-stream"}};
  r.body = std::move(*content);
  return r;
}

Reply PutTreeFile(Model& model, const std::string& tree, const Request& request) {
  return Status(model.files().Put(tree, FilePath(request), request.body));
}

std::span<const PlatformRoute> ContainerFileRoutes() { return kContainerFileRoutes; }

}  // namespace vurn::fake
