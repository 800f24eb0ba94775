/*
 * Builds the fake by turning each group's rows into server routes bound to this object's model. A
 * request meets the model's faults first, then the app signature check, which only AccountRoutes
 * and IndexRoutes skip, and last the row's own answer function. JsonReply and ExecFrame are
 * helpers that hold no state.
 */
#include "fake/platform.h"

#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

using Groups = std::span<const PlatformRoute> (*)();

// Every group of operations that the fake serves, in the client's order.
const Groups kGroups[] = {
    StackRoutes, ContainerRoutes, ContainerFileRoutes, LogRoutes,      ApRoutes,     JobRoutes,
    AlertRoutes, AccountRoutes,   V2ServiceRoutes,     V2StreamRoutes, V2GateRoutes, IndexRoutes,
};

}  // namespace

Reply JsonReply(const nlohmann::ordered_json& value) {
  // The library's default handler would throw on invalid UTF-8.
  return Reply::Json(200, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string ExecFrame(uint8_t stream, std::string_view payload) {
  std::string frame(8, '\0');
  frame[0] = static_cast<char>(stream);
  uint32_t size = static_cast<uint32_t>(payload.size());
  // The shifts run 24, 16, 8, 0, so a payload of 0x010203 bytes gives 00 01 02 03.
  for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<char>(size >> (24 - 8 * i));
  frame.append(payload);
  return frame;
}

FakePlatform::FakePlatform() {
  for (Groups group : kGroups) {
    // The platform API of both generations, which app pairs sign.
    bool app_signed = group == StackRoutes || group == ContainerRoutes ||
                      group == ContainerFileRoutes || group == LogRoutes || group == ApRoutes ||
                      group == JobRoutes || group == AlertRoutes || group == V2ServiceRoutes ||
                      group == V2StreamRoutes || group == V2GateRoutes;
    for (const PlatformRoute& row : group()) {
      Route(row.method, row.path, [this, app_signed, answer = row.answer](const Request& request) {
        // Faults come before the signature check, so a planned fault counts and answers an
        // unsigned request too.
        if (auto fault = model_.HitFault(request.method, request.path)) {
          Reply reply = Reply::Error(fault->status, fault->error);
          reply.hold = fault->hang;
          return reply;
        }
        if (app_signed) {
          if (auto refusal = RefuseUnsignedApp(model_, request)) return *refusal;
        }
        return answer(model_, request);
      });
    }
  }
}

// The model is destroyed before the base Server, so routes must have stopped running by then.
FakePlatform::~FakePlatform() { Stop(); }

}  // namespace vurn::fake
