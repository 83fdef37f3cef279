// The list-file reader over any bytes, held against the plain statement of the line rules and,
// for UTF-8, of the decision and the conversion; for Windows-1252 and Latin-1, against the
// conversion of the whole text at once.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "line_model.h"
#include "packet/list_reader.h"
#include "platform/cp437.h"
#include "platform/cp437_single_byte.h"
#include "platform/utf8.h"

using namespace tolbrix;

namespace {

struct ModelText {
  bool utf8 = true;  // every character whole and well-formed
  bool multiByte = false;
  std::string cp437;  // the conversion, "?" for each byte that is not UTF-8
  std::uint64_t unmapped = 0;
};

// The text read as UTF-8 one character at a time.
ModelText modelConversion(const std::string& text) {
  ModelText model;
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at != end) {
    const Utf8Decoded decoded = decodeUtf8(at, end);
    if (decoded.step != Utf8Step::CHARACTER) {
      model.utf8 = false;
      model.cp437 += '?';
      ++model.unmapped;
      ++at;
      continue;
    }
    const std::string form =
        utf8ToCp437(std::string_view(reinterpret_cast<const char*>(at), decoded.length));
    model.multiByte = model.multiByte || decoded.length > 1;
    if (decoded.length > 1 && form == "?") ++model.unmapped;
    model.cp437 += form;
    at += decoded.length;
  }
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the pieces the file is read in, so that piece boundaries
  // fall everywhere: inside lines, between CR and LF, inside a cut and its dropped blanks, inside
  // a character. Its top bits choose the encoding.
  const std::size_t pieceBytes = data[0] % 32 == 0 ? READ_PIECE_BYTES : data[0] % 32;
  const int top = data[0] >> 5;
  const ListEncoding asked = top == 6       ? ListEncoding::WINDOWS_1252
                             : top == 7     ? ListEncoding::LATIN_1
                             : top % 3 == 0 ? ListEncoding::CP437
                             : top % 3 == 1 ? ListEncoding::UTF8
                                            : ListEncoding::DETECT;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  ListReader reader(fuzz::memoryFile(bytes), pieceBytes, asked);

  std::vector<std::string> lines;
  std::array<char, MAX_LINE_BYTES> line;
  while (!reader.atEnd())
    lines.emplace_back(line.data(), reader.copyLine(line.data()));

  // The encoding is final once every line is read: a file of ASCII up to some byte is decided
  // there.
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  const ModelText model = modelConversion(text);
  if (asked == ListEncoding::DETECT) {
    const bool utf8 = text.starts_with("\xEF\xBB\xBF") || (model.utf8 && model.multiByte);
    FUZZ_CHECK(reader.encoding() == (utf8 ? ListEncoding::UTF8 : ListEncoding::CP437));
  } else {
    FUZZ_CHECK(reader.encoding() == asked);
  }
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.size() <= MAX_LINE_BYTES);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\x1A", 3)) == std::string::npos);
    FUZZ_CHECK(line.find('\xE3') == std::string::npos);
  }
  FUZZ_CHECK(reader.atEnd());
  const UnmappedReport unmapped = reader.unmapped();
  if (asked == ListEncoding::WINDOWS_1252 || asked == ListEncoding::LATIN_1) {
    ByteConverter whole(asked == ListEncoding::LATIN_1 ? ByteEncoding::LATIN_1
                                                       : ByteEncoding::WINDOWS_1252);
    std::string cp437(ByteConverter::roomFor(text.size()), '\0');
    cp437.resize(whole.convert(text, cp437.data()));
    FUZZ_CHECK(lines == fuzz::modelLines(cp437));
    FUZZ_CHECK(unmapped.count == whole.unmapped().count);
  } else {
    const bool converted = reader.encoding() == ListEncoding::UTF8;
    FUZZ_CHECK(lines == fuzz::modelLines(converted ? model.cp437 : fuzz::withPiSpelledOut(bytes)));
    FUZZ_CHECK(unmapped.count == (converted ? model.unmapped : 0));
  }
  FUZZ_CHECK((unmapped.count == 0) == (unmapped.firstLine == 0));
  FUZZ_CHECK(unmapped.firstLine <= lines.size());
  if (unmapped.count > 0) FUZZ_CHECK(lines[unmapped.firstLine - 1].find('?') != std::string::npos);
  return 0;
}
