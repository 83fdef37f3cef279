// The ledger of tolbrix-pack: a repeat of an earlier pack is told, and a ledger that cannot be
// used never refuses a pack.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "support/pack_runs.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// Today's date as the ledger names it, YYYY-MM-DD.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date takes ten characters and its terminator, so 16 bytes hold it.
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

// The packs run in a fixed order on one folder: the strict one must come before the lenient one,
// since a refusal leaves OURBBS.MSG in place for the next run while a successful pack uses it up.
TEST(PackLedger, ARepeatOfAnEarlierPackIsAWarningAndUnderStrictARefusal) {
  TempFolder folder;
  post(folder, "REPORT");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  // With the REP gone, only the ledger can still know the first REPORT, so the warning has to name
  // a day and not a message of OURBBS.REP.
  std::filesystem::remove(folder / "OURBBS.REP");  // uploaded
  post(folder, "REPORT");
  const std::string warning =
      "warning at offset 128 (message 1): a duplicate of a message packed on " + today() +
      ": the same conference and the same text above the tear line, blanks aside, which "
      "Synchronet drops as a duplicate (and binkterm-php too when addressee, subject and the "
      "whole text are the same); tolbrix /U makes every message unique\n";

  const std::map<std::string, std::string> before = folderState(folder.path());
  const ProgramResult strict = runPack(folder, {"--strict", "OURBBS.MSG"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.console, warning +
                                "tolbrix-pack: OURBBS.MSG has 1 warning, which --strict counts as "
                                "problems; nothing was changed\n");
  EXPECT_EQ(folderState(folder.path()), before);

  const ProgramResult lenient = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.console, warning);
  EXPECT_TRUE(lenient.output.ends_with("; packed with 1 warning\n")) << lenient.output;
  // The REP was made anew, so its single message is the repeat itself: a warning without --strict
  // does not keep a message out.
  EXPECT_EQ(messagesOf(unzipMember(folder / "OURBBS.REP", "OURBBS.MSG")).size(), 1U);

  // With /U the same report is another message; without the ledger nothing is remembered.
  std::filesystem::remove(folder / "OURBBS.REP");
  post(folder, "REPORT", "OURBBS", {"/U"});
  EXPECT_EQ(runPack(folder, {"--strict", "OURBBS.MSG"}).console, "");
  post(folder, "REPORT");
  std::filesystem::remove(folder / ".OURBBS.ledger");
  // The duplicate check reads the REP as well as the ledger, so both go; after that no earlier
  // message is left to compare with, and even --strict finds nothing to count.
  std::filesystem::remove(folder / "OURBBS.REP");
  const ProgramResult forgotten = runPack(folder, {"--strict", "OURBBS.MSG"});
  EXPECT_EQ(forgotten.status, 0);
  EXPECT_EQ(forgotten.console, "");
}

// Real ledgers are made first in a folder of their own, then each row puts one unusable variant
// into a fresh folder and packs twice: once to see it set aside, once to see that a working ledger
// took its place.
TEST(PackLedger, ALedgerThatCannotBeUsedIsSetAsideAndNeverRefusesAPack) {
  TempFolder source;
  post(source, "REPORT", "OTHER");
  ASSERT_EQ(runPack(source, {"OTHER.MSG"}).status, 0);
  const std::string otherLedger = source.readFile(".OTHER.ledger");
  post(source, "REPORT");
  ASSERT_EQ(runPack(source, {"OURBBS.MSG"}).status, 0);
  const std::string ledger = source.readFile(".OURBBS.ledger");
  // Works on a copy, so each row differs from the good ledger in one byte and keeps its length;
  // the position must lie inside the ledger, as the index is not checked.
  const auto patchedAt = [&ledger](std::size_t at, char byte) {
    std::string bytes = ledger;
    bytes[at] = byte;
    return bytes;
  };
  struct Row {
    const char* name;
    std::string bytes;  // of the file in the ledger's place; none for a folder
    const char* said;
  };
  const Row rows[] = {
      {"another file", "garbage\n", "is no ledger of tolbrix-pack"},
      {"an empty file", "", "is no ledger of tolbrix-pack"},
      {"a later version", patchedAt(8, '\x03'), "is a ledger of another version of tolbrix-pack"},
      {"the ledger of another packet", otherLedger, "is the ledger of another packet"},
      {"cut short", ledger.substr(0, ledger.size() - 1), "is damaged"},
      {"a byte changed", patchedAt(ledger.size() - 3, 'x'), "is damaged"},
      {"a count that does not fit", patchedAt(12, '\x02'), "is damaged"},
      {"a folder", "", "is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    // The name is a plain char pointer, and comparing it with a literal directly would compare
    // addresses instead of text.
    if (std::string_view(row.name) == "a folder") {
      std::filesystem::create_directory(folder / ".OURBBS.ledger");
    } else {
      folder.writeFile(".OURBBS.ledger", row.bytes);
    }
    post(folder, "REPORT");
    // A pack under --strict that still ends with 0 shows that the complaint about the ledger is
    // not counted as a warning on the messages.
    const ProgramResult packed = runPack(folder, {"--strict", "OURBBS.MSG"});
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.console, std::string("tolbrix-pack: .OURBBS.ledger ") + row.said +
                                  "; the pack goes on without it, and sets it aside as "
                                  ".OURBBS.ledger.bad when it writes the next\n");
    if (std::string_view(row.name) != "a folder") {
      EXPECT_EQ(folder.readFile(".OURBBS.ledger.bad"), row.bytes);
    }
    // The new ledger knows the report.
    post(folder, "REPORT");
    // The REP still holds the first REPORT and could give the duplicate away too, but then the
    // warning would name a message of OURBBS.REP; the wording with a day shows that the new ledger
    // answered. No --strict here, since the repeat would be refused.
    const ProgramResult again = runPack(folder, {"OURBBS.MSG"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(contains(again.console, "a duplicate of a message packed on ")) << again.console;
    EXPECT_FALSE(contains(again.console, "sets it aside")) << again.console;
  }
}

}  // namespace
}  // namespace tolbrix::test
