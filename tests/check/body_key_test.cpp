/*
 * Pins down which differences between two message texts the body key ignores, and which entries a
 * bounded table of recent keys still finds. Texts go through a helper that cuts each line into
 * pieces, ends the line and reads the key last; rows of text pairs then say whether the two keys
 * must be equal. The table is run step by step beside a plain deque that drops its oldest entry,
 * and the order of both is compared at the end.
 */
#include "check/body_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace tolbrix::check {
namespace {

using Lines = std::vector<std::string>;

// The key of the lines, each fed in pieces of `piece` bytes.
std::uint64_t keyOf(const Lines& lines, std::size_t piece) {
  BodyKey key;
  for (const std::string& line : lines) {
    // An empty line adds no piece but still gets its endLine. The last piece may be short: "three"
    // in pieces of 2 is fed as "th", "re", "e". A piece of 0 would never end the loop.
    for (std::size_t at = 0; at < line.size(); at += piece)
      key.add(std::string_view(line).substr(at, piece));
    key.endLine();
  }
  return key.value();
}

TEST(BodyKey, TwoTextsAreTheSameWhereSynchronetSeesNoDifference) {
  struct Row {
    const char* name;
    Lines a;
    Lines b;
    bool same;
  };
  const Row rows[] = {
      {"the same", {"one", "two"}, {"one", "two"}, true},
      {"another word", {"one", "two"}, {"one", "too"}, false},
      {"blanks, tabs, CR and LF", {"o ne", "two"}, {" one\t", "t\rw\no", ""}, true},
      {"where the lines end", {"one", "two"}, {"onetwo"}, true},
      {"NUL as a blank", {std::string("on\0e", 4)}, {"one"}, true},
      {"Ctrl-A and the byte after it", {"one\x01Xtwo"}, {"onetwo"}, true},
      {"Ctrl-A at a line's end takes the line end", {"one\x01", "two"}, {"one", "two"}, true},
      {"two Ctrl-A", {"\x01\x01one"}, {"one"}, true},
      {"what the tear line cuts off", {"one", "---", "tag A"}, {"one", "---", "tag B"}, true},
      {"a tear line with a name", {"one", "--- A 1.0", "x"}, {"one", "--- B 2.0"}, true},
      {"a signature separator", {"one", "-- ", "Bob"}, {"one", "-- ", "Alice"}, true},
      {"the first tear line counts", {"one", "---", "two"}, {"one", "---", "three", "---"}, true},
      {"a rule is text", {"one", "----", "A"}, {"one", "----", "B"}, false},
      {"dashes without a blank are text", {"--", "A"}, {"--", "B"}, false},
      {"a dash line with text is text", {"-- x", "A"}, {"-- x", "B"}, false},
      {"a tear line first", {"---", "A"}, {"---", "B"}, true},
      {"text before the tear line", {"A", "---"}, {"B", "---"}, false},
      {"QWKE lines at the top",
       {"Subject: Report of 01-04", "", "text"},
       {"Subject: Report of 01-05", "", "text"},
       true},
      {"QWKE lines in either case and order",
       {"to: Bob", "FROM: Al", "SUBJECT: x", "", "text"},
       {"text"},
       true},
      {"@ lines at the top",
       {"@MSGID: 1 abc", "@TZ: c1e0", "text"},
       {"@MSGID: 2 def", "text"},
       true},
      {"@ and QWKE lines after empty lines", {"", "@REPLY: 7", "To: Bob", "text"}, {"text"}, true},
      {"a header line and nothing else", {"Subject: a"}, {}, true},
      {"a QWKE line below the text", {"text", "Subject: a"}, {"text", "Subject: b"}, false},
      {"an @ line below the text", {"text", "@MSGID: 1"}, {"text", "@MSGID: 2"}, false},
      {"an @ without a word", {"@ Bob: hi", "x"}, {"x"}, false},
      {"an @ word without a colon", {"@Bob hi", "x"}, {"x"}, false},
      {"a long @ word", {"@ABCDEFGHIJKLMNOP: 1", "x"}, {"x"}, false},
      {"a word that begins like a QWKE word", {"Tom", "x"}, {"x"}, false},
      {"a QWKE word after blanks", {" To: Bob", "x"}, {"x"}, false},
      {"a long blank line at the top", {std::string(40, ' '), "@MSGID: 1", "x"}, {"x"}, true},
      {"a tear line at the top", {"---", "A"}, {"---", "B"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Pieces of 1 byte part a Ctrl-A from the byte after it, and the dashes of a tear line from
    // one another; 1000 is longer than any line here, so that each line comes whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(keyOf(row.a, piece) == keyOf(row.b, piece), row.same);
    }
  }
}

// Random keys from a small set, kept both in the table and in a plain list of the newest.
TEST(RecentKeys, FindsWhatAPlainListOfTheNewestFinds) {
  constexpr std::size_t CAPACITY = 37;
  RecentKeys<int> table(CAPACITY);
  std::deque<RecentKeys<int>::Entry> plain;
  std::mt19937_64 random(20);
  for (int step = 0; step < 200'000; ++step) {
    // There are 3 times 60, so 180 possible keys for 37 places: entries are pushed out all the
    // time, while about one lookup in five still hits.
    const MessageKey key{static_cast<int>(random() % 3) - 1, random() % 60};
    const auto inPlain = std::find_if(plain.begin(), plain.end(),
                                      [&](const auto& entry) { return entry.key == key; });
    const int* found = table.find(key);
    ASSERT_EQ(found != nullptr, inPlain != plain.end()) << step;
    if (found != nullptr) {
      ASSERT_EQ(*found, inPlain->value);
      // A key that is found is not added again and keeps its place: keys stay unique, and age
      // counts from the insertion, not from the last find.
      continue;
    }
    // The step is the value, so that an entry left over from an earlier insertion of the same key
    // would show as a wrong number.
    table.add(key, step);
    plain.push_back({key, step});
    if (plain.size() > CAPACITY) plain.pop_front();
    ASSERT_EQ(table.size(), plain.size());
  }
  std::vector<int> order;
  // The table must give its entries from the oldest to the newest, as the deque holds them.
  table.forEach([&](const RecentKeys<int>::Entry& entry) { order.push_back(entry.value); });
  std::vector<int> plainOrder;
  plainOrder.reserve(plain.size());
  for (const auto& entry : plain)
    plainOrder.push_back(entry.value);
  EXPECT_EQ(order, plainOrder);
}

}  // namespace
}  // namespace tolbrix::check
