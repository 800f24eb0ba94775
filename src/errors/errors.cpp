/*
 * Builds error records that nest through a cause and an underlying error, renders them as text or
 * JSON, and defines the catalogue of named errors. The makers go through Make, which stores the
 * caller's source location; Wrap first swaps a JSON type mismatch for a record of its own. Text
 * follows the underlying chain alone, while the JSON form and Is go down both branches.
 */
#include "errors/errors.h"

#include <nlohmann/json.hpp>

namespace vurn::errors {
namespace {

using Json = nlohmann::ordered_json;

Location Here(const std::source_location& at) {
  return Location{at.file_name(), static_cast<int>(at.line())};
}

// Recurses through both nested errors, so a chain becomes nested objects that end in null. The
// ordered JSON type keeps members in the order they are assigned here.
Json ToJson(const Err& e) {
  if (!e) return nullptr;
  if (const Error* x = ErrAs<Error>(e)) {
    Json j;
    j["Cause"] = ToJson(x->Cause());
    j["Underlying"] = ToJson(x->Underlying());
    j["Message"] = x->Message();
    if (const auto* d = x->Details()) {
      j["Details"] = Json::object();
      for (const auto& [k, v] : *d) j["Details"][k] = v;
    } else {
      // Null marks a record without details, as distinct from one whose details are an empty map.
      j["Details"] = nullptr;
    }
    j["Location"] = {{"File", x->Where().File}, {"Line", x->Where().Line}};
    return j;
  }
  // Other kinds of error supply their own JSON text. With exceptions turned off, text that does
  // not parse comes back as a discarded value and is written as an empty object, so the records
  // around it are still rendered.
  Json fields = Json::parse(e->FieldsJson(), nullptr, false);
  return fields.is_discarded() ? Json::object() : fields;
}

Err Make(Err cause, Err underlying, std::string message, const std::source_location& at) {
  return std::make_shared<Error>(std::move(cause), std::move(underlying), std::move(message),
                                 Here(at));
}

}  // namespace

Error::Error(Err cause, Err underlying, std::string message, Location location,
             std::map<std::string, std::string> details, bool has_details)
    : cause_(std::move(cause)),
      underlying_(std::move(underlying)),
      message_(std::move(message)),
      location_(std::move(location)),
      details_(std::move(details)),
      has_details_(has_details) {}

std::string Error::Text() const {
  if (!underlying_) return message_;
  if (message_.empty()) return underlying_->Text();
  // Messages "a" over "b" over "c" read "a: b: c". The cause is left out here and shows only in
  // the JSON form.
  return message_ + ": " + underlying_->Text();
}

std::string Error::FieldsJson() const { return Detail(); }

std::string Error::Detail() const {
  try {
    // The same members in the same order as ToJson gives a nested Error, so a change to one
    // belongs in the other too.
    Json j;
    j["Cause"] = ToJson(cause_);
    j["Underlying"] = ToJson(underlying_);
    j["Message"] = message_;
    if (has_details_) {
      j["Details"] = Json::object();
      for (const auto& [k, v] : details_) j["Details"][k] = v;
    } else {
      j["Details"] = nullptr;
    }
    j["Location"] = {{"File", location_.File}, {"Line", location_.Line}};
    // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD for the bad
    // bytes, so a message holding raw bytes does not lose the whole record.
    return j.dump(2, ' ', false, Json::error_handler_t::replace);
  } catch (...) {
    return "";
  }
}

Err New(std::string message, std::source_location at) {
  return Make(nullptr, nullptr, std::move(message), at);
}

Err Wrap(Err underlying, std::string message, std::source_location at) {
  if (ErrAs<JsonTypeError>(underlying)) {
    // Names a line of this function, so the substitute record points here while the outer one
    // keeps the caller's location.
    auto here = std::source_location::current();
    // Only the mismatch's text survives, as a detail: Is no longer finds the original under the
    // new record, and Text shows the substitute message in its place.
    underlying = std::make_shared<Error>(
        nullptr, nullptr, "unexpected response from server", Here(here),
        std::map<std::string, std::string>{{"error", underlying->Text()}}, true);
  }
  return Make(nullptr, std::move(underlying), std::move(message), at);
}

Err WrapfText(Err underlying, std::string message, std::source_location at) {
  return Make(nullptr, std::move(underlying), std::move(message), at);
}

// The one maker here that passes a cause on.
Err WithCause(Err cause, Err underlying, std::string message, std::source_location at) {
  return Make(std::move(cause), std::move(underlying), std::move(message), at);
}

bool Is(const Err& e, const Err& target) {
  // A null e matches nothing, not even a null target; this also ends the search at an empty
  // branch.
  if (!e) return false;
  if (e == target) return true;
  const Error* x = ErrAs<Error>(e);
  if (!x) return false;
  // Nested errors are given at construction and never replaced, so records cannot form a cycle and
  // the recursion ends.
  return Is(x->Underlying(), target) || Is(x->Cause(), target);
}

// Made on first use; each entry's Location is the line that names it, so these
// lines stay where they are.
#define VURN_ERROR(name, text) constinit const NamedErr name(text, &NewNamed);
// With constinit, an entry that needed run-time initialisation would not compile, so static
// initialisers in other files can use the catalogue whatever order they run in.
VURN_ERROR(ErrUserNotLogin, "user not login")
VURN_ERROR(ErrAkSkNotExists, "ak/sk not exists")
VURN_ERROR(ErrNotImplemented, "username/password not implemnted")
VURN_ERROR(ErrOtherAccountsNotAvailable, "no other accounts available")
VURN_ERROR(ErrAccountNotFound, "account not found")
VURN_ERROR(ErrServiceExists, "service already exists")
VURN_ERROR(ErrPodExists, "pod already exists")
VURN_ERROR(ErrTooFewArguments, "too few arguments")
VURN_ERROR(ErrTooManyArguments, "too many arguments")
VURN_ERROR(ErrBadPort, "bad port number")
VURN_ERROR(ErrBadServiceProto, "bad service proto")
VURN_ERROR(ErrBadServiceBackend, "bad service backend")
VURN_ERROR(ErrParseArgs, "args parse error")
VURN_ERROR(ErrVolumeSizeNotSpecified, "volume size not specified")
VURN_ERROR(ErrPodNotFound, "pod not found")
VURN_ERROR(ErrVolumeExists, "volume already exists")
VURN_ERROR(ErrProcessNotFound, "process not found")
VURN_ERROR(ErrMountPointExists, "mount point exists")
VURN_ERROR(ErrVolumeNotFound, "volume not found")
VURN_ERROR(ErrImageNotSpecified, "image not specified")
VURN_ERROR(ErrUnitTypeNotSpecified, "unit-type not specified")
VURN_ERROR(ErrVelkAccountDisabled, "velk account is disabled")
VURN_ERROR(ErrUnauthorized, "unauthorized")
VURN_ERROR(ErrBadAppHost, "bad app host")
VURN_ERROR(ErrProductNotFound, "product not found")
VURN_ERROR(ErrVpnProxyNotSupported, "vpn proxy not supported")
VURN_ERROR(ErrDomainNotFound, "domain not found")
VURN_ERROR(ErrBadTimeFormat, "bad time format")
VURN_ERROR(ErrConflictArgs, "conflict arguments")
VURN_ERROR(ErrApiProxyNotFound, "api proxy not found")
VURN_ERROR(ErrConfirmationNotMatch, "confirmation not match")
VURN_ERROR(ErrServiceNotFound, "service not found")
VURN_ERROR(ErrBadCliArgsSpec, "bad cli args spec")
VURN_ERROR(ErrValueTypeNotSupported, "value type not supported")
VURN_ERROR(ErrBlockSeparatorNotBalanced, "block separator not balanced")
VURN_ERROR(ErrBadQuotaLevel, "bad quota level")
VURN_ERROR(ErrBadLogType, "bad log type")
VURN_ERROR(ErrBadVersionFormat, "bad version format")
VURN_ERROR(ErrBadServiceIp, "bad service ip")
VURN_ERROR(ErrAborted, "aborted")
VURN_ERROR(ErrBadCopyLocation, "bad copy location")
VURN_ERROR(ErrBadProto, "bad proto")
VURN_ERROR(ErrNotFound, "not found")
VURN_ERROR(ErrArgsAmbiguous, "args ambiguous")
VURN_ERROR(ErrProtoNotSpecified,
           "proto not specified. please use `velkctl services set-lb <serviceName> --proto "
           "<protos>` first")
VURN_ERROR(ErrCliSpecNotSupported, "type for this cli spec not supported")
VURN_ERROR(ErrMissingTableColumns, "missing table columns")
VURN_ERROR(ErrClosedInactive, "connection closed after long time inactive")
VURN_ERROR(ErrBadArgs, "bad arguments")
VURN_ERROR(ErrLoginAsSubapp, "login as subapp not supported, please use root ak/sk")
#undef VURN_ERROR

Err NewNamed(const char* text, const std::source_location& at) { return New(text, at); }

}  // namespace vurn::errors
