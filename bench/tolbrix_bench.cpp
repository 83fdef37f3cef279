// Throughput of the list-file reader and of the message assembly, in bytes of list file a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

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

// A list file of 60-byte lines in the temporary folder, made once per line end.
const std::string& listFile(std::string_view lineEnd) {
  static std::string crlf;
  static std::string lf;
  std::string& name = lineEnd == "\r\n" ? crlf : lf;
  if (name.empty()) {
    name = (std::filesystem::temp_directory_path() /
            ("tolbrix-bench-" + std::to_string(getpid()) + (lineEnd == "\r\n" ? "-crlf" : "-lf")))
               .string();
    std::ofstream out(name, std::ios::binary);
    const std::string line = std::string(60, 'x') + std::string(lineEnd);
    for (std::size_t written = 0; written < LIST_BYTES; written += line.size())
      out << line;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(crlf, ignored);
      std::filesystem::remove(lf, ignored);
    });
  }
  return name;
}

void readLines(benchmark::State& state, std::string_view lineEnd) {
  const std::string& name = listFile(lineEnd);
  for (auto _ : state) {
    ListReader reader = ListReader::open(name);
    std::size_t lines = 0;
    while (!reader.atEnd()) {
      benchmark::DoNotOptimize(reader.readLine().data());
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(name)));
}

void assembleMessages(benchmark::State& state, std::string_view lineEnd) {
  const std::string& name = listFile(lineEnd);
  const MessageHeader header = buildMessageHeader(defaultSettings(), {1'700'000'000, 0});
  for (auto _ : state) {
    ListReader reader = ListReader::open(name);
    std::size_t written = 0;
    convertListFile(reader, header, [&written](std::string_view block, std::string_view text) {
      written += block.size() + text.size();
    });
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(name)));
}

BENCHMARK_CAPTURE(readLines, crlf, "\r\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readLines, lf, "\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, crlf, "\r\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(assembleMessages, lf, "\n")->Unit(benchmark::kMillisecond);

}  // namespace
