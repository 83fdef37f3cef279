# 32-bit ARM with hardware floating point (armhf, ARMv7 and later): Raspberry Pi OS 32-bit on the
# Pi 2 and later.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOLBRIX_TRIPLET arm-linux-gnueabihf)
set(TOLBRIX_DEBIAN_ARCHITECTURE armhf)
set(TOLBRIX_QEMU_NAME qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
