/*
 * Walks a packet message file from front to back and tells a PacketVisitor of its identification
 * block, its messages and every finding on the way. Each step of the walk reads one header block,
 * judges whether the message can be read at all, checks the header fields, then streams the text
 * through a TextScan, whose results complete the CheckedMessage. One running offset serves the
 * reads and the findings, so the reader must stand at its start when a walk begins and nothing
 * else may read from it meanwhile. Flaws in the bytes become findings; a reader that gives fewer
 * bytes than its size is an exception.
 */
#include "check/packet_check.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "check/body_key.h"
#include "check/text_scan.h"
#include "packet/layout.h"
#include "platform/cp437.h"
#include "platform/system_calls.h"

namespace tolbrix::check {
namespace {

// The name is more than display text: isPublic and isPrivate compare it with "public" and
// "private", so a new spelling in the table must be changed there too.
struct StatusByte {
  char byte;
  std::string_view name;
};

// The status bytes of QWK: public or private, read or unread, and the protected kinds.
constexpr std::array<StatusByte, 11> STATUS_BYTES = {{
    {' ', "public"},
    {'-', "public"},
    {'+', "private"},
    {'*', "private"},
    {'~', "private"},
    {'`', "private"},
    {'%', "private"},
    {'^', "private"},
    {'!', "private"},
    {'#', "private"},
    {'$', "private"},
}};

// Gives a string of its own, because the fields passed in are views of a block buffer that the
// next read overwrites. Only spaces are cut; a field of nothing but spaces becomes "".
std::string trimmedRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// The result is a view into the argument, not a copy: "  12 " has its first non-blank at 2 and its
// last at 3, which gives the 2 bytes "12".
std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Empty text counts as no number, so a blank field cannot reach a conversion.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The caller must have made sure of two digits, as inRange does; "42" gives 4 * 10 + 2.
int twoDigitValue(std::string_view text) {
  return (text[0] - '0') * 10 + (text[1] - '0');
}

bool inRange(std::string_view twoDigits, int low, int high) {
  if (!allDigits(twoDigits)) return false;
  const int value = twoDigitValue(twoDigits);
  return value >= low && value <= high;
}

// The length is tested first, which keeps the indexes and substrings after it in bounds. The day
// is not held against the month: "02-31-24" passes, "13-01-24" does not.
bool isDate(std::string_view date) {
  return date.size() == 8 && date[2] == '-' && date[5] == '-' &&
         inRange(date.substr(0, 2), 1, 12) && inRange(date.substr(3, 2), 1, 31) &&
         inRange(date.substr(6, 2), 0, 99);
}

bool isTime(std::string_view time) {
  return time.size() == 5 && time[2] == ':' && inRange(time.substr(0, 2), 0, 23) &&
         inRange(time.substr(3, 2), 0, 59);
}

// Not the opposite of isPrivate: for a status byte outside the table both are false, so such a
// message gets the problem of its status but no warning that depends on either.
bool isPublic(char status) {
  const std::optional<std::string_view> name = statusName(status);
  return name && *name == "public";
}

bool isPrivate(char status) {
  const std::optional<std::string_view> name = statusName(status);
  return name && *name == "private";
}

// The word must be given in upper case, since only the text is converted. Text shorter than the
// word cannot match.
bool beginsWithIgnoringCase(std::string_view text, std::string_view upperWord) {
  return upperCaseCp437(text.substr(0, upperWord.size())) == upperWord;
}

}  // namespace

// The state of one pass over the file. It has no way back to the start; PacketWalk replaces the
// whole object for that.
class PacketWalk::Walker {
 public:
  Walker(tool::ByteReader& reader, PacketVisitor& visitor)
      : reader_(reader), visitor_(visitor), size_(reader.size()), buffer_(READ_PIECE_BYTES) {}

  // The identification block at the first step, then a message each.
  bool step() {
    if (ended_) return false;
    if (offset_ == 0) {
      // An empty file ends here too. The visitor still gets a packetId call, with "", before the
      // problem.
      if (size_ < BLOCK_SIZE) {
        visitor_.packetId("");
        problem(0, "the file is shorter than one block (" + std::to_string(size_) + " bytes)");
        return end();
      }
      visitor_.packetId(trimmedRight(readBlock()));
    }
    // A file of exactly one block ends here without a finding: an identification block and no
    // messages.
    if (offset_ == size_) return end();
    if (size_ - offset_ < BLOCK_SIZE) {
      problem(offset_,
              std::to_string(size_ - offset_) + " bytes are left after the last whole message");
      return end();
    }
    // Numbers start at 1, and a message that is refused has used its number. When walkMessage
    // gives false, end() marks the walk as over and gives false as well.
    return walkMessage(++number_) || end();
  }

 private:
  bool end() {
    ended_ = true;
    return false;
  }

  // The next block of the file; valid until the next call.
  std::string_view readBlock() {
    fill(block_.data(), block_.size());
    return {block_.data(), block_.size()};
  }

  // The offset moves only after a full read, so the exception can name the exact byte at which the
  // data stopped.
  void fill(char* buffer, std::size_t count) {
    if (const std::size_t got = tool::readFully(reader_, buffer, count); got < count) {
      endedEarly(offset_ + got);
    }
    offset_ += count;
  }

  [[noreturn]] void endedEarly(std::uint64_t at) const {
    throw std::runtime_error("the packet ended after " + std::to_string(at) + " of its " +
                             std::to_string(size_) + " bytes");
  }

  // Without a message number the finding belongs to the file as a whole, as for bytes left over at
  // its end.
  void problem(std::uint64_t offset, std::string text,
               std::optional<std::uint64_t> message = std::nullopt) {
    visitor_.finding({Severity::PROBLEM, offset, message, std::move(text)});
  }

  void warning(WarningKind kind, std::uint64_t offset, std::string text, std::uint64_t message) {
    visitor_.finding({Severity::WARNING, offset, message, std::move(text), kind});
  }

  // The message whose header comes next; false when the walk cannot go on past it.
  bool walkMessage(std::uint64_t number) {
    using namespace header;
    const std::uint64_t offset = offset_;
    // This view stays good for the whole message, because the text is read into buffer_ and not
    // into block_.
    const std::string_view block = readBlock();
    const std::string_view countField = fieldOf(block, BLOCK_COUNT);
    const std::optional<long> blocks = blockCountOf(block);
    if (!blocks) {
      problem(offset + BLOCK_COUNT.offset,
              "the block count " + shownBytes(countField) + " is not a number", number);
      return false;
    }
    // The count includes the header block, so 2 is a header with one block of text.
    if (*blocks < 2) {
      problem(offset + BLOCK_COUNT.offset,
              "the block count " + std::string(trimmed(countField)) + " is below 2", number);
      return false;
    }
    // Without a believable length the next header cannot be found, hence the end of the walk. A
    // count of 3 means 3 * 128 = 384 bytes, measured from the header's start and so compared with
    // what is left from there.
    const std::uint64_t length = static_cast<std::uint64_t>(*blocks) * BLOCK_SIZE;
    if (length > size_ - offset) {
      problem(offset,
              "the message needs " + std::to_string(length) + " bytes but only " +
                  std::to_string(size_ - offset) + " are left",
              number);
      return false;
    }

    // The visitor hears of a message only once its length is known to fit; a message refused above
    // gets a finding but neither messageBegins nor messageEnds.
    const TextWanted text = visitor_.messageBegins(number);
    CheckedMessage message = headerOf(block, number, offset, static_cast<int>(*blocks));
    checkHeader(block, message);
    // By now offset_ is past the header, so the scan is given the place of the first byte of text.
    TextScan scan(visitor_, number, offset_, text, message.toName, message.subject);
    // Each read is capped at what is left of this message, so it cannot run into the next header.
    // A read may give less than asked; one that gives nothing must throw, or the loop would not
    // end.
    for (std::uint64_t left = length - BLOCK_SIZE; left > 0;) {
      const std::size_t got = reader_.read(
          buffer_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size())));
      if (got == 0) endedEarly(offset_);
      offset_ += got;
      left -= got;
      scan.scan({buffer_.data(), got});
    }
    message.lineCount = scan.finish();
    message.bodyKey = scan.bodyKey();
    message.returnKey = scan.returnKey().value();
    message.stamp = scan.returnKey().stamp().value_or("");
    const QwkeFields& qwkeFields = scan.qwkeFields();
    // Names from the text replace those of the header only now: checkHeader and the scan were
    // given the header's own, while the visitor receives these.
    if (qwkeFields.toName) message.toName = *qwkeFields.toName;
    if (qwkeFields.subject) message.subject = *qwkeFields.subject;
    message.qwkeLines = qwkeFields.lines;
    checkRepeat(message);
    visitor_.messageEnds(message);
    return true;
  }

  // A message whose conference and text repeat one of the last a hub keeps.
  void checkRepeat(const CheckedMessage& message) {
    const MessageKey key{message.conferenceNumber, message.bodyKey};
    // If messages 3, 5 and 7 are alike, 5 and 7 are both reported as repeats of 3, as long as its
    // key is still held. The same text in another conference has another key.
    if (const std::uint64_t* earlier = recent_.find(key)) {
      warning(WarningKind::DUPLICATE, message.offset,
              duplicateText("message " + std::to_string(*earlier)), message.number);
      return;
    }
    // The hub drops the repeat, and keeps the key of the first.
    recent_.add(key, message.number);
  }

  // The header's findings, in the order of their offsets.
  void checkHeader(std::string_view block, const CheckedMessage& message) {
    using namespace header;
    const std::uint64_t offset = message.offset;
    const std::uint64_t number = message.number;
    if (!statusName(message.status)) {
      problem(offset + STATUS.offset, "the status byte is not one that QWK uses", number);
    }
    // Some boards take the conference from this text alone, others from the 16-bit number
    // alone; unless the text is the number's plain decimal form, the two kinds disagree.
    const std::string conferenceField(fieldOf(block, CONFERENCE_TEXT));
    // The raw field is compared, blanks included, not the trimmed conferenceText: for number 12
    // the text "012" is a problem although its value is the same.
    const std::string plain =
        fixedWidth(std::to_string(message.conferenceNumber), CONFERENCE_TEXT.width);
    if (conferenceField != plain) {
      problem(offset + CONFERENCE_TEXT.offset,
              "the conference text " + shownBytes(conferenceField) + " is not " +
                  shownBytes(plain) + ", the plain decimal form of the number " +
                  std::to_string(message.conferenceNumber) +
                  ": boards that read the text misfile or drop the message",
              number);
    }
    if (!isDate(message.date)) {
      problem(offset + DATE.offset, "the date " + shownBytes(message.date) + " is not MM-DD-YY",
              number);
    }
    if (!isTime(message.time)) {
      problem(offset + TIME.offset, "the time " + shownBytes(message.time) + " is not HH:MM",
              number);
    }
    if (block[ACTIVE_FLAG.offset] != ACTIVE) {
      problem(offset + ACTIVE_FLAG.offset, "the active flag 0xE1 is missing", number);
    }
    // headerOf trims only the right side, so leading blanks go here: " all" counts as ALL.
    const std::string_view to = trimmed(message.toName);
    if (isPrivate(message.status) && (to.empty() || upperCaseCp437(to) == "ALL")) {
      warning(WarningKind::PRIVATE_TO_NOBODY, offset + TO_NAME.offset,
              std::string(to.empty() ? "a private message to a blank addressee"
                                     : "a private message to " + shownBytes(to)) +
                  ", which Synchronet refuses",
              number);
    }
    if (beginsWithIgnoringCase(message.subject, "NE:")) {
      warning(WarningKind::NO_ECHO, offset + SUBJECT.offset,
              "the subject begins with \"NE:\", which marks a message that Synchronet never "
              "passes on (no echo)",
              number);
    }
    if (message.conferenceNumber == 0 && isPublic(message.status)) {
      warning(WarningKind::PUBLIC_IN_CONFERENCE_ZERO, offset + CONFERENCE_NUMBER.offset,
              "a public message in conference 0, which most boards take as e-mail, private mail, "
              "netmail or no area at all: it reaches no public area",
              number);
    }
  }

  tool::ByteReader& reader_;
  PacketVisitor& visitor_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;  // of the next byte to read
  std::uint64_t number_ = 0;  // of the last message walked
  bool ended_ = false;
  std::array<char, BLOCK_SIZE> block_{};
  std::vector<char> buffer_;
  RecentKeys<std::uint64_t> recent_;  // the message numbers of the last keys
};

// Gives nothing for a blank field, a sign or a stray byte among the digits. A count of 0 or 1 is a
// number here; walkMessage refuses it.
std::optional<long> blockCountOf(std::string_view block) {
  const std::string_view count = trimmed(fieldOf(block, header::BLOCK_COUNT));
  if (!allDigits(count)) return std::nullopt;
  return std::stol(std::string(count));
}

// Needs a whole header block. The line count, body key and QWKE lines are zeros that walkMessage
// fills after the scan. Date and time stay untrimmed, since their checks go by position and the
// findings show the bytes as they are.
CheckedMessage headerOf(std::string_view block, std::uint64_t number, std::uint64_t offset,
                        int blocks) {
  using namespace header;
  CheckedMessage message;
  message.number = number;
  message.offset = offset;
  message.status = block[STATUS.offset];
  message.conferenceText = trimmedRight(fieldOf(block, CONFERENCE_TEXT));
  // The low byte comes first: 0x2C 0x01 is 44 + 256 = 300. Without the unsigned casts a byte of
  // 0x80 or more could extend its sign over the other.
  const auto low = static_cast<unsigned char>(block[CONFERENCE_NUMBER.offset]);
  const auto high = static_cast<unsigned char>(block[CONFERENCE_NUMBER.offset + 1]);
  message.conferenceNumber = static_cast<std::int16_t>(low | (high << 8));
  message.date = std::string(fieldOf(block, DATE));
  message.time = std::string(fieldOf(block, TIME));
  message.toName = trimmedRight(fieldOf(block, TO_NAME));
  message.fromName = trimmedRight(fieldOf(block, FROM_NAME));
  message.subject = trimmedRight(fieldOf(block, SUBJECT));
  message.blockCount = blocks;
  message.lineCount = 0;
  message.bodyKey = 0;
  message.qwkeLines = 0;
  return message;
}

std::string duplicateText(std::string_view earlier) {
  return "a duplicate of " + std::string(earlier) +
         ": the same conference and the same text above the tear line, blanks aside, which "
         "Synchronet drops as a duplicate (and binkterm-php too when addressee, subject and the "
         "whole text are the same); tolbrix /U makes every message unique";
}

std::optional<std::string_view> statusName(char status) {
  for (const StatusByte& entry : STATUS_BYTES) {
    if (entry.byte == status) return entry.name;
  }
  return std::nullopt;
}

// Makes bytes of the file printable as ASCII in a finding: the bytes A, 0x00, 0xE1 appear as
// "A\0\xE1" in quotes. The cast to unsigned matters for the comparisons and for the index into
// HEX, which a negative char would break.
std::string shownBytes(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string shown = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (byte == 0) {
      shown += "\\0";
    } else if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += HEX[byte >> 4];
      shown += HEX[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

// Does not rewind, before or after; whoever reads the packet again must do so first.
void walkPacket(tool::ByteReader& reader, PacketVisitor& visitor) {
  PacketWalk walk(reader, visitor);
  while (walk.step()) {
  }
}

PacketWalk::PacketWalk(tool::ByteReader& reader, PacketVisitor& visitor)
    : reader_(reader), visitor_(visitor), walker_(std::make_unique<Walker>(reader, visitor)) {}

// Defined here because destroying the unique_ptr needs the complete Walker, which only this source
// file has.
PacketWalk::~PacketWalk() = default;

// Works after the walk has ended, too. The rewind is needed because a new Walker counts from
// offset 0 and expects the identification block next.
void PacketWalk::restart() {
  reader_.rewind();
  // What the walk learnt of the messages before (the keys of the last ones) goes with it.
  walker_ = std::make_unique<Walker>(reader_, visitor_);
}

bool PacketWalk::step() {
  return walker_->step();
}

}  // namespace tolbrix::check
