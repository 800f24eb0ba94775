/*
 * Stops listening on single ports, working through the AP:PORT arguments one at a time. Each
 * argument is split, resolved to an access point, checked against the ports that access point has
 * open, confirmed by the user and only then released. Nothing is checked ahead of the loop, so a
 * malformed later argument is noticed only after the earlier ones have been handled.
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

cli::CommandPtr CmdMapsReleasePort(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "release-port",
      .usage = "Stop listening on one or more ports of network access points",
      .args_usage = "AP:PORT [AP:PORT...] the access point and port to stop listening",
      .action = WrapAction(v, MapsReleasePort),
  });
}

Err MapsReleasePort(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                    MapsReleasePortArgs args) {
  const std::vector<std::string> entries = args.ApPorts.value_or(std::vector<std::string>{});
  // One reader serves the whole loop and is asked only for domain entries, so a command with just
  // ids or IPs never calls Get.
  SuffixReader suffix(*rootAppClient, *appClient);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& arg = entries[i];
    const std::string failed = "Failed to release port of network access point " + arg;
    auto parts = SplitEvery(arg, ':');
    if (parts.size() > 2) return errors::New("Bad format of listening port: " + arg);
    const std::string ap_text(parts[0]);
    const ApEntryKind kind = ParseApEntry(ap_text);
    // Unreadable, the suffix is empty and a domain is searched as typed.
    const std::string s = kind == ApEntryKind::kDomain ? suffix.Get().value_or("") : "";
    auto query = QueryOf(ap_text, kind, s, DomainTest::kEndsWithNonEmpty);
    if (!query) return errors::Wrap(query.error(), failed);
    auto ap = RunQuery(*client, *query);
    if (!ap) return errors::Wrap(ap.error(), failed);

    // Port 80 is the default for a domain given without a port; an id or IP must name its port, or
    // the command fails.
    int64_t port = 80;
    if (parts.size() == 2) {
      auto p = ParseListenPort(parts[1]);
      if (!p) return errors::New("Invalid port number: " + std::string(parts[1]));
      port = *p;
    } else if (kind != ApEntryKind::kDomain) {
      return errors::New("Port number cannot be empty");
    }
    // Ports are stored as strings on the record, so the parsed number goes back to text for the
    // comparison, the request and the messages.
    const std::string port_text = std::to_string(port);
    bool listens = false;
    for (const auto& p : ap->Ports.value_or(std::vector<vurnsdk::ApPortInfo>{})) {
      listens = listens || p.FPort == port_text;  // a range "FROM-TO" never matches
    }
    // Checked before the question, so the user is not asked to confirm a port that is not open.
    if (!listens) {
      return errors::New(failed + ", " + ap_text + " does not listen on " + port_text);
    }

    auto answer = AskYesNo(v, "Confirm to stop listening on " + arg + "? [Y/n]");
    if (!answer) return answer.error();
    // A "no" skips just this entry and the loop goes on to the next one.
    if (*answer == Answer::kNo) continue;
    if (*answer == Answer::kEndOfInput) {
      // The list starts at the entry being asked about: with three arguments and the input ending
      // at the second question, it holds the second and third.
      return NoAnswerError({entries.begin() + static_cast<std::ptrdiff_t>(i), entries.end()});
    }
    if (Err e = client->DeleteApPort(context::Background(), std::to_string(ap->ApID), port_text)) {
      return errors::Wrap(e, failed);
    }
    if (Err e = WriteOut(v, "Stopped listening on " + ap_text + ":" + port_text + "\n")) return e;
  }
  return nullptr;
}

}  // namespace vurn
