/*
 * Mounts a tmpfs of a given size for the object's lifetime; a refused mount leaves mounted_ false
 * and the plain folder in place.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

#include <string>

namespace tolbrix::test {

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes) : path_(folder) {
  std::filesystem::create_directory(path_);
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = mount("tolbrix-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                   options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Detaching works even while a file there is still open.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace tolbrix::test
