#include "send/hub_reply.h"

#include <gtest/gtest.h>

namespace tolbrix::send {
namespace {

TEST(HubReplyTest, ReplyOfEachStepGivesItsVerdict) {
  struct Row {
    const char* name;
    Step step;
    Trouble trouble;
    int code;
    const char* reply;
    Verdict verdict;
    bool nothingNew;
    const char* messagePart;
  };
  const Row rows[] = {
      {"upload stored", Step::UPLOAD, Trouble::NONE, 226, "Upload complete", Verdict::DONE, false,
       ""},
      {"fetch whole", Step::FETCH, Trouble::NONE, 226, "Transfer complete", Verdict::DONE, false,
       ""},
      {"no packet to build", Step::FETCH, Trouble::REPLY, 550, "No QWK packet created",
       Verdict::DONE, true, ""},
      {"other 550 to a fetch", Step::FETCH, Trouble::REPLY, 550, "Permission denied",
       Verdict::FETCH_REFUSED, false, "\"550 Permission denied\""},
      {"hub timed out building", Step::FETCH, Trouble::REPLY, 451, "Timeout",
       Verdict::HUB_TIMED_OUT, false, "--fetch-only"},
      {"upload path refused", Step::UPLOAD, Trouble::REPLY, 553, "Invalid path",
       Verdict::UPLOAD_REFUSED, false, "root"},
      {"import refused after the data", Step::UPLOAD, Trouble::REPLY, 550, "bad packet: no MSG",
       Verdict::UPLOAD_REFUSED, false, "stays to be sent again"},
      {"login refused", Step::UPLOAD, Trouble::REPLY, 530, "Login incorrect",
       Verdict::LOGIN_REFUSED, false, "credentials file"},
      {"login refused at the fetch", Step::FETCH, Trouble::REPLY, 530, "", Verdict::LOGIN_REFUSED,
       false, "\"530\""},
      {"second session", Step::UPLOAD, Trouble::REPLY, 421, "Already logged in", Verdict::BUSY,
       false, "another session"},
      {"second session closing the line", Step::FETCH, Trouble::NO_CONNECTION, 421, "",
       Verdict::BUSY, false, "another session"},
      {"second session told as a time-out", Step::UPLOAD, Trouble::TIMED_OUT, 421, "Only one",
       Verdict::BUSY, false, "another session"},
      {"451 to an upload", Step::UPLOAD, Trouble::REPLY, 451, "Local error",
       Verdict::UPLOAD_REFUSED, false, "451"},
      {"ended without 226", Step::UPLOAD, Trouble::NONE, 0, "", Verdict::UPLOAD_REFUSED, false, ""},
      {"no connection", Step::UPLOAD, Trouble::NO_CONNECTION, 0, "Connection refused",
       Verdict::NO_CONNECTION, false, "Connection refused"},
      {"no answer", Step::FETCH, Trouble::TIMED_OUT, 0, "", Verdict::NO_CONNECTION, false,
       "--timeout"},
      {"certificate", Step::UPLOAD, Trouble::TLS_UNVERIFIED, 0, "", Verdict::TLS_FAILED, false,
       "--ca-file"},
      {"no TLS", Step::UPLOAD, Trouble::TLS_REFUSED, 0, "", Verdict::TLS_FAILED, false, "not sent"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = interpretReply(row.step, row.trouble, row.code, row.reply);
    EXPECT_EQ(outcome.verdict, row.verdict);
    EXPECT_EQ(outcome.nothingNew, row.nothingNew);
    if (row.verdict == Verdict::DONE) {
      EXPECT_EQ(outcome.message, "");
    } else {
      EXPECT_NE(outcome.message.find(row.messagePart), std::string::npos) << outcome.message;
    }
  }
}

TEST(HubReplyTest, ImportLineGivesItsCounts) {
  struct Row {
    const char* reply;
    std::optional<ImportCounts> expected;
  };
  const Row rows[] = {
      {"REP processed: imported 3, skipped 0", ImportCounts{3, 0}},
      {"REP processed: imported 0, skipped 12", ImportCounts{0, 12}},
      {"Upload complete", std::nullopt},
      {"REP processed: imported 3", std::nullopt},
      {"REP processed: imported x, skipped 1", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    EXPECT_EQ(readImportCounts(row.reply), row.expected);
  }
}

}  // namespace
}  // namespace tolbrix::send
