/*
 * Writes a staging record as one line of text and parses it back by fixed lengths, giving nothing
 * when a part does not fit.
 */
#include "pack/staging_record.h"

#include <algorithm>

namespace tolbrix::pack {
namespace {

constexpr std::string_view LEAD = "tolbrix-pack staged ";
constexpr std::string_view DIGEST = " sha256 ";
constexpr std::size_t DIGEST_DIGITS = 64;

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string commentFor(const StagingRecord& record) {
  return std::string(LEAD) + record.entry + std::string(DIGEST) + record.sha256;
}

std::optional<StagingRecord> recordIn(std::string_view comment) {
  // The fixed parts take 20 + 8 + 64 = 92 bytes; a shorter comment would make the subtractions
  // below wrap around.
  if (!comment.starts_with(LEAD) || comment.size() < LEAD.size() + DIGEST.size() + DIGEST_DIGITS) {
    return std::nullopt;
  }
  const std::string_view digest = comment.substr(comment.size() - DIGEST_DIGITS);
  // What the fixed parts leave: 8 bytes of a 100-byte comment.
  const std::string_view entry =
      comment.substr(LEAD.size(), comment.size() - DIGEST_DIGITS - DIGEST.size() - LEAD.size());
  // The cuts went by length alone, so the text between them is checked here.
  if (comment.substr(LEAD.size() + entry.size(), DIGEST.size()) != DIGEST || entry.empty() ||
      entry.find_first_of(" /") != std::string_view::npos || !isLowerHex(digest)) {
    return std::nullopt;
  }
  return StagingRecord{std::string(entry), std::string(digest)};
}

}  // namespace tolbrix::pack
