// Throughput of the list-file reader, of the message assembly, and of the UTF-8 check and
// conversion alone, in bytes of list file a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmdline/reply_settings.h"
#include "packet/list_reader.h"
#include "packet/message_header.h"
#include "packet/message_text.h"
#include "platform/cp437.h"
#include "platform/utf8.h"

namespace {

using namespace tolbrix;

constexpr std::size_t LIST_BYTES = 16 << 20;

enum class Kind { CRLF, LF, UTF8, SHORT, CP437 };

// 60 bytes of text: plain ASCII, or UTF-8 with a character of two or three bytes every few
// letters (quotes, a dash, accents, a degree sign, box drawing), each with a code page 437 form.
constexpr std::string_view ASCII_LINE =
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
constexpr std::string_view UTF8_LINE =
    "\xE2\x80\x9C"
    "Caf\xC3\xA9"
    "\xE2\x80\x9D \xE2\x80\x93 20 \xC2\xB0"
    "C, "
    "\xC2\xBD off \xE2\x95\x90\xE2\x95\x90 Gr\xC3\xBC\xC3\x9F"
    "e xxxxxxxxxxxxxx";
static_assert(UTF8_LINE.size() == ASCII_LINE.size());
// 8 bytes: a list file of these costs by the line and by the message, not by the byte.
constexpr std::string_view SHORT_LINE = "xxxxxxxx";
// A DOS bulletin's line: box drawing, accented letters and a degree sign, never 0xE3 (which would
// be spelled out).
constexpr std::string_view CP437_LINE =
    "\xBA Caf\x82 \x84rger \xB3 20 \xF8"
    "C \xCD\xCD\xCD\xCD \xAB off \xBB xxxxxxxxxxxxxxxxxxxxxxxxxx";
static_assert(CP437_LINE.size() == ASCII_LINE.size());

// A list file of such lines in the temporary folder, made once per kind.
const std::string& listFile(Kind kind) {
  static std::array<std::string, 5> names;
  std::string& name = names[static_cast<std::size_t>(kind)];
  if (name.empty()) {
    const char* suffixes[] = {"-crlf", "-lf", "-utf8", "-short", "-cp437"};
    name = (std::filesystem::temp_directory_path() /
            ("tolbrix-bench-" + std::to_string(getpid()) + suffixes[static_cast<int>(kind)]))
               .string();
    std::ofstream out(name, std::ios::binary);
    const std::string_view text = kind == Kind::UTF8    ? UTF8_LINE
                                  : kind == Kind::SHORT ? SHORT_LINE
                                  : kind == Kind::CP437 ? CP437_LINE
                                                        : ASCII_LINE;
    const std::string line = std::string(text) + (kind == Kind::LF ? "\n" : "\r\n");
    for (std::size_t written = 0; written < LIST_BYTES; written += line.size())
      out << line;
    static const bool removedAtExit = std::atexit([] {
                                        std::error_code ignored;
                                        for (const std::string& made : names)
                                          if (!made.empty()) std::filesystem::remove(made, ignored);
                                      }) == 0;
    (void)removedAtExit;
  }
  return name;
}

// The reader as a run uses it: the encoding decided, or set by /E:, which skips the decision.
void readLines(benchmark::State& state, Kind kind, ListEncoding encoding) {
  const std::string& name = listFile(kind);
  for (auto _ : state) {
    ListReader reader = ListReader::open(name, encoding);
    std::array<char, MAX_LINE_BYTES> line;
    std::size_t lines = 0;
    while (!reader.atEnd()) {
      benchmark::DoNotOptimize(reader.copyLine(line.data()));
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(name)));
}

// Builds every message in one room, as if each batch were written at once.
class CountingOutlet final : public MessageOutlet {
 public:
  char* messageRoom() override { return room_.data(); }
  void messageBuilt(std::size_t size) override { built_ += size; }
  std::size_t built() const { return built_; }

 private:
  std::array<char, MESSAGE_ROOM_BYTES> room_;
  std::size_t built_ = 0;
};

// The whole conversion into messages, with the lines taken many at a time or, as the reference,
// one at a time.
void assembleMessages(benchmark::State& state, Kind kind, LinePath linePath) {
  const std::string& name = listFile(kind);
  const MessageHeader header = buildMessageHeader(defaultSettings(), {1'700'000'000, 0});
  for (auto _ : state) {
    ListReader reader(openForReading(name, Location::LIST_OPEN), READ_PIECE_BYTES,
                      ListEncoding::DETECT, linePath);
    CountingOutlet outlet;
    convertListFile(reader, header, outlet);
    benchmark::DoNotOptimize(outlet.built());
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(name)));
}

// The block transform alone, on text in memory, in messages of 96 lines as the conversion takes
// them.
void takeLines(benchmark::State& state, Kind kind, LinePath path) {
  if (!runsHere(path)) {
    state.SkipWithError("the processor cannot take this path");
    return;
  }
  std::ifstream file(listFile(kind), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::array<char, MESSAGE_ROOM_BYTES> room;
  for (auto _ : state) {
    std::size_t at = 0;
    std::size_t lines = 0;
    for (;;) {
      const PlainLines taken =
          takePlainLines(path, text.data() + at, text.size() - at, room.data(), room.size(), 96);
      if (taken.lines == 0) break;
      at += taken.read;
      lines += taken.lines;
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Words as a sysop's mixed text has them, one a line, from the file that
// bench/compare-with-cat.py reads too; both draw from them in the same way, so its mixed file
// begins with this text. A line that begins with "# " is a comment.
const std::vector<std::string>& mixedWords() {
  static const std::vector<std::string> words = [] {
    std::ifstream file(TOLBRIX_BENCH_WORDS);
    if (!file) throw std::runtime_error("cannot read " TOLBRIX_BENCH_WORDS);
    std::vector<std::string> read;
    for (std::string line; std::getline(file, line);)
      if (!line.empty() && !line.starts_with("# ")) read.push_back(line);
    return read;
  }();
  return words;
}
constexpr std::size_t MIXED_LINE_BYTES = 70;

// Random words from a fixed seed, a blank between two, in lines of at most MIXED_LINE_BYTES
// ended by CR LF, up to `size` bytes. The generator is a plain 64-bit LCG, which the script
// repeats exactly.
std::string mixedText(std::size_t size) {
  std::string text;
  std::string line;
  std::uint64_t state = 437;
  while (text.size() < size) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    const std::string& word = mixedWords()[(state >> 33) % mixedWords().size()];
    if (line.size() + 1 + word.size() > MIXED_LINE_BYTES) {
      text += line + "\r\n";
      line = word;
    } else {
      line += line.empty() ? "" : " ";
      line += word;
    }
  }
  return text;
}

enum class Text { DENSE, MIXED };

// The text of the UTF-8 list file, or the mixed one, in memory.
const std::string& utf8Text(Text text) {
  static const std::string dense = [] {
    const std::string line = std::string(UTF8_LINE) + "\r\n";
    std::string bytes;
    while (bytes.size() < LIST_BYTES)
      bytes += line;
    return bytes;
  }();
  static const std::string mixed = mixedText(LIST_BYTES);
  return text == Text::DENSE ? dense : mixed;
}

// The check that decides a list file's encoding, fed in the reader's pieces, on each of its paths.
void checkUtf8(benchmark::State& state, Text text, Utf8CheckPath path) {
  if (!runsHere(path)) {
    state.SkipWithError("the processor cannot take this path");
    return;
  }
  const std::string_view bytes = utf8Text(text);
  for (auto _ : state) {
    Utf8Check check(path);
    for (std::size_t at = 0; at < bytes.size(); at += READ_PIECE_BYTES)
      check.feed(bytes.substr(at, READ_PIECE_BYTES));
    benchmark::DoNotOptimize(check.whole());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The conversion of a UTF-8 list file, piece by piece as the reader converts it, on each of its
// paths.
void convertUtf8(benchmark::State& state, Text text, ConversionPath path) {
  if (!runsHere(path)) {
    state.SkipWithError("the processor cannot take this path");
    return;
  }
  const std::string_view bytes = utf8Text(text);
  const auto out = std::make_unique<char[]>(Utf8Converter::roomFor(READ_PIECE_BYTES));
  for (auto _ : state) {
    Utf8Converter converter(path);
    for (std::size_t at = 0; at < bytes.size(); at += READ_PIECE_BYTES) {
      const bool last = at + READ_PIECE_BYTES >= bytes.size();
      benchmark::DoNotOptimize(converter.convert(bytes.substr(at, READ_PIECE_BYTES), out.get(),
                                                 last ? TextEnd::REACHED : TextEnd::MORE_FOLLOWS));
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(converter.unmapped().count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

using enum ListEncoding;
BENCHMARK_CAPTURE(readLines, crlf, Kind::CRLF, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, lf, Kind::LF, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, lf_as_437, Kind::LF, CP437)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, cp437, Kind::CP437, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, cp437_as_437, Kind::CP437, CP437)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, utf8, Kind::UTF8, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, utf8_as_utf8, Kind::UTF8, UTF8)->Unit(benchmark::kMillisecond);
constexpr LinePath BLOCKS = LinePath::SSE2;
constexpr LinePath LINES = LinePath::PLAIN;
BENCHMARK_CAPTURE(takeLines, crlf_sse2, Kind::CRLF, BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(takeLines, lf_sse2, Kind::LF, BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(takeLines, short_sse2, Kind::SHORT, BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, crlf, Kind::CRLF, BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, crlf_plain, Kind::CRLF, LINES)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, lf, Kind::LF, BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, lf_plain, Kind::LF, LINES)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, short, Kind::SHORT, BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, short_plain, Kind::SHORT, LINES)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, utf8, Kind::UTF8, BLOCKS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, utf8_plain, Kind::UTF8, LINES)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, cp437, Kind::CP437, BLOCKS)->Unit(benchmark::kMillisecond);
using enum Utf8CheckPath;
BENCHMARK_CAPTURE(checkUtf8, dense_plain, Text::DENSE, PLAIN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkUtf8, dense_ssse3, Text::DENSE, SSSE3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkUtf8, mixed_plain, Text::MIXED, PLAIN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkUtf8, mixed_ssse3, Text::MIXED, SSSE3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertUtf8, dense_plain, Text::DENSE, ConversionPath::PLAIN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertUtf8, dense_ssse3, Text::DENSE, ConversionPath::SSSE3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertUtf8, mixed_plain, Text::MIXED, ConversionPath::PLAIN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertUtf8, mixed_ssse3, Text::MIXED, ConversionPath::SSSE3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
