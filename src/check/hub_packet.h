// A hub's QWK packet, as tolbrix-check lists it and the returns are looked for in it: a zip
// archive of CONTROL.DAT, which lists the hub's conferences, and MESSAGES.DAT, the messages in
// 128-byte blocks as a REP holds them (the first block the packet's own, then a header block and
// the text blocks of each message), beside index files, bulletins and lists of new files that
// are no concern here.
//
// CONTROL.DAT is lines of text; line 5 is "<serial>,<BBSID>", line 11 the number of conferences
// less one, and then two lines for each conference, its number and its name, before the lines
// that name the packet's other files. Boards write it in their own ways, all taken: names cut to
// 13 characters and no lines after the list, a list of only the conferences that the packet
// carries, fewer pairs than the count says, or no CONTROL.DAT at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/packet_check.h"
#include "platform/named_file.h"
#include "tool/byte_reader.h"
#include "tool/output.h"
#include "tool/zip_archive.h"

namespace tolbrix::check {

inline constexpr std::string_view CONTROL_ENTRY = "CONTROL.DAT";
inline constexpr std::string_view MESSAGES_ENTRY = "MESSAGES.DAT";

// Of CONTROL.DAT no more is read: 65,536 conferences with long names fit in it.
inline constexpr std::uint64_t MAX_CONTROL_BYTES = std::uint64_t{8} << 20;
// A conference name is cut to this many bytes; boards keep far fewer.
inline constexpr std::size_t MAX_CONFERENCE_NAME_BYTES = 80;

struct HubConference {
  int number;
  std::string name;  // code page 437, blanks around it trimmed
  bool operator==(const HubConference&) const = default;
};

struct HubConferences {
  std::string hubId;                // the BBSID of line 5, or ""
  std::vector<HubConference> list;  // in the order of the file, each number once
  bool listed = false;              // CONTROL.DAT gave a list, if an empty one

  const HubConference* find(int number) const;
};

// The conferences of CONTROL.DAT's bytes, as many as it lists whole; never throws for what the
// bytes hold.
HubConferences conferencesOfControl(std::string_view bytes);

// The conferences in the layout of CONTROL.DAT, which conferencesOfControl reads back: the
// list that is kept beside the ledger of the last packet read.
std::string controlTextOf(const HubConferences& conferences);

// The conferences of `kept` with those of `read` over them: a board that lists only the
// conferences that its packet carries leaves the others as they were.
HubConferences mergedConferences(const HubConferences& kept, const HubConferences& read);

// A hub's packet, open: its directory read, CONTROL.DAT read (when there is one).
class HubPacket {
 public:
  // Takes over the open file. Throws tool::ArchiveRefused when it is no zip archive, a damaged
  // one, holds more than tool::MAX_QWK_MEMBERS members or no MESSAGES.DAT; std::runtime_error
  // when it cannot be read.
  explicit HubPacket(NamedFile file);

  const tool::ZipArchive& archive() const { return archive_; }
  const HubConferences& conferences() const { return conferences_; }
  bool hasControl() const { return hasControl_; }
  // Walks MESSAGES.DAT once, as walkPacket does; throws std::runtime_error when it is larger
  // than a packet may be. Gives a hash of CONTROL.DAT and of the bytes walked, which tells the
  // packet from another: a hub dates each packet in CONTROL.DAT.
  std::uint64_t walkMessages(PacketVisitor& visitor) const;

 private:
  tool::ZipArchive archive_;
  std::uint64_t messages_;
  HubConferences conferences_;
  bool hasControl_ = false;
  std::uint64_t controlHash_;
};

// The conferences that `file` lists: a hub's QWK packet (named *.QWK in any letter case) or a
// list in the layout of CONTROL.DAT, such as the one kept beside the ledger. Throws as
// HubPacket does, or std::system_error when the file cannot be read.
HubConferences hubConferencesOf(const std::string& file);

// The text of the warning of a message whose conference the hub does not list.
std::string unlistedConferenceText(const HubConferences& conferences, int number);

// The conference of each message of the packet against the hub's list: a line for each
// conference that the messages use, with its name, and a warning for each message whose
// conference the hub does not list; gives the number of those warnings.
std::uint64_t writeHubConferences(tool::ByteReader& packet, const HubConferences& conferences,
                                  tool::TextSink& out);

enum class ListingFormat { TEXT, JSON };

// The archive's members, one line each: "member OURBBS.MSG  2048 bytes".
void writeMembers(const tool::ZipArchive& archive, tool::TextSink& out);

// The packet's conferences and then its messages, one line each, or the same as one JSON
// object; gives the number of messages.
std::uint64_t writeHubListing(const HubPacket& packet, tool::TextSink& out, ListingFormat format);

}  // namespace tolbrix::check
