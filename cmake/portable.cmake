# What the portable builds share: the companions compiled and linked against Debian 11's C
# library (glibc 2.31) and its libzip and libcurl, so that they start on Raspberry Pi OS bullseye
# and on every later Linux with those libraries. The including file names TOLBRIX_TRIPLET and
# TOLBRIX_DEBIAN_ARCHITECTURE. scripts/make-sysroot fetches the folder when it is missing, and
# returns at once when it is there.
set(CMAKE_SYSTEM_NAME Linux)
set(TOLBRIX_PORTABLE ON)
set(CMAKE_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-${TOLBRIX_DEBIAN_ARCHITECTURE})
cmake_path(NORMAL_PATH CMAKE_SYSROOT)
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/make-sysroot ${TOLBRIX_DEBIAN_ARCHITECTURE}
          ${CMAKE_SYSROOT}
  COMMAND_ERROR_IS_FATAL ANY)
# Debian's cross compilers read the headers of this machine's own, newer C library for the target
# (in /usr/TRIPLET/include) before the sysroot's: the build names its header folders itself, the
# compiler's own and those of its C++ library first, then the sysroot's, none from elsewhere.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} --sysroot=${CMAKE_SYSROOT} -x c++ -E -v -
  INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE TOLBRIX_SEARCH COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE ".*search starts here:\n(.*)\nEnd of search list.*" "\\1" TOLBRIX_SEARCH
                     "${TOLBRIX_SEARCH}")
string(REPLACE "\n" ";" TOLBRIX_SEARCH "${TOLBRIX_SEARCH}")
set(TOLBRIX_HEADERS -nostdinc)
foreach(folder IN LISTS TOLBRIX_SEARCH)
  string(STRIP "${folder}" folder)
  cmake_path(NORMAL_PATH folder)
  string(REGEX REPLACE "/$" "" folder "${folder}")
  if(folder MATCHES "/c\\+\\+/|/gcc(-cross)?/[^/]+/[0-9]+/include$"
     OR folder MATCHES "^${CMAKE_SYSROOT}/")
    list(APPEND TOLBRIX_HEADERS -isystem ${folder})
  endif()
endforeach()
list(JOIN TOLBRIX_HEADERS " " TOLBRIX_HEADERS)
set(CMAKE_CXX_FLAGS_INIT "${TOLBRIX_HEADERS}")
# Debian's g++ looks for the C start files and libraries beside itself, not in the sysroot:
# these come first.
set(TOLBRIX_SYSROOT_LIBRARIES
    -B${CMAKE_SYSROOT}/usr/lib/${TOLBRIX_TRIPLET} -L${CMAKE_SYSROOT}/lib/${TOLBRIX_TRIPLET}
    -L${CMAKE_SYSROOT}/usr/lib/${TOLBRIX_TRIPLET})
list(JOIN TOLBRIX_SYSROOT_LIBRARIES " " TOLBRIX_SYSROOT_LIBRARIES)
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TOLBRIX_SYSROOT_LIBRARIES}")
set(CMAKE_LIBRARY_ARCHITECTURE ${TOLBRIX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/${TOLBRIX_TRIPLET}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
