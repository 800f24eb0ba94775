// The program's own error record and its catalogue of named errors.
//
// An `Error` is complete when its constructor returns and never changes, so
// any number of threads may share it. Catalogue entries are named errors
// (NamedErr), usable from program start and recognised by identity (`Is`),
// never by text.
#pragma once

#include <fmt/core.h>

#include <map>
#include <source_location>
#include <string>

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

// The catalogue's maker: the Error New(text) gives when called at `at`.
Err NewNamed(const char* text, const std::source_location& at);

// The catalogue.
extern const NamedErr ErrUserNotLogin;
extern const NamedErr ErrAkSkNotExists;
extern const NamedErr ErrNotImplemented;
extern const NamedErr ErrOtherAccountsNotAvailable;
extern const NamedErr ErrAccountNotFound;
extern const NamedErr ErrServiceExists;
extern const NamedErr ErrPodExists;
extern const NamedErr ErrTooFewArguments;
extern const NamedErr ErrTooManyArguments;
extern const NamedErr ErrBadPort;
extern const NamedErr ErrBadServiceProto;
extern const NamedErr ErrBadServiceBackend;
extern const NamedErr ErrParseArgs;
extern const NamedErr ErrVolumeSizeNotSpecified;
extern const NamedErr ErrPodNotFound;
extern const NamedErr ErrVolumeExists;
extern const NamedErr ErrProcessNotFound;
extern const NamedErr ErrMountPointExists;
extern const NamedErr ErrVolumeNotFound;
extern const NamedErr ErrImageNotSpecified;
extern const NamedErr ErrUnitTypeNotSpecified;
extern const NamedErr ErrVelkAccountDisabled;
extern const NamedErr ErrUnauthorized;
extern const NamedErr ErrBadAppHost;
extern const NamedErr ErrProductNotFound;
extern const NamedErr ErrVpnProxyNotSupported;
extern const NamedErr ErrDomainNotFound;
extern const NamedErr ErrBadTimeFormat;
extern const NamedErr ErrConflictArgs;
extern const NamedErr ErrApiProxyNotFound;
extern const NamedErr ErrConfirmationNotMatch;
extern const NamedErr ErrServiceNotFound;
extern const NamedErr ErrBadCliArgsSpec;
extern const NamedErr ErrValueTypeNotSupported;
extern const NamedErr ErrBlockSeparatorNotBalanced;
extern const NamedErr ErrBadQuotaLevel;
extern const NamedErr ErrBadLogType;
extern const NamedErr ErrBadVersionFormat;
extern const NamedErr ErrBadServiceIp;
extern const NamedErr ErrAborted;
extern const NamedErr ErrBadCopyLocation;
extern const NamedErr ErrBadProto;
extern const NamedErr ErrNotFound;
extern const NamedErr ErrArgsAmbiguous;
extern const NamedErr ErrProtoNotSpecified;
extern const NamedErr ErrCliSpecNotSupported;
extern const NamedErr ErrMissingTableColumns;
extern const NamedErr ErrClosedInactive;
extern const NamedErr ErrBadArgs;
extern const NamedErr ErrLoginAsSubapp;

}  // namespace vurn::errors
