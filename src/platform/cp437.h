// Code page 437: the byte set of every text the program handles, and its bridge to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tolbrix {

// Upper-cases the few letters that the board software upper-cases: a to z and seven accented
// letters. Every other byte, the other accented letters among them, stays as it is.
std::string upperCaseCp437(std::string_view text);

// Brings a UTF-8 text into code page 437: ASCII stays, a character of the IBM table becomes its
// byte, any other character becomes "?". Bytes that are not valid UTF-8 pass unchanged.
std::string utf8ToCp437(std::string_view utf8);

// Code page 437 bytes as UTF-8, for the terminal and for file names.
std::string cp437ToUtf8(std::string_view cp437);

// Like cp437ToUtf8, but control bytes are shown as their screen glyphs (a smiling face for 0x01,
// an arrow for 0x1B), so that text taken from a packet can never steer a terminal.
std::string cp437GlyphsToUtf8(std::string_view cp437);

}  // namespace tolbrix
