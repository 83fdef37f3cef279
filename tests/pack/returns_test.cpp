/*
 * Tests how packed messages are looked for in the packets that a hub sends back. The fixture's
 * pack() puts our messages into the ledger at a chosen time; confirm() then writes a hub packet
 * and runs confirmReturns on it at another chosen time. Each confirm() builds on the ledger that
 * earlier calls left in the folder, so the order of the calls and their times are what a test is
 * about. The reports say whether a message came back, is not there yet, is missing or cannot be
 * confirmed.
 */
#include "pack/returns.h"

#include <gtest/gtest.h>

#include "check/hub_packet.h"
#include "pack/ledger.h"
#include "support/in_memory.h"
#include "support/qwk_fixtures.h"
#include "support/temp_folder.h"

namespace tolbrix::pack {
namespace {

using test::controlDat;
using test::HubMessage;
using test::Lines;
using test::StringSink;
using test::textOf;

// A fixed time in seconds, to which the tests add minutes or days, so that no result depends on
// the clock of the machine.
constexpr std::int64_t PACKED_AT = 1'830'000'000;  // in 2027
constexpr std::int64_t DAY = 86'400;
const std::string STAMP = "Posted 2027-01-04 23:59:01 +0100";

// Takes each message into the ledger as the walk ends it, as a pack does.
class TakeIn final : public check::PacketVisitor {
 public:
  TakeIn(Ledger& ledger, std::int64_t at) : ledger_(ledger), at_(at) {}
  void packetId(std::string_view) override {}
  void finding(const check::Finding&) override {}
  void messageEnds(const check::CheckedMessage& message) override {
    // This sink is dropped, so a warning about a repeat does not reach the fixture's own check.
    StringSink errors;
    ledger_.takeIn(message, packDate(at_), at_, Repeats::WARNED, errors);
  }

 private:
  Ledger& ledger_;
  std::int64_t at_;
};

struct Report {
  int status;
  std::string out;
  std::string errors;
};

class ReturnsOfAPacket : public ::testing::Test {
 protected:
  // Our messages, as tolbrix-pack takes them into the ledger.
  void pack(const std::vector<HubMessage>& ours, std::int64_t at = PACKED_AT) {
    StringSink errors;
    Ledger ledger = Ledger::read(names_, errors);
    const std::string packet = test::messagesDat(ours);
    test::MemoryReader reader(packet);
    TakeIn pass(ledger, at);
    check::walkPacket(reader, pass);
    ledger.write(names_, Folder::open(names_.folder));
    // The sink was given only to the reading of the ledger, so this checks that the ledger file
    // was accepted.
    ASSERT_EQ(errors.text(), "");
  }

  // Replaces OURBBS.QWK on each call. The request is a copy, so a test can set the account once in
  // request_ and leave the other fields to this method.
  Report confirm(const std::vector<HubMessage>& hub, std::int64_t now, bool json = false,
                 const std::string& control = controlDat("HUB", {{3, "Reports"}})) {
    test::writeHubPacket(folder_ / "OURBBS.QWK", control, hub);
    ReturnsRequest request = request_;
    request.qwkFile = (folder_ / "OURBBS.QWK").string();
    request.now = now;
    request.json = json;
    StringSink out;
    StringSink errors;
    const int status = confirmReturns(request, out, errors);
    return {status, out.text(), errors.text()};
  }

  test::TempFolder folder_;
  PackNames names_ = *packNamesFor((folder_ / "OURBBS.MSG").string());
  ReturnsRequest request_;
};

// The third line has 10 + 90 = 100 characters, so a board that splits at 79 must break it.
const Lines REPORT = {"Disk report of the board",
                      "  /dev/sda1  73% used  ",
                      "/dev/sdb1 " + std::string(90, '#'),
                      "",
                      STAMP,
                      "---"};
const Lines LONG_LINES = {"Disk report of the board", "/dev/sdb1 " + std::string(90, '#') + "  ",
                          "/dev/sdc1 " + std::string(200, '=')};
// Has no stamp, so a message with these lines can be found only by its text.
const Lines UNSTAMPED = {"Disk report of the board", "  /dev/sda1  73% used  ", "", "---"};

TEST_F(ReturnsOfAPacket, AMessageIsFoundAgainAsEachBoardReturnsIt) {
  struct Row {
    const char* name;
    Lines ours;
    HubMessage returned;
    const char* state;
  };
  // Our side is packed under SYSOP, while the hub returns it under the account's name. The rows
  // that come back change blanks, line breaks, the end of the text or its first line; those that
  // do not have another author, another text or another conference.
  const Row rows[] = {
      {"Synchronet, as it was", UNSTAMPED, {3, "THE ACCOUNT", textOf(UNSTAMPED)}, "came back"},
      {"ENiGMA: @ lines and a QWKE subject at the top, a /Q message",
       {"Subject: The nightly report of the disks of the board", "", "Disks fine", "---"},
       {3, "THE ACCOUNT", test::enigmaText({"Disks fine", "---"}, "The nightly report")},
       "came back"},
      {"ViSiON/3: trimmed, a tear and an origin",
       UNSTAMPED,
       {3, "THE ACCOUNT", test::visionText(UNSTAMPED)},
       "came back"},
      {"Mystic: a line split at 79, blanks dropped at block ends",
       REPORT,
       {3, "THE ACCOUNT", test::mysticText(REPORT)},
       "came back"},
      {"by the stamp, whatever the text became",
       REPORT,
       {3, "THE ACCOUNT", textOf({"Disk report, edited by the hub", STAMP})},
       "came back"},
      {"a signature under the account's name",
       UNSTAMPED,
       {3, "THE ACCOUNT", textOf({"Disk report of the board", "/dev/sda1 73% used", "-Bob"})},
       "came back"},
      {"a reply by another that quotes the stamp",
       REPORT,
       {3, "SOMEONE", textOf({" TA> Disk report of the board", " TA> " + STAMP, "", "Nice!"})},
       "not yet"},
      {"a reply by another that begins with our text",
       UNSTAMPED,
       {3, "SOMEONE", textOf({"Disk report of the board", "/dev/sda1 73% used", "Nice!"})},
       "not yet"},
      {"dropped by the hub", UNSTAMPED, {3, "THE ACCOUNT", textOf({"another text"})}, "not yet"},
      {"in another conference", UNSTAMPED, {4, "THE ACCOUNT", textOf(UNSTAMPED)}, "not yet"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a ledger with its own message only, or the state of an earlier row could be
    // the one found in the report. Removing a file that does not exist is no error, as in the
    // first row.
    std::filesystem::remove(folder_ / ".OURBBS.ledger");
    // Written in mixed case, while the packets have it in capitals: the case of the name must not
    // matter.
    request_.account = "The Account";
    pack({{3, "SYSOP", textOf(row.ours)}});
    const Report report =
        confirm({{3, "SOMEONE", textOf({"unrelated"})}, row.returned}, PACKED_AT + 60, true);
    // The status is the same for "not yet", since one packet without the message does not make it
    // missing.
    EXPECT_EQ(report.status, EXIT_RETURNS_SOUND);
    EXPECT_NE(report.out.find("\"state\":\"" + std::string(row.state) + "\""), std::string::npos)
        << report.out;
  }
}

TEST_F(ReturnsOfAPacket, ThePartsOfASplitTextAreToldApartThoughTheyShareTheStamp) {
  // A list too long for one message goes out in parts, each with the stamp of the run.
  pack({{3, "SYSOP", textOf({"part one", "Continued...", STAMP, "---"}), "Report 1/2"},
        {3, "SYSOP", textOf({"part two", STAMP, "---"}), "Report 2/2"}});
  // Only the second part is in the packet. The stamp alone would fit both parts, so the text has
  // to decide, and the first part must stay open.
  const Report report =
      confirm({{3, "THE ACCOUNT", test::visionText({"part two", STAMP})}}, PACKED_AT + 60);
  EXPECT_NE(report.out.find("came back  conference 3 \"Reports\"  01-05-27 00:10  "
                            "subject=\"Report 2/2\"\n"),
            std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("not yet  conference 3 \"Reports\"  packed "), std::string::npos);
  EXPECT_NE(report.out.find("subject=\"Report 1/2\""), std::string::npos) << report.out;
}

TEST_F(ReturnsOfAPacket, AMessageAbsentFromTwoPacketsAndADayIsMissing) {
  // "Second" never returns. It is absent at 60 seconds, at an hour and at a day and a second; only
  // the third packet comes after both limits, two packets and a day, are passed.
  pack({{3, "SYSOP", textOf({"one"}), "First"}, {3, "SYSOP", textOf({"two"}), "Second"}});
  const HubMessage first{3, "THE ACCOUNT", textOf({"one"})};
  // Newest first, as ENiGMA lists them: the order is no matter.
  Report report = confirm({{3, "X", textOf({"news"})}, first}, PACKED_AT + 60);
  EXPECT_EQ(report.status, EXIT_RETURNS_SOUND);
  EXPECT_NE(report.out.find("came back  conference 3 \"Reports\"  01-05-27 00:10  "
                            "subject=\"First\"\n"),
            std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("not yet  conference 3 \"Reports\"  packed "), std::string::npos);
  EXPECT_TRUE(report.out.ends_with("1 came back, 1 not yet, 0 missing\n")) << report.out;
  // The second packet is less than a day after the pack; the first message is not listed again.
  report = confirm({first}, PACKED_AT + 3600);
  EXPECT_EQ(report.status, EXIT_RETURNS_SOUND);
  EXPECT_EQ(report.out.find("First"), std::string::npos) << report.out;
  EXPECT_TRUE(report.out.ends_with("0 came back, 1 not yet, 0 missing\n")) << report.out;
  // The three packets differ in their messages, so each of them counts as a new one.
  report = confirm({}, PACKED_AT + DAY + 1, true);
  EXPECT_EQ(report.status, EXIT_MESSAGE_MISSING);
  EXPECT_NE(report.out.find("{\"state\":\"missing\",\"conference\":3,\"conferenceName\":"
                            "\"Reports\",\"subject\":\"Second\""),
            std::string::npos)
      << report.out;
  // "First" has come back before, so the account evidently gets its own messages and no advice
  // about it is given.
  EXPECT_NE(report.out.find("\"advice\":null}"), std::string::npos);
}

TEST_F(ReturnsOfAPacket, APacketReadTwiceCountsOnce) {
  pack({{3, "SYSOP", textOf({"one"}), "First"}, {3, "SYSOP", textOf({"two"}), "Second"}});
  const std::vector<HubMessage> hub = {{3, "THE ACCOUNT", textOf({"one"})}};
  confirm(hub, PACKED_AT + 60);
  // The same packet once more, a day later: no second packet without the message.
  const Report report = confirm(hub, PACKED_AT + 2 * DAY);
  EXPECT_EQ(report.status, EXIT_RETURNS_SOUND) << report.out;
  EXPECT_TRUE(report.out.ends_with("0 came back, 1 not yet, 0 missing\n")) << report.out;
}

TEST_F(ReturnsOfAPacket, WhenNothingEverComesBackTheAccountIsSuspectedNotTheHub) {
  pack({{3, "SYSOP", textOf({"one"})}});
  confirm({}, PACKED_AT + 60);
  // Two different packets and two days would make the message missing. As no message has ever come
  // back, it is counted as unconfirmed instead, and the status stays sound.
  const Report report = confirm({{3, "SOMEONE", textOf({"news"})}}, PACKED_AT + 2 * DAY);
  EXPECT_EQ(report.status, EXIT_RETURNS_SOUND);
  EXPECT_NE(report.out.find("\"Include messages from you\""), std::string::npos) << report.out;
  EXPECT_TRUE(report.out.ends_with("0 came back, 0 not yet, 0 missing, 1 unconfirmed\n"))
      << report.out;
}

TEST_F(ReturnsOfAPacket, AMessageSentLaterIsLookedForFromItsSend) {
  pack({{3, "SYSOP", textOf({"one"})}});
  // The same message as the packed one, so that its key is found in the ledger when the sending is
  // recorded.
  folder_.writeFile("OURBBS.MSG", test::messagesDat({{3, "SYSOP", textOf({"one"})}}));
  // Read under the name that marks it sent, its ledger still the one of OURBBS.REP.
  const std::filesystem::path sent = folder_ / "OURBBS.REP.sent-20270106-000000";
  // The qualifier pack:: finds the namespace, although the fixture has a method of that name:
  // functions are passed over in the lookup before a double colon.
  pack::writeZip(sent, {{"OURBBS.MSG", folder_.readFile("OURBBS.MSG")}});
  StringSink errors;
  // The first path names the REP whose ledger is used, the last one the file that is read. The
  // result is the number of messages marked as sent.
  EXPECT_EQ(
      recordSent((folder_ / "OURBBS.REP").string(), PACKED_AT + 2 * DAY, errors, sent.string()),
      1U);
  // Two packets and days after the pack, but not after the send.
  confirm({}, PACKED_AT + 2 * DAY + 60);
  const Report report =
      confirm({{3, "SOMEONE", textOf({"news"})}}, PACKED_AT + 2 * DAY + 120, true);
  // Counted from the pack, two packets and more than two days would be enough to give up waiting;
  // counted from the send, only two minutes have gone by.
  EXPECT_EQ(report.status, EXIT_RETURNS_SOUND) << report.out;
  EXPECT_NE(report.out.find("\"state\":\"not yet\""), std::string::npos) << report.out;
  EXPECT_EQ(report.out.find("\"sent\":null"), std::string::npos) << report.out;
}

TEST_F(ReturnsOfAPacket, TheConferencesOfTheHubAreKeptAndMerged) {
  // The ledger holds no messages here, so the two calls matter only for the conference lists that
  // they bring.
  pack({});
  confirm({}, PACKED_AT, false, controlDat("HUB", {{1, "One"}, {3, "Three"}}));
  // A packet that lists only the conferences that it carries leaves the others known.
  confirm({}, PACKED_AT, false, controlDat("HUB", {{3, "Three, renamed"}}));
  // The kept file can be read by the same function as the control file of a hub. Conference 1
  // stays from the first packet, and conference 3 takes its newer name.
  const check::HubConferences kept =
      check::conferencesOfControl(folder_.readFile(".OURBBS.conferences"));
  EXPECT_EQ(kept.hubId, "HUB");
  EXPECT_EQ(kept.list, (std::vector<check::HubConference>{{1, "One"}, {3, "Three, renamed"}}));
}

TEST_F(ReturnsOfAPacket, ADamagedLedgerIsSaidAndSetAside) {
  folder_.writeFile(".OURBBS.ledger", "garbage\n");
  const Report report = confirm({}, PACKED_AT);
  EXPECT_EQ(report.status, EXIT_RETURNS_SOUND);
  // Only the end is compared, because the message begins with the path of the temporary folder.
  EXPECT_TRUE(report.errors.ends_with(
      "/.OURBBS.ledger is no ledger of tolbrix-pack; the messages packed before are not known, "
      "and it is set aside as .OURBBS.ledger.bad\n"))
      << report.errors;
  // The damaged bytes are kept unchanged under the new name, and the run goes on as if nothing had
  // been packed.
  EXPECT_EQ(folder_.readFile(".OURBBS.ledger.bad"), "garbage\n");
  EXPECT_TRUE(report.out.ends_with("0 came back, 0 not yet, 0 missing\n")) << report.out;
}

}  // namespace
}  // namespace tolbrix::pack
