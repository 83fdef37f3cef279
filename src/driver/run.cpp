#include "driver/run.h"

#include <new>

#include "cmdline/command_tail.h"
#include "cmdline/reply_settings.h"
#include "cmdline/screens.h"
#include "cmdline/switch_notes.h"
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

// Whether the list file held any text, for the note on a message of closing lines alone.
enum class ListText { SOME, NONE };

// Writes each note on a line of its own: below the banner for a person, one line each in a log.
void tell(Console& console, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    console.write(note);
    console.newLine();
  }
}

ListText convert(const ReplySettings& settings, const QwkeLines& qwke,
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
  const ListText text = files.list->atEnd() ? ListText::NONE : ListText::SOME;
  convertListFile(*files.list, header, *files.packet, marks, qwke);
  // A failure to close the list file leaves the packet file to its destructor, after the catch
  // has written its batch.
  files.list->close();
  files.packet->close();
  return text;
}

// The run from the command tail to its end; every failure leaves it as a RunError or, when
// memory runs out, as std::bad_alloc.
int runSteps(const RunEnvironment& environment, ReplySettings& settings, RunFiles& files) {
  Console& console = environment.console;
  const CommandTail tail = readCommandTail(environment.arguments);
  if (helpRequested(tail.text)) {
    showHelp(console, environment.takeBreak);
    return EXIT_STATUS_OK;
  }

  // A log keeps what a run writes, and cron mails it: the banner is for a person.
  switch (console.reader()) {
    case ConsoleReader::PERSON:
      console.clear();
      if (showBanner(console, environment.takeBreak) == Screen::BROKEN) return EXIT_STATUS_OK;
      break;
    case ConsoleReader::LOG:
      break;
  }

  settings = defaultSettings();
  const SwitchTokens tokens = cutSwitchTokens(tail);
  if (tokens.empty()) {
    if (showHelp(console, environment.takeBreak) == Screen::BROKEN) return EXIT_STATUS_OK;
    return EXIT_STATUS_NO_SWITCH;
  }
  applySwitches(tokens, settings);
  tell(console, switchNotes(tokens, settings));
  const QwkeLines qwke = qwkeLinesFor(settings, console);
  const ListText text = convert(settings, qwke, environment, files);
  tellUnmapped(console, files.list->unmapped());
  // A nightly job whose report step failed leaves an empty file: posting it is no mistake of
  // tolbrix, but the sysop should hear of it.
  if (text == ListText::NONE) {
    tell(console, {"the list file " + settings.listFile +
                   " holds no text: its message has the closing lines alone"});
  }
  return EXIT_STATUS_OK;
}

int endAfterFailure(Console& console, const RunError& failure, const ReplySettings& settings,
                    RunFiles& files) {
  // The batches of messages written before the failure came before it in the run: a write of
  // one that failed is the failure to report.
  std::optional<RunError> earlier;
  if (files.packet) earlier = files.packet->writeFailure();
  const int status = failRun(console, earlier.value_or(failure), &settings);
  if (files.packet) files.packet->writeBatchAfterFailure();
  return status;
}

}  // namespace

int runProgram(const RunEnvironment& environment) {
  // Outside the try, so that the report can name the files and switches of the run.
  ReplySettings settings;
  RunFiles files;
  try {
    return runSteps(environment, settings, files);
  } catch (const RunError& failure) {
    return endAfterFailure(environment.console, failure, settings, files);
  } catch (const std::bad_alloc&) {
    return endAfterFailure(environment.console, RUN_OUT_OF_MEMORY, settings, files);
  }
}

}  // namespace tolbrix
