#include "pack/pack_names.h"

#include <algorithm>

namespace tolbrix::pack {
namespace {

constexpr std::string_view MESSAGE_SUFFIX = ".MSG";

char upperCased(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string upperCased(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return upperCased(c); });
  return upper;
}

std::string_view entryOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::optional<PackNames> packNamesFor(const std::string& messageFile) {
  const std::string_view entry = entryOf(messageFile);
  if (entry.size() <= MESSAGE_SUFFIX.size() ||
      upperCased(entry.substr(entry.size() - MESSAGE_SUFFIX.size())) != MESSAGE_SUFFIX) {
    return std::nullopt;
  }
  PackNames names;
  const std::size_t folderEnd = messageFile.size() - entry.size();
  if (folderEnd == 0) {
    names.folder = ".";
  } else {
    // "/X.MSG" lies in "/"; "a//X.MSG" in "a".
    const std::size_t last = std::string_view(messageFile).find_last_not_of('/', folderEnd - 1);
    names.folder = last == std::string_view::npos ? "/" : messageFile.substr(0, last + 1);
  }
  names.id = upperCased(entry.substr(0, entry.size() - MESSAGE_SUFFIX.size()));
  names.messageFile = messageFile;
  names.repFile = inFolder(names, names.id + ".REP");
  names.newRepFile = inFolder(names, "." + names.id + ".REP.new");
  return names;
}

std::optional<std::string> sameButForCase(const std::vector<std::string>& entries,
                                          std::string_view name) {
  const std::string wanted = upperCased(name);
  std::optional<std::string> best;
  for (const std::string& entry : entries) {
    if (upperCased(entry) == wanted && (!best || entry < *best)) best = entry;
  }
  return best;
}

std::string inFolder(const PackNames& names, std::string_view entry) {
  if (names.folder == ".") return std::string(entry);
  if (names.folder == "/") return "/" + std::string(entry);
  return names.folder + "/" + std::string(entry);
}

}  // namespace tolbrix::pack
