// Byte strings shown as rows of 16 hex bytes, so that a mismatch points at its offset.
#pragma once

#include <string>
#include <string_view>

namespace tolbrix::test {

std::string hexRows(std::string_view bytes);

// Compares two byte strings, reporting both as hex rows when they differ.
#define EXPECT_BYTES_EQ(expected, actual) \
  EXPECT_EQ(::tolbrix::test::hexRows(expected), ::tolbrix::test::hexRows(actual))

}  // namespace tolbrix::test
