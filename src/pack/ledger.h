// The ledger of a packet: the keys of the last messages that tolbrix-pack packed for its id,
// each with the date of its pack, so that a message that repeats one packed before (a nightly
// report that has not changed) is told before a hub drops it. It lives beside the packet as
// .<ID>.ledger, hidden like the staging files, and is never needed for a pack to succeed: without
// it (a first pack, one deleted to forget) the pack packs as it would; one that cannot be read,
// is damaged or belongs to no packet of this id is told in one line and set aside as
// .<ID>.ledger.bad when the next is written.
//
// The file, every number low byte first:
//
//   header, 32 bytes:   "TBXLEDGR" (8), version 1 (2), entry size 16 (2), entry count (4),
//                       hash of the packet id (8), hash of the header's first 24 bytes and of
//                       the entries (8)
//   entries, 16 bytes each, the oldest first, at most HUB_KEPT_KEYS:
//                       body key (8), conference (2, two's complement), date of the pack as
//                       the number YYYYMMDD (4), 0 (2)
#pragma once

#include <cstdint>
#include <string>

#include "check/body_key.h"
#include "check/packet_check.h"
#include "pack/pack_names.h"
#include "packet/layout.h"
#include "platform/named_file.h"
#include "tool/byte_reader.h"
#include "tool/output.h"

namespace tolbrix::pack {

namespace ledger {
inline constexpr std::string_view MAGIC_BYTES = "TBXLEDGR";
inline constexpr std::uint64_t VERSION_NOW = 1;

inline constexpr Field MAGIC{0, 8};
inline constexpr Field VERSION{8, 2};
inline constexpr Field ENTRY_SIZE{10, 2};
inline constexpr Field COUNT{12, 4};
inline constexpr Field ID_HASH{16, 8};
inline constexpr Field CHECK{24, 8};
inline constexpr std::size_t HEADER_BYTES = 32;

inline constexpr Field BODY_KEY{0, 8};
inline constexpr Field CONFERENCE{8, 2};
inline constexpr Field PACKED_ON{10, 4};
inline constexpr Field SPARE{14, 2};
inline constexpr std::size_t ENTRY_BYTES = 16;

static_assert(CHECK.offset + CHECK.width == HEADER_BYTES);
static_assert(SPARE.offset + SPARE.width == ENTRY_BYTES);
}  // namespace ledger

// Whether a message that repeats one in the ledger is a warning.
enum class Repeats {
  WARNED,  // the message goes into the REP now
  PASSED,  // the REP holds it already: a pack killed before it kept its key packed it
};

// The date of a pack, as the number YYYYMMDD of the local date of the instant.
std::uint32_t packDate(std::int64_t seconds);

class Ledger {
 public:
  // The ledger beside the packet; empty when there is none, and when what is there cannot be
  // used, which `errors` is told in one line.
  static Ledger read(const PackNames& names, tool::TextSink& errors);

  // Takes the key of a message in, as packed on `date`, as the walk of its packet ends it. A
  // message whose key the ledger has from an earlier pack is a duplicate warning (with WARNED),
  // written to `errors` as tolbrix-check writes its findings, and keeps its first date; gives
  // whether it was one. A repeat within the pack is not the ledger's to tell.
  bool takeIn(const check::CheckedMessage& message, std::uint32_t date, Repeats repeats,
              tool::TextSink& errors);

  // Puts the ledger in its place, crash-safely: a new file, synced, renamed over the old one, the
  // folder synced; what stood there unusable is set aside first. Nothing when nothing changed.
  // Throws std::system_error or std::runtime_error.
  void write(const PackNames& names, const Folder& folder);

 private:
  struct Packed {
    std::uint32_t date;
    bool byThisPack;
  };

  check::RecentKeys<Packed> keys_;
  bool unusable_ = false;  // what stands in the ledger's place is to be set aside
  bool changed_ = false;
};

// The names of the ledger of the packet and of its new and set-aside files.
std::string ledgerFile(const PackNames& names);
std::string newLedgerFile(const PackNames& names);
std::string setAsideLedgerFile(const PackNames& names);

}  // namespace tolbrix::pack
