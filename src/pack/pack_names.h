// The names of one packet's files in its folder: the packet message file that tolbrix writes,
// the REP that goes to the hub, and the REP that a pack writes before it takes the REP's place,
// under a hidden name that neither tolbrix nor a sysop's "*.REP" takes for one.
//
// tolbrix makes the packet message file's name from the /R: value, code page 437 upper-cased,
// as UTF-8 on the disk, and writes the value cut or filled with blanks to 128 bytes into the
// identification block. The pack goes back the same way: the file's name brought into code page
// 437 and upper-cased is the packet id, without the trailing blanks that the block does not
// tell from its fill.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// sameButForCase, the match of a folder entry blind to letter case, as tolbrix opens a name.
#include "platform/file_system.h"

namespace tolbrix::pack {

struct PackNames {
  std::string folder;       // "." when the file was named without one
  std::string packetId;     // code page 437: the file's name without ".MSG", as said above
  std::string id;           // the same as UTF-8, for the names on the disk and for messages
  std::string hiddenId;     // the id as the names of the hidden files hold it (see staging.h)
  std::string messageFile;  // the file as named
  std::string repFile;      // <ID>.REP beside it
  std::string newRepFile;   // .<ID>.REP.new, the REP being written
};

// The names for `messageFile`, whose last part must end in ".MSG" in any letter case after an id
// that is not blank alone and whose every character code page 437 has. Nothing otherwise.
std::optional<PackNames> packNamesFor(const std::string& messageFile);

// True when an identification block that holds `blockId` is that of the packet: as tolbrix
// fills it, letter case aside.
bool isPacketsId(const PackNames& names, std::string_view blockId);

// The entry joined to the folder, as the names above are.
std::string inFolder(const PackNames& names, std::string_view entry);
// The last part of a name.
std::string_view entryOf(std::string_view name);

}  // namespace tolbrix::pack
