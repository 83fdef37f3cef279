// The lines that a real ListReader delivers for list-file bytes.
#pragma once

#include <string>
#include <vector>

#include "packet/list_reader.h"
#include "support/temp_folder.h"

namespace tolbrix::test {

inline std::vector<std::string> linesOf(const std::string& bytes) {
  TempFolder folder;
  folder.writeFile("LIST.TXT", bytes);
  ListReader reader = ListReader::open((folder / "LIST.TXT").string());
  std::vector<std::string> lines;
  while (!reader.atEnd())
    lines.emplace_back(reader.readLine());
  return lines;
}

}  // namespace tolbrix::test
