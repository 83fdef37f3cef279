# What the toolchain files of the ARM builds share: Debian's cross compiler for TRIPLET, the
# libraries of that architecture that multiarch installs beside the native ones (libzip-dev:arm64,
# say), and qemu-user to run the tests where the machine is of another kind.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${TOLBRIX_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TOLBRIX_TRIPLET})
# Headers and libraries of the target only, programs of the build machine only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /)
find_program(TOLBRIX_QEMU ${TOLBRIX_QEMU_NAME})
if(TOLBRIX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLBRIX_QEMU})
endif()
# pkg-config (which FindCURL asks first) reads the target's .pc files, not the build machine's,
# whose include folder holds the build machine's own C library headers.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TOLBRIX_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
