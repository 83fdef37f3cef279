#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

// Where the forms of the characters that the pages leave out begin; only those are searched.
constexpr std::ptrdiff_t FIRST_UNPAGED =
    std::lower_bound(FORMS.begin(), FORMS.end(), PAGED_END,
                     [](const Form& form, char32_t wanted) { return form.character < wanted; }) -
    FORMS.begin();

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
      std::lower_bound(FORMS.begin() + FIRST_UNPAGED, FORMS.end(), character,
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

// The table of the fast path: for each character below U+10000, in pages of 64 characters (the
// six bits that the last byte of its UTF-8 sequence holds), the byte it becomes where its form is
// one byte, NO_FORM where it has none, and below FIRST_BYTE_ENTRY what the table path leaves to
// the plain loop: the index of a form of several bytes or of none in OTHER_FORMS, or
// TAKE_PLAIN_PATH for two or three bytes that are no character (an overlong form of ASCII, a
// surrogate). No form of one byte lies below FIRST_BYTE_ENTRY or is "?", so that these stand out.
constexpr unsigned char TAKE_PLAIN_PATH = 0;
constexpr unsigned char FIRST_BYTE_ENTRY = 0x20;
constexpr unsigned char NO_FORM_ENTRY = NO_FORM;
constexpr char32_t FAST_END = 0x10000;
constexpr std::size_t FAST_PAGE_SIZE = 64;
constexpr std::uint8_t NO_FORM_PAGE = 0;
constexpr std::uint8_t PLAIN_PATH_PAGE = 1;

static_assert(std::none_of(FORMS.begin(), FORMS.end(),
                           [](const Form& form) {
                             return form.bytes.size() == 1 &&
                                    (static_cast<unsigned char>(form.bytes[0]) < FIRST_BYTE_ENTRY ||
                                     form.bytes[0] == NO_FORM);
                           }),
              "the entries of the fast path stand for no form of one byte");
static_assert(FORMS.front().character >= 0x80 && FORMS.back().character < FAST_END,
              "a character beyond U+FFFF has no form, nor one below U+0080 in the table");

// A form of other than one byte, with room to be written four bytes at once.
struct OtherForm {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

// The forms of several bytes or of none, each once, after a place for TAKE_PLAIN_PATH.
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
constexpr void forEachFastEntry(OtherForms& others, auto visit) {
  for (const Form& form : FORMS)
    visit(form.character, form.bytes.size() == 1 ? static_cast<unsigned char>(form.bytes[0])
                                                 : others.entryOf(form.bytes));
  for (char32_t character = COMBINING_FIRST; character <= COMBINING_LAST; ++character)
    visit(character, others.entryOf(""));
}

constexpr OtherForms OTHER_FORMS = [] {
  OtherForms others;
  forEachFastEntry(others, [](char32_t, unsigned char) {});
  return others;
}();
static_assert(OTHER_FORMS.count <= FIRST_BYTE_ENTRY, "the other forms fit below the bytes");

constexpr std::size_t FAST_PAGE_COUNT = [] {
  std::array<bool, FAST_END / FAST_PAGE_SIZE> used{};
  std::size_t count = 2;  // NO_FORM_PAGE and PLAIN_PATH_PAGE
  OtherForms others;
  forEachFastEntry(others, [&used, &count](char32_t character, unsigned char) {
    if (!used[character / FAST_PAGE_SIZE]) used[character / FAST_PAGE_SIZE] = true, ++count;
  });
  return count;
}();

struct FastForms {
  std::array<std::uint8_t, FAST_END / FAST_PAGE_SIZE> pageOf;
  std::array<std::array<unsigned char, FAST_PAGE_SIZE>, FAST_PAGE_COUNT> entries;
};

constexpr FastForms FAST_FORMS = [] {
  FastForms fast{};
  fast.pageOf.fill(NO_FORM_PAGE);
  fast.entries[NO_FORM_PAGE].fill(NO_FORM_ENTRY);
  fast.entries[PLAIN_PATH_PAGE].fill(TAKE_PLAIN_PATH);
  // Below U+0080: two bytes that begin with C0 or C1.
  fast.pageOf[0] = fast.pageOf[1] = PLAIN_PATH_PAGE;
  for (char32_t character = 0xD800; character <= 0xDFFF; character += FAST_PAGE_SIZE)
    fast.pageOf[character / FAST_PAGE_SIZE] = PLAIN_PATH_PAGE;
  std::uint8_t used = 2;
  OtherForms others;
  forEachFastEntry(others, [&fast, &used](char32_t character, unsigned char entry) {
    std::uint8_t& page = fast.pageOf[character / FAST_PAGE_SIZE];
    if (page == NO_FORM_PAGE) {
      page = used++;
      fast.entries[page].fill(NO_FORM_ENTRY);
    }
    fast.entries[page][character % FAST_PAGE_SIZE] = entry;
  });
  return fast;
}();

// The chunks of the SSSE3 and AVX2 paths: 64 bytes, converted when the 16 bytes behind them can
// be read too, since a character that a chunk cuts ends there and the check of its bytes needs
// them.
constexpr std::ptrdiff_t CHUNK = 64;
constexpr std::ptrdiff_t CHUNK_ROOM = CHUNK + 16;

#if defined(__x86_64__) || defined(__i386__)

// The entry of a character of two or three bytes, which must be UTF-8, read from its first four
// bytes (the first in the lowest byte of `bytes`); both lengths take the same steps.
unsigned char entryOfValid(std::uint32_t bytes) {
  const std::uint32_t lead = bytes & 0xFF;
  const std::uint32_t second = (bytes >> 8) & 0x3F;
  const std::uint32_t third = (bytes >> 16) & 0x3F;
  const bool threeBytes = lead >= 0xE0;
  const std::uint32_t slot = threeBytes ? (lead & 0x0F) << 6 | second : lead & 0x1F;
  return FAST_FORMS.entries[FAST_FORMS.pageOf[slot]][threeBytes ? third : second];
}

// Whether any UTF-8 character that the lead byte begins has an entry other than NO_FORM_ENTRY:
// those are looked up one by one, and every other character becomes "?" with no look. The pages
// of what is no character do not count, since the check of a chunk keeps those out.
constexpr bool mayHaveForm(unsigned lead) {
  const auto pageHasForm = [](std::size_t slot) {
    const std::uint8_t page = FAST_FORMS.pageOf[slot];
    return page != NO_FORM_PAGE && page != PLAIN_PATH_PAGE;
  };
  if (lead >= 0xC0 && lead < 0xE0) return pageHasForm(lead & 0x1F);
  if (lead < 0xE0 || lead >= 0xF0) return false;
  for (std::size_t slot = (lead & 0x0F) << 6; slot < ((lead & 0x0F) + 1) << 6; ++slot)
    if (pageHasForm(slot)) return true;
  return false;
}

// The leads that may have a form, looked up by their two nibbles: a bit for each of the rows C, D
// and E of leads by the high nibble, and for each low nibble the rows whose lead there may have a
// form. A byte may have a form where the two share a bit.
constexpr std::array<std::uint8_t, 16> FORM_ROW = [] {
  std::array<std::uint8_t, 16> rows{};
  rows[0xC] = 1 << 0, rows[0xD] = 1 << 1, rows[0xE] = 1 << 2;
  return rows;
}();
constexpr std::array<std::uint8_t, 16> FORM_COLUMN = [] {
  std::array<std::uint8_t, 16> rows{};
  for (unsigned lead = 0xC0; lead < 0xF0; ++lead)
    if (mayHaveForm(lead)) rows[lead & 0x0F] |= FORM_ROW[lead >> 4];
  return rows;
}();

// For each set of bytes to drop from 8, the places of those that stay, in order; an index with
// the top bit set makes a shuffle write a NUL, which a later store overwrites.
constexpr std::array<std::array<std::uint8_t, 8>, 256> KEPT_PLACES = [] {
  std::array<std::array<std::uint8_t, 8>, 256> places{};
  for (std::size_t dropped = 0; dropped < places.size(); ++dropped) {
    places[dropped].fill(0x80);
    std::size_t kept = 0;
    for (std::uint8_t place = 0; place < 8; ++place)
      if ((dropped >> place & 1) == 0) places[dropped][kept++] = place;
  }
  return places;
}();

// The first three bytes of the block behind a chunk.
constexpr std::array<std::uint8_t, 16> FIRST_THREE = {0xFF, 0xFF, 0xFF};

// Why the chunks ended.
enum class ChunksEnd {
  TEXT_END,   // fewer than CHUNK_ROOM bytes are left
  NOT_UTF8,   // the chunk is not UTF-8, and the plain path is to take its faults one by one
  FEW_LEADS,  // the chunk holds so few characters beyond ASCII that the table path is quicker
};

// A chunk with no more leads than these goes to the table path, which copies ASCII at once and
// takes a character in fewer steps than a chunk takes all its bytes; text where characters beyond
// ASCII are that rare goes on so a while, so the chunks wait for SPARSE_RUN bytes then.
constexpr int FEW_LEADS = 2;
constexpr std::ptrdiff_t SPARSE_RUN = 4 * CHUNK;

// Where the first character without a form that a chunk converts stands in the text and in the
// output, found only while none came before.
struct FirstNoForm {
  const unsigned char* in = nullptr;
  char* out = nullptr;
};

// What the check of a chunk found, one bit for each of its bytes, and the bytes that it writes:
// ASCII as it is and each lead as "?", the continuations being left out. They are kept for a
// chunk that must be written again from a character on.
struct Chunk {
  std::uint64_t high = 0;           // beyond ASCII
  std::uint64_t continuations = 0;  // 10xxxxxx
  std::uint64_t mayHaveForms = 0;   // leads that may begin a character with a form
  alignas(32) std::array<unsigned char, CHUNK> kept;
};

// Writes the 16 bytes of `kept` but those that `dropped` names (a bit for each) from `place` on,
// and gives where the next byte goes. Each eight are written at once, as a shuffle puts them
// together.
__attribute__((target("ssse3,popcnt"), always_inline)) inline char* putKept(__m128i kept,
                                                                            std::uint16_t dropped,
                                                                            char* place) {
  using namespace utf8_blocks;
  for (int eight = 0; eight < 16; eight += 8) {
    const auto droppedHere = static_cast<std::uint8_t>(dropped >> eight);
    const __m128i places = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(KEPT_PLACES[droppedHere].data())),
        splat128(static_cast<std::uint8_t>(eight)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(place), _mm_shuffle_epi8(kept, places));
    place += 8 - __builtin_popcount(droppedHere);
  }
  return place;
}

// Finishes a chunk of UTF-8 at `at` whose kept bytes were written from `put` on: in place of the
// "?" of each lead that may have a form it puts the entry of its character, or the form in
// OTHER_FORMS of one that the table path leaves to the plain loop, after which the rest of the
// chunk is written again further on. Counts what has no form, and moves `put` past the chunk.
__attribute__((target("ssse3,popcnt"), always_inline)) inline void putChunk(const unsigned char* at,
                                                                            const Chunk& chunk,
                                                                            char*& put,
                                                                            std::uint64_t& unmapped,
                                                                            FirstNoForm& first) {
  const std::uint64_t continuations = chunk.continuations;
  const std::uint64_t leads = chunk.high & ~continuations;
  std::uint64_t noForm = leads & ~chunk.mayHaveForms;
  std::ptrdiff_t moved = 0;  // by the forms of other than one byte so far
  const auto placeOf = [&put, &moved, continuations](int bit) {
    return put + moved + bit -
           __builtin_popcountll(continuations & ((std::uint64_t{1} << bit) - 1));
  };
  // Counts the characters without a form among those before the bits of `before`.
  const auto count = [&](std::uint64_t before) {
    const std::uint64_t counted = noForm & before;
    if (counted == 0) return;
    if (unmapped == 0) {
      const int bit = __builtin_ctzll(counted);
      first = {at + bit, placeOf(bit)};
    }
    unmapped += static_cast<std::uint64_t>(__builtin_popcountll(counted));
    noForm &= ~before;
  };
  for (std::uint64_t looked = leads & chunk.mayHaveForms; looked != 0; looked &= looked - 1) {
    const int bit = __builtin_ctzll(looked);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, at + bit, sizeof bytes);
    const unsigned char entry = entryOfValid(bytes);
    if (entry >= FIRST_BYTE_ENTRY) {
      noForm |= std::uint64_t{entry == NO_FORM_ENTRY} << bit;
      *placeOf(bit) = static_cast<char>(entry);
      continue;
    }
    // A form of several bytes or of none, since the chunk holds no byte that is no character.
    count((std::uint64_t{1} << bit) - 1);
    const OtherForm& form = OTHER_FORMS.forms[entry];
    char* const place = placeOf(bit);
    std::memcpy(place, form.bytes.data(), form.bytes.size());
    moved += static_cast<std::ptrdiff_t>(form.size) - 1;
    const std::uint64_t dropped = continuations | ((std::uint64_t{2} << bit) - 1);
    char* next = place + form.size;
    for (int block = bit / 16; block < CHUNK / 16; ++block) {
      next = putKept(utf8_blocks::load128(chunk.kept.data() + std::ptrdiff_t{16} * block),
                     static_cast<std::uint16_t>(dropped >> (block * 16)), next);
    }
  }
  count(~std::uint64_t{0});
  put += moved + CHUNK - __builtin_popcountll(continuations);
}

// The chunk path for SSSE3: converts the chunks from `at`, before which no character is left
// unfinished, while CHUNK_ROOM bytes are left before `stop`. Each chunk is checked first, as
// Utf8Check does, and put by putChunk where it is UTF-8. Gives where the next character begins, at
// the start of the chunk that ended them or behind the last, and why in `end`.
__attribute__((target("ssse3,popcnt"))) const unsigned char* convertChunksSsse3(
    const unsigned char* at, const unsigned char* stop, char*& out, std::uint64_t& unmapped,
    FirstNoForm& first, ChunksEnd& end) {
  using namespace utf8_blocks;
  constexpr int WIDTH = 16;
  constexpr std::size_t BLOCKS = CHUNK / WIDTH;
  const __m128i nibble = splat128(0x0F);
  const __m128i leadBits = splat128(0xC0);
  // Taken as signed, the continuations 0x80 to 0xBF lie below 0xC0, and ASCII above.
  const __m128i continuationEnd = splat128(0xC0);
  char* put = out;
  __m128i previous = _mm_setzero_si128();
  int carried = 0;  // continuation bytes of the character that the chunk before cut
  Chunk chunk;
  for (; stop - at >= CHUNK_ROOM; at += CHUNK) {
    __m128i blocks[BLOCKS];  // no std::array: the vector type's alignment would be lost
    for (std::size_t i = 0; i < BLOCKS; ++i)
      blocks[i] = load128(at + i * WIDTH);
    chunk.high = 0;
    for (std::size_t i = 0; i < BLOCKS; ++i)
      chunk.high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(blocks[i]))}
                    << (i * WIDTH);
    if (chunk.high == 0) {
      // ASCII needs no check: no character of the chunk before reached into it (so nothing is
      // carried), or it would begin with a continuation, and a continuation behind it is a fault
      // in the next chunk.
      for (std::size_t i = 0; i < BLOCKS; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(put + i * WIDTH), blocks[i]);
      put += CHUNK;
      previous = blocks[BLOCKS - 1];
      continue;
    }
    chunk.continuations = 0;
    for (std::size_t i = 0; i < BLOCKS; ++i)
      chunk.continuations |= std::uint64_t{static_cast<std::uint16_t>(
                                 _mm_movemask_epi8(_mm_cmplt_epi8(blocks[i], continuationEnd)))}
                             << (i * WIDTH);
    if (__builtin_popcountll(chunk.high & ~chunk.continuations) <= FEW_LEADS) {
      end = ChunksEnd::FEW_LEADS;
      break;
    }
    const __m128i behind = load128(at + CHUNK);
    __m128i faults =
        _mm_and_si128(faultsOf128(behind, blocks[BLOCKS - 1]), load128(FIRST_THREE.data()));
    for (std::size_t i = 0; i < BLOCKS; ++i)
      faults = _mm_or_si128(faults, faultsOf128(blocks[i], i == 0 ? previous : blocks[i - 1]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF) {
      end = ChunksEnd::NOT_UTF8;
      break;
    }
    previous = blocks[BLOCKS - 1];
    chunk.mayHaveForms = 0;
    char* place = put;
    for (std::size_t i = 0; i < BLOCKS; ++i) {
      const __m128i bytes = blocks[i];
      const __m128i rows = _mm_and_si128(
          _mm_shuffle_epi8(load128(FORM_ROW.data()),
                           _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble)),
          _mm_shuffle_epi8(load128(FORM_COLUMN.data()), _mm_and_si128(bytes, nibble)));
      const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(bytes, leadBits), leadBits);
      chunk.mayHaveForms |= std::uint64_t{static_cast<std::uint16_t>(
                                ~_mm_movemask_epi8(_mm_cmpeq_epi8(rows, _mm_setzero_si128())))}
                            << (i * WIDTH);
      const __m128i kept =
          _mm_or_si128(_mm_andnot_si128(lead, bytes), _mm_and_si128(lead, splat128(NO_FORM)));
      _mm_store_si128(reinterpret_cast<__m128i*>(chunk.kept.data() + i * WIDTH), kept);
      place = putKept(kept, static_cast<std::uint16_t>(chunk.continuations >> (i * WIDTH)), place);
    }
    putChunk(at, chunk, put, unmapped, first);
    // The continuation bytes that begin the block behind belong to the chunk's last character.
    carried = __builtin_ctz(
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(behind, continuationEnd))));
  }
  out = put;
  return at + carried;
}

// As convertChunksSsse3, 32 bytes at a time.
__attribute__((target("avx2,popcnt"))) const unsigned char* convertChunksAvx2(
    const unsigned char* at, const unsigned char* stop, char*& out, std::uint64_t& unmapped,
    FirstNoForm& first, ChunksEnd& end) {
  using namespace utf8_blocks;
  constexpr int WIDTH = 32;
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i leadBits = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i continuationEnd = leadBits;
  char* put = out;
  __m256i previous = _mm256_setzero_si256();
  int carried = 0;
  Chunk chunk;
  for (; stop - at >= CHUNK_ROOM; at += CHUNK) {
    const __m256i blocks[2] = {load256(at), load256(at + WIDTH)};
    chunk.high = 0;
    for (int i = 0; i < 2; ++i)
      chunk.high |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(blocks[i]))}
                    << (i * WIDTH);
    if (chunk.high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(put), blocks[0]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(put + WIDTH), blocks[1]);
      put += CHUNK;
      previous = blocks[1];
      continue;
    }
    chunk.continuations = 0;
    for (int i = 0; i < 2; ++i)
      chunk.continuations |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(
                                 _mm256_cmpgt_epi8(continuationEnd, blocks[i])))}
                             << (i * WIDTH);
    if (__builtin_popcountll(chunk.high & ~chunk.continuations) <= FEW_LEADS) {
      end = ChunksEnd::FEW_LEADS;
      break;
    }
    const __m128i behind = load128(at + CHUNK);
    const __m256i faults =
        _mm256_or_si256(faultsOf256(blocks[0], previous), faultsOf256(blocks[1], blocks[0]));
    const __m128i behindFaults = _mm_and_si128(
        faultsOf128(behind, _mm256_extracti128_si256(blocks[1], 1)), load128(FIRST_THREE.data()));
    if (!_mm256_testz_si256(faults, faults) || !_mm_testz_si128(behindFaults, behindFaults)) {
      end = ChunksEnd::NOT_UTF8;
      break;
    }
    previous = blocks[1];
    chunk.mayHaveForms = 0;
    char* place = put;
    for (int i = 0; i < 2; ++i) {
      const __m256i bytes = blocks[i];
      const __m256i rows = _mm256_and_si256(
          _mm256_shuffle_epi8(tableIn256(FORM_ROW),
                              _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)),
          _mm256_shuffle_epi8(tableIn256(FORM_COLUMN), _mm256_and_si256(bytes, nibble)));
      const __m256i lead = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, leadBits), leadBits);
      chunk.mayHaveForms |= std::uint64_t{static_cast<std::uint32_t>(~_mm256_movemask_epi8(
                                _mm256_cmpeq_epi8(rows, _mm256_setzero_si256())))}
                            << (i * WIDTH);
      const __m256i kept = _mm256_or_si256(_mm256_andnot_si256(lead, bytes),
                                           _mm256_and_si256(lead, _mm256_set1_epi8(NO_FORM)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(chunk.kept.data() + std::ptrdiff_t{WIDTH} * i),
                         kept);
      const auto continuations = static_cast<std::uint32_t>(chunk.continuations >> (i * WIDTH));
      place =
          putKept(_mm256_castsi256_si128(kept), static_cast<std::uint16_t>(continuations), place);
      place = putKept(_mm256_extracti128_si256(kept, 1),
                      static_cast<std::uint16_t>(continuations >> 16), place);
    }
    putChunk(at, chunk, put, unmapped, first);
    carried = __builtin_ctz(~static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi8(behind, _mm256_castsi256_si128(continuationEnd)))));
  }
  out = put;
  return at + carried;
}

#endif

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
  const bool chunks = path_ == ConversionPath::SSSE3 || path_ == ConversionPath::AVX2;
  // Where the chunks may begin again, after a chunk that was not UTF-8 or held few leads.
  const unsigned char* chunksFrom = at;
  while (at < stop) {
    if (chunks && at >= chunksFrom && stop - at >= CHUNK_ROOM) {
      at = convertChunks(at, stop, put, outStart, chunksFrom);
    }
    at = copyAscii(at, stop, put);
    if (at == stop) break;
    if (path_ != ConversionPath::PLAIN) {
      at = convertFast(at, stop, end, put, outStart);
      // The last character may end past `stop`, where only `end` may be read.
      if (at >= stop || *at < 0x80) continue;
    }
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

// The path of chunks, with the account of what became "?" kept as putUnmapped keeps it. Sets
// `chunksFrom` to where the chunks may begin again when they ended before the text's end.
const unsigned char* Utf8Converter::convertChunks(const unsigned char* at,
                                                  const unsigned char* stop, char*& out,
                                                  const char* outStart,
                                                  const unsigned char*& chunksFrom) {
#if defined(__x86_64__) || defined(__i386__)
  std::uint64_t unmapped = unmapped_.count;
  FirstNoForm first;
  ChunksEnd end = ChunksEnd::TEXT_END;
  at = path_ == ConversionPath::AVX2 ? convertChunksAvx2(at, stop, out, unmapped, first, end)
                                     : convertChunksSsse3(at, stop, out, unmapped, first, end);
  switch (end) {
    case ChunksEnd::TEXT_END:
      break;
    case ChunksEnd::NOT_UTF8:
      chunksFrom = at + CHUNK_ROOM;
      break;
    case ChunksEnd::FEW_LEADS:
      chunksFrom = at + SPARSE_RUN;
      break;
  }
  if (first.in != nullptr) {
    noteFirstUnmapped(first.out, outStart, Unmapped::CHARACTER,
                      decodeUtf8(first.in, stop).character);
  }
  unmapped_.count = unmapped;
#else
  (void)stop, (void)out, (void)outStart, (void)chunksFrom;
#endif
  return at;
}

// Converts the characters from `at` that become one byte or have no form, as long as they begin
// before `stop`, reading bytes up to `end`. Stops at ASCII, and at anything else, which the plain
// loop takes: forms of several bytes or of none, a character cut off at `end`, and bytes that are
// not UTF-8.
const unsigned char* Utf8Converter::convertFast(const unsigned char* at, const unsigned char* stop,
                                                const unsigned char* end, char*& out,
                                                const char* outStart) {
  // Local copies: the compiler must otherwise assume that every byte written may change them.
  char* put = out;
  std::uint64_t unmapped = unmapped_.count;
  const auto continues = [](unsigned char byte) { return (byte & 0xC0) == CONTINUATION_LOW; };
  while (at < stop) {
    const unsigned char lead = *at;
    char32_t character = 0;
    std::ptrdiff_t length = 0;
    unsigned char entry = NO_FORM_ENTRY;
    if (lead < 0xE0) {
      // ASCII and continuations lie below 0xC0; C0 and C1 find the plain path in the table.
      if (lead < 0xC0 || end - at < 2 || !continues(at[1])) break;
      character = (lead & 0x1FU) << 6 | (at[1] & 0x3FU);
      length = 2;
      entry =
          FAST_FORMS
              .entries[FAST_FORMS.pageOf[character / FAST_PAGE_SIZE]][character % FAST_PAGE_SIZE];
    } else if (lead < 0xF0) {
      if (end - at < 3 || !continues(at[1]) || !continues(at[2])) break;
      character = (lead & 0x0FU) << 12 | (at[1] & 0x3FU) << 6 | (at[2] & 0x3FU);
      // An overlong form; the surrogates find the plain path in the table.
      if (character < 0x800) break;
      length = 3;
      entry =
          FAST_FORMS
              .entries[FAST_FORMS.pageOf[character / FAST_PAGE_SIZE]][character % FAST_PAGE_SIZE];
    } else {
      if (lead > 0xF4 || end - at < 4 || !continues(at[1]) || !continues(at[2]) ||
          !continues(at[3]))
        break;
      character =
          (lead & 0x07U) << 18 | (at[1] & 0x3FU) << 12 | (at[2] & 0x3FU) << 6 | (at[3] & 0x3FU);
      // An overlong form, or beyond U+10FFFF; no character of four bytes has a form.
      if (character < FAST_END || character > 0x10FFFF) break;
      length = 4;
    }
    if (entry < FIRST_BYTE_ENTRY) break;
    if (entry == NO_FORM_ENTRY && unmapped++ == 0)
      noteFirstUnmapped(put, outStart, Unmapped::CHARACTER, character);
    *put++ = static_cast<char>(entry);
    at += length;
  }
  out = put;
  unmapped_.count = unmapped;
  return at;
}

char* Utf8Converter::putUnmapped(char* out, const char* outStart, Unmapped kind, char32_t what) {
  if (unmapped_.count++ == 0) noteFirstUnmapped(out, outStart, kind, what);
  *out = NO_FORM;
  return out + 1;
}

void Utf8Converter::noteFirstUnmapped(const char* out, const char* outStart, Unmapped kind,
                                      char32_t what) {
  unmapped_.firstOffset = written_ + static_cast<std::uint64_t>(out - outStart);
  unmapped_.firstKind = kind;
  unmapped_.first = what;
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
