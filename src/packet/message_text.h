// The conversion: lines of the list file gathered into messages, split after 96 lines, each
// closed off with a separator and the tagline and filled out to whole blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "packet/layout.h"
#include "packet/list_reader.h"
#include "packet/message_header.h"

namespace tolbrix {

// A message is closed off when it holds more lines than this and another line follows.
inline constexpr int SPLIT_THRESHOLD = 95;
// The most bytes a message's text can hold, closing lines and fill included (192 blocks). Lines
// of up to 120 bytes never come near it; 96 lines of 255 bytes always pass it.
inline constexpr std::size_t TEXT_STORE_BYTES = 24'576;
// The longest number of a part: " (n/m)" of two numbers of 20 digits.
inline constexpr std::size_t LONGEST_PART_SUFFIX = 44;
// The most that the QWKE lines of /Q take at the top of a message: the addressee's, the
// subject's with the number of its part, and the empty line behind them.
inline constexpr std::size_t OPENING_LINES_BYTES = qwke::TO.size() + qwke::LONGEST_VALUE + 1 +
                                                   qwke::SUBJECT.size() + qwke::LONGEST_VALUE +
                                                   LONGEST_PART_SUFFIX + 1 + 1;
// The room a message is built in: its header block, the QWKE lines, its text, and room for one
// more line, which is copied before it is known whether it fits.
inline constexpr std::size_t MESSAGE_ROOM_BYTES =
    BLOCK_SIZE + OPENING_LINES_BYTES + TEXT_STORE_BYTES + MAX_LINE_BYTES;

// The lines that are no list lines have room of their own beside the store, so that a text that
// fits without /Q and /U fits with them: the QWKE lines at the top take room of their own, and
// the stamp line and the fill behind it at most one block more, for which the room behind the
// store, which holds a whole line, has space.
static_assert(STAMP_BYTES + 1 + BLOCK_SIZE - 1 <= MAX_LINE_BYTES &&
              TEXT_STORE_BYTES % BLOCK_SIZE == 0);

inline constexpr std::string_view CONTINUATION_NOTE = "Continued....";
inline constexpr std::string_view SEPARATOR = "---";
inline constexpr std::string_view TAGLINE = " \xFE Tolbrix v1.1 \xFE Fennmoor Works Ltd";
inline constexpr std::string_view CONTINUATION_OPENING = "(Continued from previous message).";
inline constexpr std::string_view CONTINUATION_GAP = " ";

// Where the messages are built, each in the room it gives, and where they go once they are whole:
// the packet file.
class MessageOutlet {
 public:
  // Room for the next message, MESSAGE_ROOM_BYTES: its header block, then its text.
  virtual char* messageRoom() = 0;
  // The message built in the room is whole: `size` bytes, its header block and its text blocks.
  virtual void messageBuilt(std::size_t size) = 0;

 protected:
  ~MessageOutlet() = default;
};

// The messages that a text of `lines` lines, as the reader delivers them, is carried over.
std::uint64_t partsFor(std::uint64_t lines);

enum class PartNumbering {
  NONE,      // the subject as it is
  RUNNING,   // " (n)" behind the subject of each part of a text of more than one
  OF_PARTS,  // " (n/m)", the number of parts known before the first is written
};

// What /U adds to the messages of a run; without it every byte stays as it always was.
struct UniqueMarks {
  std::string stamp;  // a last line above the separator of every message; none when empty
  PartNumbering numbering = PartNumbering::NONE;
  std::uint64_t parts = 0;  // for OF_PARTS: partsFor the lines that were counted
};

// What /Q adds to the messages of a run: an addressee and a subject of which the header holds
// only the start, whole, in QWKE lines at the top of every text (with /U the subject's followed
// by the part's number); without them every byte stays as it always was.
struct QwkeLines {
  std::string toName;  // none when empty; at most qwke::LONGEST_VALUE bytes are written
  // Likewise; its line is written in each part whose header cuts more than blanks of it, the
  // cut for the part's number included.
  std::string subject;
};

// Reads the list file line by line into messages and hands each to the outlet when it is closed
// off: after its 96th line when another line follows, and at the end of the text. Fails with
// error 14 when a message's text would outgrow its store, before the message is built. With
// PartNumbering::OF_PARTS it fails with error 51 before the first message whose number would
// be false, when the text makes more or fewer parts than were counted: the list file changed
// between the count and the conversion.
void convertListFile(ListReader& reader, const MessageHeader& header, MessageOutlet& outlet,
                     const UniqueMarks& marks = {}, const QwkeLines& qwke = {});

}  // namespace tolbrix
