// Two symbols that the static C++ runtime of g++ 12 takes from glibc 2.32 and 2.36, given here
// for the companions linked against glibc 2.31 (Debian 11, Raspberry Pi OS bullseye), which
// lacks them. Built into those programs only; on a newer C library the program keeps its own.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

extern "C" {

// Tells the C++ runtime that it may leave out the atomic steps of its reference counts. Never:
// right whatever threads the program starts, and the cost is not seen beside a file's reading.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cppcoreguidelines-avoid-non-const-global-variables)
char __libc_single_threaded = 0;

// std::random_device's default source. The programs ask for none, but the runtime's object that
// holds it comes in with std::string.
std::uint32_t arc4random() {
  std::uint32_t value = 0;
  while (getrandom(&value, sizeof value, 0) < 0 && errno == EINTR) {
  }
  return value;
}

}  // extern "C"
