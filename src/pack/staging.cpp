#include "pack/staging.h"

#include <algorithm>
#include <charconv>

namespace tolbrix::pack {
namespace {

constexpr std::string_view STAGING_INFIX = ".MSG.staged-";
constexpr std::size_t EARLIER_DIGITS = 16;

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
