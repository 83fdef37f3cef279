/*
 * Tests how the path of a message file is turned into the names that a pack works with, and which
 * paths are refused. packNamesFor gives the folder, the ID in capitals and the REP names, or
 * nothing when no usable ID stands before .MSG. isPacketsId then compares those names with the ID
 * block of a packet, which is in code page 437 while file names are in UTF-8.
 */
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
  // Only the last .Msg is cut off, so other dots stay in the ID. Literals are split where a D
  // follows \x84, because a hex escape would take the D as one more digit.
  const Row rows[] = {
      {"OURBBS.MSG", ".", "OURBBS", "OURBBS.REP", ".OURBBS.REP.new"},
      {"ourbbs.msg", ".", "OURBBS", "OURBBS.REP", ".OURBBS.REP.new"},
      {"Our.Bbs.Msg", ".", "OUR.BBS", "OUR.BBS.REP", ".OUR.BBS.REP.new"},
      {"reply/ourbbs.msg", "reply", "OURBBS", "reply/OURBBS.REP", "reply/.OURBBS.REP.new"},
      {"reply//OURBBS.MSG", "reply", "OURBBS", "reply/OURBBS.REP", "reply/.OURBBS.REP.new"},
      {"/OURBBS.MSG", "/", "OURBBS", "/OURBBS.REP", "/.OURBBS.REP.new"},
      {"./X.MSG", ".", "X", "X.REP", ".X.REP.new"},
      {"bbs.d/\xC3\xA4x.msg", "bbs.d", "\xC3\x84X", "bbs.d/\xC3\x84X.REP",
       "bbs.d/.\xC3\x84X.REP.new"},
      {"OUR B\xC3\x84"
       "D.MSG",
       ".",
       "OUR B\xC3\x84"
       "D",
       "OUR B\xC3\x84"
       "D.REP",
       ".OUR B\xC3\x84"
       "D.REP.new"},
      {"OURBBS  .MSG", ".", "OURBBS", "OURBBS.REP", ".OURBBS.REP.new"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::optional<PackNames> names = packNamesFor(row.file);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->folder, row.folder);
    EXPECT_EQ(names->id, row.id);
    // The message file keeps its spelling as given, though the names made from it are in capitals.
    EXPECT_EQ(names->messageFile, row.file);
    EXPECT_EQ(names->repFile, row.rep);
    EXPECT_EQ(names->newRepFile, row.newRep);
  }
}

TEST(PackNames, ANameWithoutAnIdBeforeDotMsgIsRefused) {
  // The last name has only blanks before the dot, and trimming them leaves no ID.
  for (const char* file : {"OURBBS", "OURBBS.TXT", "OURBBS.MSGX", ".MSG", "reply/.msg",
                           "OURBBS.MSG/", "MSG", "", "   .MSG"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(packNamesFor(file));
  }
}

// The second name fails although code page 437 has an e with an acute accent: here the accent is a
// combining character of its own.
TEST(PackNames, AnIdThatCodePage437CannotWriteIsRefused) {
  // tolbrix makes no such name: it refuses them on its command line.
  for (const char* file :
       {"\xE2\x82\xAC.MSG", "cafe\xCC\x81.MSG", "\xE6\x97\xA5.MSG", "a\xE2\x80\xA6.MSG"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(packNamesFor(file));
  }
}

TEST(PackNames, TheIdBlockIsComparedAsTolbrixFillsItFromTheName) {
  // 251 + 4 bytes for .MSG make 255.
  const std::string longest(251, 'A');  // the longest whose <ID>.MSG a file system takes
  struct Row {
    std::string file;
    std::string blockId;  // as the check gives it, trailing blanks trimmed
    bool packets;
  };
  // Code page 437 has the capital A umlaut at 0x8E and the small one at 0x84, and case does not
  // matter. Long IDs are compared by their first 128 bytes, the size of the block, so 127 are too
  // few. The last row holds the UTF-8 bytes unconverted and does not match.
  const Row rows[] = {
      {"OUR B\xC3\x84"
       "D.MSG",
       "OUR B\x8E"
       "D",
       true},
      {"our b\xC3\xA4"
       "d.msg",
       "OUR B\x8E"
       "D",
       true},
      {"OUR B\xC3\x84"
       "D.MSG",
       "our b\x84"
       "d",
       true},
      {"OURBBS .MSG", "OURBBS", true},
      {"\xCF\x80.MSG", "\xE3", true},
      {longest + ".MSG", longest.substr(0, 128), true},
      {longest + ".MSG", longest.substr(0, 127), false},
      {"OURBBS.MSG", "OURBBSX", false},
      {"OURBBS.MSG", "OTHER", false},
      {"OUR B\xC3\x84"
       "D.MSG",
       "OUR B\xC3\x84"
       "D",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::optional<PackNames> names = packNamesFor(row.file);
    ASSERT_TRUE(names);
    EXPECT_EQ(isPacketsId(*names, row.blockId), row.packets);
  }
  EXPECT_EQ(packNamesFor("our b\xC3\xA4"
                         "d.msg")
                ->packetId,
            "OUR B\x8E"
            "D");
}

}  // namespace
}  // namespace tolbrix::pack
