// A REP read back by tools that know nothing of tolbrix-pack, Info-ZIP's unzip and python3's
// zipfile, and the state of a folder, to show that a pack changed nothing.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolbrix::test {

struct ReadMember {
  std::string name;
  int method = -1;  // 8 for deflate
  std::string bytes;
};

struct ReadArchive {
  std::vector<ReadMember> members;
  std::string comment;
  std::string error;  // empty when zipfile read every member and its CRC matched
};

// The archive as python3's zipfile reads it.
ReadArchive readWithZipfile(const std::filesystem::path& archive);

// The bytes of the member named `member` (as the archive holds the name) as zipfile reads them;
// a failure when there is none.
std::string zipfileMember(const std::filesystem::path& archive, const std::string& member);

// The names of one packet's files.
struct PacketNames {
  std::string id;           // as tolbrix takes it with /R:, in UTF-8
  std::string messageFile;  // on the disk
  std::string rep;          // on the disk
  std::string member;       // in the REP, in code page 437 as zip names members
};
// A packet whose id has a blank and a letter beyond ASCII, so that tolbrix and the pack must form
// each of its names alike.
inline const PacketNames OUR_BAD = {
    "OUR B\xC3\x84"
    "D",
    "OUR B\xC3\x84"
    "D.MSG",
    "OUR B\xC3\x84"
    "D.REP",
    "OUR B\x8E"
    "D.MSG"};

// The member as `unzip -p` gives it; the names as `unzip -Z1` lists them; `unzip -tq`'s verdict.
std::string unzipMember(const std::filesystem::path& archive, const std::string& member);
std::vector<std::string> unzipNames(const std::filesystem::path& archive);
bool unzipFindsNoError(const std::filesystem::path& archive);

// Every entry of the folder, hidden ones too: a file by its bytes (one over 1 MiB by its size),
// anything else by its kind.
std::map<std::string, std::string> folderState(const std::filesystem::path& folder);

// The subjects of the messages that follow the identification block, in order.
std::vector<std::string> subjectsOf(std::string_view packet);

// The date and time of a header block as its Message-ID holds them, YYMMDDHHMM.
std::string stampOf(std::string_view header);

// The section of HEADERS.DAT that tolbrix-pack writes for a message at `offset`, its header's
// date and time `stamp`, of the packet whose id a Message-ID gives as `host`.
std::string headersSection(std::uint64_t offset, int conference, const std::string& subject,
                           const std::string& to, const std::string& stamp,
                           const std::string& host = "OURBBS");

// The sections that tolbrix-pack writes for the messages of a member of tolbrix's, from its
// message `first` on (1 for all): each at the offset of its header, with the fields of the QWKE
// lines that open its text where it has them, else the header's.
std::string headersSectionsOf(std::string_view member, std::size_t first = 1);

}  // namespace tolbrix::test
