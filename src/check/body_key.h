// The key by which a hub tells that a message repeats one it took before, worked out as the
// message's text is read, and the table of the last keys that a hub keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolbrix::check {

inline constexpr std::uint64_t FNV_OFFSET_BASIS = 0xCBF29CE484222325;
// 64-bit FNV-1a of the bytes, going on from `hash`: the hash of the body keys, and a check of
// the files that keep them.
std::uint64_t hashOf(std::string_view bytes, std::uint64_t hash = FNV_OFFSET_BASIS);

// Synchronet's view of a message's text: the text above the first tear line (a line that is
// "---", begins with "--- " or is "-- "), without blanks, tabs, CR and LF, and without each
// Ctrl-A and the byte after it, so that neither the tagline nor a date in it, nor the fill,
// makes two texts differ. A NUL counts as a blank: a last block filled with NULs is no text.
// The header lines at the very top of a text count neither: the QWKE lines ("To:", "From:",
// "Subject:") and the "@" lines ("@MSGID:", "@TZ:"), in either case and in any order, empty
// lines among them, since a hub's importer takes them out of the text before it hashes it; so a
// subject that carries the date, over a text that has not changed, makes no new text.
// The text is hashed as it comes (64-bit FNV-1a), holding the first bytes of a line until it is
// known to be no header line at the top and no tear line.
class BodyKey {
 public:
  // The next bytes of the current line, which never hold its LINE_END.
  void add(std::string_view piece);
  // The line ends, and so does the last one of a text.
  void endLine();
  std::uint64_t value() const { return hash_; }

 private:
  static constexpr std::size_t HEAD_BYTES = 4;  // "--- "
  // Enough of a line at the top to tell a header line: "Subject:", or "@" and a word of up to
  // 14 letters, digits and dashes, and ":".
  static constexpr std::size_t TOP_HEAD_BYTES = 16;

  // The rest of `piece` once the line at the top is known to be text; nothing while it is not.
  std::string_view passTop(std::string_view piece);
  void addToLine(std::string_view piece);
  void hash(std::string_view bytes);

  bool atTop_ = true;      // only header lines and empty lines came so far
  bool dropLine_ = false;  // the line at the top is a header line
  std::string topHead_;    // the first bytes of the line at the top, at most TOP_HEAD_BYTES + 1

  std::uint64_t hash_ = FNV_OFFSET_BASIS;
  std::array<char, HEAD_BYTES> head_{};
  std::size_t headLength_ = 0;
  bool lineGoesIn_ = false;  // the line is known to be no tear line
  bool ended_ = false;       // a tear line was met: nothing below it counts
  bool dropNext_ = false;    // the byte after a Ctrl-A
};

// What a hub compares of two messages: the conference and the body key.
struct MessageKey {
  int conference;
  std::uint64_t body;

  bool operator==(const MessageKey&) const = default;
};

// A hub keeps the keys of the last 10,000 messages it took.
inline constexpr std::size_t HUB_KEPT_KEYS = 10'000;

// The keys of the last messages, each with a value that names the message it came from, kept as
// a hub keeps them: the newest `capacity`, the oldest going when a new one comes. Each key is
// there once. A fixed table, whatever the number of messages.
template <typename Value>
class RecentKeys {
 public:
  struct Entry {
    MessageKey key;
    Value value;
  };

  explicit RecentKeys(std::size_t capacity = HUB_KEPT_KEYS)
      : entries_(capacity), slots_(slotCountFor(capacity), 0) {}

  const Value* find(const MessageKey& key) const {
    for (std::size_t slot = home(key); slots_[slot] != 0; slot = next(slot)) {
      const Entry& entry = entries_[slots_[slot] - 1];
      if (entry.key == key) return &entry.value;
    }
    return nullptr;
  }

  // Adds a key that is not there as the newest.
  void add(const MessageKey& key, Value value) {
    if (entries_.empty()) return;
    if (count_ == entries_.size()) {
      forget(entries_[next_].key);
    } else {
      ++count_;
    }
    entries_[next_] = {key, std::move(value)};
    std::size_t slot = home(key);
    while (slots_[slot] != 0)
      slot = next(slot);
    slots_[slot] = static_cast<std::uint32_t>(next_ + 1);
    next_ = (next_ + 1) % entries_.size();
  }

  std::size_t size() const { return count_; }
  // The entries from the oldest to the newest.
  template <typename Visit>
  void forEach(Visit visit) const {
    const std::size_t oldest = count_ < entries_.size() ? 0 : next_;
    for (std::size_t i = 0; i < count_; ++i)
      visit(entries_[(oldest + i) % entries_.size()]);
  }
  // The same, each key with its value to change.
  template <typename Visit>
  void forEachValue(Visit visit) {
    const std::size_t oldest = count_ < entries_.size() ? 0 : next_;
    for (std::size_t i = 0; i < count_; ++i) {
      Entry& entry = entries_[(oldest + i) % entries_.size()];
      visit(static_cast<const MessageKey&>(entry.key), entry.value);
    }
  }

 private:
  // At most half the slots are taken, so that a search ends soon at an empty one.
  static std::size_t slotCountFor(std::size_t capacity) {
    std::size_t count = 2;
    while (count < 2 * capacity)
      count *= 2;
    return count;
  }

  std::size_t home(const MessageKey& key) const {
    // The body key is a hash already; the conference is mixed in, and the whole stirred so that
    // the low bits that pick the slot depend on all of it.
    std::uint64_t mixed = key.body ^ (static_cast<std::uint64_t>(key.conference) << 48);
    mixed ^= mixed >> 33;
    mixed *= 0xFF51AFD7ED558CCD;
    mixed ^= mixed >> 33;
    return static_cast<std::size_t>(mixed) & (slots_.size() - 1);
  }
  std::size_t next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }

  // Takes the key out of its slot, moving back the entries behind it that could not have their
  // own, so that every search still finds what it looks for before an empty slot.
  void forget(const MessageKey& key) {
    std::size_t hole = home(key);
    while (entries_[slots_[hole] - 1].key != key)
      hole = next(hole);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = next(hole); slots_[slot] != 0; slot = next(slot)) {
      const std::size_t own = home(entries_[slots_[slot] - 1].key);
      // It may move into the hole unless its own slot lies after the hole, up to where it is.
      if (((slot - own) & mask) >= ((slot - hole) & mask)) {
        slots_[hole] = slots_[slot];
        hole = slot;
      }
    }
    slots_[hole] = 0;
  }

  std::vector<Entry> entries_;        // a ring: next_ is the oldest once it is full
  std::vector<std::uint32_t> slots_;  // an entry's index plus one, or 0 for an empty slot
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

}  // namespace tolbrix::check
