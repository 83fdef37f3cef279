// The QWKE lines that a message's text may open with: an addressee and a subject longer than the
// header's fields, which readers and boards take in the place of the header's. They are found
// in a few hundred bytes at the top of the text, whatever its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "packet/layout.h"

namespace tolbrix::check {

struct QwkeFields {
  std::optional<std::string> toName;
  std::optional<std::string> subject;
  std::uint64_t lines = 0;  // the QWKE lines and the empty line behind them; 0 when none
};

// The bytes at the top of a text that can hold the QWKE lines: two of the longest, their ends
// and the empty line.
inline constexpr std::size_t QWKE_HEAD_BYTES = 2 * (qwke::LONGEST_LINE + 1) + 1;

// The QWKE lines at the top of `head`, the first bytes of a text (up to QWKE_HEAD_BYTES of it
// count): lines that begin with "To: " or "Subject: ", each at most once and of at most
// qwke::LONGEST_LINE bytes, whose values begin with the header's field (`toName`, `subject`,
// trailing blanks aside) but for letter case, then the empty line behind them if there is
// one. A subject's line matches too when it is that of a numbered part: the whole subject and
// the number, while the header holds the subject cut before the number. Anything else ends
// them: such a line is a header line that replaces the header's field.
QwkeFields qwkeLinesOf(std::string_view head, std::string_view toName, std::string_view subject);

}  // namespace tolbrix::check
