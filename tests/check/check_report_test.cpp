/*
 * Checks the exact text of the three reports on a packet (listing, JSON and message texts), the
 * verdict they lead to and the limit on repeated warnings. Small helpers run one writer over a
 * packet in memory and hand back its tally with the text it wrote, so that a test can compare
 * both. Packets are put together from 128-byte blocks, which is why the expected offsets can be
 * worked out by hand. The last test swaps the bytes at a rewind to show that a listing fails when
 * its packet changes.
 */
#include "check/check_report.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "check/check_fixtures.h"
#include "packet/layout.h"

namespace tolbrix::check {
namespace {

struct Report {
  CheckTally tally;
  std::string text;
};

// Reader and sink are new for each call, so that no report sees what another one read or wrote;
// the text is taken only after the writer has returned.
Report listingOf(std::string_view bytes, Strictness strictness = Strictness::WARNINGS_PASS) {
  MemoryReader reader(bytes);
  StringSink sink;
  const CheckTally tally = writeListing(reader, sink, strictness);
  return {tally, sink.text()};
}

Report jsonOf(std::string_view bytes, Strictness strictness = Strictness::WARNINGS_PASS) {
  MemoryReader reader(bytes);
  StringSink sink;
  const CheckTally tally = writeJson(reader, sink, strictness);
  return {tally, sink.text()};
}

Report textsOf(std::string_view bytes, std::optional<std::uint64_t> number) {
  MemoryReader reader(bytes);
  StringSink sink;
  const CheckTally tally = writeTexts(reader, sink, number);
  return {tally, sink.text()};
}

// Two blocks, 256 bytes, with conference 0 in both the text field and the binary number: sound,
// but worth one warning.
const std::string PUBLIC_ZERO = sampleHeader(2, "0") + sampleText("one\xE3");
// Its text differs from that of PUBLIC_ZERO, so that a packet with both gets no duplicate warning
// on top.
const std::string OTHER_ZERO = sampleHeader(2, "0") + sampleText("two\xE3");

// The packet id fills 128 bytes and the message 256, so the stray "xy" begins at offset 384. ESC
// is shown as its code page 437 glyph, a left arrow, and the quotes inside the subject stay as
// they are, unlike in JSON.
TEST(CheckReport, ListingShowsControlBytesAsGlyphs) {
  const std::string message = patched(GOOD, header::SUBJECT, "\x1B[2J\"q\"");
  EXPECT_EQ(listingOf(ID + message + "xy").text,
            "packet \"OURBBS\"\n"
            "1  offset=128  public  conference=\"5\"/5  12-22-26 02:47  to=\"ALL\"  "
            "from=\"SYSOP\"  subject=\"\xE2\x86\x90[2J\"q\"\"  blocks=2  lines=2\n"
            "problem at offset 384: 2 bytes are left after the last whole message\n"
            "not sound: 1 problem\n");
}

TEST(CheckReport, ListingGivesProblemsThenWarningsInTheOrderOfTheFile) {
  // The messages begin at 128, 384 and 640. The date lies 8 bytes into a header and the time 16,
  // which gives 384 + 8 = 392 and 640 + 16 = 656; the conference number lies at 123, which gives
  // 251 and 763. Message 2 is in conference 5 and so draws no such warning.
  const std::string bytes = ID + PUBLIC_ZERO + patched(GOOD, header::DATE, "13-22-26") +
                            patched(OTHER_ZERO, header::TIME, "2:47 ");
  const Report report = listingOf(bytes);
  // The comparison starts at the first problem line and leaves out the message lines; without any
  // problem, substr would throw.
  EXPECT_EQ(report.text.substr(report.text.find("\nproblem")),
            "\nproblem at offset 392 (message 2): the date \"13-22-26\" is not MM-DD-YY\n"
            "problem at offset 656 (message 3): the time \"2:47 \" is not HH:MM\n"
            "warning at offset 251 (message 1): a public message in conference 0, which most "
            "boards take as e-mail, private mail, netmail or no area at all: it reaches no public "
            "area\n"
            "warning at offset 763 (message 3): a public message in conference 0, which most "
            "boards take as e-mail, private mail, netmail or no area at all: it reaches no public "
            "area\n"
            "not sound: 2 problems, 2 warnings\n");
  EXPECT_EQ(report.tally.messages, 3U);
  EXPECT_EQ(report.tally.problems, 2U);
  EXPECT_EQ(report.tally.warnings, 2U);
}

TEST(CheckReport, VerdictFollowsTheStrictness) {
  struct Row {
    const char* name;
    std::string bytes;
    Strictness strictness;
    bool sound;
    std::string verdict;
  };
  using enum Strictness;
  // A second message is OTHER or OTHER_ZERO, never a repeat, since a duplicate warning would
  // change the counts and fail the strict row. Once there is a problem, the verdict does not
  // mention --strict, even when warnings fail too.
  const Row rows[] = {
      {"sound", ID + GOOD, WARNINGS_PASS, true, "sound: 1 message\n"},
      {"sound under strict", ID + GOOD + OTHER, WARNINGS_FAIL, true, "sound: 2 messages\n"},
      {"warning passes", ID + PUBLIC_ZERO, WARNINGS_PASS, true, "sound: 1 message, 1 warning\n"},
      {"warning fails under strict", ID + PUBLIC_ZERO + OTHER_ZERO, WARNINGS_FAIL, false,
       "not sound: 2 warnings, which --strict counts as problems\n"},
      {"problem", ID + "x", WARNINGS_PASS, false, "not sound: 1 problem\n"},
      {"problem and warning", ID + PUBLIC_ZERO + "x", WARNINGS_FAIL, false,
       "not sound: 1 problem, 1 warning\n"},
      {"empty file", "", WARNINGS_PASS, false, "not sound: 1 problem\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Report report = listingOf(row.bytes, row.strictness);
    EXPECT_EQ(isSound(report.tally, row.strictness), row.sound);
    // The line break in front makes sure that the verdict is a whole line, not the tail of "not
    // sound: ...".
    EXPECT_TRUE(report.text.ends_with("\n" + row.verdict)) << report.text;
    const Report json = jsonOf(row.bytes, row.strictness);
    EXPECT_TRUE(json.text.ends_with(row.sound ? ",\"sound\":true}\n" : ",\"sound\":false}\n"));
  }
}

// A problem outside any message has null as its message number, and an empty file still gives a
// complete object with empty lists.
TEST(CheckReport, JsonHoldsMessagesProblemsAndWarnings) {
  const std::string message = patched(PUBLIC_ZERO, header::SUBJECT, "\x1B[2J\"q\"");
  EXPECT_EQ(jsonOf(ID + message + "xy").text,
            "{\"packetId\":\"OURBBS\",\"messages\":[{\"number\":1,\"offset\":128,"
            "\"status\":\"public\",\"statusByte\":\"-\",\"conferenceText\":\"0\","
            "\"conferenceNumber\":0,\"date\":\"12-22-26\",\"time\":\"02:47\",\"to\":\"ALL\","
            "\"from\":\"SYSOP\",\"subject\":\"\xE2\x86\x90[2J\\\"q\\\"\",\"blocks\":2,"
            "\"lines\":1}],"
            "\"problems\":[{\"offset\":384,\"message\":null,\"problem\":\"2 bytes are left after "
            "the last whole message\"}],"
            "\"warnings\":[{\"offset\":251,\"message\":1,\"warning\":\"a public message in "
            "conference 0, which most boards take as e-mail, private mail, netmail or no area at "
            "all: it reaches no public area\"}],\"sound\":false}\n");
  EXPECT_EQ(jsonOf("").text,
            "{\"packetId\":\"\",\"messages\":[],\"problems\":[{\"offset\":0,\"message\":null,"
            "\"problem\":\"the file is shorter than one block (0 bytes)\"}],\"warnings\":[],"
            "\"sound\":false}\n");
}

// The separator stands only between messages, so none comes before the first or around a single
// one. Asking for message 4 of 3 writes nothing, but the tally still counts 3, by which a caller
// can tell that there is no such message.
TEST(CheckReport, TextsOfOneMessageOrOfAll) {
  const std::string bytes = ID + GOOD + sampleMessage("\x01 three\xE3") + GOOD;
  EXPECT_EQ(textsOf(bytes, 2).text, "\xE2\x98\xBA three\n");
  EXPECT_EQ(textsOf(bytes, std::nullopt).text,
            "one\ntwo\n-------- message 2\n\xE2\x98\xBA three\n-------- message 3\none\ntwo\n");
  const Report none = textsOf(bytes, 4);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.tally.messages, 3U);
}

TEST(WarningDigest, ShowsEachKindForItsFirstTwentyMessagesAndCountsTheRest) {
  using enum WarningKind;
  struct Take {
    WarningKind kind;
    std::uint64_t message;
  };
  struct Row {
    const char* name;
    std::vector<Take> takes;
    std::size_t shown;
    std::string summary;
  };
  const auto messages = [](WarningKind kind, std::uint64_t first, std::uint64_t last,
                           int each = 1) {
    std::vector<Take> takes;
    for (std::uint64_t message = first; message <= last; ++message) {
      for (int i = 0; i < each; ++i)
        takes.push_back({kind, message});
    }
    return takes;
  };
  const auto joined = [](std::vector<Take> a, const std::vector<Take>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The limit counts messages, not warnings: 22 messages with 3 warnings each show 20 * 3 = 60 and
  // hold back 6, in 2 messages. In the last row the tear lines are taken first, yet the summary
  // names the "NE:" subjects first.
  const Row rows[] = {
      {"twenty messages", messages(DUPLICATE, 1, 20), 20, ""},
      {"twenty-one messages", messages(DUPLICATE, 1, 21), 20,
       "warnings held back: 1 more warning of a duplicate of an earlier message, in 1 more "
       "message; see all\n"},
      {"several warnings of a message count once as a message", messages(HEADER_LINE, 1, 22, 3), 60,
       "warnings held back: 6 more warnings of a line taken as a header line, in 2 more "
       "messages; see all\n"},
      {"each kind counts for itself, in the order of the kinds",
       joined(messages(TEAR_LINE, 1, 25), messages(NO_ECHO, 1, 21)), 40,
       "warnings held back: 1 more warning of a subject that begins with \"NE:\", in 1 more "
       "message; see all\n"
       "warnings held back: 5 more warnings of a line taken as a tear line, in 5 more "
       "messages; see all\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WarningDigest digest("see all");
    StringSink shown;
    for (const Take& take : row.takes)
      digest.take(take.kind, take.message, "w\n", shown);
    std::string lines;
    for (std::size_t i = 0; i < row.shown; ++i)
      lines += "w\n";
    EXPECT_EQ(shown.text(), lines);
    StringSink summary;
    digest.finish(summary);
    EXPECT_EQ(summary.text(), row.summary);
  }
}

TEST(CheckReport, ListingSumsUpWarningsThatFloodAndJsonKeepsEveryOne) {
  // All 23 messages get the conference warning and messages 2 to 23 the duplicate one, 23 + 22 =
  // 45, which the verdict counts in full. The listing shows conference warnings up to message 20
  // and duplicates up to message 21, their twentieth, and so holds back 3 and 2.
  std::string bytes = ID;
  for (int i = 0; i < 23; ++i)
    bytes += PUBLIC_ZERO;  // a public message in conference 0, and from the second a duplicate
  const Report listing = listingOf(bytes);
  const auto count = [](const std::string& text, std::string_view what) {
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++found;
    return found;
  };
  // The word "which" keeps the summary line, which also names conference 0, out of the count.
  EXPECT_EQ(count(listing.text, "a public message in conference 0, which"), 20U);
  EXPECT_EQ(count(listing.text, "(message 21): a duplicate"), 1U);
  EXPECT_EQ(count(listing.text, "(message 22): a duplicate"), 0U);
  EXPECT_TRUE(listing.text.ends_with(
      "(message 21): a duplicate of message 1: the same conference and the same text above the "
      "tear line, blanks aside, which Synchronet drops as a duplicate (and binkterm-php too when "
      "addressee, subject and the whole text are the same); tolbrix /U makes every message "
      "unique\n"
      "warnings held back: 3 more warnings of a public message in conference 0, in 3 more "
      "messages; --json lists every one\n"
      "warnings held back: 2 more warnings of a duplicate of an earlier message, in 2 more "
      "messages; --json lists every one\n"
      "sound: 23 messages, 45 warnings\n"))
      << listing.text;
  const Report json = jsonOf(bytes);
  EXPECT_EQ(count(json.text, "\"warning\":\"a public message in conference 0"), 23U);
  EXPECT_EQ(count(json.text, "\"warning\":\"a duplicate of message 1"), 22U);
}

// Gives other bytes after each rewind, as a file that someone changes between two walks.
class ChangingReader final : public tool::ByteReader {
 public:
  ChangingReader(std::string first, std::string later)
      : first_(std::move(first)), later_(std::move(later)), reader_(first_) {}
  std::uint64_t size() const override { return reader_.size(); }
  std::size_t read(char* buffer, std::size_t count) override { return reader_.read(buffer, count); }
  void rewind() override { reader_ = MemoryReader(later_); }

 private:
  std::string first_;
  std::string later_;
  // Must stay declared below first_, since members are initialised in that order and this one is
  // built from it.
  MemoryReader reader_;
};

TEST(CheckReport, FailsWhenThePacketChangesBetweenWalks) {
  // The left-over byte gives one problem in either version, but it moves from offset 384 to 640,
  // and the later version has a second message.
  ChangingReader reader(ID + GOOD + "x", ID + GOOD + GOOD + "x");
  StringSink sink;
  EXPECT_THROW(writeListing(reader, sink, Strictness::WARNINGS_PASS), std::runtime_error);
}

}  // namespace
}  // namespace tolbrix::check
