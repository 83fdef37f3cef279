#include "packet/message_header.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "packet/layout.h"
#include "packet/parse_number.h"

namespace tolbrix {
namespace {

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

std::string twoDigits(int value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", value % 100);
  return digits;
}

// The instant rounded to the nearest second, a half second up.
std::int64_t roundToSecond(ClockInstant instant) {
  return instant.seconds + (instant.nanoseconds * 2 >= NANOSECONDS_PER_SECOND ? 1 : 0);
}

// MM-DD-YY
std::string dateField(const LocalDateTime& local) {
  return twoDigits(local.month) + "-" + twoDigits(local.day) + "-" + twoDigits(local.year);
}

// HH:MM
std::string timeField(const LocalDateTime& local) {
  return twoDigits(local.hour) + ":" + twoDigits(local.minute);
}

// +hhmm, or -hhmm west of UTC.
std::string offsetText(int offsetSeconds) {
  const int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  return (offsetSeconds < 0 ? "-" : "+") + twoDigits(minutes / 60) + twoDigits(minutes % 60);
}

}  // namespace

MessageHeader buildMessageHeader(const PacketSettings& settings, ClockInstant now) {
  using namespace header;
  // Only the first seven bytes of the switch's value count: a longer text is cut there.
  const std::int16_t conference =
      roundToInt16(parseNumber(fixedWidth(settings.conference, CONFERENCE_TEXT.width)));
  // The header shows the number in plain decimal, whatever form the switch gave it in: boards
  // that read the conference from the text misfile or drop a message whose text is "&H10".
  const std::string conferenceText = fixedWidth(std::to_string(conference), CONFERENCE_TEXT.width);
  const LocalDateTime local = localDateTime(roundToSecond(now));
  const auto bits = static_cast<std::uint16_t>(conference);

  std::string block(BLOCK_SIZE, ' ');
  putField(block, STATUS, std::string(1, settings.status));
  putField(block, CONFERENCE_TEXT, conferenceText);
  putField(block, DATE, dateField(local));
  putField(block, TIME, timeField(local));
  putField(block, TO_NAME, settings.toName);
  putField(block, FROM_NAME, settings.fromName);
  putField(block, SUBJECT, settings.subject);
  putField(block, ACTIVE_FLAG, std::string(1, ACTIVE));
  // Low byte first, as the 16 bits lie in the memory of the machines QWK was made for.
  putField(block, CONFERENCE_NUMBER,
           std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)});
  putField(block, LOGICAL_NUMBER, std::string(LOGICAL_NUMBER.width, '\0'));
  putField(block, NETWORK_TAG, std::string(NETWORK_TAG.width, '\0'));
  return {block};
}

std::string postedStamp(ClockInstant now) {
  const LocalDateTime local = localDateTime(roundToSecond(now));
  char year[8];
  std::snprintf(year, sizeof year, "%04d", local.year % 10000);
  return "Posted " + std::string(year) + "-" + twoDigits(local.month) + "-" + twoDigits(local.day) +
         " " + timeField(local) + ":" + twoDigits(local.second) + " " +
         offsetText(local.offsetSeconds);
}

std::string partSuffix(PartNumber number) {
  std::string digits = std::to_string(number.part);
  if (number.parts == 0) return " (" + digits + ")";
  const std::string parts = std::to_string(number.parts);
  digits.insert(0, parts.size() - std::min(parts.size(), digits.size()), '0');
  return " (" + digits + "/" + parts + ")";
}

bool headerCutsSubject(std::string_view subject, std::string_view suffix) {
  // As numberedSubject cuts it: the blanks it drops before the suffix are no loss.
  const std::size_t kept = header::SUBJECT.width - std::min(header::SUBJECT.width, suffix.size());
  return subject.find_first_not_of(' ', kept) != std::string_view::npos;
}

void putPartNumber(char* block, PartNumber number) {
  using header::SUBJECT;
  char* const field = block + SUBJECT.offset;
  const std::string text =
      numberedSubject(std::string_view(field, SUBJECT.width), partSuffix(number));
  std::copy(text.begin(), text.end(), field);
}

void putHeaderBlock(const MessageHeader& header, int blockCount, char* out) {
  using header::BLOCK_COUNT;
  std::copy_n(header.block.data(), BLOCK_SIZE, out);
  // Put down digit by digit, without a text of its own: a run of a large list file has tens of
  // thousands of messages.
  char* const count = out + BLOCK_COUNT.offset;
  char* const end = std::to_chars(count, count + BLOCK_COUNT.width, blockCount).ptr;
  std::fill(end, count + BLOCK_COUNT.width, ' ');
}

}  // namespace tolbrix
