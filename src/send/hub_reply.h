// What the hub's answer to a step of the transfer means, and the exit status that tells it.
// The FTP reply codes that hubs give (Synchronet, BinktermPHP, Mystic):
//   226          the upload is stored (BinktermPHP: "226 REP processed: imported N, skipped M")
//   530          the login is refused
//   421          the account has a session already (or the server closes)
//   553          the upload path is refused (Synchronet takes a REP at the root only)
//   550          after an upload's data, BinktermPHP refuses the REP ("550 <errors>"); to a
//                fetch, "550 No QWK packet created": nothing new
//   451          to a fetch: building the packet timed out on the hub; try later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolbrix::send {

// What went wrong below the FTP replies, as the transfer tells it.
enum class Trouble {
  NONE,            // the transfer ran to its end; the reply code tells the rest
  NO_CONNECTION,   // the host is unknown, or refused or dropped the connection
  TIMED_OUT,       // no answer within the time-out
  TLS_UNVERIFIED,  // the server's certificate could not be verified
  TLS_REFUSED,     // the server does not take AUTH TLS, or the TLS handshake failed
  REPLY,           // the server answered with a refusal: see its reply code
};

enum class Step { UPLOAD, FETCH };

// The exit statuses of tolbrix-send; 1 belongs to the reading of the fetched packet, and 2 to
// the companions' trouble with files and the command line.
enum class Verdict {
  DONE = 0,            // sent, fetched, or nothing new on the hub
  LOGIN_REFUSED = 3,   // 530
  BUSY = 4,            // 421: another session of the account
  UPLOAD_REFUSED = 5,  // 553, a 550 after the data, or another refusal of the upload
  HUB_TIMED_OUT = 6,   // 451 to the fetch: try later
  NO_CONNECTION = 7,   // no connection, a lost one, or no answer in time: try later
  TLS_FAILED = 8,      // the certificate is not verified, or the server has no TLS
  FETCH_REFUSED = 9,   // a refusal of the fetch other than "nothing new"
};

struct Outcome {
  Verdict verdict = Verdict::DONE;
  bool nothingNew = false;  // the fetch found no packet to build
  std::string message;      // one line for the user; "" when all went well
};

// What the step's end means: `code` is the last reply code of the server (0 for none), `reply`
// its text without the code.
Outcome interpretReply(Step step, Trouble trouble, int code, std::string_view reply);

// The counts of BinktermPHP's "REP processed: imported N, skipped M", or nothing when the reply
// text of the upload's 226 holds no such counts.
struct ImportCounts {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  bool operator==(const ImportCounts&) const = default;
};
std::optional<ImportCounts> readImportCounts(std::string_view reply);

}  // namespace tolbrix::send
