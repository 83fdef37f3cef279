/*
 * Compares the sentence built from an UnmappedReport with the exact text expected, then checks
 * when tellUnmapped passes that sentence on to the console as a line.
 */
#include "driver/unmapped_note.h"

#include <gtest/gtest.h>

#include "support/recording_console.h"

namespace tolbrix {
namespace {

TEST(UnmappedNote, CountsAndNamesTheFirst) {
  struct Row {
    UnmappedReport unmapped;
    std::string note;
  };
  // A report gives the count, the kind, the value and the line of the first case. A count of 1
  // changes the verb and drops "the first:", and a short code point is filled up to four digits,
  // so 0x3A9 reads U+03A9.
  const Row rows[] = {
      {{2, Unmapped::CHARACTER, 0x2603, 12},
       "2 characters have no code page 437 form and became \"?\" (the first: line 12, U+2603)"},
      {{1, Unmapped::CHARACTER, 0x3A9, 1},
       "1 character has no code page 437 form and became \"?\" (line 1, U+03A9)"},
      {{70'000, Unmapped::CHARACTER, 0x1F600, 4'000'000'000},
       "70000 characters have no code page 437 form and became \"?\" (the first: line "
       "4000000000, U+1F600)"},
      {{3, Unmapped::BYTE, 0xE9, 7},
       "3 characters have no code page 437 form and became \"?\" (the first: line 7, byte 0xE9, "
       "not UTF-8)"},
      {{1, Unmapped::UNDEFINED_BYTE, 0x81, 2},
       "1 character has no code page 437 form and became \"?\" (line 2, byte 0x81, undefined "
       "in Windows-1252)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(unmappedNote(row.unmapped), row.note);
  }
}

TEST(TellUnmapped, WritesALineOnlyWhenSomethingBecameAQuestionMark) {
  test::RecordingConsole console;
  // An empty report counts nothing, so not even an empty line may appear.
  tellUnmapped(console, {});
  EXPECT_EQ(console.transcript, "");
  tellUnmapped(console, {1, Unmapped::CHARACTER, 0x2603, 3});
  EXPECT_EQ(console.transcript,
            "1 character has no code page 437 form and became \"?\" (line 3, U+2603)\n");
}

}  // namespace
}  // namespace tolbrix
