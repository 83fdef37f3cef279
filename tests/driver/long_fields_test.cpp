/*
 * Runs qwkeLinesFor over a table of settings and compares the two line values it returns and the
 * messages it writes to the console. A row sets the mode, the addressee and the subject on top of
 * the default settings, and a console made anew for it records what is said, so no row sees the
 * messages of another.
 */
#include "driver/long_fields.h"

#include <gtest/gtest.h>

#include "support/recording_console.h"

namespace tolbrix {
namespace {

TEST(QwkeLinesFor, OnlyWithQTheSubjectAndAnAddresseeTheHeaderCannotHold) {
  struct Row {
    const char* name;
    LongFields longFields;
    std::string toName, subject;
    std::string toLine, subjectLine;  // the values of the QWKE lines
    std::string console;
  };
  // The lengths lie on both sides of two limits, 25 characters for a header field and 70 for a
  // QWKE line. The T in front of an addressee counts too and tells it apart from the subject: "T"
  // + s71 has 72 characters, so the 70 that are kept are the T and 69 of the s.
  const std::string s25(25, 's'), s26(26, 's'), s70(70, 's'), s71(71, 's');
  const Row rows[] = {
      {"without /Q", LongFields::HEADER_ONLY, "T" + s70, s71, "", "", ""},
      // Whether the header cuts the subject, each part decides by its number.
      {"25 characters fit the header", LongFields::QWKE_LINES, s25, s25, "", s25, ""},
      {"26 do not", LongFields::QWKE_LINES, "T" + s25, s26, "T" + s25, s26, ""},
      {"70 are kept whole", LongFields::QWKE_LINES, "ALL", s70, "", s70, ""},
      {"71 are cut", LongFields::QWKE_LINES, "ALL", s71, "", s70,
       "The subject has 71 characters: only the first 70 are kept\n"},
      {"both cut, each said", LongFields::QWKE_LINES, "T" + s71, s71 + s71, "T" + s71.substr(0, 69),
       s70,
       "The addressee has 72 characters: only the first 70 are kept\n"
       "The subject has 142 characters: only the first 70 are kept\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReplySettings settings = defaultSettings();
    settings.longFields = row.longFields;
    settings.toName = row.toName;
    settings.subject = row.subject;
    settings.fromName = s71;  // never a line of its own
    test::RecordingConsole console;
    const QwkeLines lines = qwkeLinesFor(settings, console);
    EXPECT_EQ(lines.toName, row.toLine);
    EXPECT_EQ(lines.subject, row.subjectLine);
    EXPECT_EQ(console.transcript, row.console);
  }
}

}  // namespace
}  // namespace tolbrix
