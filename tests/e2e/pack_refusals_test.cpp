// tolbrix-pack refusing what it must not pack, with nothing changed, and saying so; a packet
// without a message, and its command line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/pack_runs.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// A packet whose last message is cut off.
std::string cutOff(const TempFolder& folder) {
  // The first BLOCK_SIZE bytes of a packet are its identification block and its messages follow,
  // so the whole packet is kept here as the sound part in front of the cut.
  const std::string packet = written(folder, "CUT");
  // Repeats the message from its header on but stops after 200 bytes. With blocks of 128 bytes
  // that is the whole header and 72 bytes of text, so the copy ends inside a block.
  return packet + packet.substr(BLOCK_SIZE, 200);
}

// Every row prepares a folder of its own, runs the pack once and compares the folder with its
// state before the run. Status 1 goes with what the pack finds in the packet, the REP or a staging
// file; status 2 goes with a packet file that cannot be taken at all, or a wrong command line.
TEST(PackRefusals, EachLeavesEveryFileAsItWas) {
  struct Row {
    const char* name;
    // A plain function pointer, so a set-up lambda can capture nothing. That is why each one
    // spells out its file names, and why NOTHING_CHANGED is used in the complaints alone.
    void (*setUp)(const TempFolder& folder);
    std::vector<std::string> arguments;
    int status;
    std::string complaint;  // a part of the last line of standard error, after "tolbrix-pack: "
  };
  const auto good = [](const TempFolder& folder) { post(folder, "GOOD"); };
  // Leaves a REP and its ledger from a real pack beside a new message, so the rows for a wrong
  // command line also show that an existing REP is not touched.
  const auto goodWithRep = [](const TempFolder& folder) {
    post(folder, "OLD");
    // In a lambda this ASSERT returns from the lambda alone: a failure is recorded, and the row
    // then goes on with the folder as far as it was prepared.
    ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
    post(folder, "GOOD");
  };
  // Some complaints below leave this ending out. Their folders are compared all the same, so the
  // row still demands that nothing changed.
  const std::string NOTHING_CHANGED = "; nothing was changed";
  const Row rows[] = {
      {"a message cut off",
       [](const TempFolder& folder) { folder.writeFile("OURBBS.MSG", cutOff(folder)); },
       {"OURBBS.MSG"},
       1,
       "OURBBS.MSG has 1 problem" + NOTHING_CHANGED},
      {"a warning under --strict",
       [](const TempFolder& folder) { post(folder, "ZERO", "OURBBS", {"/C:0"}); },
       {"--strict", "OURBBS.MSG"},
       1,
       "OURBBS.MSG has 1 warning, which --strict counts as problems" + NOTHING_CHANGED},
      {"another packet's id",
       [](const TempFolder& folder) {
         // The packet is sound in itself. Only the id in its first block disagrees with the file
         // name, and the pack must not choose between the two.
         folder.writeFile("OURBBS.MSG", written(folder, "X", "OTHER"));
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.MSG names the packet \"OTHER\" in its identification block, not OURBBS" +
           NOTHING_CHANGED},
      {"a REP that is no zip archive",
       [](const TempFolder& folder) {
         post(folder, "GOOD");
         // Starts with the signature of a zip member but has no central directory, so a test of
         // the first four bytes would take it for an archive.
         folder.writeFile("OURBBS.REP", "PK\x03\x04 but nothing more");
       },
       {"OURBBS.MSG"},
       1,
       "cannot read OURBBS.REP as a zip archive: Not a zip archive" + NOTHING_CHANGED},
      {"a REP without the packet",
       [](const TempFolder& folder) {
         // The REP is a readable archive with a sound packet of another board. Adding a new
         // OURBBS.MSG to it would mix two boards in one REP, so the pack has to stop.
         writeRep(folder, "OURBBS.REP", {{"OTHER.MSG", written(folder, "X", "OTHER")}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP holds no OURBBS.MSG" + NOTHING_CHANGED},
      {"a REP with the packet twice",
       [](const TempFolder& folder) {
         const std::string packet = written(folder, "X", "OURBBS");
         // The two names differ in case alone. Member names are matched without regard to case, so
         // both count as the packet, and it would be unclear which one to extend.
         writeRep(folder, "OURBBS.REP", {{"OURBBS.MSG", packet}, {"ourbbs.msg", packet}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP holds OURBBS.MSG more than once" + NOTHING_CHANGED},
      {"a REP whose packet has a problem",
       [](const TempFolder& folder) {
         // The new packet is sound here and the damage is in the one packed before. The old
         // messages are checked too, and the complaint says in which of the two the problem lies.
         writeRep(folder, "OURBBS.REP", {{"OURBBS.MSG", cutOff(folder)}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.MSG in OURBBS.REP has 1 problem" + NOTHING_CHANGED},
      {"a REP whose packet names another id",
       [](const TempFolder& folder) {
         // The id is compared inside the REP as well: a member with the right name but the block
         // of another board is refused.
         writeRep(folder, "OURBBS.REP", {{"OURBBS.MSG", written(folder, "X", "OTHER")}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.MSG in OURBBS.REP names the packet \"OTHER\" in its identification block, not "
       "OURBBS" +
           NOTHING_CHANGED},
      {"a REP whose other member's CRC does not match",
       [](const TempFolder& folder) {
         // DOOR.ID has to be STORED, since compressed text could not be found and changed in the
         // archive's bytes below.
         writeRep(folder, "OURBBS.REP",
                  {{"OURBBS.MSG", written(folder, "OLD", "OURBBS")}, {"DOOR.ID", "DOOR = TOLBRIX"}},
                  "", Method::STORED);
         std::string rep = folder.readFile("OURBBS.REP");
         // Changes one letter and no length, so every offset and size in the archive still holds
         // and only the CRC of DOOR.ID is wrong. The pack has to read the members it merely
         // carries over to notice it.
         rep[rep.find("TOLBRIX")] = 't';
         folder.writeFile("OURBBS.REP", rep);
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "cannot read DOOR.ID in OURBBS.REP: CRC error" + NOTHING_CHANGED},
      {"a REP of more members than a reply packet holds",
       [](const TempFolder& folder) {
         Members members = {{"OURBBS.MSG", written(folder, "OLD", "OURBBS")}};
         // The packet's member and F1 to F1000 make 1001, one more than is allowed. The test in
         // pack_test.cpp with 1000 members covers the other side of the limit.
         for (int i = 1; i <= 1000; ++i)
           members.emplace_back("F" + std::to_string(i), "");
         writeRep(folder, "OURBBS.REP", members);
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP holds 1001 members, more than the 1000 that a reply packet of one board "
       "holds" +
           NOTHING_CHANGED},
      {"a REP whose HEADERS.DAT leaves out a message",
       [](const TempFolder& folder) {
         post(folder, "FIRST");
         post(folder, "SECOND");
         const std::string old = folder.readFile("OURBBS.MSG");
         // Without this, the next post would append to the old packet instead of beginning a new
         // one, and the old messages would be both in the REP and in the file to pack.
         std::filesystem::remove(folder / "OURBBS.MSG");
         // The section covers offset 0x80 alone. FIRST takes 256 bytes behind the 128 of the
         // identification block, so SECOND begins at 384, which is 0x180, and has no section.
         writeRep(folder, "OURBBS.REP",
                  {{"OURBBS.MSG", old},
                   {"HEADERS.DAT", headersSection(0x80, 3, "FIRST", "ALL", "2701042359")}});
         postLong(folder);
       },
       {"OURBBS.MSG"},
       1,
       "HEADERS.DAT in OURBBS.REP has no section for message 2 (offset 384, [180]), which "
       "Synchronet would not import" +
           NOTHING_CHANGED},
      {"a REP whose HEADERS.DAT names another conference",
       [](const TempFolder& folder) {
         post(folder, "FIRST");
         const std::string old = folder.readFile("OURBBS.MSG");
         std::filesystem::remove(folder / "OURBBS.MSG");
         // The section [80] is that of the message at offset 128, whose header carries conference
         // 3, the one that post uses by default. The 4 contradicts it.
         writeRep(folder, "OURBBS.REP",
                  {{"OURBBS.MSG", old}, {"HEADERS.DAT", "[80]\r\nConference: 4\r\n"}});
         // GOOD has no long field and needs no section itself, yet the HEADERS.DAT already in the
         // REP is still checked.
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "HEADERS.DAT in OURBBS.REP gives the conference \"4\" in its section for message 1 "
       "(offset 128, [80]), whose header gives 3: Synchronet would drop it" +
           NOTHING_CHANGED},
      {"a REP that is a folder",
       [](const TempFolder& folder) {
         post(folder, "GOOD");
         // The name is taken by something that can neither be read as an archive nor be replaced
         // by a file.
         std::filesystem::create_directory(folder / "OURBBS.REP");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP is not a regular file, so not a zip archive" + NOTHING_CHANGED},
      {"a REP that is a symbolic link into the outbound folder",
       [](const TempFolder& folder) {
         std::filesystem::create_directory(folder / "outbound");
         writeRep(folder, "outbound/OURBBS.REP",
                  {{"OURBBS.MSG", written(folder, "OLD", "OURBBS")}});
         // The target is relative, so it is resolved from the folder that holds the link. The REP
         // behind it is sound: the link itself is the reason for the refusal.
         std::filesystem::create_symlink("outbound/OURBBS.REP", folder / "OURBBS.REP");
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP is a symbolic link"},
      {"a REP in lower case",
       [](const TempFolder& folder) {
         // Member names inside a REP may differ in case, but the REP's own file name may not.
         // Writing OURBBS.REP beside this one would leave two REPs of one board. The row needs a
         // file system that tells the two names apart.
         writeRep(folder, "ourbbs.rep", {{"OURBBS.MSG", written(folder, "X", "OURBBS")}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "ourbbs.rep is there but OURBBS.REP is not"},
      {"a staging file with a problem",
       [](const TempFolder& folder) {
         // A staging file holds messages that an unfinished pack had taken. They are checked like
         // those of the packet, and the complaint names the hidden file because that is where the
         // user has to look.
         folder.writeFile(".OURBBS.MSG.staged-0123456789abcdef", cutOff(folder));
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       ".OURBBS.MSG.staged-0123456789abcdef, left by a pack that did not finish, has 1 problem" +
           NOTHING_CHANGED},
      {"two staging files",
       [](const TempFolder& folder) {
         // Both staging files are sound packets, so it is their number that stops the pack and not
         // what they hold.
         folder.writeFile(".OURBBS.MSG.staged-0123456789abcdef", written(folder, "A", "OURBBS"));
         folder.writeFile(".OURBBS.MSG.staged-fedcba9876543210", written(folder, "B", "OURBBS"));
       },
       {"OURBBS.MSG"},
       1,
       "the folder holds 2 staging files of OURBBS"},
      {"a staging file of a pack before the numbers beside a numbered one",
       [](const TempFolder& folder) {
         // The two forms of the suffix, sixteen hexadecimal digits and a plain number, count
         // together: one of each makes two.
         folder.writeFile(".OURBBS.MSG.staged-0123456789abcdef", written(folder, "A", "OURBBS"));
         folder.writeFile(".OURBBS.MSG.staged-1", written(folder, "B", "OURBBS"));
       },
       {"OURBBS.MSG"},
       1,
       "the folder holds 2 staging files of OURBBS"},
      {"a packet over 1 GiB",
       [](const TempFolder& folder) {
         folder.writeFile("OURBBS.MSG", "");
         // Grows the empty file to 1073741824 + 1 bytes, the smallest size that is refused,
         // without the test having to build a string of that length.
         std::filesystem::resize_file(folder / "OURBBS.MSG", (std::uint64_t{1} << 30) + 1);
       },
       {"OURBBS.MSG"},
       2,
       "OURBBS.MSG holds 1073741825 bytes, more than the 1073741824 that a packet message file "
       "may hold"},
      {"a folder",
       [](const TempFolder& folder) { std::filesystem::create_directory(folder / "OURBBS.MSG"); },
       {"OURBBS.MSG"},
       2,
       "OURBBS.MSG is a folder"},
      {"a FIFO",
       [](const TempFolder& folder) {
         // An ordinary open of a FIFO for reading waits until something writes to it, and nothing
         // does here. The pack has to tell the file's type without waiting.
         ASSERT_EQ(::mkfifo((folder / "OURBBS.MSG").c_str(), 0600), 0);
       },
       {"OURBBS.MSG"},
       2,
       "OURBBS.MSG is not a regular file"},
      {"a symbolic link",
       [](const TempFolder& folder) {
         folder.writeFile("REAL.MSG", written(folder, "X", "OURBBS"));
         // The link leads to a sound packet, so the pack must refuse it for being a link and not
         // follow it to REAL.MSG.
         std::filesystem::create_symlink("REAL.MSG", folder / "OURBBS.MSG");
       },
       {"OURBBS.MSG"},
       2,
       "OURBBS.MSG is a symbolic link"},
      {"nothing of the packet",
       [](const TempFolder&) {},
       {"OURBBS.MSG"},
       2,
       "cannot read OURBBS.MSG: No such file or directory"},
      {"a missing folder",
       good,
       {"NONE/OURBBS.MSG"},
       2,
       "cannot open the folder NONE: No such file or directory"},
      {"a name without .MSG",
       good,
       {"OURBBS"},
       2,
       "OURBBS is not named as a packet message file, <ID>.MSG"},
      {"no file", good, {}, 2, "try 'tolbrix-pack --help'"},
      {"two files", goodWithRep, {"OURBBS.MSG", "OURBBS.MSG"}, 2, "try 'tolbrix-pack --help'"},
      {"an unknown option", goodWithRep, {"--json", "OURBBS.MSG"}, 2, "try 'tolbrix-pack --help'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    row.setUp(folder);
    // Taken after the set-up and before the run, so that a difference can come from the pack
    // alone.
    const std::map<std::string, std::string> before = folderState(folder.path());
    const ProgramResult result = runPack(folder, row.arguments);
    EXPECT_EQ(result.status, row.status);
    // A refusal leaves standard output empty; the findings and the complaint go to standard error.
    EXPECT_EQ(result.output, "");
    // The search for the last line below relies on this final newline, so the test stops here if
    // it is missing.
    ASSERT_TRUE(result.console.ends_with("\n")) << result.console;
    // Starts the search before the final newline. In "a\nb\n", of 4 characters, it starts at index
    // 2, finds the newline at 1, and the last line begins at 2. With a single line nothing is
    // found, and npos + 1 wraps to 0, the start of the text.
    const std::size_t lastLine = result.console.rfind('\n', result.console.size() - 2) + 1;
    EXPECT_TRUE(result.console.substr(lastLine).starts_with("tolbrix-pack: ")) << result.console;
    // Findings may stand in the lines above, so only the last line is searched, and only for the
    // part that the row gives.
    EXPECT_TRUE(contains(result.console.substr(lastLine), row.complaint)) << result.console;
    EXPECT_EQ(folderState(folder.path()), before);
  }
}

TEST(PackRefusals, TheFindingsAreTheLinesThatTolbrixCheckPrints) {
  TempFolder folder;
  // Two warnings: a public message in conference 0, and a first line that readers take for a
  // header line. Then a problem: bytes left behind the last message.
  folder.writeFile("LIST.TXT", "To: everybody\r\nText\r\n");
  // /C:0 brings the first warning and the opening line of the list the second. Neither keeps
  // tolbrix from writing the packet.
  ASSERT_EQ(runFixtureTolbrix(folder, {"/R:OURBBS", "/L:LIST.TXT", "/C:0"}).status, 0);
  std::filesystem::remove(folder / "LIST.TXT");
  const ProgramResult check = runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"OURBBS.MSG"});
  std::string warnings;
  // Takes each warning from the words "warning at" to the end of its line, leaving out anything
  // that stands before them, and goes on behind that line so that none is taken twice.
  for (std::size_t at = 0; (at = check.output.find("warning at", at)) != std::string::npos;) {
    const std::size_t end = check.output.find('\n', at) + 1;
    warnings += check.output.substr(at, end - at);
    at = end;
  }
  // Guards the comparison below: if the check had printed no warning, an empty text would equal
  // the empty console of a silent pack.
  ASSERT_TRUE(contains(warnings, "conference 0")) << check.output;

  const ProgramResult packed = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(packed.status, 0);
  // The whole console is compared, so without --strict the pack prints the warnings word for word
  // and adds no complaint of its own.
  EXPECT_EQ(packed.console, warnings);
  // The summary says so too: a log of a pack that exits with 0 is read by its last line.
  EXPECT_TRUE(packed.output.ends_with(" bytes; packed with 2 warnings\n")) << packed.output;

  // The pack above took the message file away, so this begins a new packet beside the REP.
  post(folder, "GOOD");
  const std::string packet = folder.readFile("OURBBS.MSG");
  // Two bytes are too few for another message, so the packet ends in something that belongs to
  // none.
  folder.writeFile("OURBBS.MSG", packet + "xx");
  const ProgramResult again = runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"OURBBS.MSG"});
  const std::size_t problem = again.output.find("problem at");
  ASSERT_NE(problem, std::string::npos) << again.output;
  // Only the first problem line is taken. As the whole console is compared below, a second one
  // would make the test fail.
  const std::string problems =
      again.output.substr(problem, again.output.find('\n', problem) + 1 - problem);
  const ProgramResult refused = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(refused.status, 1);
  // The REP still holds the message with its two warnings, and none of them is repeated here.
  EXPECT_EQ(refused.console,
            problems + "tolbrix-pack: OURBBS.MSG has 1 problem; nothing was changed\n");
}

// A hard link gives one file two names, so its messages would count twice, and a lock taken
// through one name stands in the way of the other. The pack has to notice this before it waits.
TEST(PackRefusals, AStagingFileThatIsAnotherUnderASecondNameIsRefusedAtOnce) {
  struct Row {
    const char* name;
    const char* linked;  // the name that is made a second name of `to`
    const char* to;
  };
  const Row rows[] = {
      {"the message file", ".OURBBS.MSG.staged-1", "OURBBS.MSG"},
      {"another staging file", ".OURBBS.MSG.staged-2", ".OURBBS.MSG.staged-1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    post(folder, "FIRST");
    // For a row whose target is a staging file, the first packet is renamed to become that file,
    // and a second post makes the message file anew. In the other row the message file itself is
    // the target.
    if (std::string_view(row.to).starts_with(".")) {
      std::filesystem::rename(folder / "OURBBS.MSG", folder / row.to);
      post(folder, "SECOND");
    }
    // The existing file comes first and the new name second, the reverse of how the row lists
    // them.
    std::filesystem::create_hard_link(folder / row.to, folder / row.linked);
    const std::map<std::string, std::string> before = folderState(folder.path());
    RunOptions options;
    options.timeoutSeconds = 30;  // a pack that waits for its own lock would wait for ever
    const ProgramResult result =
        runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    // Compared as a whole, since the line tells the user which name to remove: it has to be the
    // staging name that was linked, not the file it stands for.
    EXPECT_EQ(result.console, "tolbrix-pack: " + std::string(row.linked) + " is " + row.to +
                                  " under a second name (a hard link), which no pack makes: "
                                  "remove " +
                                  row.linked +
                                  ", which holds nothing of its own, and pack again; nothing "
                                  "was changed\n");
    // The second name is still there as well: the pack advises removing it but does not do so
    // itself.
    EXPECT_EQ(folderState(folder.path()), before);
  }
}

// Having nothing to pack is no error: the status is 0, the reason goes to standard output, and
// standard error stays empty.
TEST(PackNothing, APacketWithoutAMessageLeavesEverythingAndSaysSo) {
  struct Row {
    const char* name;
    void (*setUp)(const TempFolder& folder);
    const char* said;
  };
  const Row rows[] = {
      {"an identification block alone",
       [](const TempFolder& folder) {
         // The packet is well formed and merely ends where its first message would begin.
         folder.writeFile("OURBBS.MSG", identificationBlock("OURBBS"));
       },
       "OURBBS.MSG: no message, nothing to pack\n"},
      {"an empty file", [](const TempFolder& folder) { folder.writeFile("OURBBS.MSG", ""); },
       "OURBBS.MSG: no message, nothing to pack\n"},
      {"no file beside a REP",
       [](const TempFolder& folder) {
         // This message is packed at once, which takes OURBBS.MSG away and leaves the REP. That
         // REP makes the difference: without it, a missing message file is refused with status 2
         // in the test of the refusals.
         post(folder, "OLD");
         ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
       },
       "OURBBS.MSG: no such file, nothing to pack\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    row.setUp(folder);
    const std::map<std::string, std::string> before = folderState(folder.path());
    const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, row.said);
    EXPECT_EQ(result.console, "");
    // Even the empty file stays where it is, and an existing REP is not written anew.
    EXPECT_EQ(folderState(folder.path()), before);
  }
}

TEST(PackCommandLine, HelpAndAFileThatBeginsWithADash) {
  TempFolder folder;
  const ProgramResult help = runPack(folder, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.output.starts_with("usage: tolbrix-pack [--strict] [--hub FILE] [--] FILE.MSG\n"));
  EXPECT_EQ(help.console, "");

  folder.writeFile("-ODD.MSG", written(folder, "X", "-ODD"));
  // "--" ends the options, so the name behind it is taken as a file in spite of its dash.
  const ProgramResult odd = runPack(folder, {"--", "-ODD.MSG"});
  EXPECT_EQ(odd.status, 0) << odd.console;
  // The dash is part of the id and is carried over into the REP's name.
  EXPECT_TRUE(odd.output.starts_with("-ODD.REP: 1 message (1 new), ")) << odd.output;
}

}  // namespace
}  // namespace tolbrix::test
