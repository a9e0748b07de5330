# Fails the configuration unless the compiler targets the architecture a
# preset names (ZELCOND_EXPECTED_ARCHITECTURE): a preset whose toolchain
# file is left out would otherwise build and test the machine's own.
include(CheckCXXSourceCompiles)

function(zelcond_expect_architecture architecture)
    set(i386_condition "defined(__i386__)")
    set(x86_64_condition "defined(__x86_64__)")
    set(arm64_condition "defined(__aarch64__)")
    set(armhf_condition "defined(__arm__) && defined(__ARM_PCS_VFP)")
    set(s390x_condition "defined(__s390x__)")
    if(NOT DEFINED ${architecture}_condition)
        message(FATAL_ERROR "zelcond: ZELCOND_EXPECTED_ARCHITECTURE is '${architecture}', "
            "not one of i386, x86_64, arm64, armhf and s390x")
    endif()
    check_cxx_source_compiles("
#if !(${${architecture}_condition})
#error another architecture
#endif
int main() { return 0; }
" ZELCOND_TARGETS_${architecture})
    if(NOT ZELCOND_TARGETS_${architecture})
        message(FATAL_ERROR "zelcond: this build is meant for ${architecture}, but ${CMAKE_CXX_COMPILER} "
            "targets another (is the preset's toolchain file in place?)")
    endif()
endfunction()
