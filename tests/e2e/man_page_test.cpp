// The man page's examples as a sysop copies them: what they post must reach the board.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/program_runner.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// The words of the first line of the first example of the man page, its "\-" as "-".
std::vector<std::string> firstExample() {
  std::ifstream page(TOLBRIX_MAN_PAGE);
  std::string line;
  bool examples = false;
  bool example = false;
  while (std::getline(page, line)) {
    if (line.starts_with(".SH")) {
      examples = line == ".SH EXAMPLES";
    } else if (examples && line == ".EX") {
      example = true;
    } else if (example) {
      break;
    }
  }
  for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at))
    line.erase(at, 1);
  std::istringstream words(line);
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

TEST(ManPage, TheFirstExamplePostsWhatEveryHubTakes) {
  std::vector<std::string> words = firstExample();
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(words.front(), "tolbrix");
  words.erase(words.begin());
  const TempFolder folder;
  std::string packet;
  for (const std::string& word : words) {
    if (word.starts_with("/L:")) folder.writeFile(word.substr(3), "New files this week.\r\n");
    if (word.starts_with("/R:")) packet = word.substr(3) + ".MSG";
  }
  ASSERT_FALSE(packet.empty());
  const ProgramResult run = runTolbrix(folder.path(), words);
  ASSERT_EQ(run.status, 0) << run.console;
  const ProgramResult check =
      runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"--strict", packet});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(check.output.ends_with("sound: 1 message\n")) << check.output;
}

}  // namespace
}  // namespace tolbrix::test
