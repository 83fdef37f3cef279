#include "pack/ledger.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "check/check_report.h"
#include "check/packet_check.h"
#include "platform/clock.h"

namespace tolbrix::pack {
namespace {

using check::MessageKey;

void putNumber(std::string& bytes, std::size_t at, Field field, std::uint64_t value) {
  for (std::size_t i = 0; i < field.width; ++i, value >>= 8)
    bytes[at + field.offset + i] = static_cast<char>(value & 0xFF);
}

std::uint64_t numberAt(std::string_view bytes, std::size_t at, Field field) {
  std::uint64_t value = 0;
  for (std::size_t i = field.width; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + field.offset + i]);
  return value;
}

// The check covers the header up to the check itself, and the entries.
std::uint64_t checkOf(std::string_view bytes) {
  return check::hashOf(bytes.substr(ledger::HEADER_BYTES),
                       check::hashOf(bytes.substr(0, ledger::CHECK.offset)));
}

std::string shownDate(std::uint32_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  return text;
}

// Why the bytes are no ledger of the packet, or nothing when they are one.
std::optional<std::string> faultOf(std::string_view bytes, const std::string& id) {
  using namespace ledger;
  if (bytes.size() < HEADER_BYTES || bytes.substr(0, MAGIC.width) != MAGIC_BYTES) {
    return "is no ledger of tolbrix-pack";
  }
  if (numberAt(bytes, 0, VERSION) != VERSION_NOW || numberAt(bytes, 0, ENTRY_SIZE) != ENTRY_BYTES) {
    return "is a ledger of another version of tolbrix-pack";
  }
  if (numberAt(bytes, 0, ID_HASH) != check::hashOf(id)) return "is the ledger of another packet";
  const std::uint64_t count = numberAt(bytes, 0, COUNT);
  if (count > check::HUB_KEPT_KEYS || bytes.size() != HEADER_BYTES + count * ENTRY_BYTES ||
      numberAt(bytes, 0, CHECK) != checkOf(bytes)) {
    return "is damaged";
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t packDate(std::int64_t seconds) {
  const LocalDateTime local = localDateTime(seconds);
  return static_cast<std::uint32_t>(local.year * 10'000 + local.month * 100 + local.day);
}

std::string ledgerFile(const PackNames& names) {
  return inFolder(names, "." + names.hiddenId + ".ledger");
}

std::string newLedgerFile(const PackNames& names) {
  return ledgerFile(names) + ".new";
}

std::string setAsideLedgerFile(const PackNames& names) {
  return ledgerFile(names) + ".bad";
}

Ledger Ledger::read(const PackNames& names, tool::TextSink& errors) {
  Ledger ledger;
  const std::string name = ledgerFile(names);
  const auto tell = [&](const std::string& what) {
    ledger.unusable_ = true;
    errors.write("tolbrix-pack: " + what + "; the pack goes on without it, and sets it aside as " +
                 std::string(entryOf(setAsideLedgerFile(names))) + " when it writes the next\n");
  };
  std::string bytes;
  try {
    switch (kindOfEntry(name)) {
      case EntryKind::MISSING:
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
    if (file.kind() != FileKind::REGULAR) {
      tell(name + " is not a regular file");
      return ledger;
    }
    // A ledger holds no more than its header and a hub's keys: anything larger is none.
    const std::uint64_t most = ledger::HEADER_BYTES + check::HUB_KEPT_KEYS * ledger::ENTRY_BYTES;
    bytes.resize(static_cast<std::size_t>(std::min(file.size(), most + 1)));
    bytes.resize(file.readFully(0, bytes.data(), bytes.size()));
  } catch (const std::system_error& failure) {
    tell(failure.what());
    return ledger;
  }
  if (const std::optional<std::string> fault = faultOf(bytes, names.id)) {
    tell(name + " " + *fault);
    return ledger;
  }
  const std::uint64_t count = numberAt(bytes, 0, ledger::COUNT);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = ledger::HEADER_BYTES + i * ledger::ENTRY_BYTES;
    const MessageKey key{
        static_cast<std::int16_t>(numberAt(bytes, at, ledger::CONFERENCE)),
        numberAt(bytes, at, ledger::BODY_KEY),
    };
    // A key that comes twice holds its first date.
    if (ledger.keys_.find(key) != nullptr) continue;
    ledger.keys_.add(key,
                     {static_cast<std::uint32_t>(numberAt(bytes, at, ledger::PACKED_ON)), false});
  }
  return ledger;
}

bool Ledger::takeIn(const check::CheckedMessage& message, std::uint32_t date, Repeats repeats,
                    tool::TextSink& errors) {
  const MessageKey key{message.conferenceNumber, message.bodyKey};
  if (const Packed* packed = keys_.find(key)) {
    if (packed->byThisPack || repeats == Repeats::PASSED) return false;
    errors.write(check::findingLine(
        {check::Severity::WARNING, message.offset, message.number,
         check::duplicateText("a message packed on " + shownDate(packed->date))}));
    return true;
  }
  keys_.add(key, {date, true});
  changed_ = true;
  return false;
}

void Ledger::write(const PackNames& names, const Folder& folder) {
  if (!changed_ && !unusable_) return;
  using namespace ledger;
  std::string bytes(HEADER_BYTES + keys_.size() * ENTRY_BYTES, '\0');
  bytes.replace(MAGIC.offset, MAGIC.width, MAGIC_BYTES);
  putNumber(bytes, 0, VERSION, VERSION_NOW);
  putNumber(bytes, 0, ENTRY_SIZE, ENTRY_BYTES);
  putNumber(bytes, 0, COUNT, keys_.size());
  putNumber(bytes, 0, ID_HASH, check::hashOf(names.id));
  std::size_t at = HEADER_BYTES;
  keys_.forEach([&](const check::RecentKeys<Packed>::Entry& entry) {
    putNumber(bytes, at, BODY_KEY, entry.key.body);
    putNumber(bytes, at, CONFERENCE, static_cast<std::uint16_t>(entry.key.conference));
    putNumber(bytes, at, PACKED_ON, entry.value.date);
    at += ENTRY_BYTES;
  });
  putNumber(bytes, 0, CHECK, checkOf(bytes));

  const std::string name = ledgerFile(names);
  if (unusable_ && kindOfEntry(name) != EntryKind::MISSING) {
    renameReplacing(name, setAsideLedgerFile(names));
  }
  replaceFile(folder, name, newLedgerFile(names),
              [&bytes](const NamedFile& file) { file.writeAt(0, bytes); });
  changed_ = unusable_ = false;
}

}  // namespace tolbrix::pack
