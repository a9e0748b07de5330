# arm64: clang for aarch64-linux-gnu, tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zelcond_cross_triple aarch64-linux-gnu)
set(zelcond_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/clangCross.cmake)
