// The program's own error record and its catalogue of named errors.
//
// An `Error` is complete when its constructor returns and never changes, so
// any number of threads may share it. Catalogue entries exist from program
// start and are recognised by identity (`Is`), never by text.
#pragma once

#include <map>
#include <source_location>
#include <string>

#include <fmt/core.h>

#include "base/error.h"

namespace vurn::errors {

struct Location {
  std::string File;
  int Line = 0;
};

class Error : public ErrorValue {
 public:
  Error(Err cause, Err underlying, std::string message, Location location,
        std::map<std::string, std::string> details = {}, bool has_details = false);

  // The message, then ": " and the underlying text when there is one; an
  // empty message gives the underlying text alone.
  std::string Text() const override;
  std::string FieldsJson() const override;
  // The record as JSON indented by two blanks; empty when it cannot be written.
  std::string Detail() const;

  const Err& Cause() const { return cause_; }
  const Err& Underlying() const { return underlying_; }
  const std::string& Message() const { return message_; }
  const Location& Where() const { return location_; }
  // Only Wrap sets details, with the key "error"; absent otherwise.
  const std::map<std::string, std::string>* Details() const {
    return has_details_ ? &details_ : nullptr;
  }

 private:
  Err cause_;
  Err underlying_;
  std::string message_;
  Location location_;
  std::map<std::string, std::string> details_;
  bool has_details_;
};

Err New(std::string message, std::source_location at = std::source_location::current());

// A JSON type mismatch as `underlying` is replaced by "unexpected response
// from server", which keeps the mismatch's text under Details "error".
Err Wrap(Err underlying, std::string message,
         std::source_location at = std::source_location::current());

Err WithCause(Err cause, Err underlying, std::string message,
              std::source_location at = std::source_location::current());

// printf-style forms; the format is checked at compile time. A wrapped JSON
// type mismatch is kept as it is.
template <class... Args>
struct Newf {
  Newf(fmt::format_string<Args...> f, Args&&... args,
       std::source_location at = std::source_location::current())
      : err(New(fmt::format(f, std::forward<Args>(args)...), at)) {}
  operator Err() const { return err; }
  Err err;
};
template <class... Args>
Newf(fmt::format_string<Args...>, Args&&...) -> Newf<Args...>;

template <class... Args>
struct Wrapf {
  Wrapf(Err underlying, fmt::format_string<Args...> f, Args&&... args,
        std::source_location at = std::source_location::current());
  operator Err() const { return err; }
  Err err;
};
template <class... Args>
Wrapf(Err, fmt::format_string<Args...>, Args&&...) -> Wrapf<Args...>;

Err WrapfText(Err underlying, std::string message, std::source_location at);

template <class... Args>
Wrapf<Args...>::Wrapf(Err underlying, fmt::format_string<Args...> f, Args&&... args,
                      std::source_location at)
    : err(WrapfText(std::move(underlying), fmt::format(f, std::forward<Args>(args)...), at)) {}

// Whether `e` is `target` or holds it, searching nested Errors through their
// Underlying first, then their Cause.
bool Is(const Err& e, const Err& target);

// The catalogue.
extern const Err ErrUserNotLogin;
extern const Err ErrAkSkNotExists;
extern const Err ErrNotImplemented;
extern const Err ErrOtherAccountsNotAvailable;
extern const Err ErrAccountNotFound;
extern const Err ErrServiceExists;
extern const Err ErrPodExists;
extern const Err ErrTooFewArguments;
extern const Err ErrTooManyArguments;
extern const Err ErrBadPort;
extern const Err ErrBadServiceProto;
extern const Err ErrBadServiceBackend;
extern const Err ErrParseArgs;
extern const Err ErrVolumeSizeNotSpecified;
extern const Err ErrPodNotFound;
extern const Err ErrVolumeExists;
extern const Err ErrProcessNotFound;
extern const Err ErrMountPointExists;
extern const Err ErrVolumeNotFound;
extern const Err ErrImageNotSpecified;
extern const Err ErrUnitTypeNotSpecified;
extern const Err ErrVelkAccountDisabled;
extern const Err ErrUnauthorized;
extern const Err ErrBadAppHost;
extern const Err ErrProductNotFound;
extern const Err ErrVpnProxyNotSupported;
extern const Err ErrDomainNotFound;
extern const Err ErrBadTimeFormat;
extern const Err ErrConflictArgs;
extern const Err ErrApiProxyNotFound;
extern const Err ErrConfirmationNotMatch;
extern const Err ErrServiceNotFound;
extern const Err ErrBadCliArgsSpec;
extern const Err ErrValueTypeNotSupported;
extern const Err ErrBlockSeparatorNotBalanced;
extern const Err ErrBadQuotaLevel;
extern const Err ErrBadLogType;
extern const Err ErrBadVersionFormat;
extern const Err ErrBadServiceIp;
extern const Err ErrAborted;
extern const Err ErrBadCopyLocation;
extern const Err ErrBadProto;
extern const Err ErrNotFound;
extern const Err ErrArgsAmbiguous;
extern const Err ErrProtoNotSpecified;
extern const Err ErrCliSpecNotSupported;
extern const Err ErrMissingTableColumns;
extern const Err ErrClosedInactive;
extern const Err ErrBadArgs;
extern const Err ErrLoginAsSubapp;

}  // namespace vurn::errors
