# Fails the configuration when CMAKE_TOOLCHAIN_FILE names another file than
# the one the build directory was first configured with, which CMake would
# ignore: a directory configured for x86-64 and then given the i386
# toolchain file would go on building the x86-64 library.
function(zelcond_require_same_toolchain)
    set(named "${CMAKE_TOOLCHAIN_FILE}")
    # A relative path is found as CMake finds it on the first configure:
    # from the build directory, else from the source directory.
    if(named AND NOT IS_ABSOLUTE "${named}")
        if(EXISTS "${CMAKE_BINARY_DIR}/${named}")
            set(named "${CMAKE_BINARY_DIR}/${named}")
        else()
            set(named "${CMAKE_SOURCE_DIR}/${named}")
        endif()
    endif()
    if(named)
        file(REAL_PATH "${named}" named)
    endif()
    if(NOT DEFINED ZELCOND_CONFIGURED_TOOLCHAIN)
        set(ZELCOND_CONFIGURED_TOOLCHAIN "${named}" CACHE INTERNAL
            "The toolchain file this build directory was first configured with")
    elseif(NOT named STREQUAL ZELCOND_CONFIGURED_TOOLCHAIN)
        set(was "no toolchain file")
        if(ZELCOND_CONFIGURED_TOOLCHAIN)
            set(was "${ZELCOND_CONFIGURED_TOOLCHAIN}")
        endif()
        message(FATAL_ERROR "zelcond: ${CMAKE_BINARY_DIR} was configured with ${was}, for "
            "${CMAKE_SYSTEM_PROCESSOR} with ${CMAKE_SIZEOF_VOID_P}-byte pointers, and CMake reads a "
            "toolchain file only when a build directory is first configured: this one would go on "
            "building what it built.  Configure a new build directory for each architecture, e.g. "
            "cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-gnu.cmake")
    endif()
endfunction()
