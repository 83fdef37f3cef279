/*
 * Checks how qwkeLinesOf splits the QWKE lines off the top of a message text. Each row gives that
 * text with the header's To and Subject fields, and expects the full values plus the number of
 * leading lines they take up, an empty line behind them included. A line is taken when its value
 * agrees with the header's field, whatever the case of the letters; one that names something else
 * stays text and leaves its value unset.
 */
#include "check/qwke_lines.h"

#include <gtest/gtest.h>

namespace tolbrix::check {
namespace {

// A string rather than the bare character, so that a literal + E3 joins text instead of moving a
// pointer.
const std::string E3(1, LINE_END);

TEST(QwkeLinesOf, TakesTheLinesThatBeginWithTheHeadersFields) {
  const std::string to = "The members of the disk committee";
  const std::string subject = "Nightly report of the disks of the board";
  struct Row {
    const char* name;
    std::string head;
    std::string toField, subjectField;  // as the header holds them, trailing blanks trimmed
    std::optional<std::string> toName, subject;
    std::uint64_t lines;
  };
  // Header fields hold 25 characters: "The members of the disk c" is the first 25 of 33. A part
  // number stays whole at the end of a cut subject: the 17 of "Nightly report of", a blank and the
  // 7 of "(02/12)" make 25. A line may have 255 bytes before its end: "To: " takes 4 and the value
  // 251, so a value of 252 is refused.
  const Row rows[] = {
      {"as tolbrix writes them", "To: " + to + E3 + "Subject: " + subject + E3 + E3 + "text" + E3,
       "The members of the disk c", "Nightly report of the dis", to, subject, 3},
      {"the subject alone", "Subject: " + subject + E3 + E3, "ALL", "Nightly report of the dis",
       std::nullopt, subject, 2},
      {"the subject first, an upper-cased header, no empty line",
       "Subject: " + subject + E3 + "To: " + to + E3 + "text" + E3, "THE MEMBERS OF THE DISK C",
       "NIGHTLY REPORT OF THE DIS", to, subject, 2},
      {"a short value that is the field", "To: Bob" + E3 + E3, "BOB", "NEWS", "Bob", std::nullopt,
       2},
      {"the number of a part behind the whole subject",
       "Subject: " + subject + " (02/12)" + E3 + E3, "ALL", "Nightly report of (02/12)",
       std::nullopt, subject + " (02/12)", 2},
      {"and of a part of unknown length", "Subject: " + subject + " (3)" + E3 + E3, "ALL",
       "Nightly report of the (3)", std::nullopt, subject + " (3)", 2},
      // Header lines that replace a field: no QWKE lines.
      {"another addressee", "To: Somebody else entirely, and more" + E3 + E3,
       "The members of the disk c", "NEWS", std::nullopt, std::nullopt, 0},
      {"another part's number", "Subject: " + subject + " (03/12)" + E3 + E3, "ALL",
       "Nightly report of (02/12)", std::nullopt, std::nullopt, 0},
      {"not at the very top", E3 + "To: " + to + E3, "The members of the disk c", "NEWS",
       std::nullopt, std::nullopt, 0},
      {"the word in another case", "TO: " + to + E3, "The members of the disk c", "NEWS",
       std::nullopt, std::nullopt, 0},
      {"no blank behind the colon", "Subject:" + subject + E3, "ALL", "Nightly report of the dis",
       std::nullopt, std::nullopt, 0},
      {"the same line twice", "To: " + to + E3 + "To: " + to + E3 + E3, "The members of the disk c",
       "NEWS", to, std::nullopt, 1},
      {"a sender's line ends them", "From: Sysop" + E3 + "To: " + to + E3,
       "The members of the disk c", "NEWS", std::nullopt, std::nullopt, 0},
      {"a line without its end", "To: " + to, "The members of the disk c", "NEWS", std::nullopt,
       std::nullopt, 0},
      {"the longest line", "To: " + to + std::string(251 - to.size(), 'x') + E3,
       "The members of the disk c", "NEWS", to + std::string(251 - to.size(), 'x'), std::nullopt,
       1},
      {"one byte longer", "To: " + to + std::string(252 - to.size(), 'x') + E3,
       "The members of the disk c", "NEWS", std::nullopt, std::nullopt, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QwkeFields fields = qwkeLinesOf(row.head, row.toField, row.subjectField);
    // A missing line is nullopt, which differs from an empty string.
    EXPECT_EQ(fields.toName, row.toName);
    EXPECT_EQ(fields.subject, row.subject);
    EXPECT_EQ(fields.lines, row.lines);
  }
}

}  // namespace
}  // namespace tolbrix::check
