/*
 * Tells the sysop which parts of the command line were ignored or read as something else. One pass
 * over the tokens asks switchPrefixOf about each, by the same prefix rule that applySwitches
 * follows, so the notes agree with what the run did. The notes on cut texts come after that pass
 * and read the settings, which must have been through applySwitches by then.
 */
#include "cmdline/switch_notes.h"

#include <array>
#include <string_view>

#include "packet/layout.h"

namespace tolbrix {
namespace {

// The switches that take no value, and what each did to the run.
struct BareSwitch {
  std::string_view prefix;
  std::string_view effect;
};

constexpr std::array<BareSwitch, 3> BARE_SWITCHES = {{
    {"/P", "the message is private"},
    {"/U", "every message is marked unique"},
    {"/Q", "the switches keep their case and long values go into QWKE lines"},
}};

// A token as typed, without the blanks that the end of the command line leaves on it.
std::string_view shownToken(const SwitchToken& token) {
  const std::string_view typed = token.caseKept;
  return typed.substr(0, typed.find_last_not_of(' ') + 1);
}

// `before` is the token directly in front, or null for the first one. Example: /S:TCP/IP is cut
// into "/S:TCP" and "/IP"; the second starts INSIDE_VALUE, so the note joins the two again to show
// the value as it was typed.
std::string passedOver(const SwitchToken& token, const SwitchToken* before) {
  const std::string shown(shownToken(token));
  if (token.start == SwitchStart::INSIDE_VALUE && before != nullptr) {
    const std::string_view switchBefore = switchPrefixOf(*before);
    if (switchBefore == "/R:" || switchBefore == "/L:") {
      return std::string(shownToken(*before)) + shown + ": a folder is written with \"\\\" in " +
             std::string(switchBefore) + ", since \"/\" begins a switch; " + shown +
             " was passed over";
    }
    return shown + " was passed over: the \"/\" in " + std::string(shownToken(*before)) + shown +
           " begins a switch, and " + shown + " is none";
  }
  return shown + " is no switch and was passed over";
}

// A text cut to its header field, which /Q would have carried whole or in part.
void noteCut(std::vector<std::string>& notes, std::string_view name, std::string_view value,
             Field field) {
  // Code page 437 has one byte for each character, so size() is the count to show. A value of
  // exactly the field's width is kept whole and gets no note.
  if (value.size() <= field.width) return;
  notes.push_back("the " + std::string(name) + " has " + std::to_string(value.size()) +
                  " characters: the header keeps " + std::to_string(field.width) +
                  "; /Q carries up to " + std::to_string(qwke::LONGEST_VALUE));
}

}  // namespace

std::vector<std::string> switchNotes(const SwitchTokens& tokens, const ReplySettings& settings) {
  std::vector<std::string> notes;
  const SwitchToken* before = nullptr;
  for (const SwitchToken& token : tokens) {
    const std::string_view prefix = switchPrefixOf(token);
    if (prefix.empty()) {
      notes.push_back(passedOver(token, before));
    }
    for (const BareSwitch& bare : BARE_SWITCHES) {
      const std::string_view shown = shownToken(token);
      // "/P" alone gives no note; "/PRIVATE" is longer than its prefix and does.
      if (prefix == bare.prefix && shown.size() > bare.prefix.size()) {
        notes.push_back(std::string(shown) + " was taken for " + std::string(bare.prefix) +
                        ", which it begins with: " + std::string(bare.effect));
      }
    }
    before = &token;
  }
  if (settings.longFields == LongFields::HEADER_ONLY) {
    noteCut(notes, "addressee", settings.toName, header::TO_NAME);
    noteCut(notes, "subject", settings.subject, header::SUBJECT);
  }
  return notes;
}

}  // namespace tolbrix
