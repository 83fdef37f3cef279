# The processor of the Pi Zero and Pi 1 (ARMv6 with VFP), with Debian's armhf compiler. ARMv6 has
# no Thumb-2, so the code is ARM's own; "kz" gives the 64-bit exclusive loads and stores that make
# 64-bit atomics lock-free, which the code checks as it compiles. Debian's armhf libraries are
# built for ARMv7, so what this build shows is that tolbrix's own code compiles for ARMv6; a
# program for a Pi Zero links against the C and C++ libraries of Raspberry Pi OS, built for ARMv6.
set(CMAKE_SYSTEM_PROCESSOR armv6l)
set(TOLBRIX_TRIPLET arm-linux-gnueabihf)
set(TOLBRIX_DEBIAN_ARCHITECTURE armhf)
set(TOLBRIX_QEMU_NAME qemu-arm-static)
set(CMAKE_CXX_FLAGS_INIT "-march=armv6kz+fp -mfpu=vfp -mfloat-abi=hard -marm")
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux.cmake)
