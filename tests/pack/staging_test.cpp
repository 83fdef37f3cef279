#include "pack/staging.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace tolbrix::pack {
namespace {

TEST(Staging, NumberedNamesAreHiddenAndNeverAPacketName) {
  for (const std::uint64_t number : {std::uint64_t{1}, std::uint64_t{12}, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(number);
    const std::string entry = stagingEntry("OURBBS", number);
    EXPECT_EQ(stagingNumber("OURBBS", entry), number);
    EXPECT_FALSE(isEarlierStagingEntry("OURBBS", entry));
    // tolbrix matches OURBBS.MSG without regard to case, and a sysop's script takes *.MSG.
    EXPECT_NE(upperCaseCp437(entry), "OURBBS.MSG");
    EXPECT_FALSE(upperCaseCp437(entry).ends_with(".MSG"));
    EXPECT_TRUE(entry.starts_with("."));
  }
  EXPECT_EQ(stagingEntry("OURBBS", 7), ".OURBBS.MSG.staged-7");
  // An id with a blank, a dot or a letter beyond ASCII is part of the name as it stands.
  for (const char* id : {"OUR BBS", "O.B",
                         "B\xC3\x84"
                         "D"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(stagingNumber(id, stagingEntry(id, 3)), 3U);
  }
}

TEST(Staging, TheHiddenNamesOfTheLongestIdFitAndStayApart) {
  EXPECT_EQ(hiddenIdOf("OUR B\xC3\x84"
                       "D"),
            "OUR B\xC3\x84"
            "D");
  // tolbrix writes any id whose <ID>.MSG fits the 255 bytes of a name.
  const std::string longest(251, 'A');
  const std::string other = longest.substr(0, 250) + "B";
  // Its 206th byte is the second of a letter.
  const std::string accented = std::string(4, 'X') + [] {
    std::string umlauts;
    for (int i = 0; i < 123; ++i)
      umlauts += "\xC3\x84";
    return umlauts;
  }();
  for (const std::string& id : {longest, other, accented, std::string(222, 'C')}) {
    SCOPED_TRACE(id.size());
    const std::string hidden = hiddenIdOf(id);
    const std::string highest = stagingEntry(hidden, UINT64_MAX);
    EXPECT_LE(highest.size(), 255U);
    EXPECT_EQ(stagingNumber(hidden, highest), UINT64_MAX);
    // Cut where a character begins: the name stays UTF-8.
    Utf8Check check;
    check.feed(hidden);
    EXPECT_TRUE(check.whole()) << hidden;
  }
  EXPECT_EQ(hiddenIdOf(std::string(222, 'C')), std::string(222, 'C'));
  EXPECT_NE(hiddenIdOf(longest), hiddenIdOf(other));
  EXPECT_EQ(hiddenIdOf(longest).substr(0, 10), longest.substr(0, 10));
  // The digest names staging files on the disk: the next version must find them again.
  EXPECT_TRUE(hiddenIdOf(longest).ends_with("~9782b145e5a4650a")) << hiddenIdOf(longest);
}

TEST(Staging, OnlyThePacketsOwnNamesAreTakenAndTheEarlierAreToldApart) {
  struct Row {
    const char* entry;
    bool earlier;
    std::optional<std::uint64_t> number;
  };
  const Row rows[] = {
      {".OURBBS.MSG.staged-0123456789abcdef", true, std::nullopt},
      {".OURBBS.MSG.staged-0000000000000001", true, std::nullopt},
      {".OURBBS.MSG.staged-1", false, 1},
      {".OURBBS.MSG.staged-100", false, 100},
      {".OURBBS.MSG.staged-0", false, std::nullopt},   // numbers begin at 1
      {".OURBBS.MSG.staged-01", false, std::nullopt},  // with no leading zero
      {".OURBBS.MSG.staged-", false, std::nullopt},
      {".OURBBS.MSG.staged-1x", false, std::nullopt},
      {".OURBBS.MSG.staged-99999999999999999999", false, std::nullopt},  // past 64 bits
      {".OTHER.MSG.staged-0123456789abcdef", false, std::nullopt},       // another packet's
      {".OURBBS2.MSG.staged-1", false, std::nullopt},  // nor one whose id begins alike
      {".OURBBS.MSG.staged-0123456789ABCDEF", false, std::nullopt},   // upper-case digits
      {".OURBBS.MSG.staged-0123456789abcde", false, std::nullopt},    // one digit short
      {".OURBBS.MSG.staged-0123456789abcdef0", false, std::nullopt},  // one too many
      {"OURBBS.MSG.staged-1", false, std::nullopt},
      {".OURBBS.MSG", false, std::nullopt},
      {"OURBBS.MSG", false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(isEarlierStagingEntry("OURBBS", row.entry), row.earlier);
    EXPECT_EQ(stagingNumber("OURBBS", row.entry), row.number);
  }
}

TEST(Staging, TheRecordIsReadBackAndAnEarlierPacksRecordToo) {
  EXPECT_EQ(commentFor(7), "tolbrix-pack packed the staging files up to 7");
  EXPECT_EQ(recordIn(commentFor(7)).packedUpTo, 7U);
  EXPECT_EQ(recordIn(commentFor(7)).earlierEntry, "");

  const std::string digest(64, 'a');
  struct Row {
    std::string comment;
    std::string earlierEntry;  // "" when the comment records nothing of it
  };
  const Row rows[] = {
      {"tolbrix-pack staged .OURBBS.MSG.staged-0123456789abcdef sha256 " + digest,
       ".OURBBS.MSG.staged-0123456789abcdef"},
      // A packet id with a blank made a name with a blank.
      {"tolbrix-pack staged .OUR BBS.MSG.staged-0123456789abcdef sha256 " + digest,
       ".OUR BBS.MSG.staged-0123456789abcdef"},
      {"", ""},
      {"packed by hand", ""},
      {"tolbrix-pack staged  sha256 " + digest, ""},
      {"tolbrix-pack staged .X sha256 " + digest.substr(1), ""},
      {"tolbrix-pack staged .X sha256 " + std::string(64, 'A'), ""},
      {"tolbrix-pack staged .X sha512 " + digest, ""},
      {"tolbrix-pack staged ../X sha256 " + digest, ""},
      {"Tolbrix-pack staged .X sha256 " + digest, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const StagingRecord record = recordIn(row.comment);
    EXPECT_EQ(record.earlierEntry, row.earlierEntry);
    EXPECT_EQ(record.packedUpTo, 0U);
  }
  for (const char* comment : {"tolbrix-pack packed the staging files up to ",
                              "tolbrix-pack packed the staging files up to 07",
                              "tolbrix-pack packed the staging files up to 7 and more"}) {
    SCOPED_TRACE(comment);
    EXPECT_EQ(recordIn(comment).packedUpTo, 0U);
  }
}

}  // namespace
}  // namespace tolbrix::pack
