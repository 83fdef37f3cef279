/*
 * Takes a REP's path apart and builds the other names of a send from its pieces; nothing here
 * touches the disk. The path is cut from the right: folder, then a sent mark, then the suffix, and
 * what remains is the id. The mark that sentName adds is thus taken off again by sendNamesFor, so
 * a marked REP goes up under its first name. In the same way ledgerPacketName undoes the number
 * that packetName adds.
 */
#include "send/send_names.h"

#include <cstdio>

namespace tolbrix::send {
namespace {

constexpr std::string_view REP_SUFFIX = ".rep";
constexpr std::string_view SENT_MARK = ".sent-";
constexpr std::string_view PACKET_SUFFIX = ".qwk";

// The suffix must be given in lower case, since only the text's letters are folded, and only A to
// Z.
bool endsBlindToCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view end = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = end[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<SendNames> sendNamesFor(const std::string& repFile) {
  SendNames names;
  names.repFile = repFile;
  const std::size_t slash = repFile.rfind('/');
  std::string_view entry = repFile;
  if (slash == std::string::npos) {
    names.folder = ".";
  } else {
    // For "/OURBBS.REP" the slash is at 0, and cutting there would leave an empty folder instead
    // of the root.
    names.folder = slash == 0 ? "/" : repFile.substr(0, slash);
    entry.remove_prefix(slash + 1);
  }
  // Only a mark behind ".REP" is one: "NEWS.sent-OUT.REP" is a REP of its own.
  if (const std::size_t mark = entry.rfind(SENT_MARK);
      mark != std::string_view::npos && endsBlindToCase(entry.substr(0, mark), REP_SUFFIX)) {
    names.markedSent = true;
    entry = entry.substr(0, mark);
  }
  // A bare ".REP" is refused too, as it would leave an empty id.
  if (!endsBlindToCase(entry, REP_SUFFIX) || entry.size() == REP_SUFFIX.size()) return std::nullopt;
  names.uploadName = std::string(entry);
  names.id = std::string(entry.substr(0, entry.size() - REP_SUFFIX.size()));
  return names;
}

std::string sentName(const std::string& repFile, const LocalDateTime& when) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", when.year % 10000,
                when.month % 100, when.day % 100, when.hour % 100, when.minute % 100,
                when.second % 100);
  return repFile + std::string(SENT_MARK) + stamp;
}

std::string packetName(std::string_view id, unsigned number) {
  std::string name = std::string(id) + ".QWK";
  if (number > 0) name += "." + std::to_string(number);
  return name;
}

std::string partName(std::string_view id) {
  return "." + std::string(id) + ".QWK.part";
}

std::string ledgerPacketName(const std::string& packetFile) {
  const std::size_t dot = packetFile.rfind('.');
  // Only digits behind the last dot count as a waiting number: "OURBBS.QWK" ends in letters and
  // comes back whole.
  if (dot == std::string::npos || dot + 1 == packetFile.size() ||
      packetFile.find_first_not_of("0123456789", dot + 1) != std::string::npos ||
      packetFile.find('/', dot) != std::string::npos) {
    return packetFile;
  }
  const std::string_view stem = std::string_view(packetFile).substr(0, dot);
  const std::size_t slash = stem.rfind('/');
  const std::string_view entry = slash == std::string_view::npos ? stem : stem.substr(slash + 1);
  // "NEWS.2" keeps its number because "NEWS" is no packet name, and so does ".QWK.2", which has no
  // id.
  if (entry.size() <= PACKET_SUFFIX.size() || !endsBlindToCase(entry, PACKET_SUFFIX)) {
    return packetFile;
  }
  return std::string(stem);
}

std::string inFolder(const SendNames& names, std::string_view entry) {
  if (names.folder == ".") return std::string(entry);
  if (names.folder == "/") return "/" + std::string(entry);
  return names.folder + "/" + std::string(entry);
}

}  // namespace tolbrix::send
