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
// 2. It checks, before it changes anything (pack_plan): the message file, the REP (a zip
//    archive that holds one <ID>.MSG of the same packet id, and the HEADERS.DAT beside it, if
//    any: check/headers_dat.h) and the staging files that interrupted packs left. Any problem
//    refuses the pack and leaves every file as it was. The ledger (ledger.h) tells of each message
//    that repeats one packed before, and so does the pack of one that repeats a message of the REP
//    or of another staging file: a warning. One walk of each packet gives its findings, its
//    keys and the size of its HEADERS.DAT sections; a packet is read at most three times in
//    all (that walk, the sections when the REP wants them or the findings of a refusal, and
//    the copy into the new REP), and no more is held of it than a walk holds.
// 3. A staging file that the REP records was packed already, and one without a message has
//    nothing to pack: they are removed (pack_commit). The others are packed before the message
//    file, in the order of their numbers.
// 4. It renames the message file to a staging file numbered above every other and syncs the
//    folder. The next run of tolbrix finds no message file and starts a new packet; a run that
//    waited for the lock finds that the name no longer leads to the file it locked and opens it
//    again.
// 5. It writes the new REP into a hidden file beside it: the old member's messages and then the
//    staged ones, under the old member's identification block, HEADERS.DAT extended with their
//    sections where the REP needs one, with the highest staging number it packed recorded in
//    the zip comment. The file is synced, renamed over the REP, and the folder synced: a
//    reader of the REP sees the old archive or the new one. It renames only while the REP is
//    still the file that 2 read, unchanged: one moved away meanwhile (uploaded) fails the
//    pack, so that its messages never go twice.
// 6. It writes the ledger with the keys of what it packed: a new file, synced, renamed over the
//    old one, the folder synced. A failure here is told and fails nothing.
// 7. It removes the staging files and syncs the folder.
//
// A kill before 5's rename leaves the old REP and staging files that it does not record, which
// the next pack packs; a kill after it leaves staging files that the new REP records, which the
// next pack takes into the ledger and removes. A failure before the rename puts the message file
// back where it can.
#pragma once

#include <optional>
#include <string>

#include "check/check_report.h"

namespace tolbrix::pack {

struct PackRequest {
  std::string messageFile;  // FILE.MSG as named on the command line
  check::Strictness strictness = check::Strictness::WARNINGS_PASS;
  // The hub's conferences, from its QWK packet or a list (--hub); nothing for the list kept
  // beside the ledger, when there is one.
  std::optional<std::string> hubFile = {};
};

// Packs the packet and gives the summary line, without a line end: what it packed, and the
// count of the warnings of what it added where there are any. A line for each interrupted pack
// that it finishes comes before it. The findings of the packet
// go to `errors` as tolbrix-check prints their lines, in the order of the file. Throws PackStopped
// when the pack refuses or cannot take a file (its cause gives the exit status), std::system_error
// or std::runtime_error when a file could not be read or written, the name included.
std::string packPacket(const PackRequest& request, tool::TextSink& errors);

}  // namespace tolbrix::pack
