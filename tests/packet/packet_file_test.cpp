#include "packet/packet_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/printers.h"

#include "cmdline/reply_settings.h"
#include "support/hex_rows.h"
#include "support/temp_folder.h"

namespace tolbrix {
namespace {

using test::TempFolder;

ReplySettings settingsFor(const TempFolder& folder, const std::string& packetId) {
  ReplySettings settings = defaultSettings();
  settings.packetId = packetId;
  settings.packetFile = (folder / (packetId + ".MSG")).string();
  return settings;
}

FileHandle someListFile(const TempFolder& folder) {
  folder.writeFile("LIST.TXT", "text\r\n");
  return openForReading((folder / "LIST.TXT").string(), Location::LIST_OPEN);
}

TEST(PacketFileOpen, IdentificationBlockOnlyForFilesBelowTenBytes) {
  struct Row {
    const char* name;
    std::optional<std::string> before;  // no file at all when empty
    std::string after;
  };
  const std::string id = identificationBlock("OURBBS");
  const Row rows[] = {
      {"new file", std::nullopt, id},
      {"empty file", "", id},
      {"five bytes stay in front", "12345", "12345" + id},
      {"nine bytes", "123456789", "123456789" + id},
      {"ten bytes get no block", "0123456789", "0123456789"},
      {"two hundred bytes", std::string(200, '\xE3'), std::string(200, '\xE3')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    if (row.before) folder.writeFile("OURBBS.MSG", *row.before);
    const FileHandle list = someListFile(folder);
    PacketFile::open(settingsFor(folder, "OURBBS"), list).close();
    EXPECT_BYTES_EQ(row.after, folder.readFile("OURBBS.MSG"));
  }
}

TEST(PacketFileOpen, MessagesGoAfterTheOldEnd) {
  TempFolder folder;
  folder.writeFile("OURBBS.MSG", "0123456789");
  const FileHandle list = someListFile(folder);
  PacketFile packet = PacketFile::open(settingsFor(folder, "OURBBS"), list);
  packet.appendMessage("abc", "def");
  packet.appendMessage("ghi", "jkl");
  packet.close();
  EXPECT_EQ(folder.readFile("OURBBS.MSG"), "0123456789abcdefghijkl");
}

TEST(PacketFile, MessagesBatchedBeforeAFailureElsewhereStillLand) {
  TempFolder folder;
  const FileHandle list = someListFile(folder);
  {
    PacketFile packet = PacketFile::open(settingsFor(folder, "OURBBS"), list);
    packet.appendMessage(std::string(128, 'h'), std::string(128, 't'));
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
    PacketFile packet = PacketFile::open(settingsFor(folder, "OURBBS"), list);
    for (int i = 0; expected.size() < 3 * MESSAGE_BATCH_BYTES; ++i) {
      const std::string header(128, static_cast<char>('A' + i % 26));
      const std::string text(128 * (1 + i % 50), static_cast<char>('a' + i % 26));
      packet.appendMessage(header, text);
      expected += header + text;
    }
    packet.close();
  }
  EXPECT_EQ(folder.readFile("OURBBS.MSG"), expected);
}

TEST(IdentificationBlock, HoldsTheIdFilledWithBlanks) {
  EXPECT_EQ(identificationBlock("OURBBS"), "OURBBS" + std::string(122, ' '));
  const std::string id124(124, 'Q');
  EXPECT_EQ(identificationBlock(id124), id124 + "    ");
  EXPECT_EQ(identificationBlock(""), std::string(128, ' '));
  const std::string id130(130, 'Q');
  EXPECT_EQ(identificationBlock(id130), id130.substr(0, 128));
}

TEST(PacketFileOpen, RefusesTheListFileItself) {
  TempFolder folder;
  folder.writeFile("SAME.MSG", "");
  const FileHandle list = openForReading((folder / "SAME.MSG").string(), Location::LIST_OPEN);
  std::filesystem::create_hard_link(folder / "SAME.MSG", folder / "LINK.MSG");
  for (const char* id : {"SAME", "LINK"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(test::failureOf([&] { PacketFile::open(settingsFor(folder, id), list); }),
              (RunError{ErrorNumber::PATH_ACCESS, Location::PACKET_SAME_FILE}));
    EXPECT_EQ(folder.readFile("SAME.MSG"), "");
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
    EXPECT_EQ(test::failureOf([&] { PacketFile::open(settings, list); }),
              (RunError{row.number, Location::PACKET_OPEN}));
  }
}

}  // namespace
}  // namespace tolbrix
