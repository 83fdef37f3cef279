/*
 * Checks how a reply packet file is opened, extended and closed, by comparing the bytes on disk
 * with bytes built in the test. The tests that touch the disk make a temporary folder and an open
 * list file first, because opening a packet takes the list's handle. Messages are then laid into
 * the packet's own room and reported as built, and the file is read back only after the packet was
 * closed or its batch written out. Refused opens are checked by error number and location, and
 * where a file existed before, its bytes must stay as they were.
 */
#include "packet/packet_file.h"

#include <fcntl.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/printers.h"

#include "cmdline/reply_settings.h"
#include "packet/layout.h"
#include "support/fault_seam.h"
#include "support/hex_rows.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::TempFolder;

// The packet lies in the temporary folder under its id plus ".MSG", so a test that writes
// OURBBS.MSG beforehand puts it exactly where the open will look.
ReplySettings settingsFor(const TempFolder& folder, const std::string& packetId) {
  ReplySettings settings = defaultSettings();
  settings.packetId = packetId;
  settings.packetFile = (folder / (packetId + ".MSG")).string();
  return settings;
}

PacketFile openPacket(const PacketSettings& settings, const FileHandle& list) {
  return PacketFile::open(settings, list, {[] {}, [] {}});
}

// Builds a message in the packet's room, as the conversion does.
void appendMessage(PacketFile& packet, std::string_view header, std::string_view text) {
  // Header and text must lie back to back from the start of the room, since only their total
  // length is passed on. Nothing here checks that length against the room; the largest message
  // below is 128 + 50 * 128 = 6,528 bytes.
  char* const room = packet.messageRoom();
  std::copy(header.begin(), header.end(), room);
  std::copy(text.begin(), text.end(), room + header.size());
  packet.messageBuilt(header.size() + text.size());
}

// The name differs from every packet name used with it, so the check for packet and list being one
// file does not interfere.
FileHandle someListFile(const TempFolder& folder) {
  folder.writeFile("LIST.TXT", "text\r\n");
  return openForReading((folder / "LIST.TXT").string(), Location::LIST_OPEN);
}

// A message of `blocks` blocks whose header holds `count` as its block count.
std::string messageWithCount(std::string_view count, std::size_t blocks) {
  // The count covers the header block too: "3" with 3 blocks gives 128 bytes of header and 256 of
  // text. Count and real length are separate parameters so that a row can make them disagree.
  // `blocks` must be at least 1, or the unsigned subtraction wraps.
  std::string header(BLOCK_SIZE, ' ');
  putField(header, header::BLOCK_COUNT, count);
  return header + std::string((blocks - 1) * BLOCK_SIZE, '\xE3');
}

TEST(PacketFileOpen, IdentificationBlockOnlyForANewOrEmptyFile) {
  struct Row {
    const char* name;
    std::optional<std::string> before;  // no file at all when empty
  };
  const std::string id = identificationBlock("OURBBS");
  const Row rows[] = {
      {"new file", std::nullopt},
      {"empty file", ""},
      {"one block", id},
      {"a message of two blocks", id + messageWithCount("2", 2)},
      {"blanks around the count", id + messageWithCount("  3   ", 3)},
      {"leading zeros", id + messageWithCount("000002", 2) + messageWithCount("2", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    // No value leaves the file missing, while "" creates one of zero bytes; both must end up
    // starting with the identification block.
    if (row.before) folder.writeFile("OURBBS.MSG", *row.before);
    const FileHandle list = someListFile(folder);
    PacketFile packet = openPacket(settingsFor(folder, "OURBBS"), list);
    // Six bytes are no whole block, so the comparison also shows that closing adds no fill.
    appendMessage(packet, "abc", "def");
    packet.close();
    const std::string old = row.before.value_or("");
    EXPECT_BYTES_EQ((old.empty() ? id : old) + "abcdef", folder.readFile("OURBBS.MSG"));
  }
}

TEST(PacketFileOpen, APacketThatDoesNotEndOnAWholeMessageIsNotExtended) {
  struct Row {
    const char* name;
    std::string before;
  };
  const std::string id = identificationBlock("OURBBS");
  const std::string message = messageWithCount("3", 3);
  // The counts must lead from message to message exactly to the end of the file. With the last
  // message cut off, the second one starts at byte 512 and claims 384 bytes, up to 896, but the
  // file ends at 768. The rows "+2", "1 1" and "2x" have the length that a lenient reading of the
  // number would accept, so only the form of the count can refuse them.
  const Row rows[] = {
      {"five bytes", "12345"},
      {"nine bytes", "123456789"},
      {"ten bytes", "0123456789"},
      {"127 bytes", std::string(127, ' ')},
      {"129 bytes", id + "x"},
      {"two hundred 0xE3 bytes", std::string(200, '\xE3')},
      {"a block left after the last message", id + message + std::string(BLOCK_SIZE, ' ')},
      {"the last message cut off", id + message + message.substr(0, 2 * BLOCK_SIZE)},
      {"a count of one block", id + messageWithCount("1", 2)},
      {"a count of none", id + messageWithCount("0", 2)},
      {"a blank count", id + messageWithCount("", 2)},
      {"a count with a sign", id + messageWithCount("+2", 2)},
      {"a count with a blank inside", id + messageWithCount("1 1", 11)},
      {"a count that is not a number", id + messageWithCount("2x", 2)},
      {"a count past the end", id + messageWithCount("999999", 2)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    folder.writeFile("OURBBS.MSG", row.before);
    const FileHandle list = someListFile(folder);
    EXPECT_EQ(test::failureOf([&] { openPacket(settingsFor(folder, "OURBBS"), list); }),
              (RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_UNSOUND}));
    // A refusal must come before anything is written.
    EXPECT_BYTES_EQ(row.before, folder.readFile("OURBBS.MSG"));
  }
}

TEST(PacketFile, MessagesBatchedBeforeAFailureElsewhereStillLand) {
  TempFolder folder;
  const FileHandle list = someListFile(folder);
  {
    PacketFile packet = openPacket(settingsFor(folder, "OURBBS"), list);
    appendMessage(packet, std::string(128, 'h'), std::string(128, 't'));
    // The run fails here and never closes the file; its catch writes the batch.
    packet.writeBatchAfterFailure();
  }
  EXPECT_EQ(folder.readFile("OURBBS.MSG"),
            identificationBlock("OURBBS") + std::string(128, 'h') + std::string(128, 't'));
}

TEST(PacketFile, LargeRunsAreWrittenInBatchesOfWholeMessages) {
  TempFolder folder;
  const FileHandle list = someListFile(folder);
  std::string expected = identificationBlock("OURBBS");
  {
    PacketFile packet = openPacket(settingsFor(folder, "OURBBS"), list);
    // `expected` grows with the packet, so the loop ends only once three batches' worth of bytes
    // has been passed.
    for (int i = 0; expected.size() < 3 * MESSAGE_BATCH_BYTES; ++i) {
      const std::string header(128, static_cast<char>('A' + i % 26));
      // Letters repeat every 26 messages and lengths every 50, so a lost, doubled or swapped
      // message changes the result. Message 27, for example, has a header of 'B' and 28 blocks of
      // 'b'.
      const std::string text(BLOCK_SIZE * static_cast<std::size_t>(1 + i % 50),
                             static_cast<char>('a' + i % 26));
      appendMessage(packet, header, text);
      expected += header + text;
    }
    // Closing writes what the last batch still holds, so it has to come before the file is read.
    packet.close();
  }
  EXPECT_EQ(folder.readFile("OURBBS.MSG"), expected);
}

TEST(PacketFile, TellsOnceJustBeforeItsFirstWrite) {
  struct Row {
    const char* name;
    std::optional<std::string> before;
    bool writesAtOpen;  // the identification block
  };
  const Row rows[] = {
      {"a new packet", std::nullopt, true},
      {"an empty packet", "", true},
      {"an old packet", identificationBlock("OURBBS"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    if (row.before) folder.writeFile("OURBBS.MSG", *row.before);
    const FileHandle list = someListFile(folder);
    const std::filesystem::path name = folder / "OURBBS.MSG";
    // Declared before the packet because the callback refers to it and may run as late as the
    // close. Each call adds the file's size at that moment, so the vector shows both how often and
    // how early the call came.
    std::vector<std::uintmax_t> sizesWhenTold;
    PacketFile packet = PacketFile::open(
        settingsFor(folder, "OURBBS"), list,
        {[] {}, [&] { sizesWhenTold.push_back(std::filesystem::file_size(name)); }});
    // A new or empty packet is written to during the open, for its identification block; an old
    // one stays untouched until its first message goes out.
    EXPECT_EQ(sizesWhenTold.size(), row.writesAtOpen ? 1U : 0U);
    appendMessage(packet, std::string(128, 'h'), std::string(128, 't'));
    packet.close();
    // Told once, while the file still held none of this run's bytes.
    EXPECT_EQ(sizesWhenTold, std::vector<std::uintmax_t>{row.before.value_or("").size()});
  }
}

TEST(IdentificationBlock, HoldsTheIdFilledWithBlanks) {
  EXPECT_EQ(identificationBlock("OURBBS"), "OURBBS" + std::string(122, ' '));
  const std::string id124(124, 'Q');
  EXPECT_EQ(identificationBlock(id124), id124 + "    ");
  EXPECT_EQ(identificationBlock(""), std::string(128, ' '));
  // An id longer than the block is cut to 128 bytes, so the messages behind it still start on a
  // block boundary.
  const std::string id130(130, 'Q');
  EXPECT_EQ(identificationBlock(id130), id130.substr(0, 128));
}

TEST(PacketIdOf, LeavesOutTheFolders) {
  struct Row {
    std::string_view value;
    std::string_view id;
  };
  // The id is what follows the last backslash, so a value ending in one gives an empty id.
  const Row rows[] = {
      {"OURBBS", "OURBBS"},
      {"REPLY\\OURBBS", "OURBBS"},
      {"\\VAR\\BBS\\OURBBS", "OURBBS"},
      {"..\\OURBBS", "OURBBS"},
      {"REPLY\\", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(packetIdOf(row.value), row.id);
  }
}

TEST(PacketFileOpen, RefusesTheListFileItself) {
  TempFolder folder;
  folder.writeFile("SAME.MSG", "");
  const FileHandle list = openForReading((folder / "SAME.MSG").string(), Location::LIST_OPEN);
  // A hard link is a second name for the same file, so comparing names would not catch it. The
  // file is empty, the case in which an open would otherwise write an identification block.
  std::filesystem::create_hard_link(folder / "SAME.MSG", folder / "LINK.MSG");
  for (const char* id : {"SAME", "LINK"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(test::failureOf([&] { openPacket(settingsFor(folder, id), list); }),
              (RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_SAME_FILE}));
    EXPECT_EQ(folder.readFile("SAME.MSG"), "");
  }
}

// Removes the file that it has just opened, in the first `removals` opens: another run that took
// the lock first moved the packet away meanwhile.
struct RemovedAfterOpen {
  // The replacement for open is a plain function pointer and can carry no state of its own, so the
  // counters are static and each row has to reset them.
  static inline int removals = 0;
  static inline int opens = 0;

  static int open(const char* name, int flags, mode_t mode) {
    const int fd = ::open(name, flags, mode);
    // The comparison uses the count before this open: with one removal the first open loses its
    // name and the second keeps it. Unlinking takes away only the name; the descriptor stays
    // valid.
    if (opens++ < removals) ::unlink(name);
    return fd;
  }
};

TEST(PacketFileOpen, OpensTheNameAgainWhenItNoLongerLeadsToTheLockedFile) {
  struct Row {
    int removals;
    int opens;
    std::optional<RunError> failure;
  };
  // Eight opens are the limit: after seven removals the eighth open succeeds, and after eight the
  // run gives up without a ninth.
  const Row rows[] = {
      {1, 2, std::nullopt},
      {7, 8, std::nullopt},
      {8, 8, RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_REPLACED}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.removals);
    TempFolder folder;
    // Opened before the seam is set, so this open is neither counted nor has its name removed.
    const FileHandle list = someListFile(folder);
    test::FaultSeam seam;
    seam.calls().open = RemovedAfterOpen::open;
    RemovedAfterOpen::removals = row.removals, RemovedAfterOpen::opens = 0;
    EXPECT_EQ(test::failureOf([&] { openPacket(settingsFor(folder, "OURBBS"), list).close(); }),
              row.failure);
    EXPECT_EQ(RemovedAfterOpen::opens, row.opens);
    if (row.failure) {
      EXPECT_FALSE(folder.exists("OURBBS.MSG"));
    } else {
      EXPECT_EQ(folder.readFile("OURBBS.MSG"), identificationBlock("OURBBS"));
    }
  }
}

TEST(PacketFileOpen, Failures) {
  TempFolder folder;
  const FileHandle list = someListFile(folder);
  std::filesystem::create_directory(folder / "FOLDER.MSG");
  folder.writeFile("PLAIN", "");
  struct Row {
    const char* name;
    std::string fileName;
    ErrorNumber number;
  };
  // A missing folder and a plain file used as a folder count alike as a path not found, while an
  // empty name has its own number.
  const Row rows[] = {
      {"no name", "", ErrorNumber::BAD_FILE_NAME},
      {"no such folder", (folder / "NOFOLDER/OURBBS.MSG").string(), ErrorNumber::PATH_NOT_FOUND},
      {"a folder of that name", (folder / "FOLDER.MSG").string(), ErrorNumber::PATH_ACCESS},
      {"a file as folder", (folder / "PLAIN/OURBBS.MSG").string(), ErrorNumber::PATH_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PacketSettings settings;
    settings.packetFile = row.fileName;
    EXPECT_EQ(test::failureOf([&] { openPacket(settings, list); }),
              (RunError{row.number, Location::PACKET_OPEN}));
  }
}

}  // namespace
}  // namespace tolbrix
