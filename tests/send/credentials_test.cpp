#include "send/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "support/temp_folder.h"

namespace tolbrix::send {
namespace {

TEST(CredentialsTest, EntryForHostIsFound) {
  struct Row {
    const char* name;
    const char* netrc;
    const char* host;
    std::optional<Credentials> expected;
  };
  const Row rows[] = {
      {"one line", "machine hub login OURBBS password secret", "hub",
       Credentials{"OURBBS", "secret"}},
      {"host blind to case", "machine HUB.Example.ORG login a password b", "hub.example.org",
       Credentials{"a", "b"}},
      {"over lines, the second entry",
       "machine other login x password y\nmachine hub\n  login a\n  password b\n", "hub",
       Credentials{"a", "b"}},
      {"the first of two entries", "machine hub login a password b machine hub login c password d",
       "hub", Credentials{"a", "b"}},
      {"default for any other",
       "default login anonymous password guest\nmachine x login a password b", "hub",
       Credentials{"anonymous", "guest"}},
      {"an entry wins over a default before it",
       "default login d password e machine hub login a password b", "hub", Credentials{"a", "b"}},
      {"no password", "machine hub login a", "hub", Credentials{"a", ""}},
      {"quoted with blanks and escapes", "machine hub login \"our bbs\" password \"a\\\"b\\\\c\"",
       "hub", Credentials{"our bbs", "a\"b\\c"}},
      {"comment", "# machine hub login wrong password wrong\nmachine hub login a password b", "hub",
       Credentials{"a", "b"}},
      {"macro skipped", "macdef init\nmachine hub login wrong\n\nmachine hub login a password b",
       "hub", Credentials{"a", "b"}},
      {"account ignored", "machine hub account acct login a password b", "hub",
       Credentials{"a", "b"}},
      {"no entry for the host", "machine other login a password b", "hub", std::nullopt},
      {"entry without login", "machine hub password b", "hub", std::nullopt},
      {"host is a prefix only", "machine hubx login a password b", "hub", std::nullopt},
      {"empty file", "", "hub", std::nullopt},
      {"machine name missing", "machine", "hub", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(findCredentials(row.netrc, row.host), row.expected);
  }
}

TEST(CredentialsTest, FileReadableByGroupOrOthersIsRefused) {
  struct Row {
    unsigned mode;
    const char* fault;  // part of it; "" when the mode is fine
  };
  const Row rows[] = {
      {0600, ""},
      {0400, ""},
      {0700, ""},
      {0620, ""},
      {0640, "its group"},
      {0604, "others"},
      {0644, "its group and by others"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    const std::string fault = credentialsModeFault(S_IFREG | row.mode);
    if (*row.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
      EXPECT_NE(fault.find("chmod 600"), std::string::npos);
    }
  }
}

TEST(CredentialsTest, ReadingChecksTheFileOnTheDisk) {
  const test::TempFolder folder;
  folder.writeFile("netrc", "machine hub login a password b\n");
  const std::string file = (folder / "netrc").string();
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  EXPECT_THROW(readCredentials(file, "hub"), std::runtime_error);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(readCredentials(file, "hub"), (Credentials{"a", "b"}));
  try {
    readCredentials(file, "other");
    FAIL() << "no entry, yet credentials";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what()).find("no login for other"), std::string::npos);
  }
  EXPECT_THROW(readCredentials((folder / "missing").string(), "hub"), std::system_error);
}

}  // namespace
}  // namespace tolbrix::send
