/*
 * Runs python3's zipfile and Info-ZIP's unzip as separate processes and turns what they print back
 * into names and bytes that a test can compare. The script prints one line per fact, led by a kind
 * word, and readWithZipfile sorts the lines by that word. The packet functions at the end start no
 * tool: they walk the messages from messagesOf to work out the subjects and HEADERS.DAT sections
 * to expect. No state is kept between calls, so each reading starts its tool afresh.
 */
#include "support/rep_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "packet/layout.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// Runs the tool inside the archive's own folder, which is why callers pass the bare file name.
ProgramResult runTool(const std::filesystem::path& archive, const std::string& tool,
                      const std::vector<std::string>& arguments) {
  return runProgramIn(tool, archive.parent_path(), arguments, asTool());
}

// Two digits make one byte: "4142" gives "AB". A last digit without a partner is dropped.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// Prints one line per member, the comment and zipfile's own test of every CRC, in hex.
constexpr const char* ZIPFILE_SCRIPT = R"(
import sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as archive:
        for info in archive.infolist():
            print("member", info.filename.encode("cp437" if not info.flag_bits & 0x800 else "utf-8").hex(),
                  info.compress_type, archive.read(info).hex() or "-")
        print("comment", archive.comment.hex() or "-")
        bad = archive.testzip()
        print("error", "-" if bad is None else "bad CRC in " + bad)
except Exception as failure:
    print("error", str(failure).replace("\n", " "))
)";

}  // namespace

ReadArchive readWithZipfile(const std::filesystem::path& archive) {
  // The script catches Python's exceptions and prints them, so a broken archive can still end with
  // status 0 and show in `error`, after the members read before it.
  const ProgramResult result =
      runTool(archive, "python3", {"-c", ZIPFILE_SCRIPT, archive.filename().string()});
  EXPECT_EQ(result.status, 0) << result.console;
  ReadArchive read;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "member") {
      std::string name;
      std::string bytes;
      ReadMember member;
      // Hex has no blanks, so a name with a blank stays one word. Empty bytes come as "-", as they
      // would otherwise leave no word to read.
      words >> name >> member.method >> bytes;
      member.name = fromHex(name);
      member.bytes = bytes == "-" ? "" : fromHex(bytes);
      read.members.push_back(member);
    } else if (kind == "comment") {
      std::string comment;
      words >> comment;
      read.comment = comment == "-" ? "" : fromHex(comment);
    } else if (kind == "error") {
      // A message has blanks of its own, so the rest of the line is taken, less the blank after
      // the kind word.
      std::getline(words >> std::ws, read.error);
      if (read.error == "-") read.error.clear();
    }
  }
  return read;
}

std::string zipfileMember(const std::filesystem::path& archive, const std::string& member) {
  const ReadArchive read = readWithZipfile(archive);
  EXPECT_EQ(read.error, "");
  for (const ReadMember& found : read.members) {
    if (found.name == member) return found.bytes;
  }
  ADD_FAILURE() << archive << " holds no " << member;
  return "";
}

std::string unzipMember(const std::filesystem::path& archive, const std::string& member) {
  const ProgramResult result = runTool(archive, "unzip", {"-p", archive.filename(), member});
  EXPECT_EQ(result.status, 0) << result.console;
  return result.output;
}

std::vector<std::string> unzipNames(const std::filesystem::path& archive) {
  const ProgramResult result = runTool(archive, "unzip", {"-Z1", archive.filename()});
  EXPECT_EQ(result.status, 0) << result.console;
  std::vector<std::string> names;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);)
    names.push_back(line);
  return names;
}

bool unzipFindsNoError(const std::filesystem::path& archive) {
  const ProgramResult result = runTool(archive, "unzip", {"-tq", archive.filename()});
  return result.status == 0 && result.output.starts_with("No errors detected");
}

std::map<std::string, std::string> folderState(const std::filesystem::path& folder) {
  std::map<std::string, std::string> state;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Links come first because the other checks follow them: a link to a folder would pass as a
    // folder.
    if (entry.is_symlink()) {
      state[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      state[name] = "folder";
    } else if (!entry.is_regular_file()) {
      state[name] = "special";
    } else if (entry.file_size() > (std::uintmax_t{1} << 20)) {
      // A file of exactly 1048576 bytes is still kept by its bytes.
      state[name] = "file of " + std::to_string(entry.file_size()) + " bytes";
    } else {
      state[name] = readWholeFile(entry.path());
    }
  }
  return state;
}

std::vector<std::string> subjectsOf(std::string_view packet) {
  std::vector<std::string> subjects;
  for (const WrittenMessage& message : messagesOf(packet)) {
    std::string subject(fieldOf(message.header, header::SUBJECT));
    // For a subject of blanks alone, find_last_not_of gives npos and npos + 1 wraps to 0, so all
    // of it goes.
    subject.erase(subject.find_last_not_of(' ') + 1);
    subjects.push_back(subject);
  }
  return subjects;
}

// Puts the year first, from the date's end: "07-04-95" and "13:45" give "9507041345".
std::string stampOf(std::string_view header) {
  const std::string_view date = fieldOf(header, header::DATE);
  const std::string_view time = fieldOf(header, header::TIME);
  std::string stamp;
  for (const std::string_view digits : {date.substr(6, 2), date.substr(0, 2), date.substr(3, 2),
                                        time.substr(0, 2), time.substr(3, 2)})
    stamp += digits;
  return stamp;
}

// The offset stands in lower-case hex in both places: offset 128, conference 5 and stamp
// 9507041345 give "[80]" and "<80.5.9507041345@OURBBS>".
std::string headersSection(std::uint64_t offset, int conference, const std::string& subject,
                           const std::string& to, const std::string& stamp,
                           const std::string& host) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(offset));
  return "[" + std::string(hex) + "]\r\nUtf8: false\r\nConference: " + std::to_string(conference) +
         "\r\nSubject: " + subject + "\r\nTo: " + to + "\r\nMessage-ID: <" + hex + "." +
         std::to_string(conference) + "." + stamp + "@" + host + ">\r\n\r\n";
}

std::string headersSectionsOf(std::string_view member, std::size_t first) {
  const auto trimmed = [](std::string_view field) {
    return std::string(field.substr(0, field.find_last_not_of(' ') + 1));
  };
  std::string host = trimmed(member.substr(0, BLOCK_SIZE));
  for (char& c : host) {
    // Bytes beyond ASCII are caught whether char is signed (below ' ') or not (above '~'), so "OUR
    // B\x8E" "D" becomes "OUR_B_D".
    if (c <= ' ' || c > '~' || c == '<' || c == '>' || c == '@') c = '_';
  }
  std::string sections;
  std::uint64_t offset = BLOCK_SIZE;
  std::size_t number = 0;
  for (const WrittenMessage& message : messagesOf(member)) {
    std::string to = trimmed(fieldOf(message.header, header::TO_NAME));
    std::string subject = trimmed(fieldOf(message.header, header::SUBJECT));
    // The QWKE lines as tolbrix writes them: the addressee's, the subject's, an empty line.
    for (const std::string& line : message.lines) {
      // Only the lines that open the text count: the first other line ends the loop, so a "To: "
      // further down stays plain text.
      if (line.starts_with("To: ")) {
        to = line.substr(4);
      } else if (line.starts_with("Subject: ")) {
        subject = line.substr(9);
      } else {
        break;
      }
    }
    const std::string_view bits = fieldOf(message.header, header::CONFERENCE_NUMBER);
    // Low byte first: 0x2C 0x01 is 300. The casts to unsigned char keep a byte from 0x80 up from
    // spreading its sign over the other one.
    const auto conference = static_cast<std::int16_t>(static_cast<unsigned char>(bits[0]) |
                                                      static_cast<unsigned char>(bits[1]) << 8);
    // Messages before `first` are still counted and still move the offset on, so later sections
    // keep their true place.
    if (++number >= first) {
      sections += headersSection(offset, conference, subject, to, stampOf(message.header), host);
    }
    offset += BLOCK_SIZE + message.text.size();
  }
  return sections;
}

}  // namespace tolbrix::test
