/*
 * Turns the ledger's file into records found by conference and body key, and back into bytes.
 * read() takes the file in whole, layoutOf() judges it, and recordAt() decodes each entry into
 * keys_; a file that fails on the way leaves an empty ledger marked unusable_ instead of stopping
 * the caller. takeIn() and notePacketRead() then change that state in memory, and write() encodes
 * it through putRecord() and replaces the file. changed_ and unusable_ together decide whether
 * write() does anything, so code that alters what is stored must see that one of them is set.
 */
#include "pack/ledger.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "check/check_report.h"
#include "check/packet_check.h"
#include "platform/clock.h"

namespace tolbrix::pack {
namespace {

using check::MessageKey;

// Bytes of the value above the field's width are dropped. 20270501, which is 0x01354DA5, goes into
// a 4-byte field as A5 4D 35 01.
void putNumber(std::string& bytes, std::size_t at, Field field, std::uint64_t value) {
  for (std::size_t i = 0; i < field.width; ++i, value >>= 8)
    bytes[at + field.offset + i] = static_cast<char>(value & 0xFF);
}

// Goes from the last byte of the field to the first, as the low byte comes first in the file. The
// bounds are the caller's to check.
std::uint64_t numberAt(std::string_view bytes, std::size_t at, Field field) {
  std::uint64_t value = 0;
  // The index is compared before it is lowered, so the loop ends at byte 0 without an unsigned
  // index passing below it.
  for (std::size_t i = field.width; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + field.offset + i]);
  return value;
}

// Overwrites as many bytes as it puts in, so the length of `bytes` and the offsets behind the
// field stay as they are. A shorter text relies on the NUL bytes already there to end it.
void putText(std::string& bytes, std::size_t at, Field field, std::string_view text) {
  text = text.substr(0, field.width);
  bytes.replace(at + field.offset, text.size(), text);
}

// A text that fills its field has no NUL: find() then gives npos, and the whole field is taken.
std::string textAt(std::string_view bytes, std::size_t at, Field field) {
  const std::string_view text = bytes.substr(at + field.offset, field.width);
  return std::string(text.substr(0, text.find('\0')));
}

// The layout of a version of the file.
struct Layout {
  std::size_t headerBytes;
  std::size_t entryBytes;
  // Must be the last field of the header: checkOf() skips what lies from its offset to
  // headerBytes.
  Field check;
};

constexpr Layout NOW{ledger::HEADER_BYTES, ledger::ENTRY_BYTES, ledger::CHECK};
constexpr Layout CARRIED{ledger::CARRIED_HEADER_BYTES, ledger::CARRIED_ENTRY_BYTES,
                         ledger::CARRIED_CHECK};

// The check covers the header up to the check itself, and the entries.
std::uint64_t checkOf(std::string_view bytes, const Layout& layout = NOW) {
  // The hash of the header's part is fed into the hash of the entries, so one number covers both:
  // bytes 0 to 39 and from 48 on for NOW, 0 to 23 and from 32 on for CARRIED.
  return check::hashOf(bytes.substr(layout.headerBytes),
                       check::hashOf(bytes.substr(0, layout.check.offset)));
}

std::string shownDate(std::uint32_t date) {
  char text[16];
  // 20270501 gives 2027, then 202705 % 100 = 5, then 1, shown as "2027-05-01". Even the largest
  // 32-bit number takes 12 characters and the NUL, within the 16.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  return text;
}

// The layout of the bytes as a ledger of the packet, or why they are none.
std::variant<Layout, std::string> layoutOf(std::string_view bytes, const std::string& id) {
  using namespace ledger;
  // The smaller of the two headers is enough for the fields read before the layout is known, which
  // end at byte 24.
  if (bytes.size() < CARRIED_HEADER_BYTES || bytes.substr(0, MAGIC.width) != MAGIC_BYTES) {
    return "is no ledger of tolbrix-pack";
  }
  const std::uint64_t version = numberAt(bytes, 0, VERSION);
  const std::uint64_t entryBytes = numberAt(bytes, 0, ENTRY_SIZE);
  // An unknown version gets NOW here only for the moment; the next test turns it away.
  const Layout layout = version == VERSION_CARRIED ? CARRIED : NOW;
  if ((version != VERSION_NOW && version != VERSION_CARRIED) || entryBytes != layout.entryBytes) {
    return "is a ledger of another version of tolbrix-pack";
  }
  if (numberAt(bytes, 0, ID_HASH) != check::hashOf(id)) return "is the ledger of another packet";
  const std::uint64_t count = numberAt(bytes, 0, COUNT);
  // The order matters: the size must cover the header of this version before checkOf() cuts it
  // off, and the count is bounded before it is multiplied. A version 2 ledger of 3 entries must
  // have exactly 48 + 3 * 176 = 576 bytes. After this, read() can decode each entry without
  // testing bounds.
  if (bytes.size() < layout.headerBytes || count > check::HUB_KEPT_KEYS ||
      bytes.size() != layout.headerBytes + count * layout.entryBytes ||
      numberAt(bytes, 0, layout.check) != checkOf(bytes, layout)) {
    return "is damaged";
  }
  return layout;
}

LedgerRecord recordAt(std::string_view bytes, std::size_t at, const Layout& layout) {
  using namespace ledger;
  LedgerRecord record;
  record.packedOn = static_cast<std::uint32_t>(numberAt(bytes, at, PACKED_ON));
  // An entry of version 1 ends after 16 bytes; reading on would take bytes of the next entry or
  // pass the end. The fields it lacks keep their defaults.
  if (layout.entryBytes == CARRIED_ENTRY_BYTES) {
    record.carried = true;
    return record;
  }
  record.carried = (numberAt(bytes, at, FLAGS) & FLAG_CARRIED) != 0;
  record.packedAt = static_cast<std::int64_t>(numberAt(bytes, at, PACKED_AT));
  record.sentAt = static_cast<std::int64_t>(numberAt(bytes, at, SENT_AT));
  record.backAt = static_cast<std::int64_t>(numberAt(bytes, at, BACK_AT));
  record.absentIn = static_cast<std::uint16_t>(numberAt(bytes, at, ABSENT_IN));
  record.returnKey = {numberAt(bytes, at, RETURN_LENGTH), numberAt(bytes, at, RETURN_HASH)};
  record.stamp = textAt(bytes, at, STAMP);
  record.subject = textAt(bytes, at, SUBJECT);
  record.backDate = textAt(bytes, at, BACK_DATE);
  return record;
}

// byThisPack is not stored, so a record read back counts as one of an earlier pack. The spare
// bytes are left as the caller filled them.
void putRecord(std::string& bytes, std::size_t at, const check::MessageKey& key,
               const LedgerRecord& record) {
  using namespace ledger;
  putNumber(bytes, at, BODY_KEY, key.body);
  // Conference -1 is stored as FF FF, and the cast to int16_t in read() makes it -1 again.
  putNumber(bytes, at, CONFERENCE, static_cast<std::uint16_t>(key.conference));
  putNumber(bytes, at, PACKED_ON, record.packedOn);
  putNumber(bytes, at, FLAGS, record.carried ? FLAG_CARRIED : 0);
  putNumber(bytes, at, PACKED_AT, static_cast<std::uint64_t>(record.packedAt));
  putNumber(bytes, at, SENT_AT, static_cast<std::uint64_t>(record.sentAt));
  putNumber(bytes, at, BACK_AT, static_cast<std::uint64_t>(record.backAt));
  putNumber(bytes, at, ABSENT_IN, record.absentIn);
  putNumber(bytes, at, RETURN_LENGTH, record.returnKey.length);
  putNumber(bytes, at, RETURN_HASH, record.returnKey.hash);
  putText(bytes, at, STAMP, record.stamp);
  putText(bytes, at, SUBJECT, record.subject);
  putText(bytes, at, BACK_DATE, record.backDate);
}

}  // namespace

std::uint32_t packDate(std::int64_t seconds) {
  const LocalDateTime local = localDateTime(seconds);
  // Year 2027, month 5, day 1 give 20270000 + 500 + 1 = 20270501, so later dates are larger
  // numbers.
  return static_cast<std::uint32_t>(local.year * 10'000 + local.month * 100 + local.day);
}

std::string ledgerFile(const PackNames& names) {
  return inFolder(names, "." + names.hiddenId + ".ledger");
}

// Only a suffix is added to the ledger's own name, so the new file lies in the same folder as the
// one it is renamed over.
std::string newLedgerFile(const PackNames& names) {
  return ledgerFile(names) + ".new";
}

std::string setAsideLedgerFile(const PackNames& names) {
  return ledgerFile(names) + ".bad";
}

Ledger Ledger::read(const PackNames& names, tool::TextSink& errors, Reader reader) {
  Ledger ledger;
  const std::string name = ledgerFile(names);
  // Setting unusable_ here also makes write() run when no message was taken in, so that what was
  // complained of is set aside.
  const auto tell = [&](const std::string& what) {
    ledger.unusable_ = true;
    const std::string aside(entryOf(setAsideLedgerFile(names)));
    // The send program names itself in front of the line.
    errors.write(reader == Reader::PACK
                     ? "tolbrix-pack: " + what +
                           "; the pack goes on without it, and sets it "
                           "aside as " +
                           aside + " when it writes the next\n"
                     : what +
                           "; the messages packed before are not known, and it is set aside "
                           "as " +
                           aside + "\n");
  };
  std::string bytes;
  try {
    switch (kindOfEntry(name)) {
      case EntryKind::MISSING:
        // A missing ledger is no fault: nothing is told, and neither flag is set.
        return ledger;
      case EntryKind::LINK:
        // The new ledger is renamed over the name, which would replace the link and leave the
        // file it leads to with the old keys: the link is set aside instead, its file untouched.
        tell(name + " is a symbolic link, not a regular file");
        return ledger;
      case EntryKind::REGULAR:
      case EntryKind::FOLDER:
      case EntryKind::OTHER:
        break;
    }
    const NamedFile file = NamedFile::openToRead(name);
    // Asked of the opened file, not of its name, since the entry may have changed since
    // kindOfEntry() looked.
    if (file.kind() != FileKind::REGULAR) {
      tell(name + " is not a regular file");
      return ledger;
    }
    // A ledger holds no more than its header and a hub's keys: anything larger is none.
    const std::uint64_t most = ledger::HEADER_BYTES + check::HUB_KEPT_KEYS * ledger::ENTRY_BYTES;
    static_assert(
        ledger::CARRIED_HEADER_BYTES + check::HUB_KEPT_KEYS * ledger::CARRIED_ENTRY_BYTES <= most);
    // One byte beyond the most is enough to refuse a file that is too large, as no permitted count
    // matches that size. The second resize cuts the buffer to what was really read, should the
    // file have shrunk.
    bytes.resize(static_cast<std::size_t>(std::min(file.size(), most + 1)));
    bytes.resize(file.readFully(0, bytes.data(), bytes.size()));
  } catch (const std::system_error& failure) {
    tell(failure.what());
    return ledger;
  }
  const std::variant<Layout, std::string> layout = layoutOf(bytes, names.id);
  if (const std::string* fault = std::get_if<std::string>(&layout)) {
    tell(name + " " + *fault);
    return ledger;
  }
  const Layout& read = std::get<Layout>(layout);
  if (read.entryBytes == ledger::ENTRY_BYTES) {
    ledger.packetsRead_ = static_cast<std::uint32_t>(numberAt(bytes, 0, ledger::PACKETS_READ));
    ledger.returnsEver_ = static_cast<std::uint32_t>(numberAt(bytes, 0, ledger::RETURNS_EVER));
    ledger.lastPacket_ = numberAt(bytes, 0, ledger::LAST_PACKET);
  } else {
    // Carried over into the version of now when the next is written.
    ledger.changed_ = true;
  }
  const std::uint64_t count = numberAt(bytes, 0, ledger::COUNT);
  // The count and the size were matched in layoutOf(). Entries are added in the file's order, the
  // oldest first, which write() relies on to keep that order.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = read.headerBytes + i * read.entryBytes;
    const MessageKey key{
        static_cast<std::int16_t>(numberAt(bytes, at, ledger::CONFERENCE)),
        numberAt(bytes, at, ledger::BODY_KEY),
    };
    // A key that comes twice holds its first date.
    if (ledger.keys_.find(key) != nullptr) continue;
    ledger.keys_.add(key, recordAt(bytes, at, read));
  }
  return ledger;
}

bool Ledger::takeIn(const check::CheckedMessage& message, std::uint32_t date, std::int64_t packedAt,
                    Repeats repeats, tool::TextSink& errors) {
  const MessageKey key{message.conferenceNumber, message.bodyKey};
  if (const LedgerRecord* packed = keys_.find(key)) {
    // A repeat within this pack, or one the REP already holds, leaves the record untouched and is
    // not counted as a warning.
    if (packed->byThisPack || repeats == Repeats::PASSED) return false;
    errors.write(check::findingLine(
        {check::Severity::WARNING, message.offset, message.number,
         check::duplicateText("a message packed on " + shownDate(packed->packedOn))}));
    return true;
  }
  LedgerRecord record;
  record.packedOn = date;
  record.packedAt = packedAt;
  record.returnKey = message.returnKey;
  record.stamp = message.stamp;
  // Cut to the 72 bytes of the field, so that the record in memory equals the one read back later.
  record.subject = message.subject.substr(0, ledger::SUBJECT.width);
  record.byThisPack = true;
  keys_.add(key, std::move(record));
  changed_ = true;
  return false;
}

LedgerRecord* Ledger::find(const check::MessageKey& key) {
  // The cast is allowed because keys_ is not const in this method. Handing out the pointer does
  // not set changed_, so a change made through it does not by itself cause a write.
  return const_cast<LedgerRecord*>(std::as_const(keys_).find(key));
}

// Needed for a packet in which nothing came back too: with `cameBack` 0 the packet is still
// counted and its hash kept.
void Ledger::notePacketRead(std::uint32_t cameBack, std::uint64_t packet) {
  ++packetsRead_;
  lastPacket_ = packet;
  returnsEver_ += cameBack;
  changed_ = true;
}

void Ledger::write(const PackNames& names, const Folder& folder) {
  if (!changed_ && !unusable_) return;
  using namespace ledger;
  // The NUL fill is part of the format: it ends short texts and gives the spare bytes their 0.
  std::string bytes(HEADER_BYTES + keys_.size() * ENTRY_BYTES, '\0');
  bytes.replace(MAGIC.offset, MAGIC.width, MAGIC_BYTES);
  putNumber(bytes, 0, VERSION, VERSION_NOW);
  putNumber(bytes, 0, ENTRY_SIZE, ENTRY_BYTES);
  putNumber(bytes, 0, COUNT, keys_.size());
  putNumber(bytes, 0, ID_HASH, check::hashOf(names.id));
  putNumber(bytes, 0, PACKETS_READ, packetsRead_);
  putNumber(bytes, 0, RETURNS_EVER, returnsEver_);
  putNumber(bytes, 0, LAST_PACKET, lastPacket_);
  std::size_t at = HEADER_BYTES;
  std::as_const(keys_).forEach([&](const check::RecentKeys<LedgerRecord>::Entry& entry) {
    putRecord(bytes, at, entry.key, entry.value);
    at += ENTRY_BYTES;
  });
  // Comes last, since it covers the header's fields and the entries put in above.
  putNumber(bytes, 0, CHECK, checkOf(bytes));

  const std::string name = ledgerFile(names);
  // The unusable entry may be gone by now, and then there is nothing to rename. This also holds
  // for a second try after replaceFile() failed.
  if (unusable_ && kindOfEntry(name) != EntryKind::MISSING) {
    renameReplacing(name, setAsideLedgerFile(names));
  }
  replaceFile(folder, name, newLedgerFile(names),
              [&bytes](const NamedFile& file) { file.writeAt(0, bytes); });
  // Reached only when the new file is in place; if a step above throws, the flags stay set and a
  // later write() tries again.
  changed_ = unusable_ = false;
}

}  // namespace tolbrix::pack
