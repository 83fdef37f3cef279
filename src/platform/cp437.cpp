#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/cp437_map.h"
#include "platform/utf8.h"

namespace tolbrix {
namespace {

using namespace cp437_map;

// The screen glyphs of the control bytes 0x00 to 0x1F; 0x00 shows as a blank.
constexpr std::array<char16_t, 32> CONTROL_GLYPHS = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};
constexpr char16_t DELETE_GLYPH = u'\u2302';

// The accented letters that tolbrix upper-cases, each with its capital: the seven that QWK tools
// have always upper-cased in a command line, so that a value typed with them keeps the bytes that
// scripts and boards expect; the other accented letters stay as they are.
struct Capital {
  unsigned char small;
  char capital;
};
constexpr std::array<Capital, 7> ACCENTED_CAPITALS = {{
    {0x81, '\x9A'},  // ü
    {0x82, '\x90'},  // é
    {0x84, '\x8E'},  // ä
    {0x86, '\x8F'},  // å
    {0x87, '\x80'},  // ç
    {0x94, '\x99'},  // ö
    {0xA4, '\xA5'},  // ñ
}};

// Every byte's capital: a to z and the accented letters above; any other byte is its own.
constexpr std::array<char, 256> UPPER_CASE = [] {
  std::array<char, 256> upper{};
  for (std::size_t byte = 0; byte < upper.size(); ++byte)
    upper[byte] = static_cast<char>(byte);
  for (char letter = 'a'; letter <= 'z'; ++letter)
    upper[static_cast<unsigned char>(letter)] = static_cast<char>(letter - 'a' + 'A');
  for (const Capital& accented : ACCENTED_CAPITALS)
    upper[accented.small] = accented.capital;
  return upper;
}();

// The Unicode character of a byte's glyph: plain ASCII below 0x80, the IBM table above.
char32_t cp437ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : char32_t{HIGH_HALF[byte - 0x80]};
}

// Whether the bytes that stand for a character are its own code page 437 byte.
enum class Exactness { OWN, NOT_OWN };

bool isOwnForm(char32_t character, std::string_view form) {
  return form.size() == 1 && cp437ToUnicode(static_cast<unsigned char>(form.front())) == character;
}

// Brings a UTF-8 text into code page 437 character by character: `put` takes the bytes of each
// character (none for one that is dropped), where the character begins, and whether the bytes
// are its own.
template <typename Put>
void convertEach(std::string_view utf8, NoForm noForm, Put&& put) {
  static constexpr std::string_view MARKED(&NO_FORM_MARK, 1);
  const std::string_view noFormBytes = noForm == NoForm::MARK ? MARKED : std::string_view("?");
  const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = begin + utf8.size();
  for (const unsigned char* at = begin; at != end;) {
    const auto offset = static_cast<std::size_t>(at - begin);
    const Utf8Decoded decoded = decodeUtf8(at, end);
    // A byte that is not UTF-8 stands for itself, and so does ASCII.
    if (decoded.step != Utf8Step::CHARACTER || decoded.character < 0x80) {
      put(utf8.substr(offset, 1), offset, Exactness::OWN);
      ++at;
      continue;
    }
    at += decoded.length;
    if (const std::optional<std::string_view> form = formOf(decoded.character)) {
      put(*form, offset, isOwnForm(decoded.character, *form) ? Exactness::OWN : Exactness::NOT_OWN);
    } else {
      put(noFormBytes, offset, Exactness::NOT_OWN);
    }
  }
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

char upperCaseCp437(char byte) {
  return UPPER_CASE[static_cast<unsigned char>(byte)];
}

std::string upperCaseCp437(std::string_view text) {
  std::string upper(text.size(), ' ');
  std::transform(text.begin(), text.end(), upper.begin(),
                 [](char byte) { return upperCaseCp437(byte); });
  return upper;
}

std::string utf8ToCp437(std::string_view utf8, NoForm noForm) {
  std::string cp437;
  cp437.reserve(utf8.size());
  convertEach(utf8, noForm,
              [&cp437](std::string_view bytes, std::size_t /*at*/, Exactness /*exactness*/) {
                cp437 += bytes;
              });
  return cp437;
}

TracedCp437 utf8ToCp437Traced(std::string_view utf8, NoForm noForm) {
  TracedCp437 traced;
  traced.text.reserve(utf8.size());
  traced.origins.reserve(utf8.size());
  bool afterDropped = false;
  convertEach(utf8, noForm, [&](std::string_view bytes, std::size_t at, Exactness exactness) {
    if (bytes.empty()) {
      // A dropped character leaves no byte of its own: the bytes on each side of it tell of it,
      // so that a piece of the text holds it whichever of them the piece begins or ends with.
      if (!traced.origins.empty()) traced.origins.back().exact = false;
      afterDropped = true;
      return;
    }
    for (const char byte : bytes) {
      traced.text += byte;
      traced.origins.push_back({at, exactness == Exactness::OWN && !afterDropped});
      afterDropped = false;
    }
  });
  return traced;
}

std::optional<std::string> cp437Name(std::string_view utf8) {
  std::string cp437;
  cp437.reserve(utf8.size());
  const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = begin + utf8.size();
  for (const unsigned char* at = begin; at != end;) {
    const Utf8Decoded decoded = decodeUtf8(at, end);
    if (decoded.step != Utf8Step::CHARACTER || decoded.character < 0x80) {
      cp437 += static_cast<char>(*at++);
      continue;
    }
    at += decoded.length;
    const std::optional<std::string_view> form = formOf(decoded.character);
    if (decoded.character == PI) {
      cp437 += PI_BYTE;
    } else if (form && isOwnForm(decoded.character, *form)) {
      cp437 += form->front();
    } else {
      return std::nullopt;
    }
  }
  return cp437;
}

std::string caseBlind(std::string_view utf8Name) {
  return upperCaseCp437(utf8ToCp437(utf8Name, NoForm::MARK));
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
