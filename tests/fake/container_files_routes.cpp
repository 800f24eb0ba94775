// The container files group of the fake platform: /v3/containers/{ip}/webdav/files/{path...}.
#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

// The rooted, clean form of the template's path: "/" for none.
std::string FilePath(const Request& request) {
  std::string out;
  const std::string& raw = request.params.at("path");
  size_t i = 0;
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
  auto doc = model.files().Propfind(request.params.at("ip"), FilePath(request), depth != "0");
  if (!doc) return Status(404);
  Reply r;
  r.status = 207;
  r.headers = {{"Content-Type", "application/xml; charset=utf-8"}};
  r.body = std::move(*doc);
  return r;
}

Reply Get(Model& model, const Request& request) {
  auto content = model.files().File(request.params.at("ip"), FilePath(request));
  if (!content) return Status(404);
  Reply r;
  r.headers = {{"Content-Type", "application/octet-stream"}};
  r.body = std::move(*content);
  return r;
}

Reply Put(Model& model, const Request& request) {
  return Status(model.files().Put(request.params.at("ip"), FilePath(request), request.body));
}

Reply Mkcol(Model& model, const Request& request) {
  return Status(model.files().Mkcol(request.params.at("ip"), FilePath(request)));
}

const PlatformRoute kContainerFileRoutes[] = {
    {"PROPFIND", "/v3/containers/{ip}/webdav/files/{path...}", Propfind},
    {"GET", "/v3/containers/{ip}/webdav/files/{path...}", Get},
    {"PUT", "/v3/containers/{ip}/webdav/files/{path...}", Put},
    {"MKCOL", "/v3/containers/{ip}/webdav/files/{path...}", Mkcol},
};

}  // namespace

std::span<const PlatformRoute> ContainerFileRoutes() { return kContainerFileRoutes; }

}  // namespace vurn::fake
