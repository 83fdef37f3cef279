// /Q by the built program: the fields as typed, and an addressee and a subject longer than the
// header holds in QWKE lines at the top of every text, which tolbrix-check lists as the fields.
#include <gtest/gtest.h>

#include "packet/layout.h"
#include "packet/message_text.h"
#include "support/list_conversion.h"
#include "support/numbered_lines.h"
#include "support/screens.h"

namespace tolbrix::test {
namespace {

// Posts numbered lists with the built program under a table of switch sets and reads the packet
// back. The table of qwkeRuns feeds two tests: one compares headers, QWKE lines and list lines
// part by part, the other runs tolbrix-check over packets made the same way and compares its
// listing. Under /Q a field that fits the header's 25 characters is expected there alone; a longer
// addressee or subject is expected cut in the header and whole in the text. Each row works in a
// fresh folder, so no packet carries over. A separate test covers a text too large to post.
const std::string LONG_TO = "The members of the disk committee";              // 33 characters
const std::string LONG_SUBJECT = "Nightly report of the disks of the board";  // 40
// 40 characters and 30 more make exactly the 70 that /Q keeps; one row adds "!" and expects the
// same 70 with a note about the 71.
const std::string SUBJECT_70 = LONG_SUBJECT + ", with the free space of each.";
const std::string WEEKLY = "Weekly traffic summary";  // 22: the header cuts it only for a number

// One row of the table. The subjects and openings need one entry for each expected part: both are
// indexed by the part, and the number of subjects is the expected number of messages.
struct QwkeRun {
  const char* name;
  // 10 lines fit one part; 200 make three, of 96, 94 and 10 list lines.
  int lines;
  Source source;
  std::vector<std::string> switches;               // besides /R:, /L: and /C:3
  std::string to, from;                            // as every header holds them
  std::vector<std::string> subjects;               // of the parts, as the headers hold them
  // An empty inner list is a part without QWKE lines, so a plain message of one part has {{}}, not
  // {}.
  std::vector<std::vector<std::string>> openings;  // the QWKE lines of each part, if any
  std::string note;                                // on the console below the banner
};

std::vector<QwkeRun> qwkeRuns() {
  // The empty string is the blank line that parts the QWKE lines from the text.
  const std::vector<std::string> both = {"To: " + LONG_TO, "Subject: " + LONG_SUBJECT, ""};
  // With /U the number stays whole and the subject gives way: " (1/3)" takes 6 of the 25
  // characters and leaves 19, "Nightly report of t"; " (1)" takes 4 and leaves 21. Through a pipe
  // the number has no total, and a single part gets no number. The 22 characters of WEEKLY fit
  // alone but not with a number, so only its numbered rows expect a Subject line. A long sender is
  // cut to 25 with neither a QWKE line nor a note.
  return {
      {"short values keep their case and give no lines",
       10,
       Source::REGULAR_FILE,
       {"/S:Disk report", "/T:Bob", "/F:Ann", "/q"},
       "Bob",
       "Ann",
       {"Disk report"},
       {{}},
       ""},
      {"without /Q every byte as before",
       10,
       Source::REGULAR_FILE,
       {"/S:" + LONG_SUBJECT, "/T:" + LONG_TO},
       "THE MEMBERS OF THE DISK C",
       "Sysop",
       {"NIGHTLY REPORT OF THE DIS"},
       {{}},
       "the addressee has 33 characters: the header keeps 25; /Q carries up to 70\n"
       "the subject has 40 characters: the header keeps 25; /Q carries up to 70\n"},
      {"a long subject",
       10,
       Source::REGULAR_FILE,
       {"/Q", "/S:" + LONG_SUBJECT},
       "ALL",
       "Sysop",
       {"Nightly report of the dis"},
       {{"Subject: " + LONG_SUBJECT, ""}},
       ""},
      {"a long addressee",
       10,
       Source::REGULAR_FILE,
       {"/T:" + LONG_TO, "/Q"},
       "The members of the disk c",
       "Sysop",
       {"Message from Sysop"},
       {{"To: " + LONG_TO, ""}},
       ""},
      {"both, and a long sender that stays in the header",
       10,
       Source::REGULAR_FILE,
       {"/Q", "/S:" + LONG_SUBJECT, "/T:" + LONG_TO, "/F:The sysop of the board, who"},
       "The members of the disk c",
       "The sysop of the board, w",
       {"Nightly report of the dis"},
       {both},
       ""},
      {"70 characters whole",
       10,
       Source::REGULAR_FILE,
       {"/Q", "/S:" + SUBJECT_70},
       "ALL",
       "Sysop",
       {"Nightly report of the dis"},
       {{"Subject: " + SUBJECT_70, ""}},
       ""},
      {"71 characters cut to 70",
       10,
       Source::REGULAR_FILE,
       {"/Q", "/S:" + SUBJECT_70 + "!"},
       "ALL",
       "Sysop",
       {"Nightly report of the dis"},
       {{"Subject: " + SUBJECT_70, ""}},
       "The subject has 71 characters: only the first 70 are kept\n"},
      {"a split text repeats them in every part",
       200,
       Source::REGULAR_FILE,
       {"/Q", "/S:" + LONG_SUBJECT, "/T:" + LONG_TO},
       "The members of the disk c",
       "Sysop",
       {"Nightly report of the dis", "Nightly report of the dis", "Nightly report of the dis"},
       {both, both, both},
       ""},
      {"with /U each part's number behind the whole subject",
       200,
       Source::REGULAR_FILE,
       {"/Q", "/S:" + LONG_SUBJECT, "/U"},
       "ALL",
       "Sysop",
       {"Nightly report of t (1/3)", "Nightly report of t (2/3)", "Nightly report of t (3/3)"},
       {{"Subject: " + LONG_SUBJECT + " (1/3)", ""},
        {"Subject: " + LONG_SUBJECT + " (2/3)", ""},
        {"Subject: " + LONG_SUBJECT + " (3/3)", ""}},
       ""},
      {"with /U through a pipe",
       200,
       Source::PIPE,
       {"/Q", "/S:" + LONG_SUBJECT, "/U"},
       "ALL",
       "Sysop",
       {"Nightly report of the (1)", "Nightly report of the (2)", "Nightly report of the (3)"},
       {{"Subject: " + LONG_SUBJECT + " (1)", ""},
        {"Subject: " + LONG_SUBJECT + " (2)", ""},
        {"Subject: " + LONG_SUBJECT + " (3)", ""}},
       ""},
      {"a raw 0xE3 of a script in code page 437 is pi, in the header as in the line",
       10,
       Source::REGULAR_FILE,
       {"/Q", "/S:Digits of \xE3 in the nightly report", "/T:Friends of \xE3 and of the disks"},
       "Friends of pi and of the ",
       "Sysop",
       {"Digits of pi in the night"},
       {{"To: Friends of pi and of the disks", "Subject: Digits of pi in the nightly report", ""}},
       ""},
      {"with /U a subject that only the number cuts",
       200,
       Source::REGULAR_FILE,
       {"/Q", "/S:" + WEEKLY, "/U"},
       "ALL",
       "Sysop",
       {"Weekly traffic summ (1/3)", "Weekly traffic summ (2/3)", "Weekly traffic summ (3/3)"},
       {{"Subject: " + WEEKLY + " (1/3)", ""},
        {"Subject: " + WEEKLY + " (2/3)", ""},
        {"Subject: " + WEEKLY + " (3/3)", ""}},
       ""},
      {"and through a pipe",
       200,
       Source::PIPE,
       {"/Q", "/S:" + WEEKLY, "/U"},
       "ALL",
       "Sysop",
       {"Weekly traffic summar (1)", "Weekly traffic summar (2)", "Weekly traffic summar (3)"},
       {{"Subject: " + WEEKLY + " (1)", ""},
        {"Subject: " + WEEKLY + " (2)", ""},
        {"Subject: " + WEEKLY + " (3)", ""}},
       ""},
      {"and of one part through a pipe, whole in the header",
       10,
       Source::PIPE,
       {"/Q", "/S:" + WEEKLY, "/U"},
       "ALL",
       "Sysop",
       {WEEKLY},
       {{}},
       ""},
  };
}

TEST(QwkeLines, OpenEveryPartWithTheWholeFieldsWhileTheHeaderHoldsTheirStart) {
  for (const QwkeRun& run : qwkeRuns()) {
    SCOPED_TRACE(run.name);
    const TempFolder folder;
    std::vector<std::string> switches = run.switches;
    switches.emplace_back("/C:3");
    const Conversion conversion = convertIn(folder, numberedLines(run.lines), run.source, switches);
    // The console is compared whole, so a row with an empty note also requires that nothing was
    // printed.
    EXPECT_EQ(conversion.result.console, run.note);
    const std::vector<WrittenMessage>& messages = conversion.messages;
    // A wrong count has to end the test here, because the loop indexes the row's subjects and
    // openings by message.
    ASSERT_EQ(messages.size(), run.subjects.size());
    // Runs on across the parts of a row, so that each list line is expected once and in order.
    int next = 1;
    for (std::size_t m = 0; m < messages.size(); ++m) {
      SCOPED_TRACE(m + 1);
      const WrittenMessage& message = messages[m];
      EXPECT_EQ(fieldOf(message.header, header::TO_NAME), fixedWidth(run.to, 25));
      EXPECT_EQ(fieldOf(message.header, header::FROM_NAME), fixedWidth(run.from, 25));
      EXPECT_EQ(fieldOf(message.header, header::SUBJECT), fixedWidth(run.subjects[m], 25));
      // The QWKE lines, the continuation opening, then the list lines: they split as they would
      // without the QWKE lines, 96 and 94 to a part.
      std::vector<std::string> expected = run.openings[m];
      if (m > 0) expected.insert(expected.end(), {std::string(CONTINUATION_OPENING), " "});
      // The two lines added to a later part take the room of two list lines, hence 94. The second
      // condition ends the last part early: 200 - 96 - 94 leaves 10.
      for (int i = 0; i < (m == 0 ? 96 : 94) && next <= run.lines; ++i)
        expected.push_back(numberedLine(next++));
      // Keeps the iterator range below inside the message. Lines after the expected ones are
      // allowed and not compared.
      ASSERT_GE(message.lines.size(), expected.size());
      EXPECT_EQ(std::vector<std::string>(
                    message.lines.begin(),
                    message.lines.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                expected);
      // The header fills a block of its own, which the count includes, so it is one more than the
      // blocks of the text.
      EXPECT_EQ(std::stoul(std::string(fieldOf(message.header, header::BLOCK_COUNT))),
                (message.text.size() / BLOCK_SIZE) + 1);
    }
    // The parts together used up the list: after 200 lines the next would be 201.
    EXPECT_EQ(next, run.lines + 1);
  }
}

// Both sources have to end in the same error, although only a pipe leaves the number of parts open
// while the text is read.
TEST(QwkeLines, AFullTextMeetsTheCapAlikeFromAFileAndAPipe) {
  // A text of one part that outgrows its store by less than the room of a " (1)".
  std::string list;
  for (int i = 0; i < 95; ++i)
    list += std::string(255, 'a') + "\n";
  // 95 lines of 256 bytes, line feed included, and this one of 219 make 24,539 bytes before the
  // Subject line is added.
  list += std::string(218, 'a') + "\n";
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a pipe" : "a file");
    const TempFolder folder;
    folder.writeFile("LIST.TXT", list);
    RunOptions options;
    // The shell takes the word after the script as $0 and the program with its arguments as "$@",
    // so the program finds the list on its standard input.
    if (pipe) options.launcher = {"sh", "-c", "cat LIST.TXT | \"$@\"", "sh"};
    const ProgramResult result = runTolbrix(
        folder.path(),
        {"/R:OURBBS", pipe ? "/L:\\dev\\stdin" : "/L:LIST.TXT", "/U", "/Q", "/S:" + LONG_SUBJECT},
        options);
    EXPECT_EQ(result.status, 14);
    expectLogReport(result.console, 14, 13);
    // One block is too short for a message, which needs a block for its header besides the text:
    // the failed post left none behind.
    EXPECT_EQ(folder.readFile("OURBBS.MSG").size(), BLOCK_SIZE);
  }
}

// The value of a QWKE line of the opening, or the header's field where there is none.
std::string shownField(const std::vector<std::string>& opening, std::string_view word,
                       const std::string& header) {
  // Each field falls back by itself: with only a Subject line in the opening, the addressee still
  // comes from the header. The word includes the colon and blank, so what remains is the bare
  // value.
  for (const std::string& line : opening) {
    if (line.starts_with(word)) return line.substr(word.size());
  }
  return header;
}

// The pattern with each "%" replaced by the next of the fields.
std::string fieldsShown(std::string_view pattern, const std::vector<std::string>& fields) {
  std::string shown;
  std::size_t next = 0;
  for (const char c : pattern) {
    if (c == '%') {
      // Only the pattern is searched for "%", so a field may contain one. A pattern with more of
      // them than there are fields throws from at() and fails the test.
      shown += fields.at(next++);
    } else {
      shown += c;
    }
  }
  return shown;
}

// Makes the packets of the table again and checks them from outside, once as a plain listing and
// once as JSON. Both have to show the whole field where the text carries it.
TEST(QwkeLines, TolbrixCheckListsTheWholeFieldsAndWarnsOfNone) {
  for (const QwkeRun& run : qwkeRuns()) {
    SCOPED_TRACE(run.name);
    const TempFolder folder;
    std::vector<std::string> switches = run.switches;
    switches.emplace_back("/C:3");
    convertIn(folder, numberedLines(run.lines), run.source, switches);
    const ProgramResult listing =
        runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"OURBBS.MSG"});
    const ProgramResult json =
        runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"--json", "OURBBS.MSG"});
    EXPECT_EQ(listing.status, 0) << listing.output;
    EXPECT_TRUE(listing.output.ends_with("sound: " + std::to_string(run.subjects.size()) +
                                         (run.subjects.size() == 1 ? " message\n" : " messages\n")))
        << listing.output;
    // An empty array is required even where the header holds only the start of a field: such a cut
    // is no cause for a warning.
    EXPECT_NE(json.output.find("\"warnings\":[]"), std::string::npos) << json.output;
    for (std::size_t m = 0; m < run.subjects.size(); ++m) {
      SCOPED_TRACE(m + 1);
      const std::string to = shownField(run.openings[m], "To: ", run.to);
      const std::string subject = shownField(run.openings[m], "Subject: ", run.subjects[m]);
      EXPECT_NE(listing.output.find(fieldsShown("  to=\"%\"  from=\"%\"  subject=\"%\"  ",
                                                {to, run.from, subject})),
                std::string::npos)
          << listing.output;
      EXPECT_NE(json.output.find(fieldsShown("\"to\":\"%\",\"from\":\"%\",\"subject\":\"%\",",
                                             {to, run.from, subject})),
                std::string::npos)
          << json.output;
    }
  }
}

}  // namespace
}  // namespace tolbrix::test
