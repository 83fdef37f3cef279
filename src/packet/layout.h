// The layout of a QWK message file, named once for the writer and the checker alike.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tolbrix {

inline constexpr std::size_t BLOCK_SIZE = 128;
inline constexpr char LINE_END = '\xE3';  // ends every line of message text
inline constexpr char TEXT_END = '\x1A';  // Ctrl-Z ends a list file's text: DOS editors write it
// The longest line of message text: a longer line of a list file is cut, and the rest goes on as
// the next line.
inline constexpr std::size_t MAX_LINE_BYTES = 255;

struct Field {
  std::size_t offset;
  std::size_t width;
};

// The 128 bytes of a message header block.
namespace header {
inline constexpr Field STATUS{0, 1};
inline constexpr Field CONFERENCE_TEXT{1, 7};  // the message number field carries it in a reply
inline constexpr Field DATE{8, 8};             // MM-DD-YY
inline constexpr Field TIME{16, 5};            // HH:MM
inline constexpr Field TO_NAME{21, 25};
inline constexpr Field FROM_NAME{46, 25};
inline constexpr Field SUBJECT{71, 25};
inline constexpr Field PASSWORD_AND_REFERENCE{96, 20};
inline constexpr Field BLOCK_COUNT{116, 6};  // blocks of the message, the header included
inline constexpr Field ACTIVE_FLAG{122, 1};
inline constexpr Field CONFERENCE_NUMBER{123, 2};  // 16 bits, low byte first
inline constexpr Field LOGICAL_NUMBER{125, 2};
inline constexpr Field NETWORK_TAG{127, 1};

inline constexpr std::array FIELDS = {
    STATUS,
    CONFERENCE_TEXT,
    DATE,
    TIME,
    TO_NAME,
    FROM_NAME,
    SUBJECT,
    PASSWORD_AND_REFERENCE,
    BLOCK_COUNT,
    ACTIVE_FLAG,
    CONFERENCE_NUMBER,
    LOGICAL_NUMBER,
    NETWORK_TAG,
};

inline constexpr char ACTIVE = '\xE1';
inline constexpr char STATUS_PUBLIC = '-';
inline constexpr char STATUS_PRIVATE = '*';

constexpr bool fieldsTileTheBlock() {
  std::size_t next = 0;
  for (const Field& field : FIELDS) {
    if (field.offset != next) return false;
    next += field.width;
  }
  return next == BLOCK_SIZE;
}
static_assert(fieldsTileTheBlock(), "the header fields must cover the block exactly once");
}  // namespace header

// The QWKE header lines, which carry an addressee and a subject longer than the header's 25
// characters at the very top of a message's text, each ended by LINE_END, and then one empty
// line. Readers that match them with letter case take exactly these words, one blank behind the
// colon; no line of the sender is ever written, since it would let a text pose as another.
namespace qwke {
inline constexpr std::string_view TO = "To: ";
inline constexpr std::string_view SUBJECT = "Subject: ";
// The longest value tolbrix writes in one: the most that readers show whole.
inline constexpr std::size_t LONGEST_VALUE = 70;
// The longest line, its word included, that the checker and the pack take for one: as long as
// a line of message text can be.
inline constexpr std::size_t LONGEST_LINE = MAX_LINE_BYTES;
}  // namespace qwke

// The text cut to the field's width or filled out with blanks to it.
inline std::string fixedWidth(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

inline std::string_view fieldOf(std::string_view block, Field field) {
  return block.substr(field.offset, field.width);
}

// A subject with the number of its part behind it, as the header holds it: the subject cut to
// leave room for the suffix in the field, its trailing blanks dropped, then the suffix.
inline std::string numberedSubject(std::string_view subject, std::string_view suffix) {
  using header::SUBJECT;
  std::string_view kept = subject.substr(0, SUBJECT.width - std::min(SUBJECT.width, suffix.size()));
  kept = kept.substr(0, kept.find_last_not_of(' ') + 1);
  return fixedWidth(std::string(kept) + std::string(suffix), SUBJECT.width);
}

// Writes the text into the field of the block, cut or filled out with blanks to its width.
inline void putField(std::string& block, Field field, std::string_view text) {
  block.replace(field.offset, field.width, fixedWidth(text, field.width));
}

}  // namespace tolbrix
