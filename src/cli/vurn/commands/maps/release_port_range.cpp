/*
 * Releases one range of listening ports from an access point named by id or IP. The text is split
 * and the range parsed before the lookup, so malformed input fails without a platform call, and
 * the deletion is sent only after the user agrees.
 */
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdMapsReleasePortRange(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "release-port-range",
      .usage = "release a range of listening ports which is already set",
      .description = "AP: ID or IP of network access point; FROMPORT, TOPORT: starting and ending "
                     "port of the range",
      .args_usage = "AP:FROMPORT-TOPORT",
      .action = WrapAction(v, MapsReleasePortRange),
  });
}

Err MapsReleasePortRange(Vurn& v, VelkClientRef client, ReleasePortRangeArgs args) {
  const std::string& arg = args.ApPortRange;
  auto parts = SplitEvery(arg, ':');
  // Exactly one colon is required: "12:8000-8010" splits into two parts, while a missing port part
  // or an extra colon is refused.
  if (parts.size() != 2) {
    return errors::New("Invalid format of AP port range specification: " + arg);
  }
  auto range = ParsePortRange(parts[1]);
  if (!range) return errors::New("Invalid port range specification: " + std::string(parts[1]));
  const std::string ap_text(parts[0]);
  auto ap = LookupIdOrIp(*client, ap_text);
  if (!ap) return ap.error();

  auto answer = AskYesNo(v, "Confirm to stop listening on ports " + arg + "? [Y/n]");
  if (!answer) return answer.error();
  // Declining counts as a normal outcome and returns no error, whereas input that ends without an
  // answer is reported as one.
  if (*answer == Answer::kNo) return nullptr;
  if (*answer == Answer::kEndOfInput) return NoAnswerError({arg});
  // The request and the final message use the parsed bounds, while the question above shows the
  // argument as typed.
  const std::string from = std::to_string(range->from), to = std::to_string(range->to);
  if (Err e =
          client->DeleteApPortRange(context::Background(), std::to_string(ap->ApID), from, to)) {
    return errors::Wrap(e, "Failed to release port range of access point");
  }
  return WriteOut(
      v, "Successfully stopped listening on ports " + from + " to " + to + " of " + ap_text + "\n");
}

}  // namespace vurn
