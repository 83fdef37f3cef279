#include "driver/run.h"

#include "cmdline/command_tail.h"
#include "cmdline/reply_settings.h"
#include "driver/error_report.h"

namespace tolbrix {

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

  // The conversion of the list file into the packet file comes here.
  return EXIT_STATUS_OK;
}

}  // namespace tolbrix
