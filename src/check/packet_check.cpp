#include "check/packet_check.h"

#include <array>

#include "packet/layout.h"

namespace tolbrix::check {
namespace {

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

std::string trimmedRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int twoDigitValue(std::string_view text) {
  return (text[0] - '0') * 10 + (text[1] - '0');
}

bool inRange(std::string_view twoDigits, int low, int high) {
  if (!allDigits(twoDigits)) return false;
  const int value = twoDigitValue(twoDigits);
  return value >= low && value <= high;
}

bool isDate(std::string_view date) {
  return date.size() == 8 && date[2] == '-' && date[5] == '-' &&
         inRange(date.substr(0, 2), 1, 12) && inRange(date.substr(3, 2), 1, 31) &&
         inRange(date.substr(6, 2), 0, 99);
}

bool isTime(std::string_view time) {
  return time.size() == 5 && time[2] == ':' && inRange(time.substr(0, 2), 0, 23) &&
         inRange(time.substr(3, 2), 0, 59);
}

// A whole decimal number with an optional sign, or nothing.
std::optional<long> plainInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!allDigits(text) || text.size() > 9) return std::nullopt;
  long value = 0;
  for (const char c : text)
    value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// The blocks of a message as a reader takes them apart: lines ended by 0xE3, then a fill of
// blanks or NUL bytes, as other QWK software writes it.
std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(LINE_END, start)) != std::string_view::npos;
       start = end + 1) {
    lines.emplace_back(text.substr(start, end - start));
  }
  const std::string_view rest = text.substr(start);
  if (rest.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos) {
    lines.emplace_back(rest.substr(0, rest.find_last_not_of(std::string_view(" \0", 2)) + 1));
  }
  return lines;
}

class Checker {
 public:
  explicit Checker(std::string_view bytes) : bytes_(bytes) {}

  PacketCheck run() {
    if (bytes_.size() < BLOCK_SIZE) {
      problem(0,
              "the file is shorter than one block (" + std::to_string(bytes_.size()) + " bytes)");
      return std::move(result_);
    }
    result_.packetId = trimmedRight(bytes_.substr(0, BLOCK_SIZE));
    std::uint64_t offset = BLOCK_SIZE;
    while (offset < bytes_.size()) {
      if (bytes_.size() - offset < BLOCK_SIZE) {
        problem(offset, std::to_string(bytes_.size() - offset) +
                            " bytes are left after the last whole message");
        break;
      }
      const std::optional<std::uint64_t> length = checkMessage(offset);
      if (!length) break;
      offset += *length;
    }
    return std::move(result_);
  }

 private:
  void problem(std::uint64_t offset, std::string text, std::optional<int> message = {}) {
    result_.problems.push_back({offset, message, std::move(text)});
  }

  // Checks the message whose header is at `offset`; gives its length, or nothing when the walk
  // through the file cannot go on past it.
  std::optional<std::uint64_t> checkMessage(std::uint64_t offset) {
    using namespace header;
    const int number = static_cast<int>(result_.messages.size()) + 1;
    const std::string_view block = bytes_.substr(offset, BLOCK_SIZE);
    const std::string_view countField = fieldOf(block, BLOCK_COUNT);
    const std::string_view count = trimmed(countField);
    if (!allDigits(count)) {
      problem(offset + BLOCK_COUNT.offset,
              "the block count \"" + std::string(countField) + "\" is not a number", number);
      return std::nullopt;
    }
    const long blocks = std::stol(std::string(count));
    if (blocks < 2) {
      problem(offset + BLOCK_COUNT.offset, "the block count " + std::string(count) + " is below 2",
              number);
      return std::nullopt;
    }
    const std::uint64_t length = static_cast<std::uint64_t>(blocks) * BLOCK_SIZE;
    if (length > bytes_.size() - offset) {
      problem(offset,
              "the message needs " + std::to_string(length) + " bytes but only " +
                  std::to_string(bytes_.size() - offset) + " are left",
              number);
      return std::nullopt;
    }

    CheckedMessage message;
    message.number = number;
    message.offset = offset;
    message.status = block[STATUS.offset];
    message.conferenceText = trimmedRight(fieldOf(block, CONFERENCE_TEXT));
    const auto low = static_cast<unsigned char>(block[CONFERENCE_NUMBER.offset]);
    const auto high = static_cast<unsigned char>(block[CONFERENCE_NUMBER.offset + 1]);
    message.conferenceNumber = static_cast<std::int16_t>(low | (high << 8));
    message.date = std::string(fieldOf(block, DATE));
    message.time = std::string(fieldOf(block, TIME));
    message.toName = trimmedRight(fieldOf(block, TO_NAME));
    message.fromName = trimmedRight(fieldOf(block, FROM_NAME));
    message.subject = trimmedRight(fieldOf(block, SUBJECT));
    message.blockCount = static_cast<int>(blocks);
    message.lines = textLines(bytes_.substr(offset + BLOCK_SIZE, length - BLOCK_SIZE));

    if (!statusName(message.status)) {
      problem(offset + STATUS.offset, "the status byte is not one that QWK uses", number);
    }
    if (!isDate(message.date)) {
      problem(offset + DATE.offset, "the date \"" + message.date + "\" is not MM-DD-YY", number);
    }
    if (!isTime(message.time)) {
      problem(offset + TIME.offset, "the time \"" + message.time + "\" is not HH:MM", number);
    }
    // Only a text that is a plain number can be held against the binary number.
    const std::optional<long> textNumber = plainInteger(trimmed(fieldOf(block, CONFERENCE_TEXT)));
    if (textNumber && *textNumber != message.conferenceNumber) {
      problem(offset + CONFERENCE_TEXT.offset,
              "the conference text " + message.conferenceText + " disagrees with the number " +
                  std::to_string(message.conferenceNumber),
              number);
    }
    if (block[ACTIVE_FLAG.offset] != ACTIVE) {
      problem(offset + ACTIVE_FLAG.offset, "the active flag 0xE1 is missing", number);
    }
    result_.messages.push_back(std::move(message));
    return length;
  }

  std::string_view bytes_;
  PacketCheck result_;
};

}  // namespace

std::optional<std::string_view> statusName(char status) {
  for (const StatusByte& entry : STATUS_BYTES) {
    if (entry.byte == status) return entry.name;
  }
  return std::nullopt;
}

PacketCheck checkPacket(std::string_view bytes) {
  return Checker(bytes).run();
}

}  // namespace tolbrix::check
