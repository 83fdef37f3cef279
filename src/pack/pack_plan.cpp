#include "pack/pack_plan.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "pack/headers_dat.h"
#include "pack/pack_causes.h"
#include "packet/layout.h"
#include "platform/clock.h"
#include "platform/open_locked.h"

namespace tolbrix::pack {
namespace {

using check::Strictness;
using tool::counted;

[[noreturn]] void stop(PackCause cause, const std::string& what) {
  throw PackStopped(cause, what);
}

// The findings that refuse a packet, for the refusal's message.
std::string findingsText(const check::CheckTally& tally) {
  if (tally.problems == 0) {
    return counted(tally.warnings, "warning", "warnings") + ", which --strict counts as problems";
  }
  return counted(tally.problems, "problem", "problems") +
         (tally.warnings > 0 ? " and " + counted(tally.warnings, "warning", "warnings") : "");
}

// The packet file as a pack may take it: a regular file, or nothing when the name leads nowhere.
std::optional<NamedFile> openRegular(const std::string& name) {
  switch (kindOfEntry(name)) {
    case EntryKind::MISSING:
      return std::nullopt;
    case EntryKind::REGULAR:
      break;
    case EntryKind::FOLDER:
      stop(PackCause::MESSAGE_FILE_KIND, name + " " + tool::notAPacketFile(FileKind::FOLDER));
    case EntryKind::LINK:
      stop(PackCause::MESSAGE_FILE_KIND,
           name +
               " is a symbolic link: name the packet message file itself, which the pack "
               "moves aside");
    case EntryKind::OTHER:
      stop(PackCause::MESSAGE_FILE_KIND, name + " " + tool::notAPacketFile(FileKind::OTHER));
  }
  try {
    NamedFile file = NamedFile::openToRead(name);
    const FileKind kind = file.kind();
    if (kind != FileKind::REGULAR) {
      stop(PackCause::MESSAGE_FILE_KIND, name + " " + tool::notAPacketFile(kind));
    }
    return file;
  } catch (const std::system_error& failure) {
    // Gone between the look and the open.
    if (failure.code().value() == ENOENT) return std::nullopt;
    throw;
  }
}

// Reads every member of the REP but the packet's, which the check has read, through once: a
// damaged member (a CRC that does not match) is then a refusal before anything changes, where it
// would otherwise fail the new REP's writing after the message file had moved aside.
void readOtherMembers(const ZipArchive& archive, std::uint64_t packetMember) {
  std::vector<char> piece(READ_PIECE_BYTES);
  for (std::uint64_t index = 0; index < archive.memberCount(); ++index) {
    if (index == packetMember) continue;
    ZipMemberReader member(archive, index);
    while (member.read(piece.data(), piece.size()) > 0) {
    }
  }
}

class Planner {
 public:
  Planner(const PackNames& names, Strictness strictness, tool::TextSink& errors)
      : names_(names), strictness_(strictness), errors_(errors) {}

  PackPlan plan() {
    plan_.folder.emplace(Folder::open(names_.folder));
    plan_.folder->lock(
        [&] { tellWaiting("the folder " + plan_.folder->name(), "another pack holds its lock"); });
    plan_.entries = plan_.folder->entries();
    plan_.now = readClock().seconds;
    plan_.ledger.emplace(Ledger::read(names_, errors_));
    plan_.messageName = messageFileName();
    plan_.message = lockPacket(plan_.messageName,
                               "a run of tolbrix is writing it, or tolbrix-check reading it");
    findLeftovers();
    plan_.rep = existingRep();
    if (!plan_.message && plan_.leftovers.empty() && !plan_.rep) {
      throw std::system_error(ENOENT, std::generic_category(), "cannot read " + plan_.messageName);
    }
    for (Leftover& leftover : plan_.leftovers)
      checkLeftover(leftover);
    if (plan_.message) checkMessageFile();
    checkTotalSize();
    return std::move(plan_);
  }

 private:
  // The file as named, or, when there is none, one that is named so but for letter case, as
  // tolbrix finds it.
  std::string messageFileName() const {
    const std::string& named = names_.messageFile;
    if (kindOfEntry(named) != EntryKind::MISSING) return named;
    const std::optional<std::string> other =
        sameButForCase(plan_.entries, std::string(entryOf(named)));
    return other ? inFolder(names_, *other) : named;
  }

  // The staging files in the order of their messages: the one a pack before the numbers left,
  // then the numbered ones.
  void findLeftovers() {
    std::vector<std::pair<std::uint64_t, std::string>> found;
    std::size_t earlier = 0;
    for (const std::string& entry : plan_.entries) {
      if (const std::optional<std::uint64_t> number = stagingNumber(names_.hiddenId, entry)) {
        found.emplace_back(*number, entry);
      } else if (isEarlierStagingEntry(names_.hiddenId, entry)) {
        found.emplace_back(0, entry);
        ++earlier;
      }
    }
    std::sort(found.begin(), found.end());
    // A pack before the numbers left one at the most, and a pack that numbers them numbers it
    // first: more than that was not left by packs.
    if (earlier > 1 || (earlier == 1 && found.size() > 1)) {
      std::string list;
      for (const auto& [number, entry] : found)
        list += (list.empty() ? "" : ", ") + entry;
      stop(PackCause::STAGING_ORDER_UNKNOWN,
           "the folder holds " + std::to_string(found.size()) + " staging files of " + names_.id +
               ", " + list + ", and a pack cannot tell in which order their messages belong");
    }
    for (const auto& [number, entry] : found) {
      std::unique_ptr<LockedPacket> packet =
          lockPacket(inFolder(names_, entry), "another process holds its lock");
      if (!packet) continue;
      plan_.leftovers.push_back({std::move(packet), number, false, {}});
      plan_.nextNumber = std::max(plan_.nextNumber, number + 1);
    }
  }

  // The packet file under the exclusive lock; nothing when the name leads nowhere. A wait that
  // passes LOCK_PATIENCE is told, with `holder`, who holds the lock, and goes on.
  std::unique_ptr<LockedPacket> lockPacket(const std::string& name, std::string_view holder) {
    std::optional<NamedFile> file = openLocked<NamedFile>(
        [&] {
          std::optional<NamedFile> opened = openRegular(name);
          if (opened) refuseSecondName(*opened);
          return opened;
        },
        [](const NamedFile& opened, const std::function<void()>& waitingLong) {
          opened.lock(posix::Lock::EXCLUSIVE, waitingLong);
        },
        [](const NamedFile& locked) { return locked.stillNamed(); },
        [&] { tellWaiting(name, holder); },
        [&] {
          stop(PackCause::REPLACED_TOO_OFTEN, name + " was replaced " +
                                                  std::to_string(OPEN_LOCKED_TRIES) +
                                                  " times while it was being locked");
        });
    if (!file) return nullptr;
    return std::make_unique<LockedPacket>(std::move(*file));
  }

  // A file that the pack holds locked already under another name (a hard link) is refused before
  // its lock is asked for: that lock would wait for the pack itself, for ever.
  void refuseSecondName(const NamedFile& opened) const {
    const auto refuse = [&opened](const LockedPacket& locked) {
      if (!opened.sameFileAs(locked.file())) return;
      stop(PackCause::SAME_FILE_TWICE,
           opened.name() + " is " + locked.name() +
               " under a second name (a hard link), which no pack makes: remove " + opened.name() +
               ", which holds nothing of its own, and pack again");
    };
    if (plan_.message) refuse(*plan_.message);
    for (const Leftover& leftover : plan_.leftovers)
      refuse(*leftover.packet);
  }

  void tellWaiting(const std::string& what, std::string_view holder) const {
    errors_.write("tolbrix-pack: waiting for " + what + ": " + std::string(holder) + "\n");
  }

  std::optional<ExistingRep> existingRep() {
    const std::string& name = names_.repFile;
    switch (kindOfEntry(name)) {
      case EntryKind::MISSING: {
        const std::string entry = names_.id + ".REP";
        if (const std::optional<std::string> other = sameButForCase(plan_.entries, entry)) {
          stop(PackCause::REP_NAMED_BUT_FOR_CASE, inFolder(names_, *other) + " is there but " +
                                                      entry + " is not: rename it to " + entry +
                                                      " to have it extended, or move it away");
        }
        return std::nullopt;
      }
      case EntryKind::REGULAR:
        break;
      case EntryKind::LINK:
        // The new REP is renamed over the name: the link would go, and the file that it leads
        // to would keep the old archive without the new messages.
        stop(PackCause::REP_UNUSABLE,
             name +
                 " is a symbolic link: the pack would put the new REP in the link's place and "
                 "leave the file it leads to as it is; put the REP itself there");
      case EntryKind::FOLDER:
      case EntryKind::OTHER:
        stop(PackCause::REP_UNUSABLE, name + " is not a regular file, so not a zip archive");
    }
    ExistingRep rep;
    rep.archive.emplace(NamedFile::openToRead(name));
    rep.member = rep.archive->memberLike(names_.packetId + ".MSG");
    ZipMemberReader member(*rep.archive, rep.member);
    const std::string what = rep.archive->memberName(rep.member) + " in " + name;
    tool::refuseOversize(what, member.size());
    const check::PacketTally tally = check::tallyPacket(member);
    // Its warnings were shown when its messages were packed; only --strict shows them again.
    const bool warningsRefuse =
        strictness_ == Strictness::WARNINGS_FAIL && tally.tally.warnings > 0;
    if (tally.tally.problems > 0 || warningsRefuse) {
      check::writeFindingLines(member, tally.tally, errors_);
      stop(PackCause::PACKET_HAS_PROBLEMS, what + " has " + findingsText(tally.tally));
    }
    checkId(tally, what);
    readOtherMembers(*rep.archive, rep.member);
    rep.headers = rep.archive->findMemberLike(std::string(HEADERS_ENTRY));
    if (rep.headers) {
      ZipMemberReader headers(*rep.archive, *rep.headers);
      rep.headersLead =
          checkHeaders(headers, member, rep.archive->memberName(*rep.headers) + " in " + name);
    }
    takeHeadersOf(tally);
    if (rep.headers) plan_.headersWanted = true;
    rep.bytes = member.size();
    rep.messages = tally.tally.messages;
    rep.record = recordIn(rep.archive->comment());
    plan_.nextNumber = std::max(plan_.nextNumber, rep.record.packedUpTo + 1);
    return rep;
  }

  // A staging file that the REP records was packed already; one that it does not record is
  // packed before the message file.
  void checkLeftover(Leftover& leftover) {
    const ExistingRep* rep = plan_.rep ? &*plan_.rep : nullptr;
    const std::string_view entry = entryOf(leftover.packet->name());
    leftover.packed =
        rep != nullptr && (leftover.number == 0 ? rep->record.earlierEntry == entry
                                                : leftover.number <= rep->record.packedUpTo);
    tool::PacketReader& reader = leftover.packet->reader();
    if (leftover.packed) {
      // The pack that packed it was killed before it kept the keys, perhaps.
      takeIntoLedger(reader, Repeats::PASSED);
      return;
    }
    check::PacketTally tally = check::tallyPacket(reader);
    if (!check::isSound(tally.tally, strictness_)) {
      check::writeFindingLines(reader, tally.tally, errors_);
      refuseLeftover(leftover, tally.tally);
    }
    checkId(tally, leftover.packet->name());
    takeHeadersOf(tally);
    tally.tally.warnings += takeIntoLedger(reader, Repeats::WARNED);
    if (!check::isSound(tally.tally, strictness_)) refuseLeftover(leftover, tally.tally);
    leftover.tally = tally.tally;
  }

  [[noreturn]] void refuseLeftover(const Leftover& leftover, const check::CheckTally& tally) {
    stop(PackCause::PACKET_HAS_PROBLEMS, leftover.packet->name() +
                                             ", left by a pack that did not finish, has " +
                                             findingsText(tally));
  }

  // The ledger's warnings of the packet's messages that were packed before.
  std::uint64_t takeIntoLedger(tool::PacketReader& reader, Repeats repeats) {
    return plan_.ledger->takeIn(reader, packDate(plan_.now), repeats, errors_);
  }

  void checkMessageFile() {
    tool::PacketReader& reader = plan_.message->reader();
    // An empty file is a packet that has not begun: tolbrix writes its identification block.
    if (reader.size() == 0) return;
    check::PacketTally tally = check::tallyPacket(reader);
    check::writeFindingLines(reader, tally.tally, errors_);
    tally.tally.warnings += takeIntoLedger(reader, Repeats::WARNED);
    if (!check::isSound(tally.tally, strictness_)) {
      stop(PackCause::PACKET_HAS_PROBLEMS,
           plan_.message->name() + " has " + findingsText(tally.tally));
    }
    checkId(tally, plan_.message->name());
    takeHeadersOf(tally);
    plan_.messageTally = tally.tally;
  }

  // A message that opens with QWKE lines has its long fields in HEADERS.DAT too, and so every
  // message has its section: a board that finds the file imports no message without one.
  void takeHeadersOf(const check::PacketTally& tally) {
    if (tally.withQwkeLines > 0) plan_.headersWanted = true;
  }

  void checkId(const check::PacketTally& tally, const std::string& what) const {
    if (isPacketsId(names_, tally.packetId)) return;
    stop(PackCause::PACKET_OF_ANOTHER_ID, what + " names the packet " +
                                              check::shownBytes(tally.packetId) +
                                              " in its identification block, not " + names_.id);
  }

  // The member that the pack would write: one identification block, and the messages of all.
  void checkTotalSize() const {
    std::uint64_t total = plan_.rep ? plan_.rep->bytes : 0;
    const auto add = [&total](tool::PacketReader& reader) {
      if (reader.size() > 0) total += reader.size() - (total == 0 ? 0 : BLOCK_SIZE);
    };
    for (const Leftover& leftover : plan_.leftovers) {
      if (!leftover.packed) add(leftover.packet->reader());
    }
    if (plan_.message) add(plan_.message->reader());
    tool::refuseOversize(names_.repFile + " with the new messages", total);
  }

  const PackNames& names_;
  Strictness strictness_;
  tool::TextSink& errors_;
  PackPlan plan_;
};

}  // namespace

PackPlan planPack(const PackNames& names, Strictness strictness, tool::TextSink& errors) {
  return Planner(names, strictness, errors).plan();
}

}  // namespace tolbrix::pack
