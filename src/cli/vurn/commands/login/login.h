// The `login` command: an account proven by its key pair, or by name and
// password (the key pair then comes from the account service), stored with
// its usable apps and made current; or, with --switch/--switch-to, a switch
// between stored accounts without any network call.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

struct LoginArgs {
  std::string SwitchTo;
  bool Switch = false;
  std::string Access;
  std::string Secret;
  std::string Username;
  std::string Password;
  std::string App;
  static constexpr auto kFields = std::tuple{
      decode::Field{"SwitchTo", &LoginArgs::SwitchTo, "switch-to"},
      decode::Field{"Switch", &LoginArgs::Switch, "switch"},
      decode::Field{"Access", &LoginArgs::Access, "ak"},
      decode::Field{"Secret", &LoginArgs::Secret, "sk", decode::kSecret},
      decode::Field{"Username", &LoginArgs::Username, "account"},
      decode::Field{"Password", &LoginArgs::Password, "password", decode::kSecret},
      decode::Field{"App", &LoginArgs::App, "apps-switch-to"},
  };
};

// Logs in against AppHost and stores the account with the apps whose run
// mode is "Private" and that have an "enabled" pair, then makes it and the
// chosen app current (prompting for what the flags leave out). Nothing is
// stored unless every call succeeded; the errors are wrapped as "fail to
// login" and its kin, except the sub-app refusal (errors::ErrLoginAsSubapp).
Err Login(Vurn& v, std::shared_ptr<ConfigAPI> config, LoginArgs args);

// Makes the stored account `appUri` current (empty: the one other account,
// or one chosen at a prompt), then its app `app` when given. The account
// switch is stored before the app is set, and stays when that fails.
Err loginSwitch(Vurn& v, ConfigAPI& config, std::string appUri, const std::string& app);

}  // namespace vurn
