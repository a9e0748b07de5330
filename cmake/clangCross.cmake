# Cross builds with clang and Debian's cross sysroots (libc6-dev-ARCH-cross,
# libstdc++-12-dev-ARCH-cross, libgcc-12-dev-ARCH-cross and binutils-TRIPLE),
# which install beside g++-multilib where the cross gcc packages conflict
# with it.  The programs built run under qemu-user, with the sysroot as the
# root for their loader and libraries.
#
# The toolchain file of each target sets zelcond_cross_triple and
# zelcond_cross_qemu, then includes this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${zelcond_cross_triple})
set(CMAKE_CXX_COMPILER_TARGET ${zelcond_cross_triple})

set(CMAKE_FIND_ROOT_PATH /usr/${zelcond_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${zelcond_cross_qemu} -L /usr/${zelcond_cross_triple})
