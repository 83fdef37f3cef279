// The lines that a real ListReader delivers for list-file bytes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "packet/list_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {

struct ReadOutcome {
  std::vector<std::string> lines;
  ListEncoding encoding;  // as decided
  UnmappedReport unmapped;
};

// The next line, as the conversion copies it.
inline std::string nextLine(ListReader& reader) {
  std::array<char, MAX_LINE_BYTES> line;
  return {line.data(), reader.copyLine(line.data())};
}

// Reads the whole text of a list file holding `bytes`.
inline ReadOutcome readListFile(const std::string& bytes,
                                ListEncoding encoding = ListEncoding::DETECT,
                                std::size_t pieceBytes = READ_PIECE_BYTES) {
  TempFolder folder;
  folder.writeFile("LIST.TXT", bytes);
  ListReader reader(openForReading((folder / "LIST.TXT").string(), Location::LIST_OPEN), pieceBytes,
                    encoding);
  ReadOutcome outcome{};
  while (!reader.atEnd())
    outcome.lines.push_back(nextLine(reader));
  // A file of ASCII up to here may be decided by a later byte: final once all is read.
  outcome.encoding = reader.encoding();
  outcome.unmapped = reader.unmapped();
  return outcome;
}

inline std::vector<std::string> linesOf(const std::string& bytes) {
  return readListFile(bytes).lines;
}

}  // namespace tolbrix::test
