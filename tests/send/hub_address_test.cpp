#include "send/hub_address.h"

#include <gtest/gtest.h>

namespace tolbrix::send {
namespace {

TEST(HubAddressTest, UrlGivesSecurityHostPortAndFolder) {
  struct Row {
    const char* url;
    HubAddress expected;
  };
  const Row rows[] = {
      {"ftp://bbs.example.org/", {Security::PLAIN, "bbs.example.org", 21, "/"}},
      {"ftp://bbs.example.org", {Security::PLAIN, "bbs.example.org", 21, "/"}},
      {"FTPES://hub:2121/", {Security::EXPLICIT_TLS, "hub", 2121, "/"}},
      {"ftp://127.0.0.1:65535/qwk/upload/", {Security::PLAIN, "127.0.0.1", 65535, "/qwk/upload/"}},
      {"ftp://[::1]:21/", {Security::PLAIN, "::1", 21, "/"}},
      {"ftpes://[::1]/in/", {Security::EXPLICIT_TLS, "::1", 21, "/in/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const AddressReading reading = readHubAddress(row.url);
    ASSERT_TRUE(reading.address) << reading.complaint;
    EXPECT_EQ(*reading.address, row.expected);
  }
}

TEST(HubAddressTest, WrongUrlIsRefusedWithItsReason) {
  struct Row {
    const char* url;
    const char* complaintPart;
  };
  const Row rows[] = {
      {"http://bbs/", "must begin with ftp://"},
      {"ftps://bbs/", "must begin with ftp://"},
      {"ftp://user:secret@bbs/", "holds a login"},
      {"ftp://bbs:0/", "port that is not a number"},
      {"ftp://bbs:65536/", "port that is not a number"},
      {"ftp://bbs:21x/", "port that is not a number"},
      {"ftp://bbs:/", "empty port"},
      {"ftp:///", "names no host"},
      {"ftp://bbs/qwk/download/OURBBS.QWK", "must end with '/'"},
      {"ftp://bbs//", "empty folder name"},
      {"ftp://bbs/?x", "query"},
      {"ftp://[::1/", "IPv6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const AddressReading reading = readHubAddress(row.url);
    EXPECT_FALSE(reading.address);
    EXPECT_NE(reading.complaint.find(row.complaintPart), std::string::npos) << reading.complaint;
  }
}

TEST(HubAddressTest, Ipv6HostGoesInBracketsIntoUrl) {
  EXPECT_EQ(urlHost({Security::PLAIN, "::1", 21, "/"}), "[::1]");
  EXPECT_EQ(urlHost({Security::PLAIN, "bbs", 21, "/"}), "bbs");
}

}  // namespace
}  // namespace tolbrix::send
