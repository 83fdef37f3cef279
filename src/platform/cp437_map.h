// The character map of code page 437, for the code page's own functions alone: the IBM table,
// the forms of the characters beyond it, and one index that finds the form of any character.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolbrix::cp437_map {

// 0x80 to 0xFF of the IBM table.
inline constexpr std::array<char16_t, 128> HIGH_HALF = {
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

inline constexpr char NO_FORM = '?';

// A character and its code page 437 form: one byte of the IBM table, or a few bytes spelled
// out, or none for a character that is dropped.
struct Form {
  char32_t character;
  std::string_view bytes;
};

// Every byte, for forms of one byte to point into.
inline constexpr std::array<char, 256> EVERY_BYTE = [] {
  std::array<char, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i);
  return bytes;
}();

inline constexpr char32_t PI = U'\u03C0';
inline constexpr char PI_BYTE = '\xE3';

// Common characters that code page 437 lacks, and what stands for them.
inline constexpr std::array<Form, 23> SPELLED_OUT = {{
    {U'\u2018', "'"},   {U'\u2019', "'"},   {U'\u201A', "'"},    {U'\u201B', "'"},
    {U'\u2032', "'"},   {U'\u201C', "\""},  {U'\u201D', "\""},   {U'\u201E', "\""},
    {U'\u201F', "\""},  {U'\u2033', "\""},  {U'\u2010', "-"},    {U'\u2011', "-"},
    {U'\u2012', "-"},   {U'\u2013', "-"},   {U'\u2014', "-"},    {U'\u2015', "-"},
    {U'\u2212', "-"},   {U'\u2026', "..."}, {U'\u20AC', "EUR"},  {U'\u2122', "TM"},
    {U'\u00A9', "(C)"}, {U'\u00AE', "(R)"}, {U'\u2022', "\xF9"},
}};
// The code page 437 form of pi is 0xE3, the byte that ends a line in a packet.
inline constexpr Form PI_FORM = {PI, "pi"};
inline constexpr Form BYTE_ORDER_MARK = {U'\uFEFF', ""};

inline constexpr std::size_t FORM_COUNT = HIGH_HALF.size() + SPELLED_OUT.size() + 1;

// Every character that has a form, in the order of their code points.
inline constexpr std::array<Form, FORM_COUNT> FORMS = [] {
  std::array<Form, FORM_COUNT> forms{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < HIGH_HALF.size(); ++i) {
    forms[count++] = HIGH_HALF[i] == PI
                         ? PI_FORM
                         : Form{HIGH_HALF[i], std::string_view(&EVERY_BYTE[0x80 + i], 1)};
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

inline constexpr char32_t COMBINING_FIRST = U'\u0300';
inline constexpr char32_t COMBINING_LAST = U'\u036F';

// The one index of the map, which every path of the conversion looks up: for each character below
// U+10000, in pages of 64 characters (the six bits that the last byte of its UTF-8 sequence
// holds), the byte it becomes where its form is one byte, NO_FORM where it has none, and below
// FIRST_BYTE_ENTRY the index of a form of several bytes or of none in OTHER_FORMS, or
// NO_CHARACTER for two or three bytes that are no character (an overlong form of ASCII, a
// surrogate). No form of one byte lies below FIRST_BYTE_ENTRY or is "?", so that these stand out.
// Two lookups are quicker than a search, and a conversion looks up every character of a text.
inline constexpr unsigned char NO_CHARACTER = 0;
inline constexpr unsigned char FIRST_BYTE_ENTRY = 0x20;
inline constexpr unsigned char NO_FORM_ENTRY = NO_FORM;
inline constexpr char32_t INDEX_END = 0x10000;
inline constexpr std::size_t INDEX_PAGE_SIZE = 64;
inline constexpr std::uint8_t NO_FORM_PAGE = 0;
inline constexpr std::uint8_t NO_CHARACTER_PAGE = 1;

static_assert(std::none_of(FORMS.begin(), FORMS.end(),
                           [](const Form& form) {
                             return form.bytes.size() == 1 &&
                                    (static_cast<unsigned char>(form.bytes[0]) < FIRST_BYTE_ENTRY ||
                                     form.bytes[0] == NO_FORM);
                           }),
              "the entries stand for no form of one byte");
static_assert(FORMS.front().character >= 0x80 && FORMS.back().character < INDEX_END,
              "a character beyond U+FFFF has no form, nor one below U+0080 in the table");

// A form of other than one byte, with room to be written four bytes at once.
struct OtherForm {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

// The forms of several bytes or of none, each once, after a place for NO_CHARACTER.
struct OtherForms {
  std::array<OtherForm, FIRST_BYTE_ENTRY> forms{};
  std::size_t count = 1;

  // The entry of the form, which is added where it is new.
  constexpr unsigned char entryOf(std::string_view form) {
    std::size_t at = 1;
    while (at < count && std::string_view(forms[at].bytes.data(), forms[at].size) != form)
      ++at;
    if (at == count) {
      std::copy(form.begin(), form.end(), forms[at].bytes.begin());
      forms[at].size = form.size();
      ++count;
    }
    return static_cast<unsigned char>(at);
  }
};

// Calls `visit` with each character whose entry is other than NO_FORM_ENTRY, and its entry; puts
// the forms of other than one byte into `others`. The forms come in the same order every time, so
// each table built so gives them the same entries.
constexpr void forEachEntry(OtherForms& others, auto visit) {
  for (const Form& form : FORMS)
    visit(form.character, form.bytes.size() == 1 ? static_cast<unsigned char>(form.bytes[0])
                                                 : others.entryOf(form.bytes));
  for (char32_t character = COMBINING_FIRST; character <= COMBINING_LAST; ++character)
    visit(character, others.entryOf(""));
}

inline constexpr OtherForms OTHER_FORMS = [] {
  OtherForms others;
  forEachEntry(others, [](char32_t, unsigned char) {});
  return others;
}();
static_assert(OTHER_FORMS.count <= FIRST_BYTE_ENTRY, "the other forms fit below the bytes");

inline constexpr std::size_t INDEX_PAGE_COUNT = [] {
  std::array<bool, INDEX_END / INDEX_PAGE_SIZE> used{};
  std::size_t count = 2;  // NO_FORM_PAGE and NO_CHARACTER_PAGE
  OtherForms others;
  forEachEntry(others, [&used, &count](char32_t character, unsigned char) {
    if (!used[character / INDEX_PAGE_SIZE]) used[character / INDEX_PAGE_SIZE] = true, ++count;
  });
  return count;
}();

struct FormIndex {
  std::array<std::uint8_t, INDEX_END / INDEX_PAGE_SIZE> pageOf;
  std::array<std::array<unsigned char, INDEX_PAGE_SIZE>, INDEX_PAGE_COUNT> entries;
};

inline constexpr FormIndex FORM_INDEX = [] {
  FormIndex fast{};
  fast.pageOf.fill(NO_FORM_PAGE);
  fast.entries[NO_FORM_PAGE].fill(NO_FORM_ENTRY);
  fast.entries[NO_CHARACTER_PAGE].fill(NO_CHARACTER);
  // Below U+0080: two bytes that begin with C0 or C1.
  fast.pageOf[0] = fast.pageOf[1] = NO_CHARACTER_PAGE;
  for (char32_t character = 0xD800; character <= 0xDFFF; character += INDEX_PAGE_SIZE)
    fast.pageOf[character / INDEX_PAGE_SIZE] = NO_CHARACTER_PAGE;
  std::uint8_t used = 2;
  OtherForms others;
  forEachEntry(others, [&fast, &used](char32_t character, unsigned char entry) {
    std::uint8_t& page = fast.pageOf[character / INDEX_PAGE_SIZE];
    if (page == NO_FORM_PAGE) {
      page = used++;
      fast.entries[page].fill(NO_FORM_ENTRY);
    }
    fast.entries[page][character % INDEX_PAGE_SIZE] = entry;
  });
  return fast;
}();

// The entry of a character below INDEX_END.
constexpr unsigned char entryOf(char32_t character) {
  return FORM_INDEX
      .entries[FORM_INDEX.pageOf[character / INDEX_PAGE_SIZE]][character % INDEX_PAGE_SIZE];
}

// The form of a character beyond ASCII, which must be UTF-8, or nothing when it has none; a
// combining accent's is empty, since the letter before it stands for both.
constexpr std::optional<std::string_view> formOf(char32_t character) {
  if (character >= INDEX_END) return std::nullopt;
  const unsigned char entry = entryOf(character);
  if (entry == NO_FORM_ENTRY || entry == NO_CHARACTER) return std::nullopt;
  if (entry >= FIRST_BYTE_ENTRY) return std::string_view(&EVERY_BYTE[entry], 1);
  const OtherForm& form = OTHER_FORMS.forms[entry];
  return std::string_view(form.bytes.data(), form.size);
}

}  // namespace tolbrix::cp437_map
