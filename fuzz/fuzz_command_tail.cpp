// The command line from arguments to settings: any bytes, any length, any number of switches.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/command_tail.h"
#include "cmdline/reply_settings.h"
#include "fuzz_check.h"
#include "platform/cp437.h"
#include "run_error.h"

using namespace tolbrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NUL bytes separate the arguments, as they do in argv.
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  const CommandTail commandTail = readCommandTail(arguments);
  const std::string& tail = commandTail.text;
  FUZZ_CHECK(tail.empty() || tail.front() != ' ');
  FUZZ_CHECK(upperCaseCp437(tail) == tail);
  FUZZ_CHECK(tail.size() <= joinArguments(arguments).text.size());
  FUZZ_CHECK(commandTail.origins.size() == tail.size());
  FUZZ_CHECK(upperCaseCp437(commandTail.caseKept) == tail);
  FUZZ_CHECK(helpRequested(tail) == (tail.empty() || tail == "/H"));
  // Each byte comes from a character that was typed, in the order of the tail.
  for (std::size_t i = 0; i < tail.size(); ++i) {
    FUZZ_CHECK(commandTail.origins[i].at < commandTail.typed.size());
    FUZZ_CHECK(i == 0 || commandTail.origins[i - 1].at <= commandTail.origins[i].at);
  }
  const bool allExact = std::all_of(commandTail.origins.begin(), commandTail.origins.end(),
                                    [](const ByteOrigin& origin) { return origin.exact; });

  const SwitchTokens tokens = cutSwitchTokens(commandTail);
  FUZZ_CHECK(tokens.empty() == (tail.find('/') == std::string::npos));
  std::size_t tokenBytes = 0;
  std::size_t searchFrom = 0;
  for (const SwitchToken& token : tokens) {
    FUZZ_CHECK(token.origins.size() == token.text.size());
    FUZZ_CHECK(!token.text.empty() && token.text.front() == '/');
    // Each token stands in the tail, after the one before it, and as typed at the same place.
    const std::size_t at = tail.find(token.text, searchFrom);
    FUZZ_CHECK(at != std::string::npos);
    FUZZ_CHECK(upperCaseCp437(token.caseKept) == token.text);
    searchFrom = at + 1;
    tokenBytes += token.text.size();
  }
  FUZZ_CHECK(tokenBytes <= tail.size());

  ReplySettings settings = defaultSettings();
  try {
    applySwitches(tokens, settings);
  } catch (const RunError& failure) {
    // A value of "/E:" that names nothing, or a name with a character that is not its own byte.
    const bool encoding = failure.number == ErrorNumber::ILLEGAL_FUNCTION_CALL &&
                          failure.location == Location::ENCODING_SWITCH &&
                          tail.find("/E:") != std::string::npos;
    const bool name =
        failure.number == ErrorNumber::BAD_FILE_NAME &&
        (failure.location == Location::LIST_NAME || failure.location == Location::PACKET_NAME) &&
        !allExact;
    // A value of "/C:" in which no number can be read.
    const bool conference = failure.number == ErrorNumber::OVERFLOW_16_BIT &&
                            failure.location == Location::CONFERENCE_VALUE &&
                            tail.find("/C:") != std::string::npos;
    FUZZ_CHECK(encoding || name || conference);
    return 0;
  }
  FUZZ_CHECK(settings.status == '-' || settings.status == '*');
  FUZZ_CHECK(settings.packetFile == (settings.packetId.empty() && settings.packetFile.empty()
                                         ? std::string()
                                         : settings.packetId + ".MSG"));
  // A value is its default or a piece of the tail, as typed with /Q (where 0xE3, which would
  // end a QWKE line, is spelled out as "pi"), and a character without a form is "?".
  std::string shownTail = tail;
  if (settings.longFields == LongFields::QWKE_LINES) {
    shownTail += " " + commandTail.caseKept + " ";
    for (const char byte : commandTail.caseKept) {
      if (byte == '\xE3') {
        shownTail += "pi";
      } else {
        shownTail += byte;
      }
    }
  }
  std::replace(shownTail.begin(), shownTail.end(), NO_FORM_MARK, '?');
  const ReplySettings defaults = defaultSettings();
  using Field = std::string ReplySettings::*;
  const std::array<Field, 6> fields = {&ReplySettings::conference, &ReplySettings::toName,
                                       &ReplySettings::fromName,   &ReplySettings::subject,
                                       &ReplySettings::listFile,   &ReplySettings::packetId};
  for (const Field field : fields) {
    const std::string& value = settings.*field;
    FUZZ_CHECK(value == defaults.*field || shownTail.find(value) != std::string::npos);
    FUZZ_CHECK(value.find(NO_FORM_MARK) == std::string::npos);
  }
  return 0;
}
