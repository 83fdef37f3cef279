// The first half of a pack: everything it will pack, read and checked before anything changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/check_report.h"
#include "check/hub_packet.h"
#include "pack/ledger.h"
#include "pack/pack_names.h"
#include "pack/staging.h"
#include "platform/named_file.h"
#include "tool/output.h"
#include "tool/packet_reader.h"
#include "tool/zip_archive.h"

namespace tolbrix::pack {

using tool::ZipArchive;
using tool::ZipMemberReader;

// A packet under the exclusive lock that tolbrix takes to append: the message file or a staging
// file, read up to the size it had when it was locked.
class LockedPacket {
 public:
  explicit LockedPacket(NamedFile file) : file_(std::move(file)), reader_(file_) {}
  LockedPacket(const LockedPacket&) = delete;
  LockedPacket& operator=(const LockedPacket&) = delete;

  const std::string& name() const { return file_.name(); }
  const NamedFile& file() const { return file_; }
  tool::PacketReader& reader() { return reader_; }
  void renamedTo(std::string name) { file_.renamedTo(std::move(name)); }

 private:
  NamedFile file_;
  tool::PacketReader reader_;
};

// A staging file that a pack left behind.
struct Leftover {
  std::unique_ptr<LockedPacket> packet;
  std::uint64_t number = 0;        // 0 for the name of a pack before the numbers
  bool packed = false;             // the REP records it: its messages are there
  check::CheckTally tally;         // its warnings counted only when it is not packed
  std::uint64_t sectionBytes = 0;  // of its messages' sections in HEADERS.DAT
  std::int64_t stagedSeconds = 0;  // when the pack that left it moved it aside
};

// The REP as it is, read and checked.
struct ExistingRep {
  std::optional<ZipArchive> archive;
  std::uint64_t member = 0;  // the index of <ID>.MSG
  std::uint64_t bytes = 0;   // of the member
  std::uint64_t messages = 0;
  StagingRecord record;
  std::optional<std::uint64_t> headers;  // the index of HEADERS.DAT, when it holds one
  std::string headersLead;               // what sections behind its own need in front of them
  std::uint64_t sectionBytes = 0;        // of its messages' sections, when it holds none
};

struct PackPlan {
  std::optional<Folder> folder;           // locked, so that packs take turns
  std::vector<std::string> entries;       // of the folder, as the pack began
  std::string messageName;                // the message file, as found
  std::unique_ptr<LockedPacket> message;  // nothing when there is none
  check::CheckTally messageTally;
  std::uint64_t messageSectionBytes = 0;
  std::vector<Leftover> leftovers;  // in the order of their messages
  std::optional<ExistingRep> rep;
  std::uint64_t nextNumber = 1;  // of the next staging file
  std::int64_t now = 0;          // the pack's instant, seconds since the epoch
  std::optional<Ledger> ledger;  // with the keys of what the pack packs taken in
  // The new REP holds HEADERS.DAT: the old one has it, or a message opens with QWKE lines.
  bool headersWanted = false;
};

// Locks the folder and the packet, and reads and checks the message file, the REP (its
// HEADERS.DAT too) and every staging file left behind; the findings of the message file go to
// `errors`, and so do the ledger's warnings of messages packed before, which --strict counts as
// problems. Throws PackStopped or a failure of the system, having changed nothing.
// `hub`, when given, lists the hub's conferences: a message that the pack adds in a conference
// that it does not list is a warning.
PackPlan planPack(const PackNames& names, check::Strictness strictness, tool::TextSink& errors,
                  const check::HubConferences* hub = nullptr);

// What the pack says of the staging files it finishes, a line end after each: "finishing the
// pack of 7 June that was interrupted: 3 messages", the year too when it is not the year of
// `now`. Nothing of a staging file without a message.
std::string interruptedPackLines(const std::vector<Leftover>& leftovers, std::int64_t now);

}  // namespace tolbrix::pack
