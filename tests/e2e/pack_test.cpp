// tolbrix-pack on packets that tolbrix wrote: packed fresh, extended, and HEADERS.DAT kept and
// extended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/pack_runs.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

// Packs the folder's packet, and reads the REP back with zipfile, which finds every member whole.
ReadArchive packAndRead(const TempFolder& folder) {
  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  // An EXPECT and no ASSERT, because an ASSERT can stand only in a function that returns nothing.
  // After a failed pack the REP is still read, and the caller's checks add their own failures.
  EXPECT_EQ(result.status, 0) << result.console;
  ReadArchive read = readWithZipfile(folder / "OURBBS.REP");
  EXPECT_EQ(read.error, "");
  return read;
}

TEST(PackFresh, UnzipAndZipfileReadThePacketBackByteForByte) {
  TempFolder folder;
  post(folder, "FIRST");
  post(folder, "SECOND");
  // Read before the pack, which removes the message file once its messages are in the REP.
  const std::string packet = folder.readFile("OURBBS.MSG");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(result.console, "");
  // The arguments are the messages in the REP, how many of them are new, and the size of the
  // packet's member. In a fresh REP all of them are new.
  EXPECT_EQ(result.output, summary(2, 2, packet.size()));
  // Nothing left beside the REP, no hidden file either.
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".OURBBS.ledger", "OURBBS.REP"}));

  const std::filesystem::path rep = folder / "OURBBS.REP";
  EXPECT_EQ(unzipNames(rep), std::vector<std::string>{"OURBBS.MSG"});
  EXPECT_EQ(unzipMember(rep, "OURBBS.MSG"), packet);
  // unzip and zipfile are readers independent of the pack's own code, so an error that writer and
  // reader might share would still show.
  EXPECT_TRUE(unzipFindsNoError(rep));
  const ReadArchive read = readWithZipfile(rep);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.members.size(), 1);
  EXPECT_EQ(read.members[0].name, "OURBBS.MSG");
  // Method 8 of the zip format is deflate: the member is compressed and not merely stored.
  EXPECT_EQ(read.members[0].method, 8);
  EXPECT_EQ(read.members[0].bytes, packet);

  // The next run begins a new packet, with its identification block.
  post(folder, "THIRD");
  const std::string next = folder.readFile("OURBBS.MSG");
  // The message file is gone after the pack, so tolbrix has to write the identification block
  // again. Without it the next pack would find no id to compare.
  EXPECT_EQ(next.substr(0, BLOCK_SIZE), identificationBlock("OURBBS"));
  // FIRST and SECOND do not come back: a message that was packed is in the REP alone.
  EXPECT_EQ(subjectsOf(next), std::vector<std::string>{"THIRD"});
}

// The name given and the name on disk may differ in case. The id is upper-cased for the REP and
// its member, while the folder part stays as it was given, as in reply/OURBBS.REP.
TEST(PackFresh, TheFileIsFoundButForCaseAndTheRepIsUpperCase) {
  struct Row {
    const char* onDisk;
    const char* named;
    const char* rep;
  };
  const Row rows[] = {
      {"ourbbs.msg", "ourbbs.msg", "OURBBS.REP"},
      {"ourbbs.msg", "OURBBS.MSG", "OURBBS.REP"},
      {"OURBBS.MSG", "OurBbs.Msg", "OURBBS.REP"},
      {"reply/ourbbs.msg", "reply/OURBBS.MSG", "reply/OURBBS.REP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.named);
    TempFolder folder;
    // Made for every row, though only the last one uses it.
    std::filesystem::create_directory(folder / "reply");
    folder.writeFile(row.onDisk, written(folder, "NEWS", "OURBBS"));
    const std::string packet = folder.readFile(row.onDisk);
    const ProgramResult result = runPack(folder, {row.named});
    EXPECT_EQ(result.status, 0) << result.console;
    EXPECT_EQ(result.output, summary(1, 1, packet.size(), row.rep));
    // Asks for the spelling on disk, not the one given: the file that was really read has to be
    // the one removed.
    EXPECT_FALSE(folder.exists(row.onDisk));
    EXPECT_EQ(unzipNames(folder / row.rep), std::vector<std::string>{"OURBBS.MSG"});
    EXPECT_EQ(unzipMember(folder / row.rep, "OURBBS.MSG"), packet);
  }
}

TEST(PackWhatTolbrixWrote, EveryIdThatTolbrixTakesIsPackedAndExtended) {
  const std::string UMLAUT = "\xC3\x84";  // Ä, 0x8E in code page 437
  // The longest id whose message file a file system takes: 251 bytes of UTF-8 and ".MSG".
  const std::string longest = UMLAUT + std::string(249, 'X');
  struct Row {
    const char* name;
    std::string value;   // of /R:
    std::string file;    // the message file that tolbrix writes, to pack
    // Not always the message file's name with another ending: the trailing blank of "OURBBS "
    // stays in "OURBBS .MSG" but is dropped from the REP and its member.
    std::string rep;     // the REP that the pack writes
    // One byte for each character, unlike the file names on disk, which are UTF-8: Ä is 0x8E here
    // and 0xC3 0x84 there.
    std::string member;  // the name of its member, in code page 437
  };
  // The literals with a letter D behind an escape are split in two, because D is a hexadecimal
  // digit and "\x8ED" would be read as one escape.
  const Row rows[] = {
      {"a letter of code page 437", "B" + UMLAUT + "D", "B" + UMLAUT + "D.MSG",
       "B" + UMLAUT + "D.REP",
       "B\x8E"
       "D.MSG"},
      {"lower case, upper-cased by tolbrix",
       "b\xC3\xA4"
       "d",
       "B" + UMLAUT + "D.MSG", "B" + UMLAUT + "D.REP",
       "B\x8E"
       "D.MSG"},
      {"a blank", "OUR B" + UMLAUT + "D", "OUR B" + UMLAUT + "D.MSG", "OUR B" + UMLAUT + "D.REP",
       "OUR B\x8E"
       "D.MSG"},
      {"a trailing blank", "OURBBS ", "OURBBS .MSG", "OURBBS.REP", "OURBBS.MSG"},
      {"a folder part", "reply\\OURBBS", "reply/OURBBS.MSG", "reply/OURBBS.REP", "OURBBS.MSG"},
      {"the longest id", longest, longest + ".MSG", longest + ".REP",
       "\x8E" + std::string(249, 'X') + ".MSG"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    std::filesystem::create_directory(folder / "reply");
    post(folder, "FIRST", row.value);
    const std::string first = folder.readFile(row.file);
    const ProgramResult packed = runPack(folder, {row.file});
    EXPECT_EQ(packed.status, 0) << packed.console;
    // Extended: the pack finds its member in the REP again.
    post(folder, "SECOND", row.value);
    // The first pack took the message file away, so this is a packet of its own, with its own
    // identification block.
    const std::string second = folder.readFile(row.file);
    const ProgramResult extended = runPack(folder, {row.file});
    EXPECT_EQ(extended.status, 0) << extended.console;
    // The second identification block is dropped when the packets are joined. Two packets of 384
    // bytes with one message each make 384 + 384 - 128 = 640.
    EXPECT_EQ(extended.output, summary(2, 1, first.size() + second.size() - BLOCK_SIZE, row.rep));

    EXPECT_FALSE(folder.exists(row.file));
    const ReadArchive read = readWithZipfile(folder / row.rep);
    EXPECT_EQ(read.error, "");
    // A pack that did not recognise its own member, for instance by comparing UTF-8 with code page
    // 437, would refuse the REP or add a second member.
    ASSERT_EQ(read.members.size(), 1U);
    EXPECT_EQ(read.members[0].name, row.member);
    EXPECT_EQ(read.members[0].bytes, first + second.substr(BLOCK_SIZE));
    // Nothing hidden is left behind but the ledger.
    for (const auto& [name, state] : folderState(folder.path()))
      EXPECT_TRUE(!name.starts_with(".") || name.ends_with(".ledger")) << name;
  }
}

TEST(PackExtending, TheRepsMessagesComeFirstUnderOneIdentificationBlock) {
  TempFolder folder;
  post(folder, "FIRST");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  // Kept from the REP before it is extended, so that the old bytes can be compared with the start
  // of the new member.
  const std::string first = repMember(folder);
  post(folder, "SECOND");
  post(folder, "THIRD");
  // Two posts without a pack between them share one message file, so there is a single
  // identification block to cut off below.
  const std::string added = folder.readFile("OURBBS.MSG");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  const std::string member = repMember(folder);
  // The old member stays unchanged at the front, and only the messages of the new packet are put
  // behind it.
  EXPECT_EQ(member, first + added.substr(BLOCK_SIZE));
  EXPECT_EQ(result.output, summary(3, 2, member.size()));
  EXPECT_EQ(subjectsOf(member), (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
  EXPECT_EQ(unzipNames(folder / "OURBBS.REP"), std::vector<std::string>{"OURBBS.MSG"});
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".OURBBS.ledger", "OURBBS.REP"}));
}

TEST(PackExtending, ARepZippedByHandKeepsItsOtherMembersInTheirPlaces) {
  struct Row {
    const char* name;
    Members others;  // behind the packet's member, in lower case there
  };
  const Row rows[] = {
      {"a note", {{"NOTE.TXT", "a note\r\n"}}},
      {"as many members as a reply packet holds",
       [] {
         Members others;
         // F1 to F999 and the packet's member make 1000, the most that a pack accepts; the test of
         // the refusals has one more.
         for (int i = 1; i < 1000; ++i)
           others.emplace_back("F" + std::to_string(i), std::to_string(i));
         return others;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string first = written(folder, "FIRST", "OURBBS");
    // Written in lower case on purpose: the pack has to find it all the same, and gives it back in
    // upper case.
    Members members = {{"ourbbs.msg", first}};
    members.insert(members.end(), row.others.begin(), row.others.end());
    writeRep(folder, "OURBBS.REP", members);
    post(folder, "SECOND");
    const std::string added = folder.readFile("OURBBS.MSG");

    const ReadArchive read = packAndRead(folder);
    ASSERT_EQ(read.members.size(), members.size());
    EXPECT_EQ(read.members[0].name, "OURBBS.MSG");
    EXPECT_EQ(read.members[0].bytes, first + added.substr(BLOCK_SIZE));
    // Starts behind the packet's member. Comparing by index checks the order of the others along
    // with their names and bytes.
    for (std::size_t i = 1; i < members.size(); ++i) {
      EXPECT_EQ(read.members[i].name, members[i].first);
      EXPECT_EQ(read.members[i].bytes, members[i].second);
    }
    EXPECT_TRUE(unzipFindsNoError(folder / "OURBBS.REP"));
  }
}

std::string headersOf(const TempFolder& folder) {
  return unzipMember(folder / "OURBBS.REP", "HEADERS.DAT");
}

// HEADERS.DAT appears with the first long field. From then on it has to cover all messages, also
// those packed earlier, since a pack refuses a REP whose HEADERS.DAT leaves one out.
TEST(PackHeaders, ARepExtendedAcrossPacksGivesEveryMessageItsSection) {
  TempFolder folder;
  post(folder, "FIRST");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  // No long field, no HEADERS.DAT.
  EXPECT_EQ(unzipNames(folder / "OURBBS.REP"), std::vector<std::string>{"OURBBS.MSG"});

  // A long subject: a section for it, and one for the message packed before.
  postLong(folder);
  // Posted into the same packet behind the long one, so that a message without a long field gets
  // its section in the very pack that creates HEADERS.DAT.
  post(folder, "THIRD");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  EXPECT_EQ(unzipNames(folder / "OURBBS.REP"),
            (std::vector<std::string>{"OURBBS.MSG", "HEADERS.DAT"}));
  const std::string first = headersOf(folder);
  // The time of posting differs from run to run, so the expected stamps are taken from the message
  // headers.
  const std::vector<WrittenMessage> messages = messagesOf(repMember(folder));
  ASSERT_EQ(messages.size(), 3);
  // The offsets follow from the sizes: FIRST begins at 0x80 and takes 0x100 bytes, the long
  // message begins at 0x180 and takes 0x180, and so THIRD begins at 0x300.
  EXPECT_EQ(first, headersSection(0x80, 3, "FIRST", "ALL", stampOf(messages[0].header)) +
                       headersSection(0x180, 3, LONG_SUBJECT, "ALL", stampOf(messages[1].header)) +
                       headersSection(0x300, 3, "THIRD", "ALL", stampOf(messages[2].header)));

  // Messages without long fields go on getting theirs, behind the old sections as they were.
  post(folder, "FOURTH");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  const std::string member = repMember(folder);
  // The old text is unchanged at the front, and only the sections from message 4 on are added.
  EXPECT_EQ(headersOf(folder), first + headersSectionsOf(member, 4));
  // The same file once more, now against sections made from the whole member: a HEADERS.DAT that
  // grew over several packs equals one written at once.
  EXPECT_EQ(headersOf(folder), headersSectionsOf(member));
  // THIRD begins at 0x300 and takes 0x100 bytes, so FOURTH is at 0x400.
  EXPECT_TRUE(contains(headersOf(folder), "[400]\r\n")) << headersOf(folder);
  const ReadArchive read = readWithZipfile(folder / "OURBBS.REP");
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.members.size(), 2);
  EXPECT_EQ(read.members[1].method, 8);
}

TEST(PackHeaders, AHeadersDatOfAnotherProgramIsKeptByteForByteAndExtended) {
  TempFolder folder;
  post(folder, "FIRST");
  // The conference has to be the one that the second section gives below, or the pack would refuse
  // the REP.
  post(folder, "SECOND", "OURBBS", {"/C:12"});
  const std::string old = folder.readFile("OURBBS.MSG");
  // Makes the next post begin a new packet, so that the old messages come from the REP alone.
  std::filesystem::remove(folder / "OURBBS.MSG");
  // Key=value lines, keys of its own, a lower-case offset, and no line end at its end.
  const std::string theirs =
      "[80]\nConference=3\nSubject=First of all\nX-Reader=Other 1.0\n\n[180]\nconference=12\n"
      "Utf8=false\nSender=someone";
  // The packet stands in the middle and two names are in lower case, to show that the order is
  // kept whatever the members are called.
  writeRep(folder, "OURBBS.REP",
           {{"NOTE.TXT", "a note"}, {"ourbbs.msg", old}, {"headers.dat", theirs}});
  postLong(folder);

  const ReadArchive read = packAndRead(folder);
  ASSERT_EQ(read.members.size(), 3);
  EXPECT_EQ(read.members[0].name, "NOTE.TXT");
  EXPECT_EQ(read.members[1].name, "OURBBS.MSG");
  // The packet's member is renamed to upper case, but HEADERS.DAT keeps the spelling it came with.
  EXPECT_EQ(read.members[2].name, "headers.dat");
  const std::vector<WrittenMessage> messages = messagesOf(read.members[1].bytes);
  ASSERT_EQ(messages.size(), 3);
  // A line end is put in first, since the old text has none and the new section would otherwise
  // run into "Sender=someone". The section's offset is 128 + 256 + 256 = 640, or 0x280.
  EXPECT_EQ(
      read.members[2].bytes,
      theirs + "\r\n" + headersSection(0x280, 3, LONG_SUBJECT, "ALL", stampOf(messages[2].header)));
}

}  // namespace
}  // namespace tolbrix::test
