# The portable companions for x86-64: this machine's own g++, against Debian 11's libraries.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER g++)
set(TOLBRIX_TRIPLET x86_64-linux-gnu)
set(TOLBRIX_DEBIAN_ARCHITECTURE amd64)
include(${CMAKE_CURRENT_LIST_DIR}/portable.cmake)
