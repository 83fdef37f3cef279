// tolbrix-check: checks a packet message file and shows what it holds, before it is uploaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "check/check_report.h"
#include "check/packet_check.h"

namespace {

constexpr int EXIT_SOUND = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr int EXIT_TROUBLE = 2;

constexpr std::string_view USAGE =
    "usage: tolbrix-check [--json | --text N | --text all] FILE.MSG\n"
    "\n"
    "Checks a QWK packet message file and lists its messages: number, offset, status,\n"
    "conference, date and time, To, From, Subject, blocks and lines. Every problem a receiving\n"
    "board would trip over is reported with its byte offset. The file is only read.\n"
    "\n"
    "  --json       the listing and the problems as one JSON object\n"
    "  --text N     the text of message N, one line per line, as UTF-8\n"
    "  --text all   the text of every message, with a separator line between them\n"
    "  --help       this text\n"
    "\n"
    "Exit status: 0 the file is sound, 1 a problem was found, 2 the file could not be read or\n"
    "the command line is wrong.\n";

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int usageError(std::string_view message) {
  print(stderr, "tolbrix-check: " + std::string(message) + "\n");
  print(stderr, "Try 'tolbrix-check --help'.\n");
  return EXIT_TROUBLE;
}

std::optional<std::string> readFile(const char* name, std::string& failure) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failure = std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    failure = std::strerror(EISDIR);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

struct Request {
  bool json = false;
  std::optional<std::string> text;  // a message number or "all"
  const char* file = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tolbrix::check;
  Request request;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      print(stdout, USAGE);
      return EXIT_SOUND;
    }
    if (argument == "--json") {
      request.json = true;
    } else if (argument == "--text") {
      if (i + 1 == argc) return usageError("--text needs a message number or 'all'");
      request.text = argv[++i];
    } else if (argument.starts_with("-") && argument != "-") {
      return usageError("unknown option " + std::string(argument));
    } else if (request.file != nullptr) {
      return usageError("give one file");
    } else {
      request.file = argv[i];
    }
  }
  if (request.file == nullptr) return usageError("give the packet message file to check");
  if (request.json && request.text) return usageError("--json and --text cannot be combined");

  std::string failure;
  const std::optional<std::string> bytes = readFile(request.file, failure);
  if (!bytes) {
    print(stderr,
          "tolbrix-check: cannot read " + std::string(request.file) + ": " + failure + "\n");
    return EXIT_TROUBLE;
  }
  const PacketCheck check = checkPacket(*bytes);
  const int verdict = check.sound() ? EXIT_SOUND : EXIT_PROBLEMS;

  if (request.json) {
    print(stdout, jsonReport(check));
  } else if (!request.text) {
    print(stdout, listing(check));
  } else if (*request.text == "all") {
    print(stdout, allTexts(check));
  } else {
    const std::string& wanted = *request.text;
    const bool digits =
        !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
    const std::size_t number = digits && wanted.size() < 10 ? std::stoul(wanted) : 0;
    if (number == 0 || number > check.messages.size()) {
      return usageError("there is no message " + wanted + " (the file holds " +
                        std::to_string(check.messages.size()) + ")");
    }
    print(stdout, messageText(check.messages[number - 1]));
  }
  return verdict;
}
