// Runs one command, or the same command several times in a row, and prints the mean wall time of
// a run in nanoseconds, the largest peak resident memory of a run in KiB and the exit status of
// the last run. A small process of its own, so that the peak is the command's and not that of a
// large parent which the child starts as a copy of; and repeating a short command here, with
// nothing but a fork and a wait between two runs, gives a figure that one run of a millisecond
// cannot give.
//
//     measure [--repeat N] [--fresh FILE] [--stdout FILE] PROGRAM [ARGUMENT...]
//
// --fresh removes FILE before each run, outside the time measured, so that every run writes a
// new file; --stdout sends the command's standard output there.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Run {
  std::chrono::nanoseconds wall;
  long peakKib;
  int status;
};

Run runOnce(const char* output, char** command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDWR);
    if (out < 0 || null < 0) _exit(126);
    dup2(out, 1);
    dup2(null, 0);
    dup2(null, 2);
    setsid();
    execv(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto wall = std::chrono::steady_clock::now() - start;
  return {std::chrono::duration_cast<std::chrono::nanoseconds>(wall), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  long repeat = 1;
  const char* fresh = nullptr;
  const char* output = "/dev/null";
  for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
    if (std::strcmp(argv[first], "--repeat") == 0) {
      repeat = std::strtol(argv[first + 1], nullptr, 10);
    } else if (std::strcmp(argv[first], "--fresh") == 0) {
      fresh = argv[first + 1];
    } else if (std::strcmp(argv[first], "--stdout") == 0) {
      output = argv[first + 1];
    } else {
      break;
    }
  }
  if (first >= argc || repeat < 1) {
    std::fprintf(
        stderr,
        "usage: measure [--repeat N] [--fresh FILE] [--stdout FILE] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  std::chrono::nanoseconds total{0};
  long peak = 0;
  int status = 0;
  long runs = 0;
  for (; runs < repeat && status == 0; ++runs) {
    if (fresh != nullptr) unlink(fresh);
    const Run run = runOnce(output, argv + first);
    total += run.wall;
    peak = run.peakKib > peak ? run.peakKib : peak;
    status = run.status;
  }
  std::printf("%lld %ld %d\n", static_cast<long long>(total.count() / runs), peak, status);
  return 0;
}
