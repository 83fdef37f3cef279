// Code page 437: the byte set of every text the program handles, and its bridge to UTF-8.
//
// The bridge is one fixed table of the program's own, for the command line and the list file
// alike. The C library's iconv would make the result hang on the locale and on the gconv modules
// of the machine it runs on; the table is small, fixed and fast.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processor.h"

namespace tolbrix {

// Upper-cases the few letters that QWK tools have always upper-cased: a to z and seven accented
// letters. Every other byte, the other accented letters among them, stays as it is. This is the
// one letter case of the programs: names, switches and header words are all compared in it.
char upperCaseCp437(char byte);
std::string upperCaseCp437(std::string_view text);

// What a character that has no code page 437 form becomes.
enum class NoForm {
  QUESTION_MARK,  // "?", as it is shown
  MARK,           // NO_FORM_MARK, which a "?" of the text cannot be mistaken for
};
// A NUL: no argument of a command line can hold one, since arguments are C strings.
inline constexpr char NO_FORM_MARK = '\0';

// Brings a UTF-8 text into code page 437. ASCII stays; a character of the IBM table becomes its
// byte (U+00A0 0xFF); typographic quotes, dashes, the ellipsis, the euro, trade mark, copyright
// and registered signs are spelled out in ASCII ("EUR", "(C)"), the bullet is 0xF9; the
// byte-order mark and combining accents (U+0300 to U+036F) are dropped, leaving the base letter;
// pi becomes "pi", since its byte 0xE3 ends a line in a packet, so converted text never holds
// 0xE3. Any other character has no form. Bytes that are not valid UTF-8 pass unchanged: a
// Latin-1 argument keeps its bytes.
std::string utf8ToCp437(std::string_view utf8, NoForm noForm = NoForm::QUESTION_MARK);

// Where a byte of a converted text came from.
struct ByteOrigin {
  std::size_t at = 0;  // the first byte of its character in the UTF-8 text
  // The byte is its character's own code page 437 byte, and no character beside it was dropped:
  // false for the bytes of a character that was spelled out or had no form, and for the bytes on
  // each side of a dropped one. A byte that is not UTF-8 stands for itself.
  bool exact = true;
};

// The conversion of utf8ToCp437, and the origin of each byte of it.
struct TracedCp437 {
  std::string text;
  std::vector<ByteOrigin> origins;  // one for each byte of text
};
TracedCp437 utf8ToCp437Traced(std::string_view utf8, NoForm noForm);

// The code page 437 bytes of a name whose UTF-8 form cp437ToUtf8 gives, as it gives them for a
// name on the disk: each character of the IBM table becomes its byte, pi 0xE3 too (a name is no
// line of a packet), and a byte that is not UTF-8 stands for itself. Nothing when a character
// is none of the table's, since what a text would make of it names something else.
std::optional<std::string> cp437Name(std::string_view utf8);

// A file name as the programs compare names without regard to letter case: brought into code
// page 437 and upper-cased. A character without a form becomes NO_FORM_MARK, which no "?" of a
// name matches.
std::string caseBlind(std::string_view utf8Name);

// What a "?" of a converted list file stands for.
enum class Unmapped {
  CHARACTER,       // a character that has no code page 437 form
  BYTE,            // a byte that is not UTF-8
  UNDEFINED_BYTE,  // a byte that Windows-1252 leaves undefined, so no character
};

// The "?" that a conversion put in place of what it could not map: how many, and the first.
struct UnmappedCharacters {
  static constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();

  std::uint64_t count = 0;
  std::uint64_t firstOffset = NONE;  // where the first stands in the converted text
  Unmapped firstKind = Unmapped::CHARACTER;
  char32_t first = 0;  // its code point, or the byte
};

// Whether more text follows the piece given to Utf8Converter::convert.
enum class TextEnd { MORE_FOLLOWS, REACHED };

// The ways Utf8Converter can go. The plain loop alone decodes each character and looks up its
// form. SSSE3 (with POPCNT) puts before it a path that checks and converts 64 bytes at a time,
// looking up only the characters that may have a form, and leaves text where characters beyond
// ASCII are rare to the plain loop. A converter takes the fastest that the processor has; tests
// hold the chunks against the plain loop.
enum class ConversionPath { PLAIN, SSSE3 };

constexpr FastPaths<ConversionPath, 2> pathsOf(ConversionPath /*kind*/) {
  using enum ConversionPath;
  return {{{{SSSE3, Instructions::SSSE3}, {PLAIN, Instructions::NONE}}}};
}

// Brings a UTF-8 text into code page 437 piece by piece, by the table of utf8ToCp437: a
// character cut by the end of one piece is finished with the next. A byte that is not UTF-8
// becomes "?" here: the text was taken as UTF-8, so such a byte stands for no character.
class Utf8Converter {
 public:
  Utf8Converter() : path_(fastestPath<ConversionPath>()) {}
  // Takes the path given, which must run here.
  explicit Utf8Converter(ConversionPath path) : path_(path) {}

  // The most bytes that convert writes for a piece of `size` bytes: "(C)" takes three for two,
  // and a character held back from the piece before may come first.
  static constexpr std::size_t roomFor(std::size_t size) { return size + size / 2 + 6; }

  // Converts `utf8` into `out`, which has room for roomFor(utf8.size()) bytes, and gives the
  // number of bytes written. The bytes of a character cut off at the end are held back for the
  // next call, or, when the text's end is reached, become "?" each.
  std::size_t convert(std::string_view utf8, char* out, TextEnd end);

  const UnmappedCharacters& unmapped() const { return unmapped_; }

 private:
  const unsigned char* convertFrom(const unsigned char* at, const unsigned char* stop,
                                   const unsigned char* end, TextEnd textEnd, char*& out,
                                   const char* outStart);
  const unsigned char* convertChunks(const unsigned char* at, const unsigned char* stop, char*& out,
                                     const char* outStart, const unsigned char*& chunksFrom);
  char* putUnmapped(char* out, const char* outStart, Unmapped kind, char32_t what);
  void noteFirstUnmapped(const char* out, const char* outStart, Unmapped kind, char32_t what);

  ConversionPath path_;
  std::array<unsigned char, 3> held_{};  // the start of a character: three bytes at most
  std::size_t heldBytes_ = 0;
  std::uint64_t written_ = 0;  // bytes written by earlier calls
  UnmappedCharacters unmapped_;
};

// Code page 437 bytes as UTF-8, for the terminal and for file names.
std::string cp437ToUtf8(std::string_view cp437);

// Like cp437ToUtf8, but control bytes are shown as their screen glyphs (a smiling face for 0x01,
// an arrow for 0x1B), so that text taken from a packet can never steer a terminal.
std::string cp437GlyphsToUtf8(std::string_view cp437);

}  // namespace tolbrix
