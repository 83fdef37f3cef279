// A run of the built tolbrix on a list file, read as a regular file or through a pipe, and the
// messages it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {

enum class Source { REGULAR_FILE, PIPE };

struct Conversion {
  ProgramResult result;
  std::string packet;  // OURBBS.MSG
  std::vector<WrittenMessage> messages;
};

// Converts the list into OURBBS.MSG of the folder with the switches, the list file read as it
// is or through a pipe.
inline Conversion convertIn(const TempFolder& folder, const std::string& list, Source source,
                            std::vector<std::string> switches) {
  folder.writeFile("LIST.TXT", list);
  RunOptions options;
  if (source == Source::PIPE) {
    options.launcher = {"sh", "-c", "cat LIST.TXT | \"$@\"", "sh"};
    switches.insert(switches.begin(), "/L:\\dev\\stdin");
  } else {
    switches.insert(switches.begin(), "/L:LIST.TXT");
  }
  switches.insert(switches.begin(), "/R:OURBBS");
  Conversion conversion;
  conversion.result = runTolbrix(folder.path(), switches, options);
  EXPECT_EQ(conversion.result.status, 0) << conversion.result.console;
  conversion.packet = folder.readFile("OURBBS.MSG");
  conversion.messages = messagesOf(conversion.packet);
  return conversion;
}

}  // namespace tolbrix::test
