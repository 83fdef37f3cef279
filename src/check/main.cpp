// tolbrix-check: checks a packet message file and shows what it holds, before it is uploaded.
#include <optional>
#include <string>
#include <string_view>

#include "check/check_report.h"
#include "check/command_line_tool.h"
#include "check/packet_file_reader.h"

namespace {

using namespace tolbrix::check;

constexpr int EXIT_SOUND = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr std::string_view PROGRAM = "tolbrix-check";

constexpr std::string_view USAGE =
    "usage: tolbrix-check [--strict] [--json | --text N | --text all] [--] FILE.MSG\n"
    "\n"
    "Checks a QWK packet message file and lists its messages: number, offset, status,\n"
    "conference, date and time, To, From, Subject, blocks and lines. Every problem a receiving\n"
    "board would trip over, and every warning of what some boards mishandle, is reported with\n"
    "its byte offset. The file is only read.\n"
    "\n"
    "  --json       the listing, the problems and the warnings as one JSON object\n"
    "  --text N     the text of message N, one line per line, as UTF-8\n"
    "  --text all   the text of every message, with a separator line between them\n"
    "  --strict     count warnings as problems\n"
    "  --help       this text\n"
    "\n"
    "Exit status: 0 the file is sound (warnings alone leave it sound), 1 a problem was found,\n"
    "2 the file could not be read, the output could not be written or the command line is wrong.\n";

struct Request {
  bool json = false;
  std::optional<std::string> text;  // a message number or "all"
  Strictness strictness = Strictness::WARNINGS_PASS;
  const char* file = nullptr;
};

// The message number of --text, or nothing for "all".
std::optional<std::uint64_t> wantedMessage(const std::string& wanted) {
  if (wanted == "all") return std::nullopt;
  const bool digits =
      !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
  return digits && wanted.size() < 10 ? std::stoull(wanted) : 0;
}

int check(const Request& request) {
  PacketFileReader packet(request.file);
  StandardOutput out;
  if (request.json) {
    const CheckTally tally = writeJson(packet, out, request.strictness);
    out.finish();
    return isSound(tally, request.strictness) ? EXIT_SOUND : EXIT_PROBLEMS;
  }
  if (!request.text) {
    const CheckTally tally = writeListing(packet, out, request.strictness);
    out.finish();
    return isSound(tally, request.strictness) ? EXIT_SOUND : EXIT_PROBLEMS;
  }
  const std::optional<std::uint64_t> number = wantedMessage(*request.text);
  if (number && *number == 0) return usageError(PROGRAM, "there is no message " + *request.text);
  const CheckTally tally = writeTexts(packet, out, number);
  out.finish();
  if (number && *number > tally.messages) {
    return usageError(PROGRAM, "there is no message " + *request.text + " (the file holds " +
                                   std::to_string(tally.messages) + ")");
  }
  return isSound(tally, request.strictness) ? EXIT_SOUND : EXIT_PROBLEMS;
}

int run(int argc, char** argv) {
  Request request;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      StandardOutput out;
      out.write(USAGE);
      out.finish();
      return EXIT_SOUND;
    } else if (options && argument == "--json") {
      request.json = true;
    } else if (options && argument == "--strict") {
      request.strictness = Strictness::WARNINGS_FAIL;
    } else if (options && argument == "--text") {
      if (i + 1 == argc) return usageError(PROGRAM, "--text needs a message number or 'all'");
      request.text = argv[++i];
    } else if (options && argument.starts_with("-") && argument != "-") {
      return usageError(PROGRAM, "unknown option " + std::string(argument));
    } else if (request.file != nullptr) {
      return usageError(PROGRAM, "give one file");
    } else {
      request.file = argv[i];
    }
  }
  if (request.file == nullptr) return usageError(PROGRAM, "give the packet message file to check");
  if (request.json && request.text)
    return usageError(PROGRAM, "--json and --text cannot be combined");
  return check(request);
}

}  // namespace

int main(int argc, char** argv) {
  return tolbrix::check::runTool(PROGRAM, argc, argv, run);
}
