// tolbrix-pack: checks a packet message file and packs it into the REP that goes to the hub.
#include <cstdio>
#include <string>
#include <string_view>

#include "check/command_line_tool.h"
#include "pack/pack.h"
#include "pack/pack_errors.h"

namespace {

using namespace tolbrix;

constexpr int EXIT_PACKED = 0;
constexpr int EXIT_REFUSED = 1;
constexpr std::string_view PROGRAM = "tolbrix-pack";

constexpr std::string_view USAGE =
    "usage: tolbrix-pack [--strict] [--] FILE.MSG\n"
    "\n"
    "Checks a QWK packet message file and packs it into <ID>.REP beside it, the zip archive\n"
    "that goes to the hub; <ID> is the file's name without .MSG, upper-cased. A REP that is\n"
    "there already is extended: its messages stay first. The packed messages leave FILE.MSG,\n"
    "and the next run of tolbrix begins a new packet. Runs of tolbrix may append meanwhile,\n"
    "and a pack that is killed loses nothing: the next pack finishes its work.\n"
    "\n"
    "A packet or a REP with a problem is not packed, and nothing is changed; the problems and\n"
    "the warnings are listed on standard error as tolbrix-check lists them.\n"
    "\n"
    "  --strict   count warnings as problems\n"
    "  --help     this text\n"
    "\n"
    "Exit status: 0 packed, or nothing to pack; 1 the packet or the REP has a problem, and\n"
    "nothing was changed; 2 a file could not be read or written, or the command line is wrong.\n";

// Where the findings go. A failure to write them is passed over: the exit status and the
// summary still tell what became of the packet.
class StandardError final : public check::TextSink {
 public:
  void write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
};

// Writes all of the text to standard output, or throws.
void writeOut(std::string_view text) {
  check::StandardOutput out;
  out.write(text);
  out.finish();
}

int run(int argc, char** argv) {
  pack::PackRequest request;
  const char* file = nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      writeOut(USAGE);
      return EXIT_PACKED;
    } else if (options && argument == "--strict") {
      request.strictness = check::Strictness::WARNINGS_FAIL;
    } else if (options && argument.starts_with("-") && argument != "-") {
      return check::usageError(PROGRAM, "unknown option " + std::string(argument));
    } else if (file != nullptr) {
      return check::usageError(PROGRAM, "give one file");
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) return check::usageError(PROGRAM, "give the packet message file to pack");
  request.messageFile = file;
  StandardError errors;
  try {
    writeOut(pack::packPacket(request, errors) + "\n");
  } catch (const pack::PackRefused& refusal) {
    check::complain(PROGRAM, refusal.what());
    return EXIT_REFUSED;
  }
  return EXIT_PACKED;
}

}  // namespace

int main(int argc, char** argv) {
  return tolbrix::check::runTool(PROGRAM, argc, argv, run);
}
