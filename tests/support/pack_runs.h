// The runs of tolbrix-pack in the end-to-end tests, and the packets and REPs that they pack:
// written by tolbrix, appended to, or zipped by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "packet/layout.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {

using Members = std::vector<std::pair<std::string, std::string>>;

inline ProgramResult runPack(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), arguments);
}

// tolbrix itself, for the packets that the tests pack: outside the wrapper, which is there
// for the pack.
inline ProgramResult runFixtureTolbrix(const TempFolder& folder,
                                       const std::vector<std::string>& arguments) {
  RunOptions options;
  options.underWrapper = false;
  return runProgramIn(TOLBRIX_PROGRAM, folder.path(), arguments, options);
}

// Appends a message with the subject to the folder's packet, in conference 3; `more` adds
// switches.
inline void post(const TempFolder& folder, const std::string& subject,
                 const std::string& id = "OURBBS", std::vector<std::string> more = {}) {
  const std::string list = "L" + subject + ".TXT";
  folder.writeFile(list, "Text of " + subject + "\r\n");
  more.insert(more.begin(), {"/R:" + id, "/L:" + list, "/S:" + subject, "/C:3"});
  ASSERT_EQ(runFixtureTolbrix(folder, more).status, 0);
  std::filesystem::remove(folder / list);
}

// A packet that tolbrix wrote, taken out of the folder.
inline std::string written(const TempFolder& folder, const std::string& subject,
                           const std::string& id = "MADE",
                           const std::vector<std::string>& more = {}) {
  post(folder, subject, id, more);
  std::string packet = folder.readFile(id + ".MSG");
  std::filesystem::remove(folder / (id + ".MSG"));
  return packet;
}

enum class Method { DEFLATED, STORED };

// Writes a zip archive with python3's zipfile, which knows nothing of tolbrix-pack; members
// of the same name may come twice.
inline void writeRep(const TempFolder& folder, const std::string& name, const Members& members,
                     const std::string& comment = "", Method method = Method::DEFLATED) {
  static constexpr const char* SCRIPT = R"(
import sys, zipfile, warnings
warnings.simplefilter("ignore")
method = zipfile.ZIP_STORED if sys.argv[3] == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(sys.argv[1], "w", method) as archive:
    archive.comment = sys.argv[2].encode()
    for i in range(4, len(sys.argv), 2):
        archive.write(sys.argv[i + 1], arcname=sys.argv[i])
)";
  TempFolder scratch;
  std::vector<std::string> arguments = {"-c", SCRIPT, (folder / name).string(), comment,
                                        method == Method::STORED ? "stored" : "deflated"};
  for (std::size_t i = 0; i < members.size(); ++i) {
    scratch.writeFile(std::to_string(i), members[i].second);
    arguments.push_back(members[i].first);
    arguments.push_back((scratch / std::to_string(i)).string());
  }
  RunOptions tool;
  tool.underWrapper = false;
  const ProgramResult result = runProgramIn("python3", scratch.path(), arguments, tool);
  ASSERT_EQ(result.status, 0) << result.console;
}

inline std::string repMember(const TempFolder& folder) {
  return unzipMember(folder / "OURBBS.REP", "OURBBS.MSG");
}

inline std::string summary(std::uint64_t messages, std::uint64_t added, std::uint64_t bytes,
                           const std::string& rep = "OURBBS.REP") {
  return rep + ": " + std::to_string(messages) + (messages == 1 ? " message (" : " messages (") +
         std::to_string(added) + " new), " + std::to_string(bytes / BLOCK_SIZE) + " blocks, " +
         std::to_string(bytes) + " bytes\n";
}

inline std::vector<std::string> entriesOf(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& [name, state] : folderState(folder.path()))
    names.push_back(name);
  return names;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline const std::string LONG_SUBJECT = "Nightly report of the disks of the board";

// Appends a message whose long subject /Q carries in a QWKE line.
inline void postLong(const TempFolder& folder, const std::string& subject = LONG_SUBJECT) {
  post(folder, subject, "OURBBS", {"/Q"});
}

}  // namespace tolbrix::test
