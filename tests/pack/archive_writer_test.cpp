/*
 * Writes NEW.REP with writeArchive in a temporary folder and opens it again through ZipArchive, so
 * that names, contents, comment and order are judged from the finished file. NewArchive carries
 * the members, and a member's contents are joined from pieces, which are a reader and the offset
 * to start from. A member may also give the index of the old member whose place it takes. Failures
 * are provoked from both ends: by a reader that throws midway and by a target that is open for
 * reading only.
 */
#include "pack/archive_writer.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "support/in_memory.h"

#include "pack/pack_causes.h"
#include "pack/zip_fixtures.h"
#include "platform/named_file.h"
#include "support/temp_folder.h"

namespace tolbrix::pack {
namespace {

using test::TempFolder;

// Gives a few bytes, then fails as a damaged member would.
class FailingReader final : public tool::ByteReader {
 public:
  // Far more than read ever gives, so the failure comes in the middle of the member and not at its
  // expected end.
  std::uint64_t size() const override { return 100'000; }
  std::size_t read(char* buffer, std::size_t count) override {
    // Checked before giving: with a buffer of 1,000 bytes or more, five reads succeed and the
    // sixth throws.
    if (given_ >= 5'000) throw PackStopped(PackCause::REP_UNUSABLE, "the piece broke off");
    const std::size_t got = std::min<std::size_t>(count, 1'000);
    std::fill_n(buffer, got, 'x');
    given_ += got;
    return got;
  }
  void rewind() override { given_ = 0; }

 private:
  std::size_t given_ = 0;
};

void write(const TempFolder& folder, const NewArchive& contents) {
  writeArchive(NamedFile::createNew(folder / "NEW.REP"), contents);
}

TEST(ArchiveWriter, TheMemberIsThePiecesDeflatedUnderTheGivenName) {
  TempFolder folder;
  const std::string first = std::string(128, 'I') + std::string(1000, 'a');
  const std::string second = std::string(128, 'J') + std::string(500'000, 'b');
  test::MemoryReader firstReader(first, 300);
  test::MemoryReader secondReader(second, 4096);
  NewArchive contents;
  // The second piece starts at offset 128, so its leading block of 'J' must not reach the member:
  // 1,128 + 500,128 - 128 = 501,128 bytes.
  contents.members = {{"OURBBS.MSG", {{&firstReader, 0}, {&secondReader, 128}}, {}}};
  contents.comment = "the comment";
  contents.modified = 1'798'000'000;  // December 2026
  EXPECT_EQ(memberBytes(contents.members[0].pieces), first.size() + second.size() - 128);
  write(folder, contents);

  const ZipArchive archive = openZip(folder / "NEW.REP");
  ASSERT_EQ(archive.memberCount(), 1);
  EXPECT_EQ(archive.memberName(0), "OURBBS.MSG");
  EXPECT_EQ(memberBytes(archive, 0), first + second.substr(128));
  EXPECT_EQ(archive.comment(), "the comment");
  zip_stat_t status;
  ASSERT_EQ(zip_stat_index(archive.get(), 0, 0, &status), 0);
  EXPECT_EQ(status.comp_method, ZIP_CM_DEFLATE);
  // Long runs of one letter deflate to far less than a tenth; a member that was merely stored
  // would fail here.
  EXPECT_LT(status.comp_size, status.size / 10);
  // DOS times hold even seconds of local time; the day is enough here.
  EXPECT_NEAR(static_cast<double>(status.mtime), 1'798'000'000.0, 2 * 86'400.0);
}

TEST(ArchiveWriter, TheOldArchivesOtherMembersStayAsTheyWereAndInTheirPlaces) {
  TempFolder folder;
  writeZip(folder / "OLD.REP", {{"NOTE.TXT", "a note"},
                                {"ourbbs.msg", "old"},
                                {"ZZZ.DAT", std::string(9000, 'z')},
                                {"headers.dat", "old headers"}});
  const ZipArchive old = openZip(folder / "OLD.REP");
  test::MemoryReader bytes("new bytes");
  test::MemoryReader headers("new headers");
  test::MemoryReader more("more");
  // Both passes share the readers, so the second expects full contents from readers that the first
  // has already read.
  for (const bool headersReplaced : {true, false}) {
    SCOPED_TRACE(headersReplaced ? "both replace old members" : "one is new");
    NewArchive contents;
    // The last value is an index in OLD.REP: 1 is "ourbbs.msg" and 3 is "headers.dat". With
    // nullopt the member replaces nothing and is added behind the old ones, even though an old
    // name differs from it in case alone.
    contents.members = {{"OURBBS.MSG", {{&bytes, 0}}, 1},
                        {"HEADERS.DAT",
                         {{&headers, 0}, {&more, 0}},
                         headersReplaced ? std::optional<std::uint64_t>(3) : std::nullopt}};
    contents.old = &old;
    // Both passes create the same name, so the first pass's file has to go before the second.
    std::filesystem::remove(folder / "NEW.REP");
    write(folder, contents);

    const ZipArchive archive = openZip(folder / "NEW.REP");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"NOTE.TXT", "a note"},
        {"OURBBS.MSG", "new bytes"},
        {"ZZZ.DAT", std::string(9000, 'z')},
        headersReplaced ? std::pair<std::string, std::string>{"HEADERS.DAT", "new headersmore"}
                        : std::pair<std::string, std::string>{"headers.dat", "old headers"},
    };
    // Two replacements keep the count at four; one replacement and one addition make five.
    ASSERT_EQ(archive.memberCount(), headersReplaced ? 4 : 5);
    for (std::uint64_t index = 0; index < expected.size(); ++index) {
      EXPECT_EQ(archive.memberName(index), expected[index].first);
      EXPECT_EQ(memberBytes(archive, index), expected[index].second);
    }
    if (!headersReplaced) {
      EXPECT_EQ(archive.memberName(4), "HEADERS.DAT");
      EXPECT_EQ(memberBytes(archive, 4), "new headersmore");
    }
  }
}

TEST(ArchiveWriter, APieceThatFailsIsWhatTheWriteThrows) {
  TempFolder folder;
  FailingReader failing;
  NewArchive contents;
  test::MemoryReader sound("sound");
  // The member that fails is named second: its failure is what the write throws all the same.
  contents.members = {{"OURBBS.MSG", {{&sound, 0}}, {}}, {"HEADERS.DAT", {{&failing, 0}}, {}}};
  try {
    write(folder, contents);
    ADD_FAILURE() << "the write went through";
  } catch (const PackStopped& refusal) {
    // The whole text is compared, so the writer must pass the reader's message on with nothing
    // added.
    EXPECT_STREQ(refusal.what(), "the piece broke off");
  }
}

TEST(ArchiveWriter, AFileThatCannotBeWrittenNamesTheArchive) {
  TempFolder folder;
  // The file has to exist before it can be opened to read; writing through that handle is then
  // what fails.
  folder.writeFile("NEW.REP", "");
  const NamedFile readOnly = NamedFile::openToRead(folder / "NEW.REP");
  test::MemoryReader bytes("x");
  NewArchive contents;
  contents.members = {{"OURBBS.MSG", {{&bytes, 0}}, {}}};
  try {
    writeArchive(readOnly, contents);
    ADD_FAILURE() << "the write went through";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what()).find("NEW.REP"), std::string::npos) << failure.what();
  }
}

}  // namespace
}  // namespace tolbrix::pack
