// The list-file reader over any bytes, held against the plain statement of the line rules.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "line_model.h"
#include "packet/list_reader.h"

using namespace tolbrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the pieces the file is read in, so that piece boundaries
  // fall everywhere: inside lines, between CR and LF, inside a cut and its dropped blanks.
  const std::size_t pieceBytes = data[0] % 32 == 0 ? READ_AHEAD_BYTES : data[0] % 32;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ListReader reader(fuzz::memoryFile(bytes), pieceBytes);
  std::vector<std::string> lines;
  while (!reader.atEnd()) {
    const std::string_view line = reader.readLine();
    FUZZ_CHECK(line.size() <= MAX_LINE_BYTES);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\x1A", 3)) == std::string_view::npos);
    lines.emplace_back(line);
  }
  FUZZ_CHECK(reader.atEnd());
  FUZZ_CHECK(lines == fuzz::modelLines(bytes));
  return 0;
}
