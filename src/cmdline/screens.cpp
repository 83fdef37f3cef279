#include "cmdline/screens.h"

#include <span>

namespace tolbrix {
namespace {

constexpr char FRAME_TOP_LEFT = '\xDA';
constexpr char FRAME_TOP_RIGHT = '\xBF';
constexpr char FRAME_BOTTOM_LEFT = '\xC0';
constexpr char FRAME_BOTTOM_RIGHT = '\xD9';
constexpr char FRAME_HORIZONTAL = '\xC4';
constexpr char FRAME_VERTICAL = '\xB3';

// A line of the box between its two sides: a blank, the text, blanks up to the inner width.
std::string boxedLine(std::string_view text) {
  std::string inner = " " + std::string(text);
  inner.resize(BANNER_INNER_WIDTH, ' ');
  return std::string(" ") + FRAME_VERTICAL + inner + FRAME_VERTICAL;
}

std::string frameLine(char left, char right) {
  return std::string(" ") + left + std::string(BANNER_INNER_WIDTH, FRAME_HORIZONTAL) + right;
}

// Writes the lines in order; an empty one is a line end alone. Before each text line the break
// key is looked at: when it was pressed, that line and the rest are not written.
Screen writeScreenLines(Console& console, const BreakCheck& takeBreak,
                        std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) {
    // Empty lines are not worth a look at the break key.
    if (!line.empty()) {
      if (takeBreak()) return Screen::BROKEN;
      console.write(line);
    }
    console.newLine();
  }
  return Screen::COMPLETE;
}

}  // namespace

std::array<std::string, 5> bannerBoxLines() {
  return {
      frameLine(FRAME_TOP_LEFT, FRAME_TOP_RIGHT),
      boxedLine(BANNER_TITLE),
      boxedLine(""),
      boxedLine(BANNER_CREDIT),
      frameLine(FRAME_BOTTOM_LEFT, FRAME_BOTTOM_RIGHT),
  };
}

const std::array<std::string_view, 11>& helpLines() {
  // The texts stand as sysops have known them for decades, "Deafault" included: scripts and
  // guides quote them.
  static constexpr std::array<std::string_view, 11> LINES = {
      " The command line switches are as follows:-",
      "",
      " /C:<conference number>   (Deafault=0)",
      " /F:<from name>  (default=Sysop)",
      " /T:<to name>  (default=ALL)",
      " /L:<listfile>  name of text file to be converted",
      " /S:<subject> (Deafult=Message from Sysop)",
      " /R:<REP packet name>   eg OURBBS   (do NOT put .REP on the end!)",
      " /P   makes the message private (default is Public)",
      "",
      "",
  };
  return LINES;
}

Screen showBanner(Console& console, const BreakCheck& takeBreak) {
  const std::array<std::string, 5> box = bannerBoxLines();
  const std::array<std::string_view, 7> lines = {"", box[0], box[1], box[2], box[3], box[4], ""};
  return writeScreenLines(console, takeBreak, lines);
}

Screen showHelp(Console& console, const BreakCheck& takeBreak) {
  return writeScreenLines(console, takeBreak, helpLines());
}

}  // namespace tolbrix
