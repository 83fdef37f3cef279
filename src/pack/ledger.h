// The ledger of a packet: the keys of the last messages that tolbrix-pack packed for its id,
// each with the date of its pack, so that a message that repeats one packed before (a nightly
// report that has not changed) is told before a hub drops it. It lives beside the packet as
// .<ID>.ledger, hidden like the staging files, and is never needed for a pack to succeed: without
// it (a first pack, one deleted to forget) the pack packs as it would; one that cannot be read,
// is damaged or belongs to no packet of this id is told in one line and set aside as
// .<ID>.ledger.bad when the next is written.
//
// The ledger also records what became of each message on its way to the hub: when it was packed
// and sent, the key by which it is known again in the hub's packet (check/return_key.h), its /U
// stamp and subject, and whether and when it came back (pack/returns.h).
//
// The file, every number low byte first, texts code page 437 filled with NUL bytes:
//
//   header, 48 bytes:   "TBXLEDGR" (8), version 2 (2), entry size 176 (2), entry count (4),
//                       hash of the packet id (8), hub packets read (4), messages that ever came
//                       back (4), hash of the last hub packet read (8), hash of the header's first
//                       40 bytes and of the entries (8)
//   entries, 176 bytes each, the oldest first, at most HUB_KEPT_KEYS:
//                       body key (8), conference (2, two's complement), date of the pack as
//                       the number YYYYMMDD (4), flags (2: 1 carried over from version 1, with
//                       no return key), packed at (8, seconds since 1970), sent at (8, 0 when
//                       no send was recorded), came back at (8, 0 not yet), hub packets read
//                       since the send without it (2), return key length (4) and hash (8),
//                       stamp (32), subject (72), the hub's date and time of it (14), 0 (4)
//
// Version 1, the same header of 32 bytes without the counts (its check at 24) and entries of
// the first 16 bytes alone, is read and carried over into version 2 when the next is written.
#pragma once

#include <cstdint>
#include <string>

#include "check/body_key.h"
#include "check/packet_check.h"
#include "check/return_key.h"
#include "pack/pack_names.h"
#include "packet/layout.h"
#include "platform/named_file.h"
#include "tool/byte_reader.h"
#include "tool/output.h"

namespace tolbrix::pack {

namespace ledger {
inline constexpr std::string_view MAGIC_BYTES = "TBXLEDGR";
inline constexpr std::uint64_t VERSION_NOW = 2;
inline constexpr std::uint64_t VERSION_CARRIED = 1;

inline constexpr Field MAGIC{0, 8};
inline constexpr Field VERSION{8, 2};
inline constexpr Field ENTRY_SIZE{10, 2};
inline constexpr Field COUNT{12, 4};
inline constexpr Field ID_HASH{16, 8};
inline constexpr Field PACKETS_READ{24, 4};
inline constexpr Field RETURNS_EVER{28, 4};
inline constexpr Field LAST_PACKET{32, 8};
inline constexpr Field CHECK{40, 8};
inline constexpr std::size_t HEADER_BYTES = 48;

inline constexpr Field BODY_KEY{0, 8};
inline constexpr Field CONFERENCE{8, 2};
inline constexpr Field PACKED_ON{10, 4};
inline constexpr Field FLAGS{14, 2};
inline constexpr Field PACKED_AT{16, 8};
inline constexpr Field SENT_AT{24, 8};
inline constexpr Field BACK_AT{32, 8};
inline constexpr Field ABSENT_IN{40, 2};
inline constexpr Field RETURN_LENGTH{42, 4};
inline constexpr Field RETURN_HASH{46, 8};
inline constexpr Field STAMP{54, 32};
inline constexpr Field SUBJECT{86, 72};
inline constexpr Field BACK_DATE{158, 14};
inline constexpr Field SPARE{172, 4};
inline constexpr std::size_t ENTRY_BYTES = 176;

inline constexpr std::uint64_t FLAG_CARRIED = 1;

// Version 1: its header's check, and its entries, the first 16 bytes of version 2's.
inline constexpr Field CARRIED_CHECK{24, 8};
inline constexpr std::size_t CARRIED_HEADER_BYTES = 32;
inline constexpr std::size_t CARRIED_ENTRY_BYTES = 16;

static_assert(CHECK.offset + CHECK.width == HEADER_BYTES);
static_assert(SPARE.offset + SPARE.width == ENTRY_BYTES);
static_assert(STAMP.width == check::STAMP_LINE_BYTES);
}  // namespace ledger

// Whether a message that repeats one in the ledger is a warning.
enum class Repeats {
  WARNED,  // the message goes into the REP now
  PASSED,  // the REP holds it already: a pack killed before it kept its key packed it
};

// The date of a pack, as the number YYYYMMDD of the local date of the instant.
std::uint32_t packDate(std::int64_t seconds);

// What the ledger knows of one packed message.
struct LedgerRecord {
  std::uint32_t packedOn = 0;  // YYYYMMDD
  std::int64_t packedAt = 0;
  std::int64_t sentAt = 0;     // 0: no send recorded, and the packing stands for it
  std::int64_t backAt = 0;     // when a hub's packet was found to hold it; 0 not yet
  std::string backDate;        // the date and time that the hub gave it, "01-05-27 00:10"
  std::uint16_t absentIn = 0;  // hub packets read since its send that did not hold it
  check::ReturnKeyValue returnKey;
  std::string stamp;     // its /U stamp line, or ""
  std::string subject;   // code page 437
  bool carried = false;  // from a ledger of version 1, which knew no return key
  bool byThisPack = false;

  // When it left: the send, or else the packing.
  std::int64_t leftAt() const { return sentAt != 0 ? sentAt : packedAt; }
};

class Ledger {
 public:
  // Who reads the ledger, for the line that tells of one that cannot be used.
  enum class Reader { PACK, RETURNS };

  // The ledger beside the packet; empty when there is none, and when what is there cannot be
  // used, which `errors` is told in one line.
  static Ledger read(const PackNames& names, tool::TextSink& errors, Reader reader = Reader::PACK);

  // Takes the key of a message in, as packed on `date`, as the walk of its packet ends it. A
  // message whose key the ledger has from an earlier pack is a duplicate warning (with WARNED),
  // written to `errors` as tolbrix-check writes its findings, and keeps its first date; gives
  // whether it was one. A repeat within the pack is not the ledger's to tell.
  // `packedAt` is the instant of the pack, whose date `date` is.
  bool takeIn(const check::CheckedMessage& message, std::uint32_t date, std::int64_t packedAt,
              Repeats repeats, tool::TextSink& errors);

  // The record of the message with the key, or none.
  LedgerRecord* find(const check::MessageKey& key);
  // Each record from the oldest to the newest, to read or change: the ledger is written anew.
  template <typename Visit>
  void forEachRecord(Visit visit) {
    changed_ = true;
    keys_.forEachValue(visit);
  }
  std::size_t size() const { return keys_.size(); }

  // How many hub packets were read, and how many messages were ever found in them.
  std::uint32_t packetsRead() const { return packetsRead_; }
  std::uint32_t returnsEver() const { return returnsEver_; }
  // The hash of the last hub packet read (HubPacket::walkMessages), 0 before the first.
  std::uint64_t lastPacket() const { return lastPacket_; }
  // A hub packet was read in which `cameBack` messages were found.
  void notePacketRead(std::uint32_t cameBack, std::uint64_t packet);

  // Puts the ledger in its place, crash-safely: a new file, synced, renamed over the old one, the
  // folder synced; what stood there unusable is set aside first. Nothing when nothing changed.
  // Throws std::system_error or std::runtime_error.
  void write(const PackNames& names, const Folder& folder);

 private:
  check::RecentKeys<LedgerRecord> keys_;
  std::uint32_t packetsRead_ = 0;
  std::uint32_t returnsEver_ = 0;
  std::uint64_t lastPacket_ = 0;
  bool unusable_ = false;  // what stands in the ledger's place is to be set aside
  bool changed_ = false;
};

// The names of the ledger of the packet and of its new and set-aside files.
std::string ledgerFile(const PackNames& names);
std::string newLedgerFile(const PackNames& names);
std::string setAsideLedgerFile(const PackNames& names);

}  // namespace tolbrix::pack
