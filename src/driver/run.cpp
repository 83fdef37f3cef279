#include "driver/run.h"

#include "cmdline/command_tail.h"
#include "cmdline/reply_settings.h"
#include "cmdline/screens.h"
#include "driver/error_report.h"
#include "packet/list_reader.h"
#include "packet/message_header.h"
#include "packet/message_text.h"
#include "packet/packet_file.h"

namespace tolbrix {
namespace {

// The two files of a run. They live outside the run's one try, so that the report of a failure
// is written before their destructors close them.
struct RunFiles {
  std::optional<ListReader> list;
  std::optional<PacketFile> packet;
};

// Both files are closed whatever happens to the first; the first failure is the one reported.
void closeRunFiles(RunFiles& files) {
  const std::optional<RunError> listClosed = files.list->close();
  const std::optional<RunError> packetClosed = files.packet->close();
  if (listClosed) throw *listClosed;
  if (packetClosed) throw *packetClosed;
}

void convert(const ReplySettings& settings, const ClockReader& readClock, RunFiles& files) {
  // The list file comes first: when it cannot be opened, the packet file is left alone.
  files.list.emplace(ListReader::open(settings.listFile));
  files.packet.emplace(preparePacketFile(settings, files.list->file()));
  // Read once, so that every message of the run carries the same date and time.
  const MessageHeader header = buildMessageHeader(settings, readClock());
  PacketFile& packet = *files.packet;
  convertListFile(*files.list, header, [&packet](std::string_view block, std::string_view text) {
    packet.appendMessage(block, text);
  });
  closeRunFiles(files);
}

}  // namespace

int runProgram(const RunEnvironment& environment) {
  Console& console = environment.console;
  const std::string tail = readCommandTail(environment.arguments);
  if (helpRequested(tail)) {
    showHelp(console, environment.takeBreak);
    return EXIT_STATUS_OK;
  }

  clearScreen(console);
  if (showBanner(console, environment.takeBreak) == Screen::BROKEN) return EXIT_STATUS_OK;

  ReplySettings settings = defaultSettings();
  const SwitchTokens tokens = cutSwitchTokens(tail);
  if (tokens.empty()) {
    showHelp(console, environment.takeBreak);
    return EXIT_STATUS_OK;
  }
  applySwitches(tokens, settings);

  RunFiles files;
  try {
    convert(settings, environment.readClock, files);
  } catch (const RunError& failure) {
    return failRun(console, failure);
  }
  return EXIT_STATUS_OK;
}

}  // namespace tolbrix
