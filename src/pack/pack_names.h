// The names of one packet's files in its folder: the packet message file that tolbrix writes,
// the REP that goes to the hub, and the REP that a pack writes before it takes the REP's place,
// under a hidden name that neither tolbrix nor a sysop's "*.REP" takes for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolbrix::pack {

struct PackNames {
  std::string folder;       // "." when the file was named without one
  std::string id;           // the packet id: the file's name without ".MSG", upper-cased
  std::string messageFile;  // the file as named
  std::string repFile;      // <ID>.REP beside it
  std::string newRepFile;   // .<ID>.REP.new, the REP being written
};

// The names for `messageFile`, whose last part must end in ".MSG" in any letter case after at
// least one character. Nothing otherwise.
std::optional<PackNames> packNamesFor(const std::string& messageFile);

// ASCII letters upper-cased, any other byte kept.
std::string upperCased(std::string_view text);

// The entry of the folder that is `name` but for letter case, the first in byte order when
// several are; nothing when none is.
std::optional<std::string> sameButForCase(const std::vector<std::string>& entries,
                                          std::string_view name);

// The entry joined to the folder, as the names above are.
std::string inFolder(const PackNames& names, std::string_view entry);
// The last part of a name.
std::string_view entryOf(std::string_view name);

}  // namespace tolbrix::pack
