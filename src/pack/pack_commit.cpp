#include "pack/pack_commit.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "check/headers_dat.h"
#include "pack/archive_writer.h"
#include "pack/ledger.h"
#include "packet/layout.h"

namespace tolbrix::pack {

using check::HEADERS_ENTRY;
using check::HeadersCheck;
using check::SectionBytes;
using check::sectionOf;
namespace {

using tool::counted;

class Committer {
 public:
  Committer(const PackNames& names, PackPlan& plan, tool::TextSink& errors)
      : names_(names), plan_(plan), errors_(errors) {}

  std::string commit() {
    // The keys of staging files that the REP records go into the ledger before the files go.
    if (std::any_of(plan_.leftovers.begin(), plan_.leftovers.end(),
                    [](const Leftover& leftover) { return leftover.packed; })) {
      keepLedger();
    }
    removeLeftoversWithNothingToPack();
    std::vector<LockedPacket*> staged;
    std::uint64_t added = 0;
    for (Leftover& leftover : plan_.leftovers) {
      numberEarlierName(leftover);
      staged.push_back(leftover.packet.get());
      added += leftover.tally.messages;
    }
    LockedPacket* const message = plan_.messageTally.messages > 0 ? plan_.message.get() : nullptr;
    if (message == nullptr && staged.empty()) {
      return plan_.messageName + (plan_.message ? ": no message" : ": no such file") +
             ", nothing to pack";
    }
    if (message != nullptr) {
      added += plan_.messageTally.messages;
      const std::string original = message->name();
      try {
        stage(*message);
        staged.push_back(message);
        writeRep(staged, added);
      } catch (...) {
        if (message->name() != original && !repReplaced_ && !putBack(*message, original)) {
          errors_.write("tolbrix-pack: the messages of " + original + " wait in " +
                        message->name() + " for the next pack\n");
        }
        throw;
      }
    } else {
      writeRep(staged, added);
    }
    keepLedger();
    for (LockedPacket* packet : staged)
      remove(*packet);
    return names_.repFile + ": " + counted(messages_, "message", "messages") + " (" +
           std::to_string(added) + " new), " + counted(bytes_ / BLOCK_SIZE, "block", "blocks") +
           ", " + counted(bytes_, "byte", "bytes");
  }

 private:
  // The ledger follows the REP; a pack that cannot write it has packed all the same, and loses
  // only the keys of what it packed.
  void keepLedger() {
    try {
      plan_.ledger->write(names_, *plan_.folder);
    } catch (const std::exception& failure) {
      errors_.write("tolbrix-pack: " + std::string(failure.what()) + "; " +
                    std::string(entryOf(ledgerFile(names_))) +
                    " stays as it was, without the keys of this pack\n");
    }
  }

  // Those the REP records are in it already, and one without a message adds nothing.
  void removeLeftoversWithNothingToPack() {
    std::vector<Leftover> kept;
    for (Leftover& leftover : plan_.leftovers) {
      if (leftover.packed || leftover.tally.messages == 0) {
        remove(*leftover.packet);
      } else {
        kept.push_back(std::move(leftover));
      }
    }
    plan_.leftovers = std::move(kept);
  }

  // The staging file of a pack before the numbers takes the next number, so that the REP's
  // record of the numbers covers it once it is packed.
  void numberEarlierName(Leftover& leftover) {
    if (leftover.number != 0) return;
    leftover.number = plan_.nextNumber++;
    const std::string numbered = inFolder(names_, stagingEntry(names_.hiddenId, leftover.number));
    renameWithoutReplacing(leftover.packet->name(), numbered);
    leftover.packet->renamedTo(numbered);
    plan_.folder->sync();
  }

  // Moves the message file aside, so that the next run of tolbrix begins a new packet.
  void stage(LockedPacket& message) {
    const std::string staging = inFolder(names_, stagingEntry(names_.hiddenId, plan_.nextNumber++));
    renameReplacing(message.name(), staging);
    message.renamedTo(staging);
    plan_.folder->sync();
  }

  // Gives the staged message file its name back, unless a run of tolbrix has begun a new packet
  // under it meanwhile; false when it stays staged, for the next pack.
  bool putBack(LockedPacket& message, const std::string& original) {
    try {
      renameWithoutReplacing(message.name(), original);
      message.renamedTo(original);
      plan_.folder->sync();
      return true;
    } catch (const std::system_error&) {
      return message.name() == original;
    }
  }

  // Writes a new REP with the staged messages behind those of the old one, records the highest
  // number it packed, and puts it in the old one's place.
  void writeRep(const std::vector<LockedPacket*>& staged, std::uint64_t added) {
    NewArchive contents;
    NewMember& messages = contents.members.emplace_back();
    messages.name = names_.packetId + ".MSG";
    std::optional<ZipMemberReader> oldMember;
    const ExistingRep* const rep = plan_.rep ? &*plan_.rep : nullptr;
    if (rep != nullptr) {
      oldMember.emplace(*rep->archive, rep->member);
      messages.pieces.push_back({&*oldMember, 0});
      messages.replaces = rep->member;
      contents.old = &*rep->archive;
    }
    // One identification block: the first piece's.
    for (LockedPacket* packet : staged) {
      messages.pieces.push_back({&packet->reader(), messages.pieces.empty() ? 0 : BLOCK_SIZE});
    }
    HeadersPieces headers;
    if (plan_.headersWanted) contents.members.push_back(headersMember(staged, headers));
    contents.comment = commentFor(plan_.nextNumber - 1);
    contents.modified = plan_.now;

    replaceFile(
        *plan_.folder, names_.repFile, names_.newRepFile,
        [&contents](const NamedFile& file) { writeArchive(file, contents); },
        [this] { confirmRepAsRead(); }, [this] { repReplaced_ = true; });
    bytes_ = memberBytes(contents.members.front().pieces);
    messages_ = (rep != nullptr ? rep->messages : 0) + added;
  }

  // The new REP holds what the REP held as the plan read it, so it may take the REP's place only
  // while that is the same file unchanged, or no REP while there was none: a REP uploaded and
  // moved away meanwhile must not come back with its messages, to go to the hub a second time.
  void confirmRepAsRead() const {
    const std::optional<FileStamp> now = stampOf(names_.repFile);
    if (plan_.rep ? now == plan_.rep->archive->stamp() : !now) return;
    throw std::runtime_error(names_.repFile +
                             (plan_.rep ? " was moved away or changed" : " appeared") +
                             " while the pack ran; no message was packed, and the next pack "
                             "packs them");
  }

  // The readers of HEADERS.DAT's pieces, which live until the archive is written.
  using HeadersPieces = std::vector<std::unique_ptr<tool::ByteReader>>;

  // HEADERS.DAT in the new REP: the old one as it is, or, when the REP had none, the sections of
  // its messages; then the sections of the staged messages at their offsets in the new member.
  // Each is read through a reader of its own, beside the one of the message member.
  NewMember headersMember(const std::vector<LockedPacket*>& staged, HeadersPieces& pieces) {
    NewMember headers;
    headers.name = std::string(HEADERS_ENTRY);
    const auto add = [&](std::unique_ptr<tool::ByteReader> reader) -> tool::ByteReader& {
      pieces.push_back(std::move(reader));
      return *pieces.back();
    };
    const auto addSections = [&](tool::ByteReader& packet, std::uint64_t base, std::string lead,
                                 std::uint64_t bytes) {
      headers.pieces.push_back({&add(std::make_unique<SectionBytes>(packet, base, std::move(lead),
                                                                    names_.packetId, bytes)),
                                0});
    };
    std::uint64_t before = 0;  // bytes of the message member before the packet's messages
    std::string lead;
    if (const ExistingRep* const rep = plan_.rep ? &*plan_.rep : nullptr) {
      if (rep->headers) {
        headers.name = rep->archive->memberName(*rep->headers);
        headers.replaces = *rep->headers;
        headers.pieces.push_back(
            {&add(std::make_unique<ZipMemberReader>(*rep->archive, *rep->headers)), 0});
        lead = rep->headersLead;
      } else {
        addSections(add(std::make_unique<ZipMemberReader>(*rep->archive, rep->member)), 0, "",
                    rep->sectionBytes);
      }
      before = rep->bytes;
    }
    for (LockedPacket* packet : staged) {
      tool::ByteReader& reader = add(std::make_unique<tool::PacketReader>(packet->file()));
      // Behind the first, a packet's messages follow its identification block, which goes.
      const std::uint64_t skipped = before == 0 ? 0 : BLOCK_SIZE;
      addSections(reader, before - skipped, std::exchange(lead, ""), sectionBytesOf(*packet));
      before += reader.size() - skipped;
    }
    return headers;
  }

  // What the plan's walk counted of the staged packet's sections.
  std::uint64_t sectionBytesOf(const LockedPacket& packet) const {
    for (const Leftover& leftover : plan_.leftovers) {
      if (leftover.packet.get() == &packet) return leftover.sectionBytes;
    }
    return plan_.messageSectionBytes;
  }

  void remove(LockedPacket& packet) {
    removeEntry(packet.name());
    plan_.folder->sync();
  }

  const PackNames& names_;
  PackPlan& plan_;
  tool::TextSink& errors_;
  bool repReplaced_ = false;
  std::uint64_t bytes_ = 0;
  std::uint64_t messages_ = 0;
};

}  // namespace

std::string commitPack(const PackNames& names, PackPlan& plan, tool::TextSink& errors) {
  return Committer(names, plan, errors).commit();
}

}  // namespace tolbrix::pack
