// tolbrix-check: checks a packet message file and shows what it holds, before it is uploaded.
#include <optional>
#include <string>
#include <string_view>

#include "check/check_report.h"
#include "check/headers_dat.h"
#include "check/hub_packet.h"
#include "platform/cp437.h"
#include "platform/named_file.h"
#include "tool/frame.h"
#include "tool/options.h"
#include "tool/output.h"
#include "tool/packet_reader.h"
#include "tool/zip_archive.h"

namespace {

using namespace tolbrix;
using namespace tolbrix::check;
using tool::usageError;

// The trouble status is absent here because it comes from usageError and runTool.
constexpr int EXIT_SOUND = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr std::string_view PROGRAM = "tolbrix-check";

constexpr std::string_view USAGE =
    R"(usage: tolbrix-check [--strict] [--hub FILE] [--json | --text N | --text all] [--] FILE.MSG
       tolbrix-check [--strict] [--hub FILE] [--json | --text N | --text all] [--] FILE.REP
       tolbrix-check [--json] [--] FILE.QWK

Checks a QWK packet message file and lists its messages: number, offset, status,
conference, date and time, To, From, Subject, blocks and lines. Every problem a receiving
board would trip over, and every warning of what some boards mishandle, is reported with
its byte offset. The file is only read.

A REP (<ID>.REP) has its members listed and its <ID>.MSG checked so. A hub's QWK packet
has its conferences (from CONTROL.DAT) and its messages listed.

  --json       the listing, the problems and the warnings as one JSON object
  --text N     the text of message N, one line per line, as UTF-8
  --text all   the text of every message, with a separator line between them
  --hub FILE   the hub's conferences, from its QWK packet or the list kept beside the
               ledger (.<ID>.conferences, which is taken when there is one): each
               conference that the messages use is named, and a message whose
               conference the hub does not list is a warning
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
  std::optional<std::string> hub;  // --hub FILE
};

// Ends in an exception, so openPacket needs no return after it.
[[noreturn]] void refuse(const std::string& name, FileKind kind) {
  throw std::runtime_error(name + " " + tool::notAPacketFile(kind));
}

// The packet named on the command line, under the shared lock: a run of tolbrix appends under
// the exclusive lock, so no message that a run is still writing is read. What is not a regular
// file is refused, a FIFO or a device before it is even opened.
NamedFile openPacket(const std::string& name) {
  // Asked of the name first, then again of the opened file, because the name may come to stand for
  // something else between the two calls. The lock comes last, once the file is known to be a
  // regular one.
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
  // Messages count from 1, so 0 can stand for a number that no message has. "12" gives 12, while
  // "0", "abc", an empty value and "1234567890" give 0. The limit of nine digits keeps std::stoull
  // from throwing on a value too large for it.
  return digits && wanted.size() < 10 ? std::stoull(wanted) : 0;
}

// The hub's conferences: of --hub, or else the list that is kept beside the packet's ledger,
// when there is one.
std::optional<HubConferences> hubConferences(const Request& request) {
  if (request.hub) return hubConferencesOf(*request.hub);
  const std::size_t slash = request.file.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : request.file.substr(0, slash + 1);
  const std::string entry = request.file.substr(folder.size());
  const std::string kept = folder + "." +
                           cp437ToUtf8(upperCaseCp437(entry.substr(0, entry.rfind('.')))) +
                           ".conferences";
  if (kindOfEntry(kept) != EntryKind::REGULAR) return std::nullopt;
  return hubConferencesOf(kept);
}

int checkPacket(const Request& request, tool::ByteReader& packet, tool::StandardOutput& out) {
  // The hub's list goes before the listing, and its warnings count as the listing's do.
  std::uint64_t unlisted = 0;
  if (!request.json && !request.text) {
    if (const std::optional<HubConferences> hub = hubConferences(request))
      unlisted = writeHubConferences(packet, *hub, out);
  }
  const auto sound = [&](CheckTally tally) {
    tally.warnings += unlisted;
    return isSound(tally, request.strictness);
  };
  if (request.json) {
    const CheckTally tally = writeJson(packet, out, request.strictness);
    out.finish();
    return sound(tally) ? EXIT_SOUND : EXIT_PROBLEMS;
  }
  if (!request.text) {
    const CheckTally tally = writeListing(packet, out, request.strictness);
    out.finish();
    return sound(tally) ? EXIT_SOUND : EXIT_PROBLEMS;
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

// What kind of file the name's ending says it is, in any letter case.
enum class Named { MESSAGE_FILE, REP, QWK };

Named namedAs(const std::string& name) {
  const std::string ending = name.size() >= 4 ? upperCaseCp437(name.substr(name.size() - 4)) : "";
  if (ending == ".REP") return Named::REP;
  if (ending == ".QWK") return Named::QWK;
  return Named::MESSAGE_FILE;
}

int listHubPacket(const Request& request, NamedFile file) {
  if (request.text) return usageError(PROGRAM, "--text takes a packet message file or a REP");
  const HubPacket packet(std::move(file));
  tool::StandardOutput out;
  writeHubListing(packet, out, request.json ? ListingFormat::JSON : ListingFormat::TEXT);
  out.finish();
  return EXIT_SOUND;
}

// HEADERS.DAT against the messages of the REP's message member, when the REP holds one: a board
// that finds it imports no message without a section. Gives whether it is sound, and says so.
bool checkHeaders(const tool::ZipArchive& archive, tool::ByteReader& packet, tool::TextSink& out) {
  const std::optional<std::uint64_t> index = archive.findMemberLike(std::string(HEADERS_ENTRY));
  if (!index) return true;
  tool::ZipMemberReader headers(archive, *index);
  const std::string what = archive.memberName(*index) + " in " + archive.name();
  class Pass final : public PacketVisitor {
   public:
    explicit Pass(HeadersCheck& check) : check_(check) {}
    void packetId(std::string_view) override {}
    void finding(const Finding&) override {}
    void messageEnds(const CheckedMessage& message) override { check_.message(message); }

   private:
    HeadersCheck& check_;
  };
  try {
    HeadersCheck check(headers, what);
    Pass pass(check);
    walkPacket(packet, pass);
    packet.rewind();
    check.finish();
  } catch (const HeadersUnsound& unsound) {
    packet.rewind();
    out.write("problem: " + std::string(unsound.what()) + "\n");
    return false;
  }
  out.write(what + ": a section for every message\n");
  return true;
}

int checkRep(const Request& request, NamedFile file) {
  const std::string entry(std::string_view(request.file).substr(request.file.rfind('/') + 1));
  const std::string id = upperCaseCp437(entry.substr(0, entry.size() - 4));
  const tool::ZipArchive archive(std::move(file));
  const std::uint64_t member = archive.memberLike(id + ".MSG");
  tool::ZipMemberReader packet(archive, member);
  tool::refuseOversize(archive.memberName(member) + " in " + archive.name(), packet.size());
  tool::StandardOutput out;
  // The JSON object and the texts stay as they are for a message file; HEADERS.DAT still
  // counts in the exit status.
  class Discard final : public tool::TextSink {
    void write(std::string_view) override {}
  } discard;
  const bool listing = !request.json && !request.text;
  if (listing) writeMembers(archive, out);
  const bool headersSound =
      checkHeaders(archive, packet, listing ? static_cast<tool::TextSink&>(out) : discard);
  const int status = checkPacket(request, packet, out);
  return headersSound ? status : EXIT_PROBLEMS;
}

int check(const Request& request) {
  NamedFile file = openPacket(request.file);
  switch (namedAs(request.file)) {
    case Named::QWK:
      return listHubPacket(request, std::move(file));
    case Named::REP:
      return checkRep(request, std::move(file));
    case Named::MESSAGE_FILE:
      break;
  }
  tool::PacketReader packet(file);
  tool::StandardOutput out;
  return checkPacket(request, packet, out);
}

int run(int argc, char** argv) {
  Request request;
  const tool::Option options[] = {
      {"--json", [&](std::string_view) { request.json = true; }},
      {"--strict", [&](std::string_view) { request.strictness = Strictness::WARNINGS_FAIL; }},
      {"--text", [&](std::string_view value) { request.text = std::string(value); },
       "--text needs a message number or 'all'"},
      {"--hub", [&](std::string_view value) { request.hub = std::string(value); },
       "--hub needs a hub's QWK packet or its list of conferences"},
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
