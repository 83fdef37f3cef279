/*
 * Checks the banner and the help screen character by character, and the point at which a break key
 * stops them. A RecordingConsole collects what is written; the BreakCheck passed along is asked
 * before each line that has text, and its answer decides between Screen::COMPLETE and
 * Screen::BROKEN. Lines written before a break stay in the transcript.
 */
#include "cmdline/screens.h"

#include <gtest/gtest.h>

#include "support/recording_console.h"

namespace tolbrix {
namespace {

using test::RecordingConsole;

BreakCheck never() {
  return [] { return false; };
}

// A break key pressed just before the n-th look (1-based).
BreakCheck breakAtLook(int n) {
  // The count lives inside the returned function, hence mutable, and each call of breakAtLook
  // starts again from 0. It answers true at the n-th look alone.
  return [n, looks = 0]() mutable { return ++looks == n; };
}

TEST(ShowBanner, WritesTheBoxBetweenTwoEmptyLines) {
  RecordingConsole console;
  EXPECT_EQ(showBanner(console, never()), Screen::COMPLETE);
  // The inside of the box is 59 wide, and each line must fill it: " Tolbrix V1.1" is 13 characters
  // and 46 blanks follow. The credit has a blank before it, which leaves 58 for the text and its
  // padding.
  const std::string rule(59, '\xC4');
  const std::string expected =
      "\n"
      " \xDA" +
      rule +
      "\xBF\n"
      " \xB3 Tolbrix V1.1" +
      std::string(46, ' ') +
      "\xB3\n"
      " \xB3" +
      std::string(59, ' ') +
      "\xB3\n"
      " \xB3 " +
      std::string(BANNER_CREDIT) + std::string(58 - BANNER_CREDIT.size(), ' ') +
      "\xB3\n"
      " \xC0" +
      rule +
      "\xD9\n"
      "\n";
  EXPECT_EQ(console.transcript, expected);
}

TEST(ShowHelp, WritesTheElevenLinesExactly) {
  RecordingConsole console;
  EXPECT_EQ(showHelp(console, never()), Screen::COMPLETE);
  EXPECT_EQ(console.transcript,
            " The command line switches are as follows:-\n"
            "\n"
            " /C:<conference number>   (Deafault=0)\n"
            " /F:<from name>  (default=Sysop)\n"
            " /T:<to name>  (default=ALL)\n"
            " /L:<listfile>  name of text file to be converted\n"
            " /S:<subject> (Deafult=Message from Sysop)\n"
            " /R:<REP packet name>   eg OURBBS   (do NOT put .REP on the end!)\n"
            " /P   makes the message private (default is Public)\n"
            "\n"
            "\n");
}

TEST(BreakCheck, StopsBeforeTheTextLineItWasPressedFor) {
  // The banner has five text lines: the break key is looked at five times.
  for (int look = 1; look <= 5; ++look) {
    SCOPED_TRACE(look);
    RecordingConsole console;
    EXPECT_EQ(showBanner(console, breakAtLook(look)), Screen::BROKEN);
    // The leading empty line and the box lines before the break stay on the screen.
    std::string expected = "\n";
    // A break at look 3 leaves the empty line and two box lines, as the third is not written.
    for (int line = 0; line < look - 1; ++line)
      expected += bannerBoxLines()[line] + "\n";
    EXPECT_EQ(console.transcript, expected);
  }
}

TEST(BreakCheck, IsNotLookedAtBeforeEmptyLines) {
  int looks = 0;
  RecordingConsole console;
  showHelp(console, [&looks] {
    ++looks;
    return false;
  });
  // Of the eleven lines three are empty, which leaves eight looks.
  EXPECT_EQ(looks, 8);
}

}  // namespace
}  // namespace tolbrix
