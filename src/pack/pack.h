// tolbrix-pack's work: the packet message file checked and packed into <ID>.REP, an existing
// REP extended rather than replaced, so that nothing is lost or packed twice whether runs of
// tolbrix append meanwhile or the pack is killed at any moment.
//
// How a pack goes, in the packet's folder:
//
// 1. It locks the folder, so that packs take turns, then the packet message file, with the
//    lock that tolbrix takes to append: a run that is writing finishes first, and a run that
//    starts meanwhile waits. After the lock it makes sure that the name still leads to the file
//    it locked.
// 2. It checks, before it changes anything: the message file, the REP (a zip archive that holds
//    one <ID>.MSG of the same packet id) and a staging file that an interrupted pack left. Any
//    problem refuses the pack and leaves every file as it was.
// 3. A staging file whose name and digest the REP records was packed already: it is removed.
//    One that the REP does not record is packed first, in a REP of its own (4 to 6).
// 4. It renames the message file to a staging file, a hidden name of its own, and syncs the
//    folder. The next run of tolbrix finds no message file and starts a new packet; a run that
//    waited for the lock finds that the name no longer leads to the file it locked and opens it
//    again.
// 5. It writes the new REP into a hidden file beside it: the old member's messages and then the
//    staged ones, under the old member's identification block, with the staging file's name and
//    the SHA-256 digest of its bytes in the zip comment. The file is synced, renamed over the
//    REP, and the folder synced: a reader of the REP sees the old archive or the new one.
// 6. It removes the staging file and syncs the folder.
//
// A kill before 5's rename leaves the old REP and a staging file that it does not record, which
// the next pack packs; a kill after it leaves a staging file that the new REP records, which
// the next pack removes. A failure before the rename puts the message file back where it can.
#pragma once

#include <string>

#include "check/check_report.h"

namespace tolbrix::pack {

struct PackRequest {
  std::string messageFile;  // FILE.MSG as named on the command line
  check::Strictness strictness = check::Strictness::WARNINGS_PASS;
};

// Packs the packet and gives the summary line, without a line end. The findings of the packet
// go to `errors`, as tolbrix-check prints them. Throws PackRefused when the packet, the REP or a
// staging file has a problem (nothing changed), std::runtime_error when a file could not be read
// or written, the name included.
std::string packPacket(const PackRequest& request, tool::TextSink& errors);

}  // namespace tolbrix::pack
