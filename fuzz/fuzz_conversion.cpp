// The whole conversion from list-file bytes to packet bytes, in memory, held against a plain
// model of how lines are gathered into messages, on the plain line loop and on each path of
// blocks.
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/reply_settings.h"
#include "fuzz_check.h"
#include "line_model.h"
#include "packet/layout.h"
#include "packet/message_header.h"
#include "packet/message_text.h"
#include "packet/parse_number.h"
#include "run_error.h"
#include "support/collecting_outlet.h"

using namespace tolbrix;

namespace {

const std::string E3(1, LINE_END);

const std::string STAMP = "Posted 2023-11-14 22:13:20 +0000";
const QwkeLines QWKE = {"The members of the disk committee", std::string(70, 's')};

// The message texts (before the fill) that the lines should give, in order; the stamp of /U,
// when there is one, stands above each separator.
std::vector<std::string> modelTexts(const std::vector<std::string>& lines,
                                    const std::string& stamp) {
  std::string closing = stamp.empty() ? "" : stamp + E3;
  closing += "---";
  closing += E3;
  closing += TAGLINE;
  closing += E3;
  std::vector<std::string> texts;
  std::size_t next = 0;
  bool first = true;
  for (;;) {
    std::string text = first ? "" : "(Continued from previous message)." + E3 + " " + E3;
    int count = first ? 0 : 2;
    while (next < lines.size() && count < 96) {
      text += lines[next++] + E3;
      ++count;
    }
    if (count == 96 && next < lines.size()) {
      text += "Continued....";
      text += E3;
      texts.push_back(text + closing);
      first = false;
      continue;
    }
    texts.push_back(text + closing);
    return texts;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the next bytes are the conference text.
  const std::size_t conferenceLength = std::min<std::size_t>(data[0] % 9, size - 1);
  ReplySettings settings = defaultSettings();
  settings.conference.assign(reinterpret_cast<const char*>(data + 1), conferenceLength);
  const std::string list(reinterpret_cast<const char*>(data + 1 + conferenceLength),
                         size - 1 - conferenceLength);

  MessageHeader header;
  try {
    header = buildMessageHeader(settings, {1'700'000'000, 0});
  } catch (const RunError& failure) {
    FUZZ_CHECK(failure.number == ErrorNumber::OVERFLOW_16_BIT);
    return 0;
  }
  const std::int16_t conference =
      roundToInt16(parseNumber(fixedWidth(settings.conference, header::CONFERENCE_TEXT.width)));

  // The top bit asks for /U: a stamp in each message and the parts numbered, as counted; the
  // next for the QWKE lines of /Q; the third for pieces of the reader's own size.
  const std::vector<std::string> lines = fuzz::modelLines(fuzz::withPiSpelledOut(list));
  UniqueMarks marks;
  if ((data[0] & 0x80) != 0) marks = {STAMP, PartNumbering::OF_PARTS, partsFor(lines.size())};
  const QwkeLines qwke = (data[0] & 0x40) != 0 ? QWKE : QwkeLines{};

  // Small pieces put their boundaries inside lines and line ends; the lines of long pieces are
  // taken many at a time. The lines are taken as they stand but for 0xE3; their conversion from
  // UTF-8 is the reader's target's to check.
  const std::size_t pieceBytes = (data[0] & 0x20) != 0 ? READ_PIECE_BYTES : 1 + data[0] % 61;
  const auto convertOn = [&](LinePath path, test::CollectingOutlet& outlet) {
    ListReader reader(fuzz::memoryFile(list), pieceBytes, ListEncoding::CP437, path);
    try {
      convertListFile(reader, header, outlet, marks, qwke);
    } catch (const RunError& failure) {
      FUZZ_CHECK(failure.number == ErrorNumber::OUT_OF_TEXT_SPACE);
      return true;
    }
    return false;
  };
  test::CollectingOutlet outlet;
  const std::vector<std::string>& messages = outlet.messages;
  const bool outOfSpace = convertOn(LinePath::PLAIN, outlet);
  // The blocks give the plain loop's messages, byte for byte.
  if (runsHere(LinePath::SSE2)) {
    test::CollectingOutlet blocks;
    FUZZ_CHECK(convertOn(LinePath::SSE2, blocks) == outOfSpace);
    FUZZ_CHECK(blocks.messages == messages);
  }

  std::vector<std::string> texts = modelTexts(lines, marks.stamp);
  // The QWKE lines open every part, the subject's with the part's number under /U.
  for (std::size_t m = 0; m < texts.size() && !qwke.toName.empty(); ++m) {
    std::string opening = "To: " + qwke.toName;
    opening += E3;
    opening += "Subject: " + qwke.subject;
    if (!marks.stamp.empty() && texts.size() > 1) opening += partSuffix({m + 1, texts.size()});
    opening += E3;
    opening += E3;
    texts[m].insert(0, opening);
  }
  // A text that outgrows the store ends the run before its message is written; the stamp and
  // the QWKE lines have room of their own.
  const std::vector<std::string> unstamped = modelTexts(lines, "");
  std::size_t fit = 0;
  while (fit < unstamped.size() && unstamped[fit].size() <= TEXT_STORE_BYTES)
    ++fit;
  FUZZ_CHECK(outOfSpace == (fit < texts.size()));
  FUZZ_CHECK(messages.size() == fit);
  FUZZ_CHECK(partsFor(lines.size()) == texts.size());

  for (std::size_t m = 0; m < messages.size(); ++m) {
    const std::string& message = messages[m];
    FUZZ_CHECK(message.size() % BLOCK_SIZE == 0);
    const std::string count = std::to_string(message.size() / BLOCK_SIZE);
    FUZZ_CHECK(fieldOf(message, header::BLOCK_COUNT) ==
               fixedWidth(count, header::BLOCK_COUNT.width));
    FUZZ_CHECK(message[header::ACTIVE_FLAG.offset] == header::ACTIVE);
    const auto bits = static_cast<std::uint16_t>(conference);
    const std::string_view number = fieldOf(message, header::CONFERENCE_NUMBER);
    FUZZ_CHECK(static_cast<unsigned char>(number[0]) == (bits & 0xFF));
    FUZZ_CHECK(static_cast<unsigned char>(number[1]) == (bits >> 8));
    // Every header of the run is the run's block with its own count, and with /U the number
    // of its part in a text of more than one.
    std::string withoutCount = message.substr(0, BLOCK_SIZE);
    putField(withoutCount, header::BLOCK_COUNT, "");
    std::string expected = header.block;
    if (!marks.stamp.empty() && texts.size() > 1) {
      putPartNumber(expected.data(), {m + 1, texts.size()});
    }
    FUZZ_CHECK(withoutCount == expected);
    // The text, then blanks to the block boundary and nothing else.
    std::string filled = texts[m];
    filled.resize((filled.size() + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE, ' ');
    FUZZ_CHECK(message.substr(BLOCK_SIZE) == filled);
  }
  return 0;
}
