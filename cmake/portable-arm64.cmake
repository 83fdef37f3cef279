# The portable companions for arm64, against Debian 11's libraries of arm64.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/portable.cmake)
