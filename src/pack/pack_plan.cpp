#include "pack/pack_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <system_error>

#include "check/headers_dat.h"
#include "pack/pack_causes.h"
#include "packet/layout.h"
#include "platform/clock.h"
#include "platform/open_locked.h"
#include "platform/system_calls.h"

namespace tolbrix::pack {

using check::HEADERS_ENTRY;
using check::HeadersCheck;
using check::SectionBytes;
using check::sectionOf;
namespace {

using check::Strictness;
using tool::counted;

// Where the warnings that a pack holds back can be seen.
constexpr std::string_view EVERY_ONE = "tolbrix-check --json lists every one of a packet";

[[noreturn]] void stop(PackCause cause, const std::string& what) {
  throw PackStopped(cause, what);
}

// When the pack that left a staging file moved it aside: the rename set the file's status time,
// where its time of writing is the last run of tolbrix.
std::int64_t stagedAt(const NamedFile& file) {
  const posix::Result<struct stat> status = posix::statusOf(file.handle().fd());
  if (status.failed()) {
    throw std::system_error(status.error, std::generic_category(), "cannot read " + file.name());
  }
  return status.value.st_ctim.tv_sec;
}

constexpr std::array<std::string_view, 12> MONTHS = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// "7 June", or "7 June 2026" when it is not this year.
std::string dayOf(std::int64_t seconds, std::int64_t now) {
  const LocalDateTime date = localDateTime(seconds);
  std::string day = std::to_string(date.day) + " " + std::string(MONTHS.at(date.month - 1));
  if (date.year != localDateTime(now).year) day += " " + std::to_string(date.year);
  return day;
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

// What the pack's one walk of a packet counts, and the messages it hands on as they end; the
// findings go to `findings` as they are found when it is given, the warnings through the digest.
class PlanWalk final : public check::PacketVisitor {
 public:
  using Each = std::function<void(const check::CheckedMessage&)>;
  PlanWalk(Each each, tool::TextSink* findings, check::WarningDigest& digest)
      : each_(std::move(each)), findings_(findings), digest_(digest) {}

  void packetId(std::string_view id) override { tally_.packetId = id; }
  void finding(const check::Finding& finding) override {
    if (finding.severity == check::Severity::PROBLEM) {
      ++tally_.tally.problems;
    } else {
      ++tally_.tally.warnings;
    }
    if (findings_ == nullptr) return;
    if (finding.severity == check::Severity::WARNING) {
      digest_.take(finding, *findings_);
    } else {
      findings_->write(check::findingLine(finding));
    }
  }
  void messageEnds(const check::CheckedMessage& message) override {
    ++tally_.tally.messages;
    if (message.qwkeLines > 0) ++tally_.withQwkeLines;
    each_(message);
  }

  const check::PacketTally& tally() const { return tally_; }

 private:
  Each each_;
  tool::TextSink* findings_;
  check::WarningDigest& digest_;
  check::PacketTally tally_;
};

// The ledger's warnings of a message, which are of repeats, through the digest.
class RepeatLines final : public tool::TextSink {
 public:
  RepeatLines(check::WarningDigest& digest, tool::TextSink& out, std::uint64_t message)
      : digest_(digest), out_(out), message_(message) {}
  void write(std::string_view line) override {
    digest_.take(check::WarningKind::DUPLICATE, message_, line, out_);
  }

 private:
  check::WarningDigest& digest_;
  tool::TextSink& out_;
  std::uint64_t message_;
};

// The part that a packet plays in the pack, for the keys of its messages.
enum class Role {
  IN_REP,  // its messages are in the REP already
  ADDED,   // the pack adds its messages
};

// The packet of a key seen in this pack, and the message's number in it.
struct Origin {
  std::size_t packet;
  std::uint64_t number;
};

class Planner {
 public:
  Planner(const PackNames& names, Strictness strictness, tool::TextSink& errors,
          const check::HubConferences* hub)
      : names_(names), strictness_(strictness), errors_(errors), hub_(hub) {}

  PackPlan plan() {
    // What the digest held back is counted whether the pack goes on or not.
    try {
      planAll();
    } catch (...) {
      digest_.finish(errors_);
      throw;
    }
    digest_.finish(errors_);
    return std::move(plan_);
  }

 private:
  void planAll() {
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
  }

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
      const std::int64_t staged = stagedAt(packet->file());
      plan_.leftovers.push_back({std::move(packet), number, false, {}, 0, staged});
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
    rep.headers = rep.archive->findMemberLike(std::string(HEADERS_ENTRY));
    std::optional<ZipMemberReader> headers;
    std::optional<HeadersCheck> headersCheck;
    if (rep.headers) {
      headers.emplace(*rep.archive, *rep.headers);
      headersCheck.emplace(*headers, rep.archive->memberName(*rep.headers) + " in " + name);
    }
    const Walked walked =
        walk(member, what, Role::IN_REP, nullptr, [&](const check::CheckedMessage& message) {
          if (headersCheck) headersCheck->message(message);
        });
    const check::PacketTally& tally = walked.tally;
    // Its warnings were shown when its messages were packed, and --strict judges only the
    // messages that this pack adds: a REP once taken never blocks the packs after it.
    if (tally.tally.problems > 0) {
      check::writeFindingLines(member, {tally.tally.messages, tally.tally.problems, 0}, errors_,
                               EVERY_ONE);
      stop(PackCause::PACKET_HAS_PROBLEMS,
           what + " has " + findingsText({tally.tally.messages, tally.tally.problems, 0}));
    }
    checkId(tally, what);
    readOtherMembers(*rep.archive, rep.member);
    if (headersCheck) rep.headersLead = headersCheck->finish();
    rep.sectionBytes = walked.sectionBytes;
    takeHeadersOf(tally);
    if (rep.headers) plan_.headersWanted = true;
    rep.bytes = member.size();
    memberBytes_ = rep.bytes;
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
      leftover.tally.messages =
          walk(reader, leftover.packet->name(), Role::IN_REP).tally.tally.messages;
      return;
    }
    const Walked walked = walk(reader, leftover.packet->name(), Role::ADDED);
    check::CheckTally tally = walked.tally.tally;
    tally.warnings += walked.repeats;
    if (!check::isSound(tally, strictness_)) {
      check::writeFindingLines(reader, walked.tally.tally, errors_, EVERY_ONE);
      refuseLeftover(leftover, tally);
    }
    checkId(walked.tally, leftover.packet->name());
    takeHeadersOf(walked.tally);
    leftover.tally = tally;
    leftover.sectionBytes = walked.sectionBytes;
    added(reader, tally);
  }

  [[noreturn]] void refuseLeftover(const Leftover& leftover, const check::CheckTally& tally) {
    stop(PackCause::PACKET_HAS_PROBLEMS, leftover.packet->name() +
                                             ", left by a pack that did not finish, has " +
                                             findingsText(tally));
  }

  struct Walked {
    check::PacketTally tally;
    // Of the warnings that the pack adds, told: repeats of the ledger's, the REP's or another's,
    // and messages in a conference that the hub does not list.
    std::uint64_t repeats = 0;
    std::uint64_t sectionBytes = 0;  // of the packet's sections at its place in the new member
  };

  // The one walk of a packet that the plan makes, `what` naming it. Every message's key goes
  // into the ledger; one that the pack adds is a repeat, told in `errors_`, when the ledger
  // has it from an earlier pack, or when the REP or another packet of this pack holds it (a
  // repeat within the packet is the checker's warning). The findings of the message file go to
  // `errors_` as they are found. `each` is given every message too.
  Walked walk(tool::ByteReader& packet, const std::string& what, Role role,
              tool::TextSink* findings = nullptr, const PlanWalk::Each& each = {}) {
    const std::size_t index = packetNames_.size();
    packetNames_.push_back(what);
    const std::uint32_t date = packDate(plan_.now);
    // Behind the first packet, the identification block goes.
    const std::uint64_t base = memberBytes_ == 0 ? 0 : memberBytes_ - BLOCK_SIZE;
    Walked walked;
    PlanWalk pass(
        [&](const check::CheckedMessage& message) {
          if (each) each(message);
          walked.sectionBytes += sectionOf(base + message.offset, message, names_.packetId).size();
          const check::MessageKey key{message.conferenceNumber, message.bodyKey};
          const Origin* origin = seen_.find(key);
          if (origin == nullptr) seen_.add(key, {index, message.number});
          const Repeats repeats = role == Role::ADDED ? Repeats::WARNED : Repeats::PASSED;
          if (role == Role::ADDED && hub_ != nullptr &&
              hub_->find(message.conferenceNumber) == nullptr) {
            digest_.take({check::Severity::WARNING, message.offset, message.number,
                          check::unlistedConferenceText(*hub_, message.conferenceNumber),
                          check::WarningKind::UNLISTED_CONFERENCE},
                         errors_);
            ++walked.repeats;
          }
          RepeatLines repeatLines(digest_, errors_, message.number);
          if (plan_.ledger->takeIn(message, date, plan_.now, repeats, repeatLines)) {
            ++walked.repeats;
          } else if (role == Role::ADDED && origin != nullptr && origin->packet != index) {
            digest_.take({check::Severity::WARNING, message.offset, message.number,
                          check::duplicateText("message " + std::to_string(origin->number) +
                                               " of " + packetNames_[origin->packet]),
                          check::WarningKind::DUPLICATE},
                         errors_);
            ++walked.repeats;
          }
        },
        findings, digest_);
    packet.rewind();
    check::walkPacket(packet, pass);
    walked.tally = pass.tally();
    return walked;
  }

  // The packet's messages go into the new member behind those before.
  void added(tool::ByteReader& packet, const check::CheckTally& tally) {
    if (tally.messages == 0) return;
    memberBytes_ += packet.size() - (memberBytes_ == 0 ? 0 : BLOCK_SIZE);
  }

  void checkMessageFile() {
    tool::PacketReader& reader = plan_.message->reader();
    // An empty file is a packet that has not begun: tolbrix writes its identification block.
    if (reader.size() == 0) return;
    const Walked walked = walk(reader, plan_.message->name(), Role::ADDED, &errors_);
    check::CheckTally tally = walked.tally.tally;
    tally.warnings += walked.repeats;
    if (!check::isSound(tally, strictness_)) {
      stop(PackCause::PACKET_HAS_PROBLEMS, plan_.message->name() + " has " + findingsText(tally));
    }
    checkId(walked.tally, plan_.message->name());
    takeHeadersOf(walked.tally);
    plan_.messageTally = tally;
    plan_.messageSectionBytes = walked.sectionBytes;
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
  const check::HubConferences* hub_;
  PackPlan plan_;
  // The keys of this pack's messages, the REP's first: a fixed table, as a hub keeps them.
  check::RecentKeys<Origin> seen_;
  std::vector<std::string> packetNames_;  // of the packets walked, in the order of the walks
  check::WarningDigest digest_{EVERY_ONE};
  std::uint64_t memberBytes_ = 0;  // of the new member before the next packet
};

}  // namespace

PackPlan planPack(const PackNames& names, Strictness strictness, tool::TextSink& errors,
                  const check::HubConferences* hub) {
  return Planner(names, strictness, errors, hub).plan();
}

std::string interruptedPackLines(const std::vector<Leftover>& leftovers, std::int64_t now) {
  std::string lines;
  for (const Leftover& leftover : leftovers) {
    if (leftover.tally.messages == 0) continue;
    lines +=
        "finishing the pack of " + dayOf(leftover.stagedSeconds, now) + " that was interrupted: " +
        (leftover.packed ? "the REP holds its " +
                               counted(leftover.tally.messages, "message", "messages") + " already"
                         : counted(leftover.tally.messages, "message", "messages")) +
        "\n";
  }
  return lines;
}

}  // namespace tolbrix::pack
