/*
 * Derives a packet's file names from the message file's name, by string work alone without
 * touching the disk. packNamesFor splits off the folder, turns the rest into the id, and joins
 * each sibling's name to that folder through inFolder. isPacketsId later holds a block's id
 * against the same result.
 */
#include "pack/pack_names.h"

#include "pack/staging.h"
#include "packet/layout.h"
#include "platform/cp437.h"

namespace tolbrix::pack {
namespace {

constexpr std::string_view MESSAGE_SUFFIX = ".MSG";

}  // namespace

std::string_view entryOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::optional<PackNames> packNamesFor(const std::string& messageFile) {
  const std::string_view entry = entryOf(messageFile);
  // The size test also keeps the subtraction from wrapping; ".MSG" alone has no id and fails here.
  if (entry.size() <= MESSAGE_SUFFIX.size() ||
      upperCaseCp437(entry.substr(entry.size() - MESSAGE_SUFFIX.size())) != MESSAGE_SUFFIX) {
    return std::nullopt;
  }
  std::optional<std::string> packetId =
      cp437Name(entry.substr(0, entry.size() - MESSAGE_SUFFIX.size()));
  if (!packetId) return std::nullopt;
  // For blanks alone the search gives npos, and npos + 1 wraps to 0, so everything is erased and
  // the next test refuses it.
  packetId->erase(packetId->find_last_not_of(' ') + 1);
  if (packetId->empty()) return std::nullopt;

  PackNames names;
  const std::size_t folderEnd = messageFile.size() - entry.size();
  if (folderEnd == 0) {
    names.folder = ".";
  } else {
    // "/X.MSG" lies in "/"; "a//X.MSG" in "a".
    const std::size_t last = std::string_view(messageFile).find_last_not_of('/', folderEnd - 1);
    names.folder = last == std::string_view::npos ? "/" : messageFile.substr(0, last + 1);
  }
  names.packetId = upperCaseCp437(*packetId);
  names.id = cp437ToUtf8(names.packetId);
  names.hiddenId = hiddenIdOf(names.id);
  names.messageFile = messageFile;
  // inFolder reads names.folder, so the folder must be set by now.
  names.repFile = inFolder(names, names.id + ".REP");
  names.newRepFile = inFolder(names, "." + names.hiddenId + ".REP.new");
  return names;
}

bool isPacketsId(const PackNames& names, std::string_view blockId) {
  // Both sides are cut or filled alike, so ids that differ only beyond BLOCK_SIZE bytes match.
  return fixedWidth(upperCaseCp437(blockId), BLOCK_SIZE) == fixedWidth(names.packetId, BLOCK_SIZE);
}

std::string inFolder(const PackNames& names, std::string_view entry) {
  if (names.folder == ".") return std::string(entry);
  if (names.folder == "/") return "/" + std::string(entry);
  return names.folder + "/" + std::string(entry);
}

}  // namespace tolbrix::pack
