# s390x: clang for s390x-linux-gnu, tests under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(zelcond_cross_triple s390x-linux-gnu)
set(zelcond_cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/clangCross.cmake)
