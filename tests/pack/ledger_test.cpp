#include "pack/ledger.h"

#include <gtest/gtest.h>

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
  std::string packet = ID;
  for (const int number : numbers)
    packet += sampleMessage("text " + std::to_string(number) + "\xE3");
  return packet;
}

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
    if (ledger_.takeIn(message, date_, repeats_, errors_)) ++warnings;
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
    StringSink errors;
    Ledger ledger = Ledger::read(names_, errors);
    MemoryReader reader(packet);
    TakeIn pass(ledger, date, repeats, errors);
    check::walkPacket(reader, pass);
    EXPECT_EQ(occurrences(errors.text(), "warning at"), pass.warnings);
    ledger.write(names_, Folder::open(names_.folder));
    return errors.text();
  }

  test::TempFolder folder_;
  PackNames names_ = *packNamesFor((folder_ / "OURBBS.MSG").string());
};

TEST_F(LedgerBesideAPacket, KeepsTheLastKeysAHubKeepsEachWithItsFirstDate) {
  std::vector<int> numbers;
  for (int i = 0; i <= 10'000; ++i)
    numbers.push_back(i);
  EXPECT_EQ(pack(packetOf(numbers), 20261224), "");
  EXPECT_EQ(folder_.readFile(".OURBBS.ledger").size(),
            ledger::HEADER_BYTES + check::HUB_KEPT_KEYS * ledger::ENTRY_BYTES);

  // "text 0" fell out with the 10,001st; the others are repeats of the first pack.
  const std::string told = pack(packetOf({1, 10'000, 0}), 20261225);
  EXPECT_EQ(occurrences(told, "a duplicate of a message packed on 2026-12-24"), 2U) << told;
  EXPECT_EQ(told.find("(message 3)"), std::string::npos) << told;
  EXPECT_EQ(occurrences(pack(packetOf({0}), 20261226), "packed on 2026-12-25"), 1U);
  // Messages that the REP holds already are no repeats.
  EXPECT_EQ(pack(packetOf({0, 1}), 20261227, Repeats::PASSED), "");
  EXPECT_FALSE(folder_.exists(".OURBBS.ledger.new"));
}

TEST_F(LedgerBesideAPacket, ARepeatWithinOnePackIsTheCheckersToTell) {
  EXPECT_EQ(pack(packetOf({1, 2, 1}), 20261224), "");
  EXPECT_EQ(occurrences(pack(packetOf({1, 2, 1}), 20261225), "warning at"), 3U);
}

TEST_F(LedgerBesideAPacket, NothingIsWrittenWhenNothingChanged) {
  EXPECT_EQ(pack(packetOf({}), 20261224), "");
  EXPECT_FALSE(folder_.exists(".OURBBS.ledger"));
  pack(packetOf({1}), 20261224);
  const std::string bytes = folder_.readFile(".OURBBS.ledger");
  EXPECT_EQ(occurrences(pack(packetOf({1}), 20261225), "warning at"), 1U);
  EXPECT_EQ(folder_.readFile(".OURBBS.ledger"), bytes);
}

}  // namespace
}  // namespace tolbrix::pack
