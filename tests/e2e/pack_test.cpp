// tolbrix-pack on packets that tolbrix wrote: packed, extended, refused, and finishing what an
// interrupted pack left.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

#include "packet/layout.h"
#include "packet/packet_file.h"
#include "support/held_lock.h"
#include "support/packet_bytes.h"
#include "support/program_runner.h"
#include "support/rep_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

ProgramResult runPack(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), arguments);
}

// tolbrix itself, for the packets that the tests pack: outside the wrapper, which is there
// for the pack.
ProgramResult runFixtureTolbrix(const TempFolder& folder,
                                const std::vector<std::string>& arguments) {
  RunOptions options;
  options.underWrapper = false;
  return runProgramIn(TOLBRIX_PROGRAM, folder.path(), arguments, options);
}

// Appends a message with the subject to the folder's packet, in conference 3; `more` adds
// switches.
void post(const TempFolder& folder, const std::string& subject, const std::string& id = "OURBBS",
          std::vector<std::string> more = {}) {
  const std::string list = "L" + subject + ".TXT";
  folder.writeFile(list, "Text of " + subject + "\r\n");
  more.insert(more.begin(), {"/R:" + id, "/L:" + list, "/S:" + subject, "/C:3"});
  ASSERT_EQ(runFixtureTolbrix(folder, more).status, 0);
  std::filesystem::remove(folder / list);
}

// A packet that tolbrix wrote, taken out of the folder.
std::string written(const TempFolder& folder, const std::string& subject,
                    const std::string& id = "MADE", const std::vector<std::string>& more = {}) {
  post(folder, subject, id, more);
  std::string packet = folder.readFile(id + ".MSG");
  std::filesystem::remove(folder / (id + ".MSG"));
  return packet;
}

// A packet whose last message is cut off.
std::string cutOff(const TempFolder& folder) {
  const std::string packet = written(folder, "CUT");
  return packet + packet.substr(BLOCK_SIZE, 200);
}

enum class Method { DEFLATED, STORED };

// Writes a zip archive with python3's zipfile, which knows nothing of tolbrix-pack; members
// of the same name may come twice.
void writeRep(const TempFolder& folder, const std::string& name, const Members& members,
              const std::string& comment = "", Method method = Method::DEFLATED) {
  static constexpr const char* SCRIPT = R"(
import sys, zipfile, warnings
warnings.simplefilter("ignore")
method = zipfile.ZIP_STORED if sys.argv[3] == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(sys.argv[1], "w", method) as archive:
    archive.comment = sys.argv[2].encode()
    for i in range(4, len(sys.argv), 2):
        archive.write(sys.argv[i + 1], arcname=sys.argv[i])
)";
  TempFolder scratch;
  std::vector<std::string> arguments = {"-c", SCRIPT, (folder / name).string(), comment,
                                        method == Method::STORED ? "stored" : "deflated"};
  for (std::size_t i = 0; i < members.size(); ++i) {
    scratch.writeFile(std::to_string(i), members[i].second);
    arguments.push_back(members[i].first);
    arguments.push_back((scratch / std::to_string(i)).string());
  }
  RunOptions tool;
  tool.underWrapper = false;
  const ProgramResult result = runProgramIn("python3", scratch.path(), arguments, tool);
  ASSERT_EQ(result.status, 0) << result.console;
}

std::string repMember(const TempFolder& folder) {
  return unzipMember(folder / "OURBBS.REP", "OURBBS.MSG");
}

// The line of a pack that finishes the interrupted one that left the staging file `entry`: the
// day on which it was moved aside, and what it holds.
std::string finishing(const TempFolder& folder, const std::string& entry, const std::string& what) {
  struct stat status {};
  EXPECT_EQ(stat((folder / entry).c_str(), &status), 0);
  std::tm local{};
  localtime_r(&status.st_ctime, &local);
  char month[32];
  std::strftime(month, sizeof month, "%B", &local);
  return "finishing the pack of " + std::to_string(local.tm_mday) + " " + month +
         " that was interrupted: " + what + "\n";
}

std::string summary(std::uint64_t messages, std::uint64_t added, std::uint64_t bytes,
                    const std::string& rep = "OURBBS.REP") {
  return rep + ": " + std::to_string(messages) + (messages == 1 ? " message (" : " messages (") +
         std::to_string(added) + " new), " + std::to_string(bytes / BLOCK_SIZE) + " blocks, " +
         std::to_string(bytes) + " bytes\n";
}

std::vector<std::string> entriesOf(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& [name, state] : folderState(folder.path()))
    names.push_back(name);
  return names;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Packs the folder's packet, and reads the REP back with zipfile, which finds every member whole.
ReadArchive packAndRead(const TempFolder& folder) {
  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  ReadArchive read = readWithZipfile(folder / "OURBBS.REP");
  EXPECT_EQ(read.error, "");
  return read;
}

TEST(PackFresh, UnzipAndZipfileReadThePacketBackByteForByte) {
  TempFolder folder;
  post(folder, "FIRST");
  post(folder, "SECOND");
  const std::string packet = folder.readFile("OURBBS.MSG");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.output, summary(2, 2, packet.size()));
  // Nothing left beside the REP, no hidden file either.
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".OURBBS.ledger", "OURBBS.REP"}));

  const std::filesystem::path rep = folder / "OURBBS.REP";
  EXPECT_EQ(unzipNames(rep), std::vector<std::string>{"OURBBS.MSG"});
  EXPECT_EQ(unzipMember(rep, "OURBBS.MSG"), packet);
  EXPECT_TRUE(unzipFindsNoError(rep));
  const ReadArchive read = readWithZipfile(rep);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.members.size(), 1);
  EXPECT_EQ(read.members[0].name, "OURBBS.MSG");
  EXPECT_EQ(read.members[0].method, 8);
  EXPECT_EQ(read.members[0].bytes, packet);

  // The next run begins a new packet, with its identification block.
  post(folder, "THIRD");
  const std::string next = folder.readFile("OURBBS.MSG");
  EXPECT_EQ(next.substr(0, BLOCK_SIZE), identificationBlock("OURBBS"));
  EXPECT_EQ(subjectsOf(next), std::vector<std::string>{"THIRD"});
}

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
    std::filesystem::create_directory(folder / "reply");
    folder.writeFile(row.onDisk, written(folder, "NEWS", "OURBBS"));
    const std::string packet = folder.readFile(row.onDisk);
    const ProgramResult result = runPack(folder, {row.named});
    EXPECT_EQ(result.status, 0) << result.console;
    EXPECT_EQ(result.output, summary(1, 1, packet.size(), row.rep));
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
    std::string rep;     // the REP that the pack writes
    std::string member;  // the name of its member, in code page 437
  };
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
    const std::string second = folder.readFile(row.file);
    const ProgramResult extended = runPack(folder, {row.file});
    EXPECT_EQ(extended.status, 0) << extended.console;
    EXPECT_EQ(extended.output, summary(2, 1, first.size() + second.size() - BLOCK_SIZE, row.rep));

    EXPECT_FALSE(folder.exists(row.file));
    const ReadArchive read = readWithZipfile(folder / row.rep);
    EXPECT_EQ(read.error, "");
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
  const std::string first = repMember(folder);
  post(folder, "SECOND");
  post(folder, "THIRD");
  const std::string added = folder.readFile("OURBBS.MSG");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  const std::string member = repMember(folder);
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
         for (int i = 1; i < 1000; ++i)
           others.emplace_back("F" + std::to_string(i), std::to_string(i));
         return others;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string first = written(folder, "FIRST", "OURBBS");
    Members members = {{"ourbbs.msg", first}};
    members.insert(members.end(), row.others.begin(), row.others.end());
    writeRep(folder, "OURBBS.REP", members);
    post(folder, "SECOND");
    const std::string added = folder.readFile("OURBBS.MSG");

    const ReadArchive read = packAndRead(folder);
    ASSERT_EQ(read.members.size(), members.size());
    EXPECT_EQ(read.members[0].name, "OURBBS.MSG");
    EXPECT_EQ(read.members[0].bytes, first + added.substr(BLOCK_SIZE));
    for (std::size_t i = 1; i < members.size(); ++i) {
      EXPECT_EQ(read.members[i].name, members[i].first);
      EXPECT_EQ(read.members[i].bytes, members[i].second);
    }
    EXPECT_TRUE(unzipFindsNoError(folder / "OURBBS.REP"));
  }
}

const std::string LONG_SUBJECT = "Nightly report of the disks of the board";

// Appends a message whose long subject /Q carries in a QWKE line.
void postLong(const TempFolder& folder, const std::string& subject = LONG_SUBJECT) {
  post(folder, subject, "OURBBS", {"/Q"});
}

std::string headersOf(const TempFolder& folder) {
  return unzipMember(folder / "OURBBS.REP", "HEADERS.DAT");
}

TEST(PackHeaders, ARepExtendedAcrossPacksGivesEveryMessageItsSection) {
  TempFolder folder;
  post(folder, "FIRST");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  // No long field, no HEADERS.DAT.
  EXPECT_EQ(unzipNames(folder / "OURBBS.REP"), std::vector<std::string>{"OURBBS.MSG"});

  // A long subject: a section for it, and one for the message packed before.
  postLong(folder);
  post(folder, "THIRD");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  EXPECT_EQ(unzipNames(folder / "OURBBS.REP"),
            (std::vector<std::string>{"OURBBS.MSG", "HEADERS.DAT"}));
  const std::string first = headersOf(folder);
  const std::vector<WrittenMessage> messages = messagesOf(repMember(folder));
  ASSERT_EQ(messages.size(), 3);
  EXPECT_EQ(first, headersSection(0x80, 3, "FIRST", "ALL", stampOf(messages[0].header)) +
                       headersSection(0x180, 3, LONG_SUBJECT, "ALL", stampOf(messages[1].header)) +
                       headersSection(0x300, 3, "THIRD", "ALL", stampOf(messages[2].header)));

  // Messages without long fields go on getting theirs, behind the old sections as they were.
  post(folder, "FOURTH");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  const std::string member = repMember(folder);
  EXPECT_EQ(headersOf(folder), first + headersSectionsOf(member, 4));
  EXPECT_EQ(headersOf(folder), headersSectionsOf(member));
  EXPECT_TRUE(contains(headersOf(folder), "[400]\r\n")) << headersOf(folder);
  const ReadArchive read = readWithZipfile(folder / "OURBBS.REP");
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.members.size(), 2);
  EXPECT_EQ(read.members[1].method, 8);
}

TEST(PackHeaders, AHeadersDatOfAnotherProgramIsKeptByteForByteAndExtended) {
  TempFolder folder;
  post(folder, "FIRST");
  post(folder, "SECOND", "OURBBS", {"/C:12"});
  const std::string old = folder.readFile("OURBBS.MSG");
  std::filesystem::remove(folder / "OURBBS.MSG");
  // Key=value lines, keys of its own, a lower-case offset, and no line end at its end.
  const std::string theirs =
      "[80]\nConference=3\nSubject=First of all\nX-Reader=Other 1.0\n\n[180]\nconference=12\n"
      "Utf8=false\nSender=someone";
  writeRep(folder, "OURBBS.REP",
           {{"NOTE.TXT", "a note"}, {"ourbbs.msg", old}, {"headers.dat", theirs}});
  postLong(folder);

  const ReadArchive read = packAndRead(folder);
  ASSERT_EQ(read.members.size(), 3);
  EXPECT_EQ(read.members[0].name, "NOTE.TXT");
  EXPECT_EQ(read.members[1].name, "OURBBS.MSG");
  EXPECT_EQ(read.members[2].name, "headers.dat");
  const std::vector<WrittenMessage> messages = messagesOf(read.members[1].bytes);
  ASSERT_EQ(messages.size(), 3);
  EXPECT_EQ(
      read.members[2].bytes,
      theirs + "\r\n" + headersSection(0x280, 3, LONG_SUBJECT, "ALL", stampOf(messages[2].header)));
}

TEST(PackRefusals, EachLeavesEveryFileAsItWas) {
  struct Row {
    const char* name;
    void (*setUp)(const TempFolder& folder);
    std::vector<std::string> arguments;
    int status;
    std::string complaint;  // a part of the last line of standard error, after "tolbrix-pack: "
  };
  const auto good = [](const TempFolder& folder) { post(folder, "GOOD"); };
  const auto goodWithRep = [](const TempFolder& folder) {
    post(folder, "OLD");
    ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
    post(folder, "GOOD");
  };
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
         folder.writeFile("OURBBS.MSG", written(folder, "X", "OTHER"));
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.MSG names the packet \"OTHER\" in its identification block, not OURBBS" +
           NOTHING_CHANGED},
      {"a REP that is no zip archive",
       [](const TempFolder& folder) {
         post(folder, "GOOD");
         folder.writeFile("OURBBS.REP", "PK\x03\x04 but nothing more");
       },
       {"OURBBS.MSG"},
       1,
       "cannot read OURBBS.REP as a zip archive: Not a zip archive" + NOTHING_CHANGED},
      {"a REP without the packet",
       [](const TempFolder& folder) {
         writeRep(folder, "OURBBS.REP", {{"OTHER.MSG", written(folder, "X", "OTHER")}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP holds no OURBBS.MSG" + NOTHING_CHANGED},
      {"a REP with the packet twice",
       [](const TempFolder& folder) {
         const std::string packet = written(folder, "X", "OURBBS");
         writeRep(folder, "OURBBS.REP", {{"OURBBS.MSG", packet}, {"ourbbs.msg", packet}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP holds OURBBS.MSG more than once" + NOTHING_CHANGED},
      {"a REP whose packet has a problem",
       [](const TempFolder& folder) {
         writeRep(folder, "OURBBS.REP", {{"OURBBS.MSG", cutOff(folder)}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.MSG in OURBBS.REP has 1 problem" + NOTHING_CHANGED},
      {"a REP whose packet names another id",
       [](const TempFolder& folder) {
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
         writeRep(folder, "OURBBS.REP",
                  {{"OURBBS.MSG", written(folder, "OLD", "OURBBS")}, {"DOOR.ID", "DOOR = TOLBRIX"}},
                  "", Method::STORED);
         std::string rep = folder.readFile("OURBBS.REP");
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
         std::filesystem::remove(folder / "OURBBS.MSG");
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
         writeRep(folder, "OURBBS.REP",
                  {{"OURBBS.MSG", old}, {"HEADERS.DAT", "[80]\r\nConference: 4\r\n"}});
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
         std::filesystem::create_symlink("outbound/OURBBS.REP", folder / "OURBBS.REP");
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "OURBBS.REP is a symbolic link"},
      {"a REP in lower case",
       [](const TempFolder& folder) {
         writeRep(folder, "ourbbs.rep", {{"OURBBS.MSG", written(folder, "X", "OURBBS")}});
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       "ourbbs.rep is there but OURBBS.REP is not"},
      {"a staging file with a problem",
       [](const TempFolder& folder) {
         folder.writeFile(".OURBBS.MSG.staged-0123456789abcdef", cutOff(folder));
         post(folder, "GOOD");
       },
       {"OURBBS.MSG"},
       1,
       ".OURBBS.MSG.staged-0123456789abcdef, left by a pack that did not finish, has 1 problem" +
           NOTHING_CHANGED},
      {"two staging files",
       [](const TempFolder& folder) {
         folder.writeFile(".OURBBS.MSG.staged-0123456789abcdef", written(folder, "A", "OURBBS"));
         folder.writeFile(".OURBBS.MSG.staged-fedcba9876543210", written(folder, "B", "OURBBS"));
       },
       {"OURBBS.MSG"},
       1,
       "the folder holds 2 staging files of OURBBS"},
      {"a staging file of a pack before the numbers beside a numbered one",
       [](const TempFolder& folder) {
         folder.writeFile(".OURBBS.MSG.staged-0123456789abcdef", written(folder, "A", "OURBBS"));
         folder.writeFile(".OURBBS.MSG.staged-1", written(folder, "B", "OURBBS"));
       },
       {"OURBBS.MSG"},
       1,
       "the folder holds 2 staging files of OURBBS"},
      {"a packet over 1 GiB",
       [](const TempFolder& folder) {
         folder.writeFile("OURBBS.MSG", "");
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
         ASSERT_EQ(::mkfifo((folder / "OURBBS.MSG").c_str(), 0600), 0);
       },
       {"OURBBS.MSG"},
       2,
       "OURBBS.MSG is not a regular file"},
      {"a symbolic link",
       [](const TempFolder& folder) {
         folder.writeFile("REAL.MSG", written(folder, "X", "OURBBS"));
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
    const std::map<std::string, std::string> before = folderState(folder.path());
    const ProgramResult result = runPack(folder, row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.output, "");
    ASSERT_TRUE(result.console.ends_with("\n")) << result.console;
    const std::size_t lastLine = result.console.rfind('\n', result.console.size() - 2) + 1;
    EXPECT_TRUE(result.console.substr(lastLine).starts_with("tolbrix-pack: ")) << result.console;
    EXPECT_TRUE(contains(result.console.substr(lastLine), row.complaint)) << result.console;
    EXPECT_EQ(folderState(folder.path()), before);
  }
}

TEST(PackRefusals, TheFindingsAreTheLinesThatTolbrixCheckPrints) {
  TempFolder folder;
  // Two warnings: a public message in conference 0, and a first line that readers take for a
  // header line. Then a problem: bytes left behind the last message.
  folder.writeFile("LIST.TXT", "To: everybody\r\nText\r\n");
  ASSERT_EQ(runFixtureTolbrix(folder, {"/R:OURBBS", "/L:LIST.TXT", "/C:0"}).status, 0);
  std::filesystem::remove(folder / "LIST.TXT");
  const ProgramResult check = runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"OURBBS.MSG"});
  std::string warnings;
  for (std::size_t at = 0; (at = check.output.find("warning at", at)) != std::string::npos;) {
    const std::size_t end = check.output.find('\n', at) + 1;
    warnings += check.output.substr(at, end - at);
    at = end;
  }
  ASSERT_TRUE(contains(warnings, "conference 0")) << check.output;

  const ProgramResult packed = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(packed.status, 0);
  EXPECT_EQ(packed.console, warnings);
  // The summary says so too: a log of a pack that exits with 0 is read by its last line.
  EXPECT_TRUE(packed.output.ends_with(" bytes; packed with 2 warnings\n")) << packed.output;

  post(folder, "GOOD");
  const std::string packet = folder.readFile("OURBBS.MSG");
  folder.writeFile("OURBBS.MSG", packet + "xx");
  const ProgramResult again = runProgramIn(TOLBRIX_CHECK_PROGRAM, folder.path(), {"OURBBS.MSG"});
  const std::size_t problem = again.output.find("problem at");
  ASSERT_NE(problem, std::string::npos) << again.output;
  const std::string problems =
      again.output.substr(problem, again.output.find('\n', problem) + 1 - problem);
  const ProgramResult refused = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.console,
            problems + "tolbrix-pack: OURBBS.MSG has 1 problem; nothing was changed\n");
}

// Today's date as the ledger names it, YYYY-MM-DD.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

TEST(PackLedger, ARepeatOfAnEarlierPackIsAWarningAndUnderStrictARefusal) {
  TempFolder folder;
  post(folder, "REPORT");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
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
  EXPECT_EQ(messagesOf(unzipMember(folder / "OURBBS.REP", "OURBBS.MSG")).size(), 1U);

  // With /U the same report is another message; without the ledger nothing is remembered.
  std::filesystem::remove(folder / "OURBBS.REP");
  post(folder, "REPORT", "OURBBS", {"/U"});
  EXPECT_EQ(runPack(folder, {"--strict", "OURBBS.MSG"}).console, "");
  post(folder, "REPORT");
  std::filesystem::remove(folder / ".OURBBS.ledger");
  std::filesystem::remove(folder / "OURBBS.REP");
  const ProgramResult forgotten = runPack(folder, {"--strict", "OURBBS.MSG"});
  EXPECT_EQ(forgotten.status, 0);
  EXPECT_EQ(forgotten.console, "");
}

TEST(PackLedger, ALedgerThatCannotBeUsedIsSetAsideAndNeverRefusesAPack) {
  TempFolder source;
  post(source, "REPORT", "OTHER");
  ASSERT_EQ(runPack(source, {"OTHER.MSG"}).status, 0);
  const std::string otherLedger = source.readFile(".OTHER.ledger");
  post(source, "REPORT");
  ASSERT_EQ(runPack(source, {"OURBBS.MSG"}).status, 0);
  const std::string ledger = source.readFile(".OURBBS.ledger");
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
    if (std::string_view(row.name) == "a folder") {
      std::filesystem::create_directory(folder / ".OURBBS.ledger");
    } else {
      folder.writeFile(".OURBBS.ledger", row.bytes);
    }
    post(folder, "REPORT");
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
    const ProgramResult again = runPack(folder, {"OURBBS.MSG"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(contains(again.console, "a duplicate of a message packed on ")) << again.console;
    EXPECT_FALSE(contains(again.console, "sets it aside")) << again.console;
  }
}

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
    if (std::string_view(row.to).starts_with(".")) {
      std::filesystem::rename(folder / "OURBBS.MSG", folder / row.to);
      post(folder, "SECOND");
    }
    std::filesystem::create_hard_link(folder / row.to, folder / row.linked);
    const std::map<std::string, std::string> before = folderState(folder.path());
    RunOptions options;
    options.timeoutSeconds = 30;  // a pack that waits for its own lock would wait for ever
    const ProgramResult result =
        runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.console, "tolbrix-pack: " + std::string(row.linked) + " is " + row.to +
                                  " under a second name (a hard link), which no pack makes: "
                                  "remove " +
                                  row.linked +
                                  ", which holds nothing of its own, and pack again; nothing "
                                  "was changed\n");
    EXPECT_EQ(folderState(folder.path()), before);
  }
}

TEST(PackLocks, AWaitIsToldAfterASecondAndGoesOn) {
  struct Row {
    const char* locked;
    std::string line;  // on standard error, while the pack waits
  };
  const Row rows[] = {
      {".", "tolbrix-pack: waiting for the folder .: another pack holds its lock\n"},
      {"OURBBS.MSG",
       "tolbrix-pack: waiting for OURBBS.MSG: a run of tolbrix is writing it, or tolbrix-check "
       "reading it\n"},
      {".OURBBS.MSG.staged-1",
       "tolbrix-pack: waiting for .OURBBS.MSG.staged-1: another process holds its lock\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.locked);
    TempFolder folder;
    post(folder, "FIRST");
    std::filesystem::rename(folder / "OURBBS.MSG", folder / ".OURBBS.MSG.staged-1");
    post(folder, "SECOND");
    // Standard error goes to a file, so that the line can be seen while the pack waits.
    folder.writeFile("CONSOLE.TXT", "");
    const auto console = [&folder] { return folder.readFile("CONSOLE.TXT"); };
    RunOptions options;
    options.launcher = {"sh", "-c", "exec \"$@\" 2> CONSOLE.TXT", "sh"};
    options.timeoutSeconds = 60;
    HeldLock lock(folder / row.locked);
    ProgramResult result;
    std::thread pack([&] {
      result = runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (console() != row.line && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(console(), row.line);
    lock.release();
    pack.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console(), row.line);
    EXPECT_EQ(subjectsOf(repMember(folder)), (std::vector<std::string>{"FIRST", "SECOND"}));
  }
}

TEST(PackNothing, APacketWithoutAMessageLeavesEverythingAndSaysSo) {
  struct Row {
    const char* name;
    void (*setUp)(const TempFolder& folder);
    const char* said;
  };
  const Row rows[] = {
      {"an identification block alone",
       [](const TempFolder& folder) {
         folder.writeFile("OURBBS.MSG", identificationBlock("OURBBS"));
       },
       "OURBBS.MSG: no message, nothing to pack\n"},
      {"an empty file", [](const TempFolder& folder) { folder.writeFile("OURBBS.MSG", ""); },
       "OURBBS.MSG: no message, nothing to pack\n"},
      {"no file beside a REP",
       [](const TempFolder& folder) {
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
  const ProgramResult odd = runPack(folder, {"--", "-ODD.MSG"});
  EXPECT_EQ(odd.status, 0) << odd.console;
  EXPECT_TRUE(odd.output.starts_with("-ODD.REP: 1 message (1 new), ")) << odd.output;
}

TEST(PackInterrupted, AStagingFileThatTheRepDoesNotRecordIsPackedFirst) {
  TempFolder folder;
  post(folder, "FIRST");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  const std::string first = repMember(folder);
  // A pack was killed after it had moved the message file aside.
  post(folder, "SECOND");
  const std::string second = folder.readFile("OURBBS.MSG");
  std::filesystem::rename(folder / "OURBBS.MSG", folder / ".OURBBS.MSG.staged-00000000deadbeef");
  post(folder, "THIRD");
  const std::string third = folder.readFile("OURBBS.MSG");
  const std::string finished =
      finishing(folder, ".OURBBS.MSG.staged-00000000deadbeef", "1 message");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  const std::string member = repMember(folder);
  EXPECT_EQ(member, first + second.substr(BLOCK_SIZE) + third.substr(BLOCK_SIZE));
  EXPECT_EQ(result.output, finished + summary(3, 2, member.size()));
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".OURBBS.ledger", "OURBBS.REP"}));
}

TEST(PackInterrupted, AStagingFileThatTheRepRecordsIsRemovedAndNotPackedAgain) {
  TempFolder folder;
  post(folder, "FIRST");
  const std::string first = folder.readFile("OURBBS.MSG");
  ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
  // A pack was killed after it had put the REP in place but before it removed the staging file.
  const std::string comment = readWithZipfile(folder / "OURBBS.REP").comment;
  ASSERT_EQ(comment, "tolbrix-pack packed the staging files up to 1");
  folder.writeFile(".OURBBS.MSG.staged-1", first);
  post(folder, "SECOND");
  const std::string second = folder.readFile("OURBBS.MSG");
  const std::string finished =
      finishing(folder, ".OURBBS.MSG.staged-1", "the REP holds its 1 message already");

  const ProgramResult result = runPack(folder, {"OURBBS.MSG"});
  EXPECT_EQ(result.status, 0) << result.console;
  const std::string member = repMember(folder);
  EXPECT_EQ(member, first + second.substr(BLOCK_SIZE));
  EXPECT_EQ(result.output, finished + summary(2, 1, member.size()));
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".OURBBS.ledger", "OURBBS.REP"}));
}

TEST(PackInterrupted, WhatAPackOfTheVersionBeforeTheNumbersLeftIsFinished) {
  // That version recorded the staging file it packed by its name and a digest of its bytes.
  const auto recordOf = [](const std::string& entry, char digit) {
    return "tolbrix-pack staged " + entry + " sha256 " + std::string(64, digit);
  };
  struct Row {
    const char* name;
    std::string id;
    std::string staged;    // the staging file that a pack of that version left
    std::string recorded;  // the one that the REP's comment records
    bool packedAgain;
  };
  const Row rows[] = {
      {"killed after the REP was in place", "OURBBS", ".OURBBS.MSG.staged-0123456789abcdef",
       ".OURBBS.MSG.staged-0123456789abcdef", false},
      {"killed before", "OURBBS", ".OURBBS.MSG.staged-0123456789abcdef",
       ".OURBBS.MSG.staged-00000000deadbeef", true},
      // A record that is cut at its blanks would name no staging file of the id.
      {"an id with a blank, killed after the REP was in place", "OUR BBS",
       ".OUR BBS.MSG.staged-0123456789abcdef", ".OUR BBS.MSG.staged-0123456789abcdef", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    const std::string first = written(folder, "FIRST", row.id);
    const std::string second = written(folder, "SECOND", row.id);
    writeRep(folder, row.id + ".REP",
             {{row.id + ".MSG", row.packedAgain ? first : first + second.substr(BLOCK_SIZE)}},
             recordOf(row.recorded, row.packedAgain ? '0' : 'f'));
    folder.writeFile(row.staged, second);
    post(folder, "THIRD", row.id);
    const std::string third = folder.readFile(row.id + ".MSG");
    const std::string finished = finishing(
        folder, row.staged, row.packedAgain ? "1 message" : "the REP holds its 1 message already");

    const ProgramResult result = runPack(folder, {row.id + ".MSG"});
    EXPECT_EQ(result.status, 0) << result.console;
    const std::string member = unzipMember(folder / (row.id + ".REP"), row.id + ".MSG");
    EXPECT_EQ(member, first + second.substr(BLOCK_SIZE) + third.substr(BLOCK_SIZE));
    EXPECT_EQ(result.output,
              finished + summary(3, row.packedAgain ? 2 : 1, member.size(), row.id + ".REP"));
    EXPECT_EQ(entriesOf(folder),
              (std::vector<std::string>{"." + row.id + ".ledger", row.id + ".REP"}));
  }
}

TEST(PackFailing, AFileSizeLimitFailsTheNewRepAndLeavesTheFolderAsItWas) {
  struct Row {
    const char* name;
    bool withRep;
  };
  for (const Row row : {Row{"a new packet", false}, Row{"a REP to extend", true}}) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    if (row.withRep) {
      post(folder, "OLD");
      ASSERT_EQ(runPack(folder, {"OURBBS.MSG"}).status, 0);
    }
    post(folder, "FIRST");
    post(folder, "SECOND");
    const std::map<std::string, std::string> before = folderState(folder.path());
    RunOptions options;
    options.fileSizeLimit = 100;  // less than any REP
    const ProgramResult result =
        runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.console, "tolbrix-pack: cannot write .OURBBS.REP.new: File too large\n");
    // The message file has its name back, and neither the new REP nor a staging file is left.
    EXPECT_EQ(folderState(folder.path()), before);
  }
}

// Packs a fresh copy of the packet under the address-space limit; the status, and the member
// packed when it is 0. A pack that fails must have changed nothing.
std::pair<int, std::string> packUnderLimit(const std::string& packet, rlim_t limit) {
  TempFolder folder;
  folder.writeFile("OURBBS.MSG", packet);
  RunOptions options;
  options.addressSpaceLimit = limit;
  const ProgramResult result =
      runProgramIn(TOLBRIX_PACK_PROGRAM, folder.path(), {"OURBBS.MSG"}, options);
  if (result.status != 0) {
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"OURBBS.MSG"}) << result.console;
    return {result.status, ""};
  }
  return {0, repMember(folder)};
}

TEST(PackMemory, ALargePacketTakesNoMoreMemoryThanASmallOne) {
  if (builtWithAddressSanitizer()) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
  }
  if (!testWrapper().empty()) GTEST_SKIP() << "the limit would fall on the wrapper too";
  TempFolder folder;
  const std::string small = written(folder, "SMALL", "OURBBS");
  // 32 MiB and more: one message, again and again.
  const std::string one = written(folder, "LARGE", "OURBBS").substr(BLOCK_SIZE);
  std::string large = identificationBlock("OURBBS");
  while (large.size() < (std::size_t{32} << 20))
    large += one;

  constexpr rlim_t MIB = rlim_t{1} << 20;
  rlim_t enough = 0;
  // From below what loading the program takes; every pack that fails says so, never aborts.
  for (rlim_t limit = 4 * MIB; limit <= 512 * MIB && enough == 0; limit += 2 * MIB) {
    const auto [status, member] = packUnderLimit(small, limit);
    SCOPED_TRACE("limit " + std::to_string(limit / MIB) + " MiB");
    if (status == 0) {
      EXPECT_EQ(member, small);
      enough = limit;
    } else {
      EXPECT_TRUE(status == 2 || status == 125 || status == 127 || status == 128 + SIGSEGV)
          << status;
    }
  }
  ASSERT_GT(enough, 0) << "no limit left room for a pack";
  const auto [status, member] = packUnderLimit(large, enough + 4 * MIB);
  EXPECT_EQ(status, 0) << "a pack of " << large.size() << " bytes needs more than "
                       << (enough + 4 * MIB) / MIB << " MiB, one of " << small.size() << " bytes "
                       << enough / MIB << " MiB";
  EXPECT_TRUE(member == large) << "the member differs from the packet";
}

}  // namespace
}  // namespace tolbrix::test
