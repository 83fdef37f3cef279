#include "driver/run.h"

#include <new>

#include "cmdline/command_tail.h"
#include "cmdline/reply_settings.h"
#include "cmdline/screens.h"
#include "driver/error_report.h"
#include "driver/long_fields.h"
#include "driver/unmapped_note.h"
#include "packet/list_reader.h"
#include "packet/message_header.h"
#include "packet/message_text.h"
#include "packet/packet_file.h"

namespace tolbrix {
namespace {

// The two files of a run. They live outside the run's one try, so that after a failure the
// report is written first and the batch of messages written after it (see PacketFile).
struct RunFiles {
  std::optional<ListReader> list;
  std::optional<PacketFile> packet;
};

void convert(const ReplySettings& settings, const QwkeLines& qwke,
             const RunEnvironment& environment, RunFiles& files) {
  // Until the run writes its first byte, Ctrl-C ends it at once: it may wait for a FIFO's
  // writer, for a pipe or a terminal, or for the lock, and leaves nothing behind. Once it writes,
  // Ctrl-C has no effect, so that no message is lost half-way through the run.
  environment.setBreakKey(BreakKey::ENDS_RUN);
  // The list file comes first: when it cannot be opened, the packet file is left alone.
  files.list.emplace(ListReader::open(settings.listFile, settings.listEncoding));
  UniqueMarks marks;
  if (settings.uniqueness == Uniqueness::UNIQUE) {
    // The number of parts is known before the first is written only where the lines can be
    // counted first; they are, before the packet file is touched.
    if (files.list->readsTwice()) {
      marks.numbering = PartNumbering::OF_PARTS;
      marks.parts = partsFor(files.list->countLines());
    } else {
      marks.numbering = PartNumbering::RUNNING;
    }
  }
  Console& console = environment.console;
  PacketEvents events{
      [&console, &settings] {
        console.write("Waiting for " + settings.packetFile + ": another run is writing it");
        console.newLine();
      },
      [&environment] { environment.setBreakKey(BreakKey::HAS_NO_EFFECT); },
  };
  files.packet.emplace(PacketFile::open(settings, files.list->file(), std::move(events)));
  // Read once, so that every message of the run carries the same date and time, and the stamp
  // of /U the same instant as the header.
  const ClockInstant now = environment.readClock();
  const MessageHeader header = buildMessageHeader(settings, now);
  if (settings.uniqueness == Uniqueness::UNIQUE) marks.stamp = postedStamp(now);
  convertListFile(*files.list, header, *files.packet, marks, qwke);
  // A failure to close the list file leaves the packet file to its destructor, after the catch
  // has written its batch.
  files.list->close();
  files.packet->close();
}

// The run from the command tail to its end; every failure leaves it as a RunError or, when
// memory runs out, as std::bad_alloc.
int runSteps(const RunEnvironment& environment, RunFiles& files) {
  Console& console = environment.console;
  const CommandTail tail = readCommandTail(environment.arguments);
  if (helpRequested(tail.text)) {
    showHelp(console, environment.takeBreak);
    return EXIT_STATUS_OK;
  }

  console.clear();
  if (showBanner(console, environment.takeBreak) == Screen::BROKEN) return EXIT_STATUS_OK;

  ReplySettings settings = defaultSettings();
  const SwitchTokens tokens = cutSwitchTokens(tail);
  if (tokens.empty()) {
    showHelp(console, environment.takeBreak);
    return EXIT_STATUS_OK;
  }
  applySwitches(tokens, settings);
  const QwkeLines qwke = qwkeLinesFor(settings, console);
  convert(settings, qwke, environment, files);
  tellUnmapped(console, files.list->unmapped());
  return EXIT_STATUS_OK;
}

int endAfterFailure(Console& console, const RunError& failure, RunFiles& files) {
  // The batches of messages written before the failure came before it in the run: a write of
  // one that failed is the failure to report.
  std::optional<RunError> earlier;
  if (files.packet) earlier = files.packet->writeFailure();
  const int status = failRun(console, earlier.value_or(failure));
  if (files.packet) files.packet->writeBatchAfterFailure();
  return status;
}

}  // namespace

int runProgram(const RunEnvironment& environment) {
  RunFiles files;
  try {
    return runSteps(environment, files);
  } catch (const RunError& failure) {
    return endAfterFailure(environment.console, failure, files);
  } catch (const std::bad_alloc&) {
    return endAfterFailure(environment.console, RUN_OUT_OF_MEMORY, files);
  }
}

}  // namespace tolbrix
