/*
 * Turns a RunError into text for the console. Each sentence is put together from three lookups:
 * the scene by location, the cause mostly by error number, and the remedy by both. sayWords joins
 * them around the file name or conference taken from the settings, and passes each piece to a
 * callable. errorWords collects the pieces in a string, while failRun writes them straight to the
 * console, in one layout for a person and another for a log, and returns the error number.
 */
#include "driver/error_report.h"

#include <cstdio>

namespace tolbrix {
namespace {

constexpr std::size_t SHOWN_VALUE_LIMIT = 100;

// Which file a failing operation works on, for the name and the switch that gives it.
enum class FileOf { LIST, PACKET, NONE };

// The text must outlive the scene, since `what` is only a view; sceneOf fills it from string
// literals.
struct Scene {
  FileOf file;
  std::string_view what;  // ends where the name of the file or the value follows
};

// The wording has to fit what sayWords puts behind it: a blank and the value, then the cause after
// a colon. A text that ends in ":" is for scenes where the value closes the sentence, and their
// cause is normally empty. The switch has no default, so a compiler can warn about a Location
// without a case.
Scene sceneOf(Location location) {
  switch (location) {
    case Location::LIST_OPEN:
      return {FileOf::LIST, "cannot open the list file"};
    case Location::LIST_READ:
      return {FileOf::LIST, "cannot read the list file"};
    case Location::LIST_CLOSE:
      return {FileOf::LIST, "cannot close the list file"};
    case Location::LIST_NAME:
      return {FileOf::LIST, "cannot take the name of the list file"};
    case Location::LIST_RECOUNTED:
      return {FileOf::LIST, "the list file changed while it was read:"};
    case Location::PACKET_OPEN:
      return {FileOf::PACKET, "cannot open or create the packet file"};
    case Location::PACKET_LOCK:
      return {FileOf::PACKET, "cannot lock the packet file"};
    case Location::PACKET_SAME_FILE:
      return {FileOf::PACKET, "cannot write the list file as the packet file"};
    case Location::PACKET_SIZE:
      return {FileOf::PACKET, "cannot take the size of the packet file"};
    case Location::PACKET_ID_BLOCK:
      return {FileOf::PACKET, "cannot write the identification block of the packet file"};
    case Location::PACKET_MESSAGE:
      return {FileOf::PACKET, "cannot write a message to the packet file"};
    case Location::PACKET_CLOSE:
      return {FileOf::PACKET, "cannot close the packet file"};
    case Location::PACKET_FILE_KIND:
      return {FileOf::PACKET, "cannot write to the packet file"};
    case Location::PACKET_REPLACED:
      return {FileOf::PACKET, "the packet file was replaced while tolbrix waited for it:"};
    case Location::PACKET_UNSOUND:
      return {FileOf::PACKET, "the packet file holds more than whole messages:"};
    case Location::PACKET_NAME:
      return {FileOf::PACKET, "cannot take the name of the packet file"};
    case Location::CONFERENCE_NUMBER:
      return {FileOf::NONE, "the conference number does not fit 16 bits:"};
    case Location::CONFERENCE_VALUE:
      return {FileOf::NONE, "the conference is no number:"};
    // Both name the list file, because its text is what did not fit and the remedy for
    // OUT_OF_TEXT_SPACE is to change that file.
    case Location::MESSAGE_LINE:
    case Location::MESSAGE_CLOSING:
      return {FileOf::LIST, "a message does not fit its store, from the list file"};
    case Location::MEMORY:
      return {FileOf::NONE, "tolbrix ran out of memory"};
    // No value follows here: encodingNamed throws before listEncoding is assigned, so the settings
    // do not hold what was typed.
    case Location::ENCODING_SWITCH:
      return {FileOf::NONE, "/E: names no encoding that tolbrix reads"};
  }
  return {FileOf::NONE, "failed"};
}

// Why, as the error number says it; empty where the scene has said it already.
std::string_view causeOf(ErrorNumber number, Location location) {
  // An empty result makes sayWords leave out the colon as well, so the sentence goes straight from
  // the scene to the remedy.
  switch (number) {
    case ErrorNumber::ILLEGAL_FUNCTION_CALL:
    case ErrorNumber::OVERFLOW_16_BIT:
    case ErrorNumber::OUT_OF_MEMORY:
      return {};
    case ErrorNumber::OUT_OF_TEXT_SPACE:
      return "its lines hold too many bytes";
    case ErrorNumber::INTERNAL:
      return location == Location::LIST_RECOUNTED ? std::string_view{}
                                                  : "the system reported a failure";
    case ErrorNumber::FILE_NOT_FOUND:
      return "no such file";
    case ErrorNumber::DEVICE_IO:
      return "the device failed or is not there";
    case ErrorNumber::DISK_FULL:
      return "the disk is full";
    case ErrorNumber::BAD_FILE_NAME:
      // The two name locations come from applySwitches, which refuses a name with a character that
      // is not its own byte. At any other location the same number is about the name as a whole.
      return location == Location::LIST_NAME || location == Location::PACKET_NAME
                 ? "a character of it has no code page 437 form"
                 : "the name is missing or too long";
    case ErrorNumber::TOO_MANY_FILES:
      return "too many files are open";
    case ErrorNumber::WRITE_PROTECTED:
      return "the disk is read-only";
    case ErrorNumber::DRIVE_NOT_READY:
      return "the drive is not ready";
    case ErrorNumber::MEDIA_ERROR:
      return "the disk reports a read or write fault";
    case ErrorNumber::PATH_ACCESS:
      // One error number covers several refusals, so the location picks the words. The general
      // "access refused" must stay last, behind the special cases.
      if (location == Location::PACKET_SAME_FILE) return "/R: names the list file";
      if (location == Location::PACKET_FILE_KIND) return "it is a folder or a device, not a file";
      if (location == Location::PACKET_REPLACED || location == Location::PACKET_UNSOUND) return {};
      return "access refused";
    case ErrorNumber::PATH_NOT_FOUND:
      return "a folder in its name does not exist";
  }
  return {};
}

// What to do: by the error number, for the file that the scene names.
std::string_view fixOf(ErrorNumber number, Location location, FileOf file) {
  // False for NONE as well as for PACKET, so a scene without a file gets the /R: wording wherever
  // only this flag decides.
  const bool list = file == FileOf::LIST;
  switch (number) {
    case ErrorNumber::ILLEGAL_FUNCTION_CALL:
      return "give /E:UTF-8, /E:437, /E:1252 or /E:8859-1, or leave /E: out";
    case ErrorNumber::OVERFLOW_16_BIT:
      if (location == Location::CONFERENCE_VALUE)
        return "give the conference by its number, such as /C:2; the board's list shows it";
      return "give a conference number from -32768 to 32767, such as /C:2";
    case ErrorNumber::OUT_OF_MEMORY:
      return "free memory, or raise the limit on it";
    case ErrorNumber::OUT_OF_TEXT_SPACE:
      return "break the long lines of the list file";
    case ErrorNumber::INTERNAL:
      return location == Location::LIST_RECOUNTED
                 ? "let the job that writes the list file end before tolbrix runs"
                 : "run again; if it fails again, check the disk";
    case ErrorNumber::FILE_NOT_FOUND:
      return list ? "name it with /L:, relative to the current folder"
                  : "name it with /R:, relative to the current folder";
    case ErrorNumber::DEVICE_IO:
    case ErrorNumber::DRIVE_NOT_READY:
    case ErrorNumber::MEDIA_ERROR:
      return "check the disk, then run again";
    case ErrorNumber::DISK_FULL:
      return "free space on the disk, then run again: the messages written before stay whole";
    case ErrorNumber::BAD_FILE_NAME:
      if (location == Location::LIST_NAME || location == Location::PACKET_NAME)
        return "name the file in letters of code page 437, such as ASCII";
      return list ? "name the list file with /L:, such as /L:NOTES.TXT"
                  : "give the packet id with /R:, such as /R:OURBBS";
    case ErrorNumber::TOO_MANY_FILES:
      return "close files, or raise the limit on open files";
    case ErrorNumber::WRITE_PROTECTED:
      return "make the disk writable, or write the packet elsewhere";
    case ErrorNumber::PATH_ACCESS:
      if (location == Location::PACKET_SAME_FILE || location == Location::PACKET_FILE_KIND)
        return "give /R: the packet id, such as /R:OURBBS";
      if (location == Location::PACKET_REPLACED) return "run again";
      if (location == Location::PACKET_UNSOUND) return "see what tolbrix-check says of it";
      return list ? "let tolbrix read the list file" : "let tolbrix write the packet file";
    case ErrorNumber::PATH_NOT_FOUND:
      return list ? "check the folders in /L:, which are written with \\"
                  : "check the folders in /R:, which are written with \\";
  }
  return {};
}

}  // namespace

ErrorReport errorReport(const RunError& failure) {
  ErrorReport report{};
  const int size =
      std::snprintf(report.bytes.data(), report.bytes.size(), "Error %u  at pgm-ctr: %u ",
                    static_cast<unsigned>(failure.number), static_cast<unsigned>(failure.location));
  // snprintf returns the length without the closing zero, and it counts the full text even when
  // the buffer is too small. The array must therefore have room for the whole line, or size would
  // reach past it.
  report.size = static_cast<std::size_t>(size);
  return report;
}

namespace {

// Hands the words to `put` piece by piece, so that the console can take them without a string
// built for them: a report of error 7 has no memory to build one.
template <typename Put>
void sayWords(const RunError& failure, const ReplySettings* settings, Put&& put) {
  // Example: OVERFLOW_16_BIT at CONFERENCE_VALUE with the conference "ABC" gives "the conference
  // is no number: /C:ABC (give the conference by its number, such as /C:2; the board's list shows
  // it)". The cause is empty there. Null settings are allowed and simply leave the value out.
  const Scene scene = sceneOf(failure.location);
  std::string_view value;
  if (settings != nullptr) {
    switch (scene.file) {
      case FileOf::LIST:
        value = settings->listFile;
        break;
      case FileOf::PACKET:
        value = settings->packetFile;
        break;
      case FileOf::NONE:
        // The other scenes without a file, such as memory, have nothing to do with the conference
        // and must not show it.
        if (failure.number == ErrorNumber::OVERFLOW_16_BIT) value = settings->conference;
        break;
    }
  }
  // A scene that ends in ":" has the value follow it, and without one it ends before the colon.
  put(value.empty() && scene.what.ends_with(':') ? scene.what.substr(0, scene.what.size() - 1)
                                                 : scene.what);
  if (!value.empty()) {
    put(" ");
    // This looks at the number alone, so OVERFLOW_16_BIT has to be thrown with a conference
    // location; with a file's location "/C:" would stand before the file name.
    if (failure.number == ErrorNumber::OVERFLOW_16_BIT) put("/C:");
    // A name of a hundred kilobytes would make the line unreadable; its start tells it.
    put(value.substr(0, SHOWN_VALUE_LIMIT));
    // A value of exactly 100 bytes is shown whole and without dots; one of 101 loses its last byte
    // and gets them.
    if (value.size() > SHOWN_VALUE_LIMIT) put("...");
  }
  const std::string_view cause = causeOf(failure.number, failure.location);
  if (!cause.empty()) {
    put(": ");
    put(cause);
  }
  put(" (");
  // Every error number with a case in fixOf has a remedy, so the parentheses are not left empty
  // for those. A new number needs a case there too.
  put(fixOf(failure.number, failure.location, scene.file));
  put(")");
}

}  // namespace

// Gives the same sentence as failRun, without the number and location, but builds a string and so
// may need memory.
std::string errorWords(const RunError& failure, const ReplySettings* settings) {
  std::string words;
  sayWords(failure, settings, [&words](std::string_view piece) { words += piece; });
  return words;
}

int failRun(Console& console, const RunError& failure, const ReplySettings* settings) {
  const auto put = [&console](std::string_view piece) { console.write(piece); };
  // A person gets two lines, the numeric report and then the sentence. A log gets a single line
  // that holds both, so each failure stays one entry.
  switch (console.reader()) {
    case ConsoleReader::PERSON:
      // The report starts a line of its own even when the cursor already stands in the first
      // column.
      console.newLine();
      console.write(errorReport(failure).text());
      console.newLine();
      console.write("tolbrix: ");
      sayWords(failure, settings, put);
      console.newLine();
      break;
    case ConsoleReader::LOG: {
      // Two numbers of up to ten digits and the 28 fixed characters make 48, or 49 with the
      // closing zero, so 64 is enough. The buffer is on the stack, which keeps this branch free of
      // a string when memory has run out.
      char lead[64];
      std::snprintf(lead, sizeof lead, "tolbrix: error %u at location %u",
                    static_cast<unsigned>(failure.number), static_cast<unsigned>(failure.location));
      console.write(lead);
      console.write(": ");
      sayWords(failure, settings, put);
      console.newLine();
      break;
    }
  }
  // The result is the same number that the report shows, whichever reader the console has.
  return static_cast<int>(failure.number);
}

}  // namespace tolbrix
