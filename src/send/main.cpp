// tolbrix-send: sends the REP to the hub by FTP and fetches the hub's packet beside it.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "send/confirm.h"
#include "send/send.h"
#include "tool/frame.h"
#include "tool/options.h"
#include "tool/output.h"

namespace {

using namespace tolbrix;

constexpr std::string_view PROGRAM = "tolbrix-send";

// The numbers here are written by hand: the limits and exit statuses 3 to 9 repeat what the code
// and Verdict in hub_reply.h say, so a change there needs one here.
constexpr std::string_view USAGE =
    R"(usage: tolbrix-send [options] [--] URL FILE.REP
       tolbrix-send [report options] --confirm FILE.QWK

Sends the REP to the hub by FTP and then fetches the hub's packet <ID>.QWK into the REP's
folder. URL is ftp://host[:port]/folder/ or, with explicit TLS, ftpes://host[:port]/folder/;
its path names the folder on the hub that takes the REP and holds the packet. The login
comes from ~/.netrc ("machine HOST login NAME password SECRET"), which others may not read.

Once the hub has stored the REP, it is moved aside as FILE.REP.sent-YYYYMMDD-HHMMSS, and no
run sends it again; any failure before leaves it to be sent again. The packet comes in
under a hidden name and takes <ID>.QWK when whole, or <ID>.QWK.1 (.2, ...) beside an
<ID>.QWK that is there still.

Where tolbrix-pack keeps a ledger beside the REP, the send is recorded in it, and each
fetched packet (or FILE.QWK, with --confirm) is read for the messages that came back. The
report goes to standard output; without a terminal there, only when a message is missing
(one line for each), or with --json.

  --tls              explicit TLS for an ftp:// URL too
  --ca-file FILE     verify the hub's certificate against FILE, not the system's authorities
  --netrc FILE       the login from FILE rather than ~/.netrc
  --fetch-path PATH  fetch the packet from PATH on the hub (/qwk/download/<ID>.QWK)
  --timeout SECONDS  the longest wait for the hub's answer (900; the hub may build the
                     packet for 10 minutes)
  --no-fetch         send the REP only
  --fetch-only       fetch the packet only
  --resend           send a REP whose name marks it sent

Report options:
  --confirm FILE.QWK read a packet fetched otherwise, and send nothing
  --json             the report as one JSON object, written always
  --account NAME     the account's name on the hub: a returned text that goes on past
                     ours counts only under this From
  --missing-after-packets N
                     missing once absent from N packets read after the send (2)
  --missing-after-hours H
                     and sent more than H hours ago (24; 0 for any age)
  --help             this text

Exit status: 0 done (or nothing to send, or nothing new on the hub); 1 a message is
missing; 2 a file could not be read or written, or the command line is wrong; 3 the login
was refused; 4 the hub turned a second session away; 5 the hub refused the REP; 6 the hub
gave up building the packet; 7 no connection, or no answer in time; 8 TLS failed (the
certificate is not verified); 9 the hub refused the fetch.
)";

// The longest --timeout: a day.
constexpr long TIMEOUT_LIMIT = 86400;
// The most packets that the ledger counts a message absent from, and ten years of hours.
constexpr long PACKETS_LIMIT = 65535;
// 10 * 365 * 24 = 87600, leap days left out.
constexpr long HOURS_LIMIT = 87600;

// The options of the report; every other one is the send's alone.
constexpr std::string_view REPORT_OPTIONS[] = {"--confirm", "--json", "--account",
                                               "--missing-after-packets", "--missing-after-hours"};

// The whole of `value` as a number from `least` to `most`, or nothing.
std::optional<long> numberIn(std::string_view value, long least, long most) {
  long number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The end is compared because from_chars is content with a leading number: "90s" would pass as
  // 90. An empty value or a leading '+' is an error, and a number too large for long gives nothing
  // as well.
  if (error != std::errc{} || end != value.data() + value.size() || number < least ||
      number > most) {
    return std::nullopt;
  }
  return number;
}

// Reads the arguments in one pass into the request, then takes one of two ways: with --confirm it
// reads a packet and returns, otherwise it needs a URL and a REP and sends, fetches or does both.
// Checks that concern several options wait until after the loop, so that the order of options on
// the command line does not matter to them.
int run(int argc, char** argv) {
  send::SendRequest request;
  bool tls = false;
  bool noFetch = false;
  bool fetchOnly = false;
  std::optional<std::string> confirmFile;
  // Kept by name, so that the complaint beside --confirm can say which option has no place there.
  std::string sendOption;  // the first option given that only a send takes
  std::string complaint;
  // Each entry pairs a name with what it does to the variables above, which the lambdas capture by
  // reference. The third text is the complaint for a value that is not there; an entry without one
  // is a plain switch.
  const tool::Option options[] = {
      {"--tls", [&](std::string_view) { tls = true; }},
      {"--ca-file", [&](std::string_view value) { request.caFile = value; },
       "--ca-file needs a file"},
      {"--netrc", [&](std::string_view value) { request.credentialsFile = value; },
       "--netrc needs a file"},
      {"--fetch-path",
       [&](std::string_view value) {
         request.fetchPath = value;
         // A path that ends in '/' names a folder, not a packet. The value is stored before the
         // check, but a complaint ends the run before the request is used.
         if (!value.starts_with("/") || value.ends_with("/")) {
           complaint =
               "--fetch-path needs the packet's path on the hub, such as "
               "/qwk/download/OURBBS.QWK";
         }
       },
       "--fetch-path needs the packet's path on the hub"},
      {"--timeout",
       [&](std::string_view value) {
         const std::optional<long> seconds = numberIn(value, 1, TIMEOUT_LIMIT);
         if (!seconds) complaint = "--timeout needs a number of seconds from 1 to 86400";
         // The 1 stands in only when the number was refused, so that there is something to store;
         // the complaint ends the run before it has any effect.
         request.timeout = std::chrono::seconds(seconds.value_or(1));
       },
       "--timeout needs a number of seconds"},
      {"--no-fetch", [&](std::string_view) { noFetch = true; }},
      {"--fetch-only", [&](std::string_view) { fetchOnly = true; }},
      {"--resend", [&](std::string_view) { request.resend = true; }},
      {"--confirm", [&](std::string_view value) { confirmFile = value; },
       "--confirm needs the hub's packet"},
      {"--json", [&](std::string_view) { request.returns.json = true; }},
      {"--account", [&](std::string_view value) { request.returns.account = value; },
       "--account needs the account's name on the hub"},
      {"--missing-after-packets",
       [&](std::string_view value) {
         const std::optional<long> packets = numberIn(value, 1, PACKETS_LIMIT);
         if (!packets) complaint = "--missing-after-packets needs a number from 1 to 65535";
         request.returns.missingAfterPackets = static_cast<std::uint32_t>(packets.value_or(1));
       },
       "--missing-after-packets needs a number of packets"},
      {"--missing-after-hours",
       [&](std::string_view value) {
         // Unlike the count of packets, 0 is allowed here: it drops the condition on age.
         const std::optional<long> hours = numberIn(value, 0, HOURS_LIMIT);
         if (!hours) complaint = "--missing-after-hours needs a number from 0 to 87600";
         request.returns.missingAfterHours = static_cast<std::uint32_t>(hours.value_or(0));
       },
       "--missing-after-hours needs a number of hours"},
  };
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" is an operand, not an option, and after "--" everything is, so a REP whose name
    // begins with '-' can be given.
    if (optionsEnded || !argument.starts_with("-") || argument == "-") {
      operands.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      // Returns at once: arguments after --help are not looked at, while a mistake before it has
      // already ended the run.
      tool::writeOut(USAGE);
      return 0;
    }
    const tool::Option* known = nullptr;
    for (const tool::Option& candidate : options) {
      // Names must match whole: neither "--time" nor "--timeout=60" is known, and a value is given
      // as the next argument.
      if (candidate.name == argument) known = &candidate;
    }
    if (known == nullptr)
      return tool::usageError(PROGRAM, "unknown option " + std::string(argument));
    // The empty text marks a switch, so an option that takes a value must have one, or its value
    // would be read as the next argument.
    if (known->valueMissing.empty()) {
      known->apply("");
    } else if (i + 1 == argc) {
      return tool::usageError(PROGRAM, std::string(known->valueMissing));
    } else {
      // Takes the next argument whatever it looks like and steps past it: in "--netrc --json" the
      // file is named --json.
      known->apply(argv[++i]);
    }
    // Checked after each option, so the first bad value is the one reported.
    if (!complaint.empty()) return tool::usageError(PROGRAM, complaint);
    // Looks for the option in the report's list; one that is not there belongs to the send. With
    // "--json --tls --resend" this keeps --tls.
    if (sendOption.empty() && std::find(std::begin(REPORT_OPTIONS), std::end(REPORT_OPTIONS),
                                        argument) == std::end(REPORT_OPTIONS)) {
      sendOption = argument;
    }
  }
  // --json asks for the object whatever standard output is; without it, a terminal there is what
  // makes the report unconditional.
  request.reportAlways = request.returns.json || isatty(STDOUT_FILENO) == 1;
  tool::StandardError notes;
  // Decided before the operands are counted, since --confirm takes none while a send needs two.
  if (confirmFile) {
    if (!operands.empty()) {
      return tool::usageError(PROGRAM, "--confirm reads a packet and sends nothing: give no URL");
    }
    if (!sendOption.empty()) {
      return tool::usageError(PROGRAM,
                              "--confirm sends nothing, so " + sendOption + " has nothing to do");
    }
    return send::confirmReturns({*confirmFile, request.returns, request.reportAlways}, notes);
  }
  // Holds for --fetch-only too: the REP must be named even when it is not sent.
  if (operands.size() != 2) return tool::usageError(PROGRAM, "give the hub's URL and the REP");
  // Either option alone leaves one half of the work; the choice of halves below relies on their
  // not being set together.
  if (noFetch && fetchOnly) {
    return tool::usageError(PROGRAM, "--no-fetch and --fetch-only leave nothing to do");
  }
  const send::AddressReading reading = send::readHubAddress(operands[0]);
  if (!reading.address) return tool::usageError(PROGRAM, reading.complaint);
  request.address = *reading.address;
  if (tls) request.address.security = send::Security::EXPLICIT_TLS;
  request.repFile = operands[1];
  request.halves = noFetch     ? send::Halves::SEND_ONLY
                   : fetchOnly ? send::Halves::FETCH_ONLY
                               : send::Halves::BOTH;
  // This asks about standard error, where progress is shown, while the report's test above asks
  // about standard output: with the report sent to a file, the two differ.
  request.terminal = isatty(STDERR_FILENO) == 1;
  return send::sendAndFetch(request, notes);
}

}  // namespace

int main(int argc, char** argv) {
  return tolbrix::tool::runTool(PROGRAM, argc, argv, run);
}
