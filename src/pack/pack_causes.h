// Why a pack stops without packing, and the exit status that each cause gives. The causes are
// decided here, in one place, rather than at each place that finds them.
#pragma once

#include <stdexcept>
#include <string>

namespace tolbrix::pack {

enum class PackCause {
  // Refused: a file holds what a pack must not pack or cannot extend, and the sysop must see to
  // it. Nothing was changed.
  PACKET_HAS_PROBLEMS,     // the packet, the REP's member or a staging file has a problem
  PACKET_OF_ANOTHER_ID,    // its identification block names another packet
  REP_UNUSABLE,            // the REP is not a regular file (a link neither), no zip archive or
                           // a damaged one
  REP_NAMED_BUT_FOR_CASE,  // a REP whose name differs only in letter case
  REP_TOO_MANY_MEMBERS,    // more members than a reply packet holds
  STAGING_ORDER_UNKNOWN,   // staging files whose order cannot be told
  SAME_FILE_TWICE,         // a staging file is the message file, or another, under a second name
  HEADERS_UNSOUND,         // the REP's HEADERS.DAT leaves out a message or names another conference
  // Failed: the packet message file cannot be taken at all, as tolbrix-check cannot read it.
  NOT_A_PACKET_NAME,   // the name does not end in .MSG
  MESSAGE_FILE_KIND,   // a folder, a symbolic link, a device, a FIFO or a socket
  REPLACED_TOO_OFTEN,  // the name led to another file every time it was locked
};

inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_FAILED = 2;

// EXIT_REFUSED or EXIT_FAILED, as tolbrix-check gives 1 for a problem and 2 for a file that it
// cannot read. Any failure that is no PackStopped (a system call, memory) fails too.
int exitStatusOf(PackCause cause);

class PackStopped : public std::runtime_error {
 public:
  PackStopped(PackCause cause, const std::string& what) : std::runtime_error(what), cause_(cause) {}
  PackCause cause() const { return cause_; }

 private:
  PackCause cause_;
};

}  // namespace tolbrix::pack
