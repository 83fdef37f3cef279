// The SHA-256 digest of a file's bytes. A pack records it in the REP it writes, so that a later
// pack can tell whether a staging file it finds is the one whose messages are in the REP
// already. It comes from libcrypto, which libzip links already: a digest of our own would be
// one more thing to get wrong, and the package needs no library more for it.
#pragma once

#include <string>

#include "tool/byte_reader.h"

namespace tolbrix::pack {

// Every byte of the reader, from its first; 64 lower-case hex digits.
std::string sha256Of(tool::ByteReader& bytes);

}  // namespace tolbrix::pack
