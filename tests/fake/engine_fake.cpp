/*
 * Registers the fake Engine's routes on a server, with handlers that read their answers from the
 * struct's members at request time. Each handler locks mu, so a test can change an answer between
 * requests. The handlers capture this, so the struct must outlive the server's use of them.
 */
#include "fake/engine_fake.h"

namespace vurn::fake {

void FakeEngine::Install(Server& server) {
  server.Route("GET", "/{version}/images/json", [this](const Request&) {
    std::lock_guard lock(mu);
    return Reply::Json(200, images_json);
  });
  server.Route("POST", "/{version}/images/{name...}/tag", [this](const Request&) {
    std::lock_guard lock(mu);
    Reply r;
    r.status = tag_status;
    if (tag_status >= 400) return Reply::Json(tag_status, R"({"message":"tag refused"})");
    return r;
  });
  auto transfer = [this](const Request&) {
    std::lock_guard lock(mu);
    // Pull and push share this count: with unauthorized_first at 2, one pull and one push get 401
    // and the third request gets the stream.
    if (unauthorized_seen_ < unauthorized_first) {
      ++unauthorized_seen_;
      return Reply::Json(401, R"({"message":"unauthorized: authentication required"})");
    }
    Reply r;
    r.headers = {{"Content-Type", "application/json"}};
    r.framing = Reply::Framing::kChunked;
    for (const std::string& part : stream) r.body += part;
    return r;
  };
  server.Route("POST", "/{version}/images/create", transfer);
  server.Route("POST", "/{version}/images/{name...}/push", transfer);
  server.Route("POST", "/{version}/auth", [this](const Request&) {
    std::lock_guard lock(mu);
    return Reply::Json(login_status, login_body);
  });
}

}  // namespace vurn::fake
