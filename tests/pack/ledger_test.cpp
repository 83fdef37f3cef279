/*
 * Tests how the ledger remembers messages from one pack to the next. The fixture's pack() reads
 * the ledger, walks an in-memory packet through TakeIn, which hands over each message as it ends,
 * and writes the ledger back, so state passes between calls only through .OURBBS.ledger in the
 * temporary folder. The tests then look at the warnings told, at the bytes of that file or at the
 * records of a ledger read anew. A version 1 file built by hand shows that entries of the older
 * layout still count.
 */
#include "pack/ledger.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "check/check_fixtures.h"
#include "support/temp_folder.h"

namespace tolbrix::pack {
namespace {

using check::ID;
using check::sampleMessage;
using test::MemoryReader;
using test::StringSink;

// A packet of messages in conference 5 whose texts are "text N" for the numbers.
std::string packetOf(const std::vector<int>& numbers) {
  // The ID block comes first, so an empty list still gives a packet that can be walked, only
  // without messages.
  std::string packet = ID;
  // The number is the only difference between the texts: equal numbers make repeats, different
  // ones make new messages.
  for (const int number : numbers)
    packet += sampleMessage("text " + std::to_string(number) + "\xE3");
  return packet;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Takes each message into the ledger as the walk ends it, and counts the warnings.
class TakeIn final : public check::PacketVisitor {
 public:
  TakeIn(Ledger& ledger, std::uint32_t date, Repeats repeats, tool::TextSink& errors)
      : ledger_(ledger), date_(date), repeats_(repeats), errors_(errors) {}
  void packetId(std::string_view /*id*/) override {}
  void finding(const check::Finding& /*finding*/) override {}
  void messageEnds(const check::CheckedMessage& message) override {
    // The time of the pack is given as 0, as these tests look only at its date.
    if (ledger_.takeIn(message, date_, 0, repeats_, errors_)) ++warnings;
  }

  std::uint64_t warnings = 0;

 private:
  Ledger& ledger_;
  std::uint32_t date_;
  Repeats repeats_;
  tool::TextSink& errors_;
};

class LedgerBesideAPacket : public ::testing::Test {
 protected:
  // Reads the ledger, takes the packet in as packed on the date and writes it; gives what it
  // told.
  std::string pack(const std::string& packet, std::uint32_t date,
                   Repeats repeats = Repeats::WARNED) {
    // The same sink takes what reading the ledger tells, so a test that expects an empty text also
    // rules out a complaint about the file.
    StringSink errors;
    Ledger ledger = Ledger::read(names_, errors);
    MemoryReader reader(packet);
    TakeIn pass(ledger, date, repeats, errors);
    check::walkPacket(reader, pass);
    // Each message for which takeIn gave true must have exactly one warning in the text.
    EXPECT_EQ(occurrences(errors.text(), "warning at"), pass.warnings);
    ledger.write(names_, Folder::open(names_.folder));
    return errors.text();
  }

  test::TempFolder folder_;
  // Must stay below folder_: members are initialised in the order of declaration, and the names
  // need the folder's path.
  PackNames names_ = *packNamesFor((folder_ / "OURBBS.MSG").string());
};

TEST_F(LedgerBesideAPacket, KeepsTheLastKeysAHubKeepsEachWithItsFirstDate) {
  std::vector<int> numbers;
  // 0 to 10'000 inclusive makes 10'001 messages, one more than the ledger keeps.
  for (int i = 0; i <= 10'000; ++i)
    numbers.push_back(i);
  EXPECT_EQ(pack(packetOf(numbers), 20261224), "");
  EXPECT_EQ(folder_.readFile(".OURBBS.ledger").size(),
            ledger::HEADER_BYTES + check::HUB_KEPT_KEYS * ledger::ENTRY_BYTES);

  // "text 0" fell out with the 10,001st; the others are repeats of the first pack.
  const std::string told = pack(packetOf({1, 10'000, 0}), 20261225);
  EXPECT_EQ(occurrences(told, "a duplicate of a message packed on 2026-12-24"), 2U) << told;
  EXPECT_EQ(told.find("(message 3)"), std::string::npos) << told;
  // "text 0" counted as new in the second pack, so it now bears the date of that pack and not of
  // the first.
  EXPECT_EQ(occurrences(pack(packetOf({0}), 20261226), "packed on 2026-12-25"), 1U);
  // Messages that the REP holds already are no repeats.
  EXPECT_EQ(pack(packetOf({0, 1}), 20261227, Repeats::PASSED), "");
  EXPECT_FALSE(folder_.exists(".OURBBS.ledger.new"));
}

TEST_F(LedgerBesideAPacket, ARepeatWithinOnePackIsTheCheckersToTell) {
  // The second "text 1" passes here because its first entry is of this same pack. A day later all
  // three messages repeat an earlier pack, the doubled one included.
  EXPECT_EQ(pack(packetOf({1, 2, 1}), 20261224), "");
  EXPECT_EQ(occurrences(pack(packetOf({1, 2, 1}), 20261225), "warning at"), 3U);
}

TEST_F(LedgerBesideAPacket, NothingIsWrittenWhenNothingChanged) {
  EXPECT_EQ(pack(packetOf({}), 20261224), "");
  EXPECT_FALSE(folder_.exists(".OURBBS.ledger"));
  pack(packetOf({1}), 20261224);
  const std::string bytes = folder_.readFile(".OURBBS.ledger");
  // The repeat is told, but its entry keeps the date of 24 December, so the bytes stay as they
  // were.
  EXPECT_EQ(occurrences(pack(packetOf({1}), 20261225), "warning at"), 1U);
  EXPECT_EQ(folder_.readFile(".OURBBS.ledger"), bytes);
}

// A ledger of version 1 with the entries: body key, conference, date.
std::string carriedLedger(const std::string& id,
                          const std::vector<std::tuple<std::uint64_t, int, std::uint32_t>>& keys) {
  // Writes the lowest byte first: number(16, 2) gives 0x10 0x00.
  const auto number = [](std::uint64_t value, std::size_t width) {
    std::string bytes;
    for (std::size_t i = 0; i < width; ++i, value >>= 8)
      bytes += static_cast<char>(value & 0xFF);
    return bytes;
  };
  // Each entry takes 8 + 2 + 4 + 2 = 16 bytes, which is the entry size that the head states.
  std::string entries;
  for (const auto& [body, conference, date] : keys)
    entries += number(body, 8) + number(static_cast<std::uint16_t>(conference), 2) +
               number(date, 4) + number(0, 2);
  const std::string head = "TBXLEDGR" + number(1, 2) + number(16, 2) + number(keys.size(), 4) +
                           number(check::hashOf(id), 8);
  // The last hash is seeded with the hash of the head and so depends on both head and entries.
  // With its 8 bytes the entries begin at byte 32.
  return head + number(check::hashOf(entries, check::hashOf(head)), 8) + entries;
}

// The key of the one message of a packet, as a hub compares it.
std::uint64_t bodyKeyOf(const std::string& packet) {
  return check::walked(packet).messages.at(0).bodyKey;
}

TEST_F(LedgerBesideAPacket, ALedgerOfTheFormerVersionIsCarriedOverWithItsDates) {
  const std::uint64_t key = bodyKeyOf(packetOf({7}));
  folder_.writeFile(".OURBBS.ledger",
                    carriedLedger("OURBBS", {{key, 5, 20261201}, {99, 2, 20261202}}));
  // The old key still tells a repeat, and the ledger is rewritten in the version of now.
  EXPECT_EQ(occurrences(pack(packetOf({7, 8}), 20261224), "packed on 2026-12-01"), 1U);
  const std::string bytes = folder_.readFile(".OURBBS.ledger");
  // The three are the two carried entries and "text 8"; the repeat of "text 7" adds none.
  EXPECT_EQ(bytes.size(), ledger::HEADER_BYTES + 3 * ledger::ENTRY_BYTES);
  EXPECT_EQ(bytes[ledger::VERSION.offset], '\x02');
  EXPECT_EQ(occurrences(pack(packetOf({7}), 20261225), "packed on 2026-12-01"), 1U);
  StringSink errors;
  Ledger ledger = Ledger::read(names_, errors);
  EXPECT_EQ(errors.text(), "");
  const LedgerRecord* carried = ledger.find({2, 99});
  ASSERT_NE(carried, nullptr);
  EXPECT_TRUE(carried->carried);
  EXPECT_EQ(carried->packedOn, 20261202U);
}

TEST_F(LedgerBesideAPacket, ARecordKeepsWhatTheReturnsAreFoundBy) {
  // The stamp stands on a line of its own between the text and the tear line, and is expected back
  // without its line end.
  const std::string packet =
      ID + sampleMessage("Disk report\xE3Posted 2027-01-04 23:59:01 +0100\xE3---\xE3");
  {
    StringSink errors;
    Ledger ledger = Ledger::read(names_, errors);
    MemoryReader reader(packet);
    TakeIn pass(ledger, 20270104, Repeats::WARNED, errors);
    check::walkPacket(reader, pass);
    // Notes one packet with 1 return and the key 77; the last three checks read these back.
    ledger.notePacketRead(1, 77);
    ledger.write(names_, Folder::open(names_.folder));
  }
  // The first ledger is gone with its block, so everything checked from here on comes from the
  // file.
  StringSink errors;
  Ledger ledger = Ledger::read(names_, errors);
  const check::CheckedMessage message = check::walked(packet).messages.at(0);
  LedgerRecord* record = ledger.find({message.conferenceNumber, message.bodyKey});
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->carried);
  EXPECT_EQ(record->stamp, "Posted 2027-01-04 23:59:01 +0100");
  EXPECT_EQ(record->subject, message.subject);
  EXPECT_EQ(record->returnKey, message.returnKey);
  // Two empty keys would compare equal as well, so the check above proves something only if the
  // key has a length.
  EXPECT_NE(record->returnKey.length, 0U);
  EXPECT_EQ(ledger.packetsRead(), 1U);
  EXPECT_EQ(ledger.returnsEver(), 1U);
  EXPECT_EQ(ledger.lastPacket(), 77U);
}

}  // namespace
}  // namespace tolbrix::pack
