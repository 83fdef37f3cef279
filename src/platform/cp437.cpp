#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/utf8.h"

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

constexpr char NO_FORM = '?';

// A character and its code page 437 form: one byte of the IBM table, or a few bytes spelled
// out, or none for a character that is dropped.
struct Form {
  char32_t character;
  std::string_view bytes;
};

// The bytes 0x80 to 0xFF, for forms of one byte to point into.
constexpr std::array<char, 128> HIGH_BYTES = [] {
  std::array<char, 128> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(0x80 + i);
  return bytes;
}();

constexpr char32_t PI = U'\u03C0';
constexpr char PI_BYTE = '\xE3';

// Common characters that code page 437 lacks, and what stands for them.
constexpr std::array<Form, 23> SPELLED_OUT = {{
    {U'\u2018', "'"},   {U'\u2019', "'"},   {U'\u201A', "'"},    {U'\u201B', "'"},
    {U'\u2032', "'"},   {U'\u201C', "\""},  {U'\u201D', "\""},   {U'\u201E', "\""},
    {U'\u201F', "\""},  {U'\u2033', "\""},  {U'\u2010', "-"},    {U'\u2011', "-"},
    {U'\u2012', "-"},   {U'\u2013', "-"},   {U'\u2014', "-"},    {U'\u2015', "-"},
    {U'\u2212', "-"},   {U'\u2026', "..."}, {U'\u20AC', "EUR"},  {U'\u2122', "TM"},
    {U'\u00A9', "(C)"}, {U'\u00AE', "(R)"}, {U'\u2022', "\xF9"},
}};
// The code page 437 form of pi is 0xE3, the byte that ends a line in a packet.
constexpr Form PI_FORM = {PI, "pi"};
constexpr Form BYTE_ORDER_MARK = {U'\uFEFF', ""};

constexpr std::size_t FORM_COUNT = HIGH_HALF.size() + SPELLED_OUT.size() + 1;

// Every character that has a form, in the order of their code points.
constexpr std::array<Form, FORM_COUNT> FORMS = [] {
  std::array<Form, FORM_COUNT> forms{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < HIGH_HALF.size(); ++i) {
    forms[count++] =
        HIGH_HALF[i] == PI ? PI_FORM : Form{HIGH_HALF[i], std::string_view(&HIGH_BYTES[i], 1)};
  }
  for (const Form& form : SPELLED_OUT)
    forms[count++] = form;
  forms[count++] = BYTE_ORDER_MARK;
  std::sort(forms.begin(), forms.end(),
            [](const Form& a, const Form& b) { return a.character < b.character; });
  return forms;
}();

static_assert(std::adjacent_find(FORMS.begin(), FORMS.end(),
                                 [](const Form& a, const Form& b) {
                                   return a.character == b.character;
                                 }) == FORMS.end(),
              "a character has one form");

constexpr char32_t COMBINING_FIRST = U'\u0300';
constexpr char32_t COMBINING_LAST = U'\u036F';

// Where each character below U+2600 finds its form, a page of 256 characters at a time: a
// conversion looks up every character of a text, and two lookups are quicker than a search.
// Only eight pages hold anything.
constexpr char32_t PAGED_END = U'\u2600';
constexpr std::size_t PAGE_SIZE = 256;
constexpr std::size_t USED_PAGES = 8;
constexpr std::uint8_t NO_PAGE = 0xFF;
constexpr std::uint8_t NO_ENTRY = 0;          // no form; any other entry is 1 + its index in FORMS
constexpr std::uint8_t DROPPED_ENTRY = 0xFF;  // a combining accent
static_assert(FORMS.size() < DROPPED_ENTRY);

struct FormPages {
  std::array<std::uint8_t, PAGED_END / PAGE_SIZE> pageOf;
  std::array<std::array<std::uint8_t, PAGE_SIZE>, USED_PAGES> entries;
};

constexpr FormPages FORM_PAGES = [] {
  FormPages pages{};
  pages.pageOf.fill(NO_PAGE);
  std::uint8_t used = 0;
  // A ninth page would index past `entries`, which no constant expression may do.
  const auto entry = [&pages, &used](char32_t character) -> std::uint8_t& {
    std::uint8_t& page = pages.pageOf[character / PAGE_SIZE];
    if (page == NO_PAGE) page = used++;
    return pages.entries[page][character % PAGE_SIZE];
  };
  for (std::size_t i = 0; i < FORMS.size(); ++i) {
    if (FORMS[i].character < PAGED_END)
      entry(FORMS[i].character) = static_cast<std::uint8_t>(i + 1);
  }
  for (char32_t character = COMBINING_FIRST; character <= COMBINING_LAST; ++character)
    entry(character) = DROPPED_ENTRY;
  return pages;
}();

// The form of a character that is not ASCII, or nullptr when it has none.
const std::string_view* formOf(char32_t character) {
  // A combining accent is dropped: the letter before it stands for both.
  static constexpr std::string_view DROPPED;
  if (character < PAGED_END) {
    const std::uint8_t page = FORM_PAGES.pageOf[character / PAGE_SIZE];
    if (page == NO_PAGE) return nullptr;
    const std::uint8_t entry = FORM_PAGES.entries[page][character % PAGE_SIZE];
    if (entry == NO_ENTRY) return nullptr;
    if (entry == DROPPED_ENTRY) return &DROPPED;
    return &FORMS[entry - 1].bytes;
  }
  const auto* found =
      std::lower_bound(FORMS.begin(), FORMS.end(), character,
                       [](const Form& form, char32_t wanted) { return form.character < wanted; });
  if (found == FORMS.end() || found->character != character) return nullptr;
  return &found->bytes;
}

// The accented letters that the board software upper-cases, each with its capital.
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

// Copies the ASCII bytes from `at` to `out` up to the first byte that is not ASCII, and gives
// where that stands. Where 16 bytes of input are left, 16 are stored at once, though only those
// before that byte count: with 16 bytes of input left, roomFor leaves room for 24 more.
const unsigned char* copyAscii(const unsigned char* at, const unsigned char* stop, char*& out) {
#if defined(__SSE2__)
  while (stop - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const int mask = _mm_movemask_epi8(bytes);
    if (mask != 0) {
      const int ascii = __builtin_ctz(static_cast<unsigned>(mask));
      out += ascii;
      return at + ascii;
    }
    at += 16, out += 16;
  }
#endif
  while (at != stop && *at < 0x80)
    *out++ = static_cast<char>(*at++);
  return at;
}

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
    if (const std::string_view* form = formOf(decoded.character)) {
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
    const std::string_view* form = formOf(decoded.character);
    if (decoded.character == PI) {
      cp437 += PI_BYTE;
    } else if (form != nullptr && isOwnForm(decoded.character, *form)) {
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

std::size_t Utf8Converter::convert(std::string_view utf8, char* out, TextEnd end) {
  char* put = out;
  const auto* at = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const stop = at + utf8.size();
  if (heldBytes_ > 0) {
    // The held bytes with enough of this piece behind them to finish the character they begin,
    // which takes at most three more.
    std::array<unsigned char, 6> joined{};
    const std::size_t held = heldBytes_;
    const std::size_t taken = std::min(utf8.size(), joined.size() - held);
    std::copy_n(held_.begin(), held, joined.begin());
    std::copy_n(at, taken, joined.begin() + static_cast<std::ptrdiff_t>(held));
    heldBytes_ = 0;
    const unsigned char* const joinedStop = joined.data() + held;
    const TextEnd joinedEnd = taken == utf8.size() ? end : TextEnd::MORE_FOLLOWS;
    const unsigned char* done =
        convertFrom(joined.data(), joinedStop, joinedStop + taken, joinedEnd, put, out);
    // Held again when the piece was too short to finish the character: all of it is held now.
    at = heldBytes_ > 0 ? stop : at + (done - joinedStop);
  }
  convertFrom(at, stop, stop, end, put, out);
  const auto count = static_cast<std::size_t>(put - out);
  written_ += count;
  return count;
}

// Converts the characters that begin before `stop`, reading bytes up to `end`; gives where the
// next character begins, or `end` when a character cut off there is held back.
const unsigned char* Utf8Converter::convertFrom(const unsigned char* at, const unsigned char* stop,
                                                const unsigned char* end, TextEnd textEnd,
                                                char*& out, const char* outStart) {
  // A local copy: the compiler must otherwise assume that every byte written may change `out`.
  char* put = out;
  while (at < stop) {
    at = copyAscii(at, stop, put);
    if (at == stop) break;
    const Utf8Decoded decoded = decodeUtf8(at, end);
    if (decoded.step == Utf8Step::CUT_OFF && textEnd == TextEnd::MORE_FOLLOWS) {
      heldBytes_ = static_cast<std::size_t>(end - at);
      std::copy(at, end, held_.begin());
      at = end;
      break;
    }
    if (decoded.step != Utf8Step::CHARACTER) {
      // Of a character cut off by the end of the text, each byte is one "?".
      put = putUnmapped(put, outStart, Unmapped::BYTE, *at++);
      continue;
    }
    at += decoded.length;
    const std::string_view* form = formOf(decoded.character);
    if (form == nullptr) {
      put = putUnmapped(put, outStart, Unmapped::CHARACTER, decoded.character);
    } else if (form->size() == 1) {
      *put++ = form->front();
    } else {
      put = std::copy(form->begin(), form->end(), put);
    }
  }
  out = put;
  return at;
}

char* Utf8Converter::putUnmapped(char* out, const char* outStart, Unmapped kind, char32_t what) {
  if (unmapped_.count++ == 0) {
    unmapped_.firstOffset = written_ + static_cast<std::uint64_t>(out - outStart);
    unmapped_.firstKind = kind;
    unmapped_.first = what;
  }
  *out = NO_FORM;
  return out + 1;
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
