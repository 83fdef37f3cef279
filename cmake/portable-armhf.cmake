# The portable companions for armhf (ARMv7), against Debian 11's libraries of armhf.
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabihf.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/portable.cmake)
