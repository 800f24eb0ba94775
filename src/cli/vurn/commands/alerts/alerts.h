// The `alert` commands' argument records and handlers. A rule handler takes
// the platform client of the current app, the account-level and app-level
// clients (so that a login is needed before its arguments are read) and its
// record; it makes its calls one after another with no deadline, changes a
// rule in at most one call, the last, and writes one line on success.
// Levels are exactly "red" or "yellow"; the texts are the table of
// alerts.h.
#pragma once

#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"
#include "cli/vurn/shared/aps/aps.h"

namespace vurn {

struct AlertEmptyArgs {
  static constexpr std::tuple<> kFields{};
};

// "please input to use subcommands\n"; the AppAPI only makes the frame
// require a login.
Err AlertEmpty(Vurn& v, AppRef appClient, AlertEmptyArgs args);

// The record of each rule listing.
struct AlertListArgs {
  bool NoHeader = false;
  bool NoTruncate = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"NoHeader", &AlertListArgs::NoHeader},
      decode::Field{"NoTruncate", &AlertListArgs::NoTruncate},
  };
};
using AlertContainersArgs = AlertListArgs;
using AlertServicesArgs = AlertListArgs;
using AlertMapsArgs = AlertListArgs;

// Rows "CONTAINER SERVICE LEVEL THRESHOLD METHODS": every container of every
// service of every stack, inspected on the bounded fan-out, sorted with
// sortContainer, then its red and yellow rules looked up one after another.
// "fail to list containers" around a listing, an inspection or the render;
// a failed rule lookup is "Failed to get <level> alert info from
// Container:<ip>" alone. Nothing is written before the whole table.
Err AlertContainers(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                    AlertContainersArgs args);

// Rows "SERVICE IMAGE LEVEL THRESHOLD METHODS": every service inspected on
// the bounded fan-out; the collector sorts them with sortService and looks
// their rules up. Every failure, a rule lookup's too, is wrapped in "fail to
// list services".
Err AlertServices(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                  AlertServicesArgs args);

// Rows "MAP_ID IP/DOMAIN LEVEL THRESHOLD METHODS" in the platform's order:
// internal IP access points are skipped without a call; GetAp once per
// level that has a rule ("Failed to get details" when it fails).
Err AlertMaps(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
              AlertMapsArgs args);

// The rule commands on containers (positional 1: the IP as typed) and
// services (positional 1: [STACK/]SERVICE, the stack sent empty when not
// written).
struct ContainersSetAlertArgs {
  std::string Level, Ip, MethodId;
  double Cpu = 0, Mem = 0, Rootfs = 0, Volume = 0, Netrx = 0, Nettx = 0;
  std::string Via;
  using R = ContainersSetAlertArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Ip", &R::Ip, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
      decode::Field{"Cpu", &R::Cpu},
      decode::Field{"Mem", &R::Mem},
      decode::Field{"Rootfs", &R::Rootfs},
      decode::Field{"Volume", &R::Volume},
      decode::Field{"Netrx", &R::Netrx},
      decode::Field{"Nettx", &R::Nettx},
      decode::Field{"Via", &R::Via},
  };
};
struct ServicesSetAlertArgs {
  std::string Level, Service, MethodId;
  double Cpu = 0, Mem = 0, Rootfs = 0, Volume = 0, Netrx = 0, Nettx = 0;
  std::string Via;
  using R = ServicesSetAlertArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Service", &R::Service, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
      decode::Field{"Cpu", &R::Cpu},
      decode::Field{"Mem", &R::Mem},
      decode::Field{"Rootfs", &R::Rootfs},
      decode::Field{"Volume", &R::Volume},
      decode::Field{"Netrx", &R::Netrx},
      decode::Field{"Nettx", &R::Nettx},
      decode::Field{"Via", &R::Via},
  };
};

// Writes the level's rule without reading it: the given thresholds ({}
// when none) and the one new entry.
Err ContainersSetAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                       ContainersSetAlertArgs args);
Err ServicesSetAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                     ServicesSetAlertArgs args);

struct ContainersDelAlertArgs {
  std::string Level, Ip;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &ContainersDelAlertArgs::Level, "@args:0"},
      decode::Field{"Ip", &ContainersDelAlertArgs::Ip, "@args:1"},
  };
};
struct ServicesDelAlertArgs {
  std::string Level, Service;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &ServicesDelAlertArgs::Level, "@args:0"},
      decode::Field{"Service", &ServicesDelAlertArgs::Service, "@args:1"},
  };
};

Err ContainersDelAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                       ContainersDelAlertArgs args);
Err ServicesDelAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                     ServicesDelAlertArgs args);

struct ContainersAppendAlertMethodArgs {
  std::string Level, Ip, MethodId, Via;
  using R = ContainersAppendAlertMethodArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Ip", &R::Ip, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
      decode::Field{"Via", &R::Via},
  };
};
struct ServicesAppendAlertMethodArgs {
  std::string Level, Service, MethodId, Via;
  using R = ServicesAppendAlertMethodArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Service", &R::Service, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
      decode::Field{"Via", &R::Via},
  };
};

// Reads the one rule, appends the new entry (a second one of the same id
// too) and writes it back with its threshold as read, null staying null.
Err ContainersAppendAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                                AppRef appClient, ContainersAppendAlertMethodArgs args);
Err ServicesAppendAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                              AppRef appClient, ServicesAppendAlertMethodArgs args);

struct ContainersSubtractAlertMethodArgs {
  std::string Level, Ip, MethodId;
  using R = ContainersSubtractAlertMethodArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Ip", &R::Ip, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
  };
};
struct ServicesSubtractAlertMethodArgs {
  std::string Level, Service, MethodId;
  using R = ServicesSubtractAlertMethodArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Service", &R::Service, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
  };
};

// Reads the one rule and writes it back without every entry of the id
// (the contact method is not read); nothing is written when none matched.
Err ContainersSubtractAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                                  AppRef appClient, ContainersSubtractAlertMethodArgs args);
Err ServicesSubtractAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                                AppRef appClient, ServicesSubtractAlertMethodArgs args);

struct ContainersUpdateAlertThresholdArgs {
  std::string Level, Ip;
  double Cpu = 0, Mem = 0, Rootfs = 0, Volume = 0, Netrx = 0, Nettx = 0;
  bool Totally = false;
  using R = ContainersUpdateAlertThresholdArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Ip", &R::Ip, "@args:1"},
      decode::Field{"Cpu", &R::Cpu},
      decode::Field{"Mem", &R::Mem},
      decode::Field{"Rootfs", &R::Rootfs},
      decode::Field{"Volume", &R::Volume},
      decode::Field{"Netrx", &R::Netrx},
      decode::Field{"Nettx", &R::Nettx},
      decode::Field{"Totally", &R::Totally, "total-update"},
  };
};
struct ServicesUpdateAlertThresholdArgs {
  std::string Level, Service;
  double Cpu = 0, Mem = 0, Rootfs = 0, Volume = 0, Netrx = 0, Nettx = 0;
  bool Totally = false;
  using R = ServicesUpdateAlertThresholdArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"Service", &R::Service, "@args:1"},
      decode::Field{"Cpu", &R::Cpu},
      decode::Field{"Mem", &R::Mem},
      decode::Field{"Rootfs", &R::Rootfs},
      decode::Field{"Volume", &R::Volume},
      decode::Field{"Netrx", &R::Netrx},
      decode::Field{"Nettx", &R::Nettx},
      decode::Field{"Totally", &R::Totally, "total-update"},
  };
};

// Reads the one rule and writes it back with the given values laid over
// its threshold (absent counting as {}), or over {} with --total-update.
Err ContainersUpdateAlertThreshold(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                                   AppRef appClient, ContainersUpdateAlertThresholdArgs args);
Err ServicesUpdateAlertThreshold(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                                 AppRef appClient, ServicesUpdateAlertThresholdArgs args);

// The rule commands on access points: the reference is resolved first
// (every kind, the "contains" domain test, the suffix's failure ignored),
// then the level is tested with the command's prefix; the rule is keyed by
// the decimal apid. Success lines name the reference as typed.
struct MapsSetAlertArgs {
  std::string Level, ApEntry, MethodId, Uplink, Downlink, Qps, Via;
  using R = MapsSetAlertArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"ApEntry", &R::ApEntry, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
      decode::Field{"Uplink", &R::Uplink},
      decode::Field{"Downlink", &R::Downlink},
      decode::Field{"Qps", &R::Qps},
      decode::Field{"Via", &R::Via},
  };
};
Err MapsSetAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                 MapsSetAlertArgs args);

struct MapsDelAlertArgs {
  std::string Level, ApEntry;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &MapsDelAlertArgs::Level, "@args:0"},
      decode::Field{"ApEntry", &MapsDelAlertArgs::ApEntry, "@args:1"},
  };
};
// "del-alert MAP:<ref> LEVEL:<level> successfully\n".
Err MapsDelAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                 MapsDelAlertArgs args);

struct MapsAppendAlertMethodArgs {
  std::string Level, ApEntry, MethodId, Via;
  using R = MapsAppendAlertMethodArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"ApEntry", &R::ApEntry, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
      decode::Field{"Via", &R::Via},
  };
};
// As for containers, but the threshold written is a fresh copy of the
// stored one ({} when none).
Err MapsAppendAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                          MapsAppendAlertMethodArgs args);

struct MapsSubtractAlertMethodArgs {
  std::string Level, ApEntry, MethodId;
  using R = MapsSubtractAlertMethodArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"ApEntry", &R::ApEntry, "@args:1"},
      decode::Field{"MethodId", &R::MethodId, "@args:2"},
  };
};
Err MapsSubtractAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                            AppRef appClient, MapsSubtractAlertMethodArgs args);

struct MapsUpdateAlertThresholdArgs {
  std::string Level, ApEntry, Uplink, Downlink, Qps;
  bool Totally = false;
  using R = MapsUpdateAlertThresholdArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Level", &R::Level, "@args:0"},
      decode::Field{"ApEntry", &R::ApEntry, "@args:1"},
      decode::Field{"Uplink", &R::Uplink},
      decode::Field{"Downlink", &R::Downlink},
      decode::Field{"Qps", &R::Qps},
      decode::Field{"Totally", &R::Totally, "total-update"},
  };
};
// Without --total-update the given texts replace theirs in the stored
// threshold; with no stored threshold and none given it writes null.
Err MapsUpdateAlertThreshold(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                             AppRef appClient, MapsUpdateAlertThresholdArgs args);

// The contact methods, through AppAPI alone; the tables "ID TITLE EMAIL
// MOBILE" are rendered with only NoHeader.
struct AlertMethodsArgs {
  bool NoHeader = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"NoHeader", &AlertMethodsArgs::NoHeader},
  };
};
// Nothing is written for an app without contact methods.
Err AlertMethods(Vurn& v, AppRef appClient, AlertMethodsArgs args);

struct AlertMethodAddArgs {
  std::string Email, Title, Mobile;
  bool NoHeader = false;
  using R = AlertMethodAddArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Email", &R::Email, "@args:0"},
      decode::Field{"Title", &R::Title},
      decode::Field{"Mobile", &R::Mobile},
      decode::Field{"NoHeader", &R::NoHeader},
  };
};
// Creates it with nationality and code empty, then "Add alert method
// successfully\n" and the one-row table of the answer.
Err AlertMethodAdd(Vurn& v, AppRef appClient, AlertMethodAddArgs args);

struct AlertMethodUpdateArgs {
  std::string Id, Title, Mobile, Email;
  bool NoHeader = false;
  using R = AlertMethodUpdateArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Id", &R::Id, "@args:0"},  decode::Field{"Title", &R::Title},
      decode::Field{"Mobile", &R::Mobile},     decode::Field{"Email", &R::Email},
      decode::Field{"NoHeader", &R::NoHeader},
  };
};
// Reads the method; each empty flag takes the stored value and writes its
// bare word ("title", "email", "mobile", in that order, each its own
// write, before the change is sent); nationality and code are always sent
// empty. Then the success line and the one-row table.
Err AlertMethodUpdate(Vurn& v, AppRef appClient, AlertMethodUpdateArgs args);

struct AlertMethodRemoveArgs {
  std::string Id;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Id", &AlertMethodRemoveArgs::Id, "@args:0"},
  };
};
// No prompt: "Remove alert method <id as typed> successfully\n".
Err AlertMethodRemove(Vurn& v, AppRef appClient, AlertMethodRemoveArgs args);

}  // namespace vurn
