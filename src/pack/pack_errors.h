// The two ways a pack ends without packing. A refusal (exit status 1) leaves every file as it
// was: the packet, the REP or a staging file has a problem that the sysop must see to. Any other
// std::runtime_error (exit status 2) means that a file could not be read or written.
#pragma once

#include <stdexcept>

namespace tolbrix::pack {

class PackRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tolbrix::pack
