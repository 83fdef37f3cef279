// The second half of a pack: the checked plan carried out, so that a kill or a failure at any
// step loses no message and packs none twice.
#pragma once

#include <string>

#include "pack/pack_names.h"
#include "pack/pack_plan.h"
#include "tool/output.h"

namespace tolbrix::pack {

// Removes the staging files whose messages need not go (the REP holds them, or they hold
// none); moves the message file aside to a staging file of its own; writes the new REP (the
// REP's messages, then those of every staging file, under one identification block) and puts it
// in the REP's place, unless the REP changed since the plan read it, which fails; removes the
// staging files. Gives the summary line. A failure before the new REP is in place gives the
// message file its name back where it can, and says on `errors` where its messages wait when
// it cannot.
std::string commitPack(const PackNames& names, PackPlan& plan, tool::TextSink& errors);

}  // namespace tolbrix::pack
