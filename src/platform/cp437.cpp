#include "platform/cp437.h"

#include <array>
#include <cstdint>

namespace tolbrix {
namespace {

// 0x80 to 0xFF of the IBM table.
constexpr std::array<char16_t, 128> HIGH_HALF = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// The screen glyphs of the control bytes 0x00 to 0x1F; 0x00 shows as a blank.
constexpr std::array<char16_t, 32> CONTROL_GLYPHS = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};
constexpr char16_t DELETE_GLYPH = u'\u2302';

constexpr unsigned char NO_COUNTERPART = '?';

unsigned char unicodeToCp437(char32_t character) {
  if (character < 0x80) return static_cast<unsigned char>(character);
  for (std::size_t i = 0; i < HIGH_HALF.size(); ++i) {
    if (HIGH_HALF[i] == character) return static_cast<unsigned char>(0x80 + i);
  }
  return NO_COUNTERPART;
}

// Decodes one well-formed UTF-8 sequence at `at`; returns its length, or 0 when the bytes there
// are not one (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& character) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    character = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, character = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, character = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, character = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    character = (character << 6) | (next & 0x3F);
  }
  if (character < minimum || character > 0x10FFFF) return 0;
  if (character >= 0xD800 && character <= 0xDFFF) return 0;
  return length;
}

// The Unicode character of a byte's glyph: plain ASCII below 0x80, the IBM table above.
char32_t cp437ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : char32_t{HIGH_HALF[byte - 0x80]};
}

void appendUtf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}

}  // namespace

std::string upperCaseCp437(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) {
    switch (static_cast<unsigned char>(byte)) {
      case 0x81:
        byte = '\x9A';
        break;  // ü
      case 0x82:
        byte = '\x90';
        break;  // é
      case 0x84:
        byte = '\x8E';
        break;  // ä
      case 0x86:
        byte = '\x8F';
        break;  // å
      case 0x87:
        byte = '\x80';
        break;  // ç
      case 0x94:
        byte = '\x99';
        break;  // ö
      case 0xA4:
        byte = '\xA5';
        break;  // ñ
      default:
        if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
    }
  }
  return upper;
}

std::string utf8ToCp437(std::string_view utf8) {
  std::string cp437;
  cp437.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t character = 0;
    const std::size_t length = decodeUtf8(utf8, at, character);
    if (length == 0) {
      cp437 += utf8[at++];
      continue;
    }
    cp437 += static_cast<char>(unicodeToCp437(character));
    at += length;
  }
  return cp437;
}

std::string cp437ToUtf8(std::string_view cp437) {
  std::string utf8;
  utf8.reserve(cp437.size());
  for (const char byte : cp437)
    appendUtf8(utf8, cp437ToUnicode(static_cast<unsigned char>(byte)));
  return utf8;
}

std::string cp437GlyphsToUtf8(std::string_view cp437) {
  std::string utf8;
  utf8.reserve(cp437.size());
  for (const char byte : cp437) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < CONTROL_GLYPHS.size()) {
      appendUtf8(utf8, CONTROL_GLYPHS[value]);
    } else if (value == 0x7F) {
      appendUtf8(utf8, DELETE_GLYPH);
    } else {
      appendUtf8(utf8, cp437ToUnicode(value));
    }
  }
  return utf8;
}

}  // namespace tolbrix
