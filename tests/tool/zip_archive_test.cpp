/*
 * Checks how zip archives are opened, searched and read, how members are counted from raw bytes,
 * and how libzip errors become exceptions. Archives are written into a TempFolder and opened again
 * from there, while the counting test also puts end records together byte by byte in memory.
 * Refusals are compared as strings, which refusalOf gets by catching ArchiveRefused. The tests
 * share no state, and their generated content is the same on every run.
 */
#include "tool/zip_archive.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <new>

#include "pack/zip_fixtures.h"
#include "support/temp_folder.h"

namespace tolbrix::tool {
namespace {

using pack::Compression;
using pack::openZip;
using pack::writeZip;
using pack::memberBytes;
using pack::ZipMember;
using test::TempFolder;

// Bytes that deflate cannot shrink to nothing, so that a flipped byte lands in real data.
std::string mixedBytes(std::size_t count) {
  std::string bytes;
  // The fixed seed makes every call give the same sequence, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < count; ++i) {
    // The unsigned state wraps modulo 2^32. Only its top byte is used, since the low bits of such
    // a generator repeat after short periods.
    state = state * 1103515245 + 12345;
    bytes += static_cast<char>(state >> 24);
  }
  return bytes;
}

// The message of the refusal that the call ends in, or "" when it ends well.
template <typename Call>
std::string refusalOf(Call call) {
  // Only ArchiveRefused is turned into text. Any other exception passes through and fails the test
  // that made the call.
  try {
    call();
  } catch (const ArchiveRefused& refusal) {
    return refusal.what();
  }
  return "";
}

TEST(ZipArchive, TheMemberIsFoundButForCaseAndWithoutAFolderPart) {
  struct Row {
    std::vector<std::string> members;
    // The index of the member in the order of writing, or nullopt where a refusal is expected.
    std::optional<std::uint64_t> found;
    const char* refusal;  // a part of it
  };
  const Row rows[] = {
      {{"OURBBS.MSG"}, 0, ""},
      {{"NOTE.TXT", "ourbbs.msg"}, 1, ""},
      {{"OTHER.MSG"}, std::nullopt, "OURBBS.REP holds no OURBBS.MSG"},
      {{"REPLY/OURBBS.MSG"}, std::nullopt, "holds no OURBBS.MSG"},
      {{"OURBBS.MSG", "ourbbs.msg"}, std::nullopt, "holds OURBBS.MSG more than once"},
  };
  for (const Row& row : rows) {
    // The trace names the last member, so each row needs at least one.
    SCOPED_TRACE(row.members.back());
    TempFolder folder;
    std::vector<ZipMember> members;
    for (const std::string& name : row.members)
      members.push_back({name, "x"});
    writeZip(folder / "OURBBS.REP", members);
    const ZipArchive archive = openZip(folder / "OURBBS.REP");
    if (row.found) {
      EXPECT_EQ(archive.memberLike("OURBBS.MSG"), *row.found);
    } else {
      // A call that ends well gives "", in which no non-empty part is found, so a missing refusal
      // fails here too.
      EXPECT_NE(refusalOf([&] { archive.memberLike("OURBBS.MSG"); }).find(row.refusal),
                std::string::npos);
    }
  }
}

TEST(ZipArchive, TheMemberReaderGivesEveryByteAgainAfterARewind) {
  TempFolder folder;
  // The first half hardly compresses and the second shrinks to very little, so the reader meets
  // both kinds of deflated data.
  const std::string bytes = mixedBytes(300'000) + std::string(300'000, 'z');
  writeZip(folder / "A.ZIP", {{"A.MSG", bytes}}, Compression::DEFLATED, "a comment");
  const ZipArchive archive = openZip(folder / "A.ZIP");
  EXPECT_EQ(archive.comment(), "a comment");
  ZipMemberReader reader(archive, 0);
  EXPECT_EQ(reader.size(), bytes.size());
  std::string first(1000, '\0');
  // This read moves the reader off the start. Without the rewind below, the bytes it took would be
  // missing from `again`.
  ASSERT_GT(reader.read(first.data(), first.size()), 0);
  reader.rewind();
  std::string again;
  // 777 does not divide the 600,000 bytes evenly, so the loop also has to handle a last piece
  // shorter than the buffer.
  char buffer[777];
  for (std::size_t got; (got = reader.read(buffer, sizeof buffer)) > 0;)
    again.append(buffer, got);
  EXPECT_EQ(again, bytes);
}

TEST(ZipArchive, DamagedArchivesAreRefused) {
  struct Row {
    const char* name;
    Compression compression;
    // What becomes of a good archive of one member of 20,000 bytes.
    std::string (*damage)(const std::string& archive);
  };
  const Row rows[] = {
      {"no zip at all", Compression::DEFLATED,
       [](const std::string&) { return std::string(300, 'Z'); }},
      {"cut in half", Compression::DEFLATED,
       [](const std::string& archive) { return archive.substr(0, archive.size() / 2); }},
      {"a stored byte changed", Compression::STORED,
       [](const std::string& archive) {
         std::string damaged = archive;
         // With 20,000 stored bytes behind a short header, offset 10,000 lies inside the member's
         // data. The headers stay intact and only the checksum can tell.
         damaged[10'000] = static_cast<char>(damaged[10'000] ^ 0x01);
         return damaged;
       }},
      {"a deflated byte changed", Compression::DEFLATED,
       [](const std::string& archive) {
         std::string damaged = archive;
         damaged[5'000] = static_cast<char>(damaged[5'000] ^ 0x10);
         return damaged;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    writeZip(folder / "GOOD.ZIP", {{"OURBBS.MSG", mixedBytes(20'000)}}, row.compression);
    // The damaged copy gets a name of its own, which the refusal has to mention.
    folder.writeFile("OURBBS.REP", row.damage(folder.readFile("GOOD.ZIP")));
    // Refused when the archive is opened, or at the latest when its member is read to the end.
    const std::string refusal = refusalOf([&] {
      const ZipArchive archive = openZip(folder / "OURBBS.REP");
      memberBytes(archive, archive.memberLike("OURBBS.MSG"));
    });
    EXPECT_NE(refusal, "");
    EXPECT_NE(refusal.find("OURBBS.REP"), std::string::npos) << refusal;
  }
}

// The members that the end records of the bytes give.
std::optional<std::uint64_t> membersOfBytes(const std::string& bytes) {
  return membersOfArchive(
      bytes.size(), [&bytes](std::uint64_t at, char* buffer, std::size_t count) {
        // Clamping the start keeps substr from throwing when `at` lies past the end. A read there
        // gives 0 bytes, and one that crosses the end gives only what is left.
        const std::string part = bytes.substr(std::min<std::uint64_t>(at, bytes.size()), count);
        std::copy(part.begin(), part.end(), buffer);
        return part.size();
      });
}

std::string littleEndian(std::uint64_t value, std::size_t bytes) {
  std::string text;
  // The lowest byte comes first: 1001 is 0x03E9, so two bytes give E9 03. Higher bytes that do not
  // fit are dropped, and widths above 8 are filled with zeros.
  for (std::size_t i = 0; i < bytes; ++i, value >>= 8)
    text += static_cast<char>(value & 0xFF);
  return text;
}

// An end record that gives `members`, and a comment behind it.
std::string endRecord(std::uint64_t members, const std::string& comment = "") {
  // The record takes 22 bytes before the comment. A count of 0xFFFF also fills the directory size
  // with 0xFFFFFFFF, as an archive that needs zip64 would.
  return "PK\x05\x06" + littleEndian(0, 4) + littleEndian(members, 2) + littleEndian(members, 2) +
         littleEndian(members == 0xFFFF ? 0xFFFFFFFF : 0, 4) + littleEndian(0, 4) +
         littleEndian(comment.size(), 2) + comment;
}

TEST(ZipArchive, TheMembersAreCountedFromTheEndRecordsZip64Included) {
  TempFolder folder;
  writeZip(folder / "A.ZIP", {{"A.MSG", "a"}, {"B", "b"}, {"C", "c"}}, Compression::DEFLATED,
           "a comment");
  EXPECT_EQ(membersOfBytes(folder.readFile("A.ZIP")), 3U);
  EXPECT_EQ(membersOfBytes(std::string(300, 'Z')), std::nullopt);
  EXPECT_EQ(membersOfBytes(""), std::nullopt);
  // The record starts at offset 70,000 and its comment puts 400 bytes between it and the end, so
  // it cannot be found at a fixed distance from either end.
  EXPECT_EQ(membersOfBytes(std::string(70'000, 'Z') + endRecord(1001, std::string(400, 'c'))),
            1001U);
  // Full fields send the reader to the zip64 end record, whose locator stands in front.
  const std::string zip64End = "PK\x06\x06" + littleEndian(44, 8) + littleEndian(45, 2) +
                               littleEndian(45, 2) + littleEndian(0, 8) + littleEndian(1500, 8) +
                               littleEndian(1500, 8) + littleEndian(0, 16);
  // The offset 5 is the length of "junk ", where the zip64 end record begins. Change that prefix
  // and this number must change with it.
  const std::string locator =
      "PK\x06\x07" + littleEndian(0, 4) + littleEndian(5, 8) + littleEndian(1, 4);
  EXPECT_EQ(membersOfBytes("junk " + zip64End + locator + endRecord(0xFFFF)), 1500U);
  // Without it the full field is a number like any other.
  EXPECT_EQ(membersOfBytes("junk " + endRecord(0xFFFF)), 0xFFFFU);
}

TEST(ZipArchive, AFailureOfTheMachineIsNoRefusalButADamagedArchiveIs) {
  enum class Outcome { OUT_OF_MEMORY, FAILED, REFUSED };
  struct Row {
    const char* name;
    int code;
    // Its meaning depends on `code`: an errno value for read and seek errors, a zlib result for
    // ZIP_ER_ZLIB. That is why ZIP_ER_ZLIB can stand for two outcomes below.
    int system;
    Outcome outcome;
  };
  const Row rows[] = {
      {"out of memory", ZIP_ER_MEMORY, 0, Outcome::OUT_OF_MEMORY},
      {"zlib out of memory", ZIP_ER_ZLIB, Z_MEM_ERROR, Outcome::OUT_OF_MEMORY},
      {"a read error of the disk", ZIP_ER_READ, EIO, Outcome::FAILED},
      {"a seek error", ZIP_ER_SEEK, EIO, Outcome::FAILED},
      {"a CRC that does not match", ZIP_ER_CRC, 0, Outcome::REFUSED},
      {"data that zlib cannot inflate", ZIP_ER_ZLIB, Z_DATA_ERROR, Outcome::REFUSED},
      {"compressed data that is invalid", ZIP_ER_COMPRESSED_DATA, 0, Outcome::REFUSED},
      {"a member cut short", ZIP_ER_EOF, 0, Outcome::REFUSED},
      {"encrypted", ZIP_ER_NOPASSWD, 0, Outcome::REFUSED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, row.code, row.system);
    // Stays empty if throwZipFailure returns without throwing, and then equals no expected
    // outcome.
    std::optional<Outcome> outcome;
    try {
      throwZipFailure("cannot read DOOR.ID in OURBBS.REP", &error);
    } catch (const std::bad_alloc&) {
      // Handlers are tried in order, so the general std::runtime_error has to come last, or it
      // would also take any class derived from it.
      outcome = Outcome::OUT_OF_MEMORY;
    } catch (const ArchiveRefused&) {
      outcome = Outcome::REFUSED;
    } catch (const std::runtime_error&) {
      outcome = Outcome::FAILED;
    }
    // The error still belongs to the test after the throw, so it is released here, once a handler
    // has run.
    zip_error_fini(&error);
    EXPECT_EQ(outcome, row.outcome);
  }
}

}  // namespace
}  // namespace tolbrix::tool
