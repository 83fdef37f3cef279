// Throughput of the list-file reader and of the message assembly, in bytes of list file a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cmdline/reply_settings.h"
#include "packet/list_reader.h"
#include "packet/message_header.h"
#include "packet/message_text.h"

namespace {

using namespace tolbrix;

constexpr std::size_t LIST_BYTES = 16 << 20;

enum class Kind { CRLF, LF, UTF8, CP437 };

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
// A DOS bulletin's line: box drawing, accented letters and a degree sign, never 0xE3 (which would
// be spelled out).
constexpr std::string_view CP437_LINE =
    "\xBA Caf\x82 \x84rger \xB3 20 \xF8"
    "C \xCD\xCD\xCD\xCD \xAB off \xBB xxxxxxxxxxxxxxxxxxxxxxxxxx";
static_assert(CP437_LINE.size() == ASCII_LINE.size());

// A list file of 60-byte lines in the temporary folder, made once per kind.
const std::string& listFile(Kind kind) {
  static std::array<std::string, 4> names;
  std::string& name = names[static_cast<std::size_t>(kind)];
  if (name.empty()) {
    const char* suffixes[] = {"-crlf", "-lf", "-utf8", "-cp437"};
    name = (std::filesystem::temp_directory_path() /
            ("tolbrix-bench-" + std::to_string(getpid()) + suffixes[static_cast<int>(kind)]))
               .string();
    std::ofstream out(name, std::ios::binary);
    const std::string_view text = kind == Kind::UTF8    ? UTF8_LINE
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

void assembleMessages(benchmark::State& state, Kind kind) {
  const std::string& name = listFile(kind);
  const MessageHeader header = buildMessageHeader(defaultSettings(), {1'700'000'000, 0});
  for (auto _ : state) {
    ListReader reader = ListReader::open(name);
    CountingOutlet outlet;
    convertListFile(reader, header, outlet);
    benchmark::DoNotOptimize(outlet.built());
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(name)));
}

using enum ListEncoding;
BENCHMARK_CAPTURE(readLines, crlf, Kind::CRLF, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, lf, Kind::LF, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, lf_as_437, Kind::LF, CP437)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, cp437, Kind::CP437, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, cp437_as_437, Kind::CP437, CP437)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, utf8, Kind::UTF8, DETECT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, utf8_as_utf8, Kind::UTF8, UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, crlf, Kind::CRLF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, lf, Kind::LF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, cp437, Kind::CP437)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, utf8, Kind::UTF8)->Unit(benchmark::kMillisecond);

}  // namespace
