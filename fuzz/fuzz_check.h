// What the fuzz targets share: an invariant check that aborts, and list-file bytes as an open
// file without touching the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/file_system.h"

#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

namespace tolbrix::fuzz {

// The bytes in an anonymous file in memory, positioned at its start.
inline FileHandle memoryFile(std::string_view bytes) {
  const int fd = memfd_create("list", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(written > 0);
    done += static_cast<std::size_t>(written);
  }
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  return FileHandle(fd);
}

}  // namespace tolbrix::fuzz
