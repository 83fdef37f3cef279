#include "pack/pack.h"

#include <optional>

#include "check/headers_dat.h"
#include "pack/pack_causes.h"
#include "pack/pack_commit.h"
#include "pack/pack_names.h"
#include "pack/pack_plan.h"
#include "pack/returns.h"
#include "tool/output.h"
#include "tool/zip_archive.h"

namespace tolbrix::pack {
namespace {

// The REP's archive refused: a refusal of the pack like any other of the REP.
PackCause causeOf(const tool::ArchiveRefused& refused) {
  switch (refused.why()) {
    case tool::ArchiveRefused::Why::UNUSABLE:
      return PackCause::REP_UNUSABLE;
    case tool::ArchiveRefused::Why::TOO_MANY_MEMBERS:
      return PackCause::REP_TOO_MANY_MEMBERS;
  }
  return PackCause::REP_UNUSABLE;
}

}  // namespace

std::string packPacket(const PackRequest& request, tool::TextSink& errors) {
  const std::optional<PackNames> names = packNamesFor(request.messageFile);
  if (!names) {
    throw PackStopped(PackCause::NOT_A_PACKET_NAME,
                      request.messageFile +
                          " is not named as a packet message file, <ID>.MSG, whose id is written "
                          "in characters of code page 437 and is not blank");
  }
  const std::optional<check::HubConferences> hub =
      request.hubFile ? check::hubConferencesOf(*request.hubFile) : keptHubConferences(*names);
  std::optional<PackPlan> plan;
  try {
    plan.emplace(planPack(*names, request.strictness, errors, hub ? &*hub : nullptr));
  } catch (const tool::ArchiveRefused& refused) {
    throw PackStopped(causeOf(refused), std::string(refused.what()) + "; nothing was changed");
  } catch (const check::HeadersUnsound& unsound) {
    throw PackStopped(PackCause::HEADERS_UNSOUND,
                      std::string(unsound.what()) + "; nothing was changed");
  } catch (const PackStopped& stopped) {
    // A refusal says so, since the sysop must see to a file before the next pack.
    if (exitStatusOf(stopped.cause()) != EXIT_REFUSED) throw;
    throw PackStopped(stopped.cause(), std::string(stopped.what()) + "; nothing was changed");
  }
  const std::string interrupted = interruptedPackLines(plan->leftovers, plan->now);
  std::uint64_t warnings = plan->messageTally.warnings;
  for (const Leftover& leftover : plan->leftovers) {
    if (!leftover.packed) warnings += leftover.tally.warnings;
  }
  std::string summary = interrupted;
  try {
    summary += commitPack(*names, *plan, errors);
  } catch (const tool::ArchiveRefused& refused) {
    throw PackStopped(causeOf(refused), refused.what());
  }
  // Only what the pack adds has warnings to tell, so a pack with nothing to pack has none. A
  // warning printed above the summary is easily lost in a log whose pack exits with 0.
  if (warnings > 0) summary += "; packed with " + tool::counted(warnings, "warning", "warnings");
  return summary;
}

}  // namespace tolbrix::pack
