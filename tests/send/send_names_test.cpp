#include "send/send_names.h"

#include <gtest/gtest.h>

namespace tolbrix::send {
namespace {

TEST(SendNamesTest, RepNameGivesFolderIdAndUploadName) {
  struct Row {
    const char* repFile;
    const char* folder;
    const char* uploadName;
    const char* id;
    bool markedSent;
  };
  const Row rows[] = {
      {"OURBBS.REP", ".", "OURBBS.REP", "OURBBS", false},
      {"out/ourbbs.rep", "out", "ourbbs.rep", "ourbbs", false},
      {"/OURBBS.REP", "/", "OURBBS.REP", "OURBBS", false},
      {"a/b/OURBBS.REP.sent-20270105-013000", "a/b", "OURBBS.REP", "OURBBS", true},
      {"NEWS.sent-OUT.REP", ".", "NEWS.sent-OUT.REP", "NEWS.sent-OUT", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.repFile);
    const std::optional<SendNames> names = sendNamesFor(row.repFile);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->folder, row.folder);
    EXPECT_EQ(names->uploadName, row.uploadName);
    EXPECT_EQ(names->id, row.id);
    EXPECT_EQ(names->markedSent, row.markedSent);
    EXPECT_EQ(names->repFile, row.repFile);
  }
}

TEST(SendNamesTest, NameThatIsNoRepIsRefused) {
  for (const char* name : {"OURBBS.MSG", ".REP", "dir/.rep", "OURBBS.REP.bad", "OURBBS"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(sendNamesFor(name));
  }
}

TEST(SendNamesTest, NamesOfTheSentRepAndThePacket) {
  EXPECT_EQ(sentName("out/OURBBS.REP", {2027, 1, 5, 1, 3, 9, 0}),
            "out/OURBBS.REP.sent-20270105-010309");
  EXPECT_EQ(packetName("OURBBS", 0), "OURBBS.QWK");
  EXPECT_EQ(packetName("OURBBS", 2), "OURBBS.QWK.2");
  EXPECT_EQ(partName("OURBBS"), ".OURBBS.QWK.part");
  SendNames names;
  names.folder = "out";
  EXPECT_EQ(inFolder(names, "X"), "out/X");
  names.folder = ".";
  EXPECT_EQ(inFolder(names, "X"), "X");
  names.folder = "/";
  EXPECT_EQ(inFolder(names, "X"), "/X");
}

TEST(SendNamesTest, PacketThatWaitedBesideOneIsKnownByTheLedgersName) {
  const std::pair<const char*, const char*> rows[] = {
      {"OURBBS.QWK.2", "OURBBS.QWK"},
      {"in/ourbbs.qwk.17", "in/ourbbs.qwk"},
      {"OURBBS.QWK", "OURBBS.QWK"},
      {"OURBBS.QWK.", "OURBBS.QWK."},
      {"OURBBS.QWK.x1", "OURBBS.QWK.x1"},
      {"OURBBS.ZIP.1", "OURBBS.ZIP.1"},
      {".QWK.1", ".QWK.1"},
      {"a.qwk.1/OURBBS", "a.qwk.1/OURBBS"},
  };
  for (const auto& [file, ledgerName] : rows) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ledgerPacketName(file), ledgerName);
  }
}

}  // namespace
}  // namespace tolbrix::send
