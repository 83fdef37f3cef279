# 64-bit ARM (arm64): Raspberry Pi OS 64-bit, the Pi 3 and later.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOLBRIX_TRIPLET aarch64-linux-gnu)
set(TOLBRIX_DEBIAN_ARCHITECTURE arm64)
set(TOLBRIX_QEMU_NAME qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
