#include "pack/pack_names.h"

#include <gtest/gtest.h>

namespace tolbrix::pack {
namespace {

TEST(PackNames, TheRepAndTheNewRepLieBesideTheMessageFile) {
  struct Row {
    const char* file;
    const char* folder;
    const char* id;
    const char* rep;
    const char* newRep;
  };
  const Row rows[] = {
      {"OURBBS.MSG", ".", "OURBBS", "OURBBS.REP", ".OURBBS.REP.new"},
      {"ourbbs.msg", ".", "OURBBS", "OURBBS.REP", ".OURBBS.REP.new"},
      {"Our.Bbs.Msg", ".", "OUR.BBS", "OUR.BBS.REP", ".OUR.BBS.REP.new"},
      {"reply/ourbbs.msg", "reply", "OURBBS", "reply/OURBBS.REP", "reply/.OURBBS.REP.new"},
      {"reply//OURBBS.MSG", "reply", "OURBBS", "reply/OURBBS.REP", "reply/.OURBBS.REP.new"},
      {"/OURBBS.MSG", "/", "OURBBS", "/OURBBS.REP", "/.OURBBS.REP.new"},
      {"./X.MSG", ".", "X", "X.REP", ".X.REP.new"},
      {"bbs.d/\xC3\xA4x.msg", "bbs.d", "\xC3\xA4X", "bbs.d/\xC3\xA4X.REP",
       "bbs.d/.\xC3\xA4X.REP.new"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::optional<PackNames> names = packNamesFor(row.file);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->folder, row.folder);
    EXPECT_EQ(names->id, row.id);
    EXPECT_EQ(names->messageFile, row.file);
    EXPECT_EQ(names->repFile, row.rep);
    EXPECT_EQ(names->newRepFile, row.newRep);
  }
}

TEST(PackNames, ANameWithoutAnIdBeforeDotMsgIsRefused) {
  for (const char* file :
       {"OURBBS", "OURBBS.TXT", "OURBBS.MSGX", ".MSG", "reply/.msg", "OURBBS.MSG/", "MSG", ""}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(packNamesFor(file));
  }
}

TEST(PackNames, SameButForCaseTakesTheFirstInByteOrder) {
  const std::vector<std::string> entries = {"ourbbs.msg", "OURBBS.REP", "OurBbs.Msg", "X"};
  EXPECT_EQ(sameButForCase(entries, "OURBBS.MSG"), "OurBbs.Msg");
  EXPECT_EQ(sameButForCase(entries, "ourbbs.rep"), "OURBBS.REP");
  EXPECT_EQ(sameButForCase(entries, "OURBBS.MS"), std::nullopt);
  EXPECT_EQ(sameButForCase({}, "X"), std::nullopt);
}

}  // namespace
}  // namespace tolbrix::pack
