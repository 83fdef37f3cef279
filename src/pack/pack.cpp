#include "pack/pack.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/digest.h"
#include "pack/pack_errors.h"
#include "pack/pack_names.h"
#include "pack/packet_scan.h"
#include "pack/staging_record.h"
#include "pack/zip_archive.h"
#include "packet/layout.h"
#include "platform/clock.h"
#include "platform/named_file.h"
#include "tool/output.h"
#include "tool/packet_reader.h"

namespace tolbrix::pack {
namespace {

using check::Strictness;
using tool::counted;
using tool::refuseOversize;

// A name that still leads to another file after this many locks is being replaced on purpose.
constexpr int LOCK_TRIES = 10;

// The findings that refuse a packet, for the refusal's message.
std::string findingsText(const check::CheckTally& tally) {
  if (tally.problems == 0) {
    return counted(tally.warnings, "warning", "warnings") + ", which --strict counts as problems";
  }
  return counted(tally.problems, "problem", "problems") +
         (tally.warnings > 0 ? " and " + counted(tally.warnings, "warning", "warnings") : "");
}

std::uint64_t freshNonce() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

// A packet file, the message file or a staging file, open under the exclusive lock.
class LockedPacket {
 public:
  explicit LockedPacket(NamedFile file) : file_(std::move(file)), reader_(file_) {}
  LockedPacket(const LockedPacket&) = delete;
  LockedPacket& operator=(const LockedPacket&) = delete;

  const std::string& name() const { return file_.name(); }
  tool::PacketReader& reader() { return reader_; }
  void renamedTo(std::string name) { file_.renamedTo(std::move(name)); }

 private:
  NamedFile file_;
  tool::PacketReader reader_;
};

// Opens the packet file and waits for the exclusive lock on it; nothing when the name leads
// nowhere. The name is looked at again after the lock: a file renamed or replaced meanwhile is
// no longer the packet, and the name is opened again.
std::unique_ptr<LockedPacket> openLocked(const std::string& name) {
  for (int tries = 0; tries < LOCK_TRIES; ++tries) {
    switch (kindOfEntry(name)) {
      case EntryKind::MISSING:
        return nullptr;
      case EntryKind::REGULAR:
        break;
      case EntryKind::FOLDER:
        throw std::runtime_error(name + " is a folder, not a packet message file");
      case EntryKind::LINK:
        throw std::runtime_error(name +
                                 " is a symbolic link: name the packet message file itself, "
                                 "which the pack moves aside");
      case EntryKind::OTHER:
        throw std::runtime_error(
            name + " is not a regular file (a device, a FIFO or a socket): it is not read");
    }
    std::optional<NamedFile> file;
    try {
      file.emplace(NamedFile::openToRead(name));
    } catch (const std::system_error& failure) {
      if (failure.code().value() == ENOENT) continue;
      throw;
    }
    if (file->kind() != FileKind::REGULAR) continue;
    file->lock(posix::Lock::EXCLUSIVE, {});
    if (file->stillNamed()) {
      return std::make_unique<LockedPacket>(std::move(*file));
    }
  }
  throw std::runtime_error(name + " was replaced " + std::to_string(LOCK_TRIES) +
                           " times while it was being locked");
}

// The REP as it is, read and checked.
struct Rep {
  std::optional<ZipArchive> archive;  // opened when it is read
  std::uint64_t member = 0;           // the index of <ID>.MSG
  std::uint64_t bytes = 0;            // of the member
  std::uint64_t messages = 0;
  std::optional<StagingRecord> record;
};

class Pack {
 public:
  Pack(const PackNames& names, Strictness strictness, tool::TextSink& errors)
      : names_(names), strictness_(strictness), errors_(errors) {}

  std::string run();
  bool changedSomething() const { return changed_; }

 private:
  std::string messageFileName() const;
  std::unique_ptr<LockedPacket> stagingFile();
  std::optional<Rep> existingRep();
  void openRep(Rep& rep) const;
  bool isRecorded(LockedPacket& staged, const std::optional<Rep>& rep) const;
  PacketScan checkMessageFile(LockedPacket& message);
  PacketScan checkLeftOver(LockedPacket& staged);
  void checkId(const PacketScan& scan, const std::string& what) const;
  void stage(LockedPacket& message);
  bool putBack(LockedPacket& message, const std::string& original);
  void commit(std::optional<Rep>& rep, LockedPacket& staged, const PacketScan& scan);
  void removeStaged(LockedPacket& staged);
  void syncFolder();

  const PackNames& names_;
  Strictness strictness_;
  tool::TextSink& errors_;
  std::optional<Folder> folder_;
  std::vector<std::string> entries_;  // of the folder, as the pack began
  bool changed_ = false;
  bool repReplaced_ = false;  // by the last commit
};

std::string Pack::run() {
  folder_.emplace(Folder::open(names_.folder));
  folder_->lock();
  entries_ = folder_->entries();

  const std::string messageName = messageFileName();
  std::unique_ptr<LockedPacket> message = openLocked(messageName);
  std::unique_ptr<LockedPacket> staged = stagingFile();
  std::optional<Rep> rep = existingRep();
  if (!message && !staged && !rep) {
    throw std::system_error(ENOENT, std::generic_category(), "cannot read " + messageName);
  }

  // Everything is checked before anything changes.
  const bool stagedIsPacked = staged && isRecorded(*staged, rep);
  PacketScan stagedScan;
  if (staged && !stagedIsPacked) stagedScan = checkLeftOver(*staged);
  PacketScan messageScan;
  if (message) messageScan = checkMessageFile(*message);
  std::uint64_t total = rep ? rep->bytes : 0;
  for (LockedPacket* packet : {staged.get(), message.get()}) {
    if (packet == nullptr || packet->reader().size() == 0) continue;
    total += packet->reader().size() - (total == 0 ? 0 : BLOCK_SIZE);
  }
  refuseOversize(names_.repFile + " with the new messages", total);

  std::uint64_t added = 0;
  if (staged && (stagedIsPacked || stagedScan.tally.messages == 0)) {
    removeStaged(*staged);
  } else if (staged) {
    commit(rep, *staged, stagedScan);
    added += stagedScan.tally.messages;
  }
  if (message && messageScan.tally.messages > 0) {
    const std::string original = message->name();
    repReplaced_ = false;
    try {
      stage(*message);
      commit(rep, *message, messageScan);
    } catch (...) {
      if (message->name() != original && !repReplaced_ && !putBack(*message, original)) {
        changed_ = true;
        errors_.write("tolbrix-pack: the messages of " + original + " wait in " + message->name() +
                      " for the next pack\n");
      }
      throw;
    }
    added += messageScan.tally.messages;
  }

  if (added == 0) {
    return messageName + (message ? ": no message" : ": no such file") + ", nothing to pack";
  }
  return names_.repFile + ": " + counted(rep->messages, "message", "messages") + " (" +
         std::to_string(added) + " new), " + counted(rep->bytes / BLOCK_SIZE, "block", "blocks") +
         ", " + counted(rep->bytes, "byte", "bytes");
}

// The file as named, or, when there is none, one that is named so but for letter case, as
// tolbrix finds it.
std::string Pack::messageFileName() const {
  const std::string& named = names_.messageFile;
  if (kindOfEntry(named) != EntryKind::MISSING) {
    return named;
  }
  const std::optional<std::string> other = sameButForCase(entries_, std::string(entryOf(named)));
  return other ? inFolder(names_, *other) : named;
}

std::unique_ptr<LockedPacket> Pack::stagingFile() {
  std::vector<std::string> found;
  for (const std::string& entry : entries_) {
    if (isStagingEntry(names_.id, entry)) found.push_back(entry);
  }
  if (found.empty()) return nullptr;
  if (found.size() > 1) {
    std::sort(found.begin(), found.end());
    std::string list;
    for (const std::string& entry : found)
      list += (list.empty() ? "" : ", ") + entry;
    throw PackRefused("the folder holds " + std::to_string(found.size()) + " staging files of " +
                      names_.id + ", " + list +
                      ", and a pack cannot tell in which order their messages belong");
  }
  return openLocked(inFolder(names_, found.front()));
}

std::optional<Rep> Pack::existingRep() {
  const std::string& name = names_.repFile;
  if (kindOfEntry(name) == EntryKind::MISSING) {
    const std::string entry = names_.id + ".REP";
    if (const std::optional<std::string> other = sameButForCase(entries_, entry)) {
      throw PackRefused(inFolder(names_, *other) + " is there but " + entry +
                        " is not: rename it to " + entry + " to have it extended, or move it away");
    }
    return std::nullopt;
  }
  Rep rep;
  openRep(rep);
  {
    ZipMemberReader member(*rep.archive, rep.member);
    const std::string what = rep.archive->memberName(rep.member) + " in " + name;
    refuseOversize(what, member.size());
    const PacketScan scan = scanPacket(member);
    // Its warnings were shown when its messages were packed; only --strict shows them again.
    const bool warningsRefuse = strictness_ == Strictness::WARNINGS_FAIL && scan.tally.warnings > 0;
    if (scan.tally.problems > 0 || warningsRefuse) {
      writeFindings(member, scan, errors_);
      throw PackRefused(what + " has " + findingsText(scan.tally));
    }
    checkId(scan, what);
    rep.bytes = member.size();
    rep.messages = scan.tally.messages;
  }
  rep.record = recordIn(rep.archive->comment());
  return rep;
}

void Pack::openRep(Rep& rep) const {
  const std::string& name = names_.repFile;
  if (kindOfFile(name) != FileKind::REGULAR) {
    throw PackRefused(name + " is not a regular file, so not a zip archive");
  }
  rep.archive.emplace(NamedFile::openToRead(name));
  rep.member = rep.archive->memberLike(names_.id + ".MSG");
}

bool Pack::isRecorded(LockedPacket& staged, const std::optional<Rep>& rep) const {
  const std::string entry(entryOf(staged.name()));
  if (!rep || !rep->record || rep->record->entry != entry) return false;
  if (sha256Of(staged.reader()) != rep->record->sha256) {
    throw PackRefused(staged.name() + " is recorded in " + names_.repFile +
                      " as packed, but its bytes are not the ones that were packed");
  }
  return true;
}

PacketScan Pack::checkMessageFile(LockedPacket& message) {
  // An empty file is a packet that has not begun: tolbrix writes its identification block.
  if (message.reader().size() == 0) return {};
  PacketScan scan = scanPacket(message.reader());
  writeFindings(message.reader(), scan, errors_);
  if (!check::isSound(scan.tally, strictness_)) {
    throw PackRefused(message.name() + " has " + findingsText(scan.tally));
  }
  checkId(scan, message.name());
  return scan;
}

PacketScan Pack::checkLeftOver(LockedPacket& staged) {
  PacketScan scan = scanPacket(staged.reader());
  if (!check::isSound(scan.tally, strictness_)) {
    writeFindings(staged.reader(), scan, errors_);
    throw PackRefused(staged.name() + ", left by a pack that did not finish, has " +
                      findingsText(scan.tally));
  }
  checkId(scan, staged.name());
  return scan;
}

void Pack::checkId(const PacketScan& scan, const std::string& what) const {
  if (namesPacket(scan, names_.id)) return;
  throw PackRefused(what + " names the packet " + check::shownBytes(scan.packetId) +
                    " in its identification block, not " + names_.id);
}

// Moves the message file aside, so that the next run of tolbrix begins a new packet.
void Pack::stage(LockedPacket& message) {
  std::string entry;
  do {
    entry = stagingEntry(names_.id, freshNonce());
  } while (std::find(entries_.begin(), entries_.end(), entry) != entries_.end());
  const std::string original = message.name();
  const std::string staging = inFolder(names_, entry);
  renameReplacing(original, staging);
  message.renamedTo(staging);
  syncFolder();
}

// Gives the staged message file its name back, unless a run of tolbrix has begun a new packet
// under it meanwhile; false when it stays staged, for the next pack.
bool Pack::putBack(LockedPacket& message, const std::string& original) {
  try {
    renameWithoutReplacing(message.name(), original);
    message.renamedTo(original);
    folder_->sync();
    return true;
  } catch (const std::system_error&) {
    return message.name() == original;
  }
}

// Writes a new REP with the staged messages behind those of the old one, puts it in the old
// one's place and removes the staging file.
void Pack::commit(std::optional<Rep>& rep, LockedPacket& staged, const PacketScan& scan) {
  NewArchive contents;
  contents.memberName = names_.id + ".MSG";
  std::optional<ZipMemberReader> oldMember;
  if (rep) {
    // After a commit of its own, the pack opens the REP that it wrote only when it needs it.
    if (!rep->archive) openRep(*rep);
    oldMember.emplace(*rep->archive, rep->member);
    contents.pieces.push_back({&*oldMember, 0});
    contents.old = &*rep->archive;
    contents.replacedMember = rep->member;
  }
  // One identification block: the old member's.
  contents.pieces.push_back({&staged.reader(), rep ? BLOCK_SIZE : 0});
  contents.comment = commentFor({std::string(entryOf(staged.name())), sha256Of(staged.reader())});
  contents.modified = readClock().seconds;
  const std::uint64_t bytes = memberBytes(contents.pieces);
  const std::uint64_t messages = (rep ? rep->messages : 0) + scan.tally.messages;

  repReplaced_ = false;
  const std::string& newRep = names_.newRepFile;
  // What a pack killed while it wrote left behind is no REP.
  if (kindOfEntry(newRep) != EntryKind::MISSING) removeEntry(newRep);
  {
    const NamedFile file = NamedFile::createNew(newRep);
    try {
      writeArchive(file, contents);
      renameReplacing(newRep, names_.repFile);
    } catch (...) {
      try {
        removeEntry(newRep);
      } catch (const std::system_error&) {
        // The next pack removes it.
      }
      throw;
    }
  }
  changed_ = true;
  repReplaced_ = true;
  oldMember.reset();
  rep.emplace();
  rep->bytes = bytes;
  rep->messages = messages;
  syncFolder();
  removeStaged(staged);
}

void Pack::removeStaged(LockedPacket& staged) {
  removeEntry(staged.name());
  changed_ = true;
  syncFolder();
}

void Pack::syncFolder() {
  folder_->sync();
}

}  // namespace

std::string packPacket(const PackRequest& request, tool::TextSink& errors) {
  const std::optional<PackNames> names = packNamesFor(request.messageFile);
  if (!names) {
    throw std::runtime_error(request.messageFile +
                             " is not named as a packet message file, <ID>.MSG");
  }
  Pack pack(*names, request.strictness, errors);
  try {
    return pack.run();
  } catch (const PackRefused& refusal) {
    if (pack.changedSomething()) throw;
    throw PackRefused(std::string(refusal.what()) + "; nothing was changed");
  }
}

}  // namespace tolbrix::pack
