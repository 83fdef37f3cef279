#include "pack/staging.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <limits>

#include "check/body_key.h"

namespace tolbrix::pack {
namespace {

constexpr std::string_view STAGING_INFIX = ".MSG.staged-";
constexpr std::size_t EARLIER_DIGITS = 16;

// The most bytes of an id that the hidden names hold whole: the longest staging name, "." and
// the infix with a number of 20 digits, fits NAME_MAX with it.
constexpr std::size_t NUMBER_DIGITS = std::numeric_limits<std::uint64_t>::digits10 + 1;
constexpr std::size_t WHOLE_ID_BYTES = NAME_MAX - 1 - STAGING_INFIX.size() - NUMBER_DIGITS;
constexpr std::size_t DIGEST_DIGITS_OF_ID = 16;
static_assert(WHOLE_ID_BYTES > DIGEST_DIGITS_OF_ID + 1);

std::string hexadecimal(std::uint64_t value) {
  static constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string text(DIGEST_DIGITS_OF_ID, '0');
  for (std::size_t i = text.size(); i-- > 0; value >>= 4)
    text[i] = DIGITS[value & 0xF];
  return text;
}

bool continuesACharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

constexpr std::string_view RECORD = "tolbrix-pack packed the staging files up to ";
// What packs before the numbers wrote: the staging file's name and the SHA-256 digest of its
// bytes.
constexpr std::string_view EARLIER_RECORD = "tolbrix-pack staged ";
constexpr std::string_view EARLIER_DIGEST = " sha256 ";
constexpr std::size_t DIGEST_DIGITS = 64;

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A whole number written as the names and the record write it: digits, no leading zero.
std::optional<std::uint64_t> numberIn(std::string_view text) {
  if (text.empty() || text.front() == '0') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::string prefixOf(std::string_view id, std::string_view infix) {
  return "." + std::string(id) + std::string(infix);
}

}  // namespace

std::string hiddenIdOf(std::string_view id) {
  if (id.size() <= WHOLE_ID_BYTES) return std::string(id);
  // Cut where a character begins, so that the name stays UTF-8.
  std::size_t kept = WHOLE_ID_BYTES - 1 - DIGEST_DIGITS_OF_ID;
  while (kept > 0 && continuesACharacter(id[kept]))
    --kept;
  // The hash of the body keys, enough that two ids of the same first bytes in one folder never
  // meet.
  return std::string(id.substr(0, kept)) + "~" + hexadecimal(check::hashOf(id));
}

std::string stagingEntry(std::string_view id, std::uint64_t number) {
  return prefixOf(id, STAGING_INFIX) + std::to_string(number);
}

std::optional<std::uint64_t> stagingNumber(std::string_view id, std::string_view entry) {
  const std::string prefix = prefixOf(id, STAGING_INFIX);
  if (!entry.starts_with(prefix) || isEarlierStagingEntry(id, entry)) return std::nullopt;
  return numberIn(entry.substr(prefix.size()));
}

bool isEarlierStagingEntry(std::string_view id, std::string_view entry) {
  const std::string prefix = prefixOf(id, STAGING_INFIX);
  return entry.size() == prefix.size() + EARLIER_DIGITS && entry.starts_with(prefix) &&
         isLowerHex(entry.substr(prefix.size()));
}

std::string commentFor(std::uint64_t packedUpTo) {
  return std::string(RECORD) + std::to_string(packedUpTo);
}

StagingRecord recordIn(std::string_view comment) {
  StagingRecord record;
  if (comment.starts_with(RECORD)) {
    record.packedUpTo = numberIn(comment.substr(RECORD.size())).value_or(0);
    return record;
  }
  // The name stands between the two fixed parts, whatever it holds: a packet id may hold
  // blanks.
  const std::size_t fixed = EARLIER_RECORD.size() + EARLIER_DIGEST.size() + DIGEST_DIGITS;
  if (!comment.starts_with(EARLIER_RECORD) || comment.size() <= fixed) return record;
  const std::string_view entry = comment.substr(EARLIER_RECORD.size(), comment.size() - fixed);
  const std::string_view rest = comment.substr(EARLIER_RECORD.size() + entry.size());
  if (!rest.starts_with(EARLIER_DIGEST) || !isLowerHex(rest.substr(EARLIER_DIGEST.size())) ||
      entry.find('/') != std::string_view::npos) {
    return record;
  }
  record.earlierEntry = entry;
  return record;
}

}  // namespace tolbrix::pack
