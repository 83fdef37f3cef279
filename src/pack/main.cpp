// tolbrix-pack: checks a packet message file and packs it into the REP that goes to the hub.
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "pack/pack.h"
#include "pack/pack_causes.h"
#include "tool/frame.h"
#include "tool/options.h"
#include "tool/output.h"

namespace {

using namespace tolbrix;

// Covers a run that found nothing to pack as well: any return of packPacket() without an exception
// ends here.
constexpr int EXIT_PACKED = 0;
constexpr std::string_view PROGRAM = "tolbrix-pack";

// A raw string, printed with its line breaks as they stand. Its exit statuses must agree with
// EXIT_PACKED and pack::exitStatusOf(), and its options with the table in run(), which leaves out
// --help and --version.
constexpr std::string_view USAGE =
    R"(usage: tolbrix-pack [--strict] [--hub FILE] [--] FILE.MSG

Checks a QWK packet message file and packs it into <ID>.REP beside it, the zip archive
that goes to the hub; <ID> is the file's name without .MSG, upper-cased. A REP that is
there already is extended: its messages stay first. The packed messages leave FILE.MSG,
and the next run of tolbrix begins a new packet. Runs of tolbrix may append meanwhile,
and a pack that is killed loses nothing: the next pack finishes its work. Long subjects
and addressees (tolbrix /Q) go into HEADERS.DAT in the REP too, with a section for every
message; a HEADERS.DAT that is there already is kept and extended.

A packet or a REP with a problem is not packed, and nothing is changed; the problems and
the warnings are listed on standard error as tolbrix-check lists them. A message that
repeats one packed before, as the ledger .<ID>.ledger beside the packet remembers, is a
warning too: hubs drop such a message (tolbrix /U makes every message unique). So is a
message in a conference that the hub does not list, where its list is known: the one
kept beside the ledger (.<ID>.conferences) from the last QWK packet of the hub read, or
one named with --hub. The ledger records each packed message, so that the hub's packet
can tell which came back.

  --hub FILE  the hub's conferences: its QWK packet, or a list of them
  --strict    count warnings as problems
  --help      this text
  --version   the version

Exit status: 0 packed, or nothing to pack; 1 the packet or the REP has a problem, and
nothing was changed; 2 a file could not be read or written, or the command line is wrong.
)";

// Only PackStopped is turned into an exit status here; other exceptions from packPacket() pass
// through run() to its caller.
int pack(pack::PackRequest& request) {
  // A failure to write the findings is passed over: the exit status and the summary still tell
  // what became of the packet.
  tool::StandardError errors;
  std::string summary;
  try {
    summary = pack::packPacket(request, errors);
  } catch (const pack::PackStopped& stopped) {
    tool::complain(PROGRAM, stopped.what());
    return pack::exitStatusOf(stopped.cause());
  }
  // The pack is done whatever becomes of its summary: a script that sees a failure would take
  // the packet for one still to pack.
  try {
    tool::writeOut(summary + "\n");
  } catch (const std::system_error& failure) {
    // The summary is added to the complaint, so that what was packed is still told when it could
    // not be written out.
    tool::complain(PROGRAM, std::string(failure.what()) + "; " + summary);
  }
  return EXIT_PACKED;
}

int run(int argc, char** argv) {
  // Must outlive the command line's reading: the callbacks below hold it by reference and fill it
  // in. An option that is not given leaves its default.
  pack::PackRequest request;
  // --strict ignores the value passed to it. --hub copies its value into the request and has a
  // text of its own for a missing one.
  const tool::Option options[] = {
      {"--strict",
       [&](std::string_view) { request.strictness = check::Strictness::WARNINGS_FAIL; }},
      {"--hub", [&](std::string_view value) { request.hubFile = std::string(value); },
       "--hub needs a hub's QWK packet or its list of conferences"},
  };
  return tool::runCommandLine({PROGRAM, USAGE, "give the packet message file to pack"}, argc, argv,
                              options, [&](const std::string& file) {
                                // The file name comes in last, and the pack starts at once, so the
                                // options must have been applied to the request before this
                                // callback is called.
                                request.messageFile = file;
                                return pack(request);
                              });
}

}  // namespace

int main(int argc, char** argv) {
  // run is handed over, not called here, so that runTool() stands around the whole run, the
  // reading of the command line included.
  return tolbrix::tool::runTool(PROGRAM, argc, argv, run);
}
