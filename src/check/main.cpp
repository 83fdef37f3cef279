// tolbrix-check: checks a packet message file and shows what it holds, before it is uploaded.
#include <optional>
#include <string>
#include <string_view>

#include "check/check_report.h"
#include "platform/named_file.h"
#include "tool/frame.h"
#include "tool/options.h"
#include "tool/output.h"
#include "tool/packet_reader.h"

namespace {

using namespace tolbrix;
using namespace tolbrix::check;
using tool::usageError;

constexpr int EXIT_SOUND = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr std::string_view PROGRAM = "tolbrix-check";

constexpr std::string_view USAGE =
    R"(usage: tolbrix-check [--strict] [--json | --text N | --text all] [--] FILE.MSG

Checks a QWK packet message file and lists its messages: number, offset, status,
conference, date and time, To, From, Subject, blocks and lines. Every problem a receiving
board would trip over, and every warning of what some boards mishandle, is reported with
its byte offset. The file is only read.

  --json       the listing, the problems and the warnings as one JSON object
  --text N     the text of message N, one line per line, as UTF-8
  --text all   the text of every message, with a separator line between them
  --strict     count warnings as problems
  --help       this text
  --version    the version

Exit status: 0 the file is sound (warnings alone leave it sound), 1 a problem was found,
2 the file could not be read, the output could not be written or the command line is wrong.
)";

struct Request {
  bool json = false;
  std::optional<std::string> text;  // a message number or "all"
  Strictness strictness = Strictness::WARNINGS_PASS;
  std::string file;
};

[[noreturn]] void refuse(const std::string& name, FileKind kind) {
  throw std::runtime_error(name + " " + tool::notAPacketFile(kind));
}

// The packet named on the command line, under the shared lock: a run of tolbrix appends under
// the exclusive lock, so no message that a run is still writing is read. What is not a regular
// file is refused, a FIFO or a device before it is even opened.
NamedFile openPacket(const std::string& name) {
  if (const FileKind kind = kindOfFile(name); kind != FileKind::REGULAR) refuse(name, kind);
  NamedFile file = NamedFile::openToRead(name);
  if (const FileKind kind = file.kind(); kind != FileKind::REGULAR) refuse(name, kind);
  file.lock(posix::Lock::SHARED, {});
  return file;
}

// The message number of --text, or nothing for "all".
std::optional<std::uint64_t> wantedMessage(const std::string& wanted) {
  if (wanted == "all") return std::nullopt;
  const bool digits =
      !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
  return digits && wanted.size() < 10 ? std::stoull(wanted) : 0;
}

int check(const Request& request) {
  const NamedFile file = openPacket(request.file);
  tool::PacketReader packet(file);
  tool::StandardOutput out;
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
  const tool::Option options[] = {
      {"--json", [&](std::string_view) { request.json = true; }},
      {"--strict", [&](std::string_view) { request.strictness = Strictness::WARNINGS_FAIL; }},
      {"--text", [&](std::string_view value) { request.text = std::string(value); },
       "--text needs a message number or 'all'"},
  };
  return tool::runCommandLine({PROGRAM, USAGE, "give the packet message file to check"}, argc, argv,
                              options, [&](const std::string& file) {
                                request.file = file;
                                if (request.json && request.text) {
                                  return usageError(PROGRAM,
                                                    "--json and --text cannot be combined");
                                }
                                return check(request);
                              });
}

}  // namespace

int main(int argc, char** argv) {
  return tolbrix::tool::runTool(PROGRAM, argc, argv, run);
}
