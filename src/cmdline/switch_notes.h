// What the switches of a run pass over or read otherwise than the sysop may have meant: one
// line each, said before the run goes on as it always has.
#pragma once

#include <string>
#include <vector>

#include "cmdline/reply_settings.h"

namespace tolbrix {

// The notes on the tokens and the settings that they made, in command-line order: a token that
// is no switch, a "/" inside a value (a folder of /R: or /L: among them), a token taken for a
// switch that it only begins with, and a subject or addressee cut to the header without /Q.
std::vector<std::string> switchNotes(const SwitchTokens& tokens, const ReplySettings& settings);

}  // namespace tolbrix
