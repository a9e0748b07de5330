# armhf: clang for arm-linux-gnueabihf, tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(zelcond_cross_triple arm-linux-gnueabihf)
set(zelcond_cross_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/clangCross.cmake)
