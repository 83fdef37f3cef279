// The line that tells the sysop which characters of a converted list file had no code page 437
// form.
#pragma once

#include <string>

#include "packet/list_reader.h"
#include "platform/console.h"

namespace tolbrix {

// `2 characters have no code page 437 form and became "?" (the first: line 12, U+2603)`; a
// byte that was not UTF-8 is named as `byte 0xE9, not UTF-8`, one that Windows-1252 leaves
// undefined as `byte 0x81, undefined in Windows-1252`.
std::string unmappedNote(const UnmappedReport& unmapped);

// Writes the note on a line of its own when anything became "?", and nothing otherwise.
void tellUnmapped(Console& console, const UnmappedReport& unmapped);

}  // namespace tolbrix
