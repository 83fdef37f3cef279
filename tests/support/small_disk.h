// A small file system of the test's own, that fills up: a tmpfs, which only root may mount.
#pragma once

#include <cstddef>
#include <filesystem>

namespace tolbrix::test {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` on a new folder of that name; see mounted().
  SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace tolbrix::test
