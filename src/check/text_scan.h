// Takes a message's text blocks apart into lines as they are read and hands the lines to the
// visitor. It keeps a count of bytes, however long the lines and the message are.
#pragma once

#include <cstdint>
#include <string_view>

#include "check/packet_check.h"

namespace tolbrix::check {

class TextScan {
 public:
  TextScan(PacketVisitor& visitor, std::uint64_t message, std::uint64_t offset, TextWanted text);

  // The next bytes of the text blocks.
  void scan(std::string_view bytes);
  // After the last text block: gives the number of lines.
  std::uint64_t finish();

 private:
  void takePiece(std::string_view piece);
  void giveText(std::string_view piece);
  void giveBlanks(std::uint64_t count);
  void endLine();

  PacketVisitor& visitor_;
  TextWanted wanted_;
  bool content_ = false;        // the line holds a byte other than the fill's NUL and blank
  std::uint64_t withheld_ = 0;  // trailing NULs and blanks of the line, not yet given
  std::uint64_t lines_ = 0;
};

}  // namespace tolbrix::check
