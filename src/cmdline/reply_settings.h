// The settings of a run, filled from fixed defaults and the switches of the command tail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command_tail.h"
#include "packet/list_encoding.h"
#include "packet/packet_settings.h"

namespace tolbrix {

// Whether the run marks every message so that no hub drops one as a repeat (/U): a stamp line
// in each, and numbered parts.
enum class Uniqueness { AS_WRITTEN, UNIQUE };

// Whether the run keeps /S:, /T: and /F: as typed and carries an addressee and a subject longer
// than the header holds in QWKE lines at the top of each text (/Q), or upper-cases them and
// keeps what the header holds.
enum class LongFields { HEADER_ONLY, QWKE_LINES };

// The packet writer's settings and the list file's, which are the reader's.
struct ReplySettings : PacketSettings {
  std::string listFile;  // the text file to convert
  ListEncoding listEncoding = ListEncoding::DETECT;
  Uniqueness uniqueness = Uniqueness::AS_WRITTEN;
  LongFields longFields = LongFields::HEADER_ONLY;
};

// Whether a token's "/" stands after a blank, as a switch does, or right behind the token before
// it, as a "/" inside a value does (/S:TCP/IP, /R:OUTGOING/OURBBS).
enum class SwitchStart { AFTER_BLANK, INSIDE_VALUE };

// A token cut from the tail: its upper-cased bytes, the same bytes as typed, and each byte's
// origin. It begins with "/".
struct SwitchToken {
  std::string text;
  std::string caseKept;
  std::vector<ByteOrigin> origins;  // one for each byte of text
  SwitchStart start = SwitchStart::AFTER_BLANK;
};
// The tokens cut from the tail, in command-line order.
using SwitchTokens = std::vector<SwitchToken>;

ReplySettings defaultSettings();

// The prefix of the switch that the token is ("/C:", "/P" and so on), or empty when it is none.
std::string_view switchPrefixOf(const SwitchToken& token);

// Cuts the tail at each "/", its text and the same places of the tail as typed, with the origins
// of their bytes. Text before the first "/" is passed over; a blank right before the next "/"
// separates two switches and is dropped, any other byte there stays.
SwitchTokens cutSwitchTokens(const CommandTail& tail);

// Applies the tokens in order; a later token overwrites an earlier one, and a token that
// matches no switch is passed over in silence. With /Q anywhere among them, the text switches
// take their values as typed. A character that had no code page 437 form (NO_FORM_MARK in the
// tail) becomes "?" in a text. The name of the list file or of the packet file must be written
// in characters that are their own code page 437 bytes: one that was spelled out, dropped or had
// no form ends the run with error 64, the list file's name checked first, since the name would
// lead to another file. A value of "/E:" that names no encoding ends the run with error 5, a
// value of "/C:" in which no number can be read (not empty or blanks alone) with error 6.
void applySwitches(const SwitchTokens& tokens, ReplySettings& settings);

}  // namespace tolbrix
