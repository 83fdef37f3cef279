// The two screens of the program, the banner box and the help screen, and their writer.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/signals.h"

namespace tolbrix {

enum class Screen { COMPLETE, BROKEN };

inline constexpr std::size_t BANNER_INNER_WIDTH = 59;
inline constexpr std::string_view BANNER_TITLE = "Tolbrix V1.1";
inline constexpr std::string_view BANNER_CREDIT = "Posts text files to your board through QWK";
// A blank before the credit, and the box's sides around both: the box would not close.
static_assert(BANNER_CREDIT.size() < BANNER_INNER_WIDTH);

// The five lines of the box, in code page 437.
std::array<std::string, 5> bannerBoxLines();

// The eleven lines of the help screen; the last two are empty.
const std::array<std::string_view, 11>& helpLines();

// An empty line, the box, an empty line.
Screen showBanner(Console& console, const BreakCheck& takeBreak);
Screen showHelp(Console& console, const BreakCheck& takeBreak);

}  // namespace tolbrix
