/*
 * Checks that commentFor and recordIn are inverse: a staging entry's name and its SHA-256 go into
 * an archive comment and come back unchanged, and a comment of any other form gives no record.
 */
#include "pack/staging_record.h"

#include <gtest/gtest.h>

namespace tolbrix::pack {
namespace {

// Well formed by itself, 64 lower-case hex digits, so a row that uses it whole is refused for its
// other change.
const std::string DIGEST(64, 'a');

TEST(StagingRecord, ACommentThatItWroteIsReadBack) {
  const StagingRecord record{".OURBBS.MSG.staged-0123456789abcdef",
                             "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
  const std::string comment = commentFor(record);
  // The exact wording is fixed here because recordIn recognises a comment by it.
  EXPECT_EQ(comment,
            "tolbrix-pack staged .OURBBS.MSG.staged-0123456789abcdef sha256 "
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::optional<StagingRecord> read = recordIn(comment);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->entry, record.entry);
  EXPECT_EQ(read->sha256, record.sha256);
}

TEST(StagingRecord, AnyOtherCommentRecordsNothing) {
  // The form is strict: 63 or 65 digits, upper-case digits, a blank or a folder part in the name,
  // and even a capital first letter are enough for a comment to count as foreign.
  for (const std::string& comment : {
           std::string(),
           std::string("packed by hand"),
           "tolbrix-pack staged  sha256 " + DIGEST,
           "tolbrix-pack staged .X sha256 " + DIGEST.substr(1),
           "tolbrix-pack staged .X sha256 " + DIGEST + "a",
           "tolbrix-pack staged .X sha256 " + std::string(64, 'A'),
           "tolbrix-pack staged .X sha512 " + DIGEST,
           "tolbrix-pack staged .X Y sha256 " + DIGEST,
           "tolbrix-pack staged ../X sha256 " + DIGEST,
           "Tolbrix-pack staged .X sha256 " + DIGEST,
       }) {
    SCOPED_TRACE(comment);
    EXPECT_FALSE(recordIn(comment));
  }
}

}  // namespace
}  // namespace tolbrix::pack
