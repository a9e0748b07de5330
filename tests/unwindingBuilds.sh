#!/usr/bin/env bash
# The library built as packagers and hosts build it, each build thrown
# through by the unwinding host at every height (unwindingHost.cpp): every
# throw must end in std::terminate with the exception in flight, and in
# the link-time optimised ones a caller that throws and catches after a
# release must catch.  Each build's thread ends, by pthread_exit and by
# cancellation inside zelFreeComparison, must run the host's cleanups
# above the release, but in the builds whose frames carry no unwind
# entries, where they are skipped: those are named here.
#
#  - through CMake at -Os, and with the packager's own -Os (an empty
#    ZELCOND_OPTIMIZATION), where the compiler leaves frames by tail calls,
#    and with a packager's -fno-dwarf2-cfi-asm, which the build overrides;
#  - its one source compiled by a host with the host's flags: -O0, -Os,
#    -O3, without asynchronous unwind tables (exceptions on, as C++ hosts
#    build), without exceptions but with unwind tables, gcc writing the
#    unwind entries itself (-fno-dwarf2-cfi-asm, with exceptions and
#    without), without any unwind tables or exceptions, and on x86 with
#    Intel assembler syntax;
#  - profile-guided (gcc), trained on trees without comparisons, so that
#    the calls of zelFreeComparison are split off as cold code;
#  - link-time optimised: the static library (gcc) in a program linked
#    without asynchronous unwind tables, and the source compiled into a
#    host whose zelFreeComparison is small enough to be inlined into the
#    walk, by gcc and by clang (full and thin).
#
# Each build but the link-time optimised ones is a libzelcond.so.1 that
# the host built with the project finds through LD_LIBRARY_PATH.  clang++
# builds them too where it is installed.  A cross build, run under an
# emulator, has the builds with a host's own flags alone, by its compiler.
#
# usage: unwindingBuilds.sh SOURCE_DIR WORK_DIR HOST TARGET_FLAG CXX CC [EMULATOR...]
#   HOST is zelcond_unwinding_host_cxx17, TARGET_FLAG -m32, -m64 or
#   --target=TRIPLE; ZELCOND_RECURSION_LEVELS and ZELCOND_PATH_SEGMENTS,
#   the library's defaults, are in the environment
set -euo pipefail
source_dir=$1 work=$2 host=$3 target=$4 cxx=$5 cc=$6
emulator=("${@:7}")
cross=false
((${#emulator[@]} == 0)) || cross=true
source=$source_dir/src/zelFreeCond.cpp
# What src/CMakeLists.txt gives the library, for the builds that start from it.
library_flags=(-std=c++17 -fPIC -fvisibility=hidden -fno-exceptions -fno-rtti -fasynchronous-unwind-tables)
failures=0

rm -rf "$work"
mkdir -p "$work"

# Runs PROGRAM, a host, with the check named by the other arguments on the
# build in DIR; prints what it printed.
run_host() {
    local dir=$1 program=$2
    shift 2
    LD_LIBRARY_PATH=$dir "${emulator[@]}" "$program" "$@" 2>&1 | grep -v 'no version information available' || true
}

# Throws through the build in DIR by the host: the output's last lines on
# a failure, one line in all.
throw_through() {
    local name=$1 dir=$2 program=${3:-$host} ended
    ended=$(run_host "$dir" "$program" throw pointer; run_host "$dir" "$program" throw c)
    local cases terminated
    cases=$(grep -c ' levels, comparison ' <<<"$ended" || true)
    terminated=$(grep -c 'std::terminate with the exception in flight (' <<<"$ended" || true)
    if ((cases == 0 || cases != terminated)); then
        grep -E 'NOT|came out' <<<"$ended" | head -n 5
        echo "unwindingBuilds: $name: $terminated of $cases throws ended in std::terminate"
        failures=$((failures + 1))
    else
        echo "unwindingBuilds: $name: $terminated of $cases throws ended in std::terminate, in flight"
    fi
}

# The catching host of a link-time optimised build: main must catch.
catch_after_release() {
    local name=$1 program=$2 caught
    caught=$("$program" 2>&1 || true)
    if [[ $caught != *'caught its own exception after the release'* ]]; then
        echo "unwindingBuilds: $name: the caller of zelFreeCond did NOT catch its own exception: $caught"
        failures=$((failures + 1))
    else
        echo "unwindingBuilds: $name: $caught"
    fi
}

# Ends threads inside the build in DIR: the host's cleanups must have run
# at every height, or, where EXPECTED is skipped, been skipped at every one.
end_threads() {
    local name=$1 dir=$2 expected=$3 ended
    ended=$(run_host "$dir" "$host" thread-exit; run_host "$dir" "$host" cancel)
    local threads as_expected
    threads=$(grep -c ' levels: the thread ended inside zelFreeComparison;' <<<"$ended" || true)
    as_expected=$(grep -c "ended inside zelFreeComparison; the host's cleanups above zelFreeCond $expected\$" \
        <<<"$ended" || true)
    if ((threads != 4 || as_expected != threads)); then
        echo "$ended" | head -n 4
        echo "unwindingBuilds: $name: $as_expected of 4 thread ends had their cleanups $expected"
        failures=$((failures + 1))
    else
        echo "unwindingBuilds: $name: 4 thread ends, the host's cleanups $expected"
    fi
}

# Compiles the one source with the flags given into DIR/libzelcond.so.1.
shared_build() {
    local compiler=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    "$compiler" "$target" -I"$source_dir/include" "$@" -c "$source" -o "$dir/zelFreeCond.o"
    "$compiler" "$target" -shared -Wl,-soname,libzelcond.so.1 "$@" "$dir/zelFreeCond.o" -o "$dir/libzelcond.so.1"
}

# Through CMake, as the packager's routes give the optimisation.
cmake_build() {
    local name=$1
    shift
    cmake -S "$source_dir" -B "$work/$name" -DCMAKE_BUILD_TYPE=None -DZELCOND_BUILD_TESTS=OFF \
        -DZELCOND_BUILD_DEMO=OFF -DZELCOND_INSTALL=OFF -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
        "-DCMAKE_CXX_FLAGS=$target ${*:2}" "-DCMAKE_SHARED_LINKER_FLAGS=$target" "$1" >"$work/$name.log" 2>&1 &&
        cmake --build "$work/$name" --target zelcond >>"$work/$name.log" 2>&1 ||
        { tail -n 20 "$work/$name.log"; return 1; }
    throw_through "CMake, $name" "$work/$name/src"
    end_threads "CMake, $name" "$work/$name/src" ran
}
if ! $cross; then
    cmake_build optimization-Os -DZELCOND_OPTIMIZATION=-Os
    cmake_build flags-Os -DZELCOND_OPTIMIZATION= -Os
    cmake_build flags-no-dwarf2-cfi-asm -DZELCOND_OPTIMIZATION= -O2 -fno-dwarf2-cfi-asm
fi

# Without unwind tables the frames carry no entries (clang for 32-bit ARM
# and s390x writes none without exceptions unless asked), and where gcc
# writes them itself (-fno-dwarf2-cfi-asm) with exceptions off, the frame
# that calls zelFreeComparison has none: a forced unwind stops there, and
# the thread ends without the cleanups.
host_builds=("-O0" "-Os" "-O3" "-O2 -fno-asynchronous-unwind-tables" "-O2 -fno-exceptions -funwind-tables"
    "-O2 -fno-dwarf2-cfi-asm" "-O2 -fno-exceptions -fno-dwarf2-cfi-asm"
    "-O2 -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables")
[[ $target == -m* ]] && host_builds+=("-O2 -masm=intel")
tables_need_exceptions=false
[[ $target == --target=arm-* || $target == --target=s390x-* ]] && tables_need_exceptions=true
compilers=("$cxx")
! $cross && command -v clang++ >/dev/null && compilers+=(clang++)
for compiler in "${compilers[@]}"; do
    is_gcc=false
    "$compiler" --version | grep -q "clang version" || is_gcc=true
    for flags in "${host_builds[@]}"; do
        cleanups=ran
        if [[ $flags == *-fno-unwind-tables* ]] ||
            { $is_gcc && [[ $flags == *-fno-exceptions*-fno-dwarf2-cfi-asm* ]]; } ||
            { $tables_need_exceptions && [[ $flags == *-fno-exceptions* && $flags != *-funwind-tables* ]]; }; then
            cleanups=skipped
        fi
        name="$(basename "$compiler") $target, host flags $flags"
        dir=$work/$(tr -c 'a-zA-Z0-9\n' _ <<<"$name")
        # shellcheck disable=SC2086 # the flags are a list of words
        shared_build "$compiler" "$dir" -std=c++17 -fPIC $flags
        throw_through "$name" "$dir"
        end_threads "$name" "$dir" "$cleanups"
    done
done

if $cross; then
    ((failures == 0))
    exit
fi

# Profile-guided: trained where zelFreeComparison is never called, so that
# gcc moves its calls out into cold code of their own.
profiled=$work/profile
shared_build "$cxx" "$profiled" "${library_flags[@]}" -O2 -fprofile-generate
LD_LIBRARY_PATH=$profiled "$host" train
shared_build "$cxx" "$profiled" "${library_flags[@]}" -O2 -fprofile-use
cold=$(nm "$profiled/zelFreeCond.o" | grep -c '\.cold' || true)
if ((cold == 0)); then
    echo "unwindingBuilds: the profile-guided build split off no cold code: nothing is checked"
    failures=$((failures + 1))
fi
throw_through "$(basename "$cxx") $target, profile-guided ($cold functions with cold code)" "$profiled"
end_threads "$(basename "$cxx") $target, profile-guided" "$profiled" ran

# Link-time optimised hosts: the link compiles the library again, with the
# flags its objects carry, and may inline across it.
lto=$work/lto
mkdir -p "$lto"
host_flags=(-I"$source_dir/include" -DZELCOND_RECURSION_LEVELS="$ZELCOND_RECURSION_LEVELS"
    -DZELCOND_PATH_SEGMENTS="$ZELCOND_PATH_SEGMENTS" -O2)
"$cc" "$target" "${host_flags[@]}" -flto -fexceptions -c "$source_dir/tests/releaseFromC.c" -o "$lto/releaseFromC.o"

# The static library, in a program linked without asynchronous unwind
# tables; its host's zelFreeComparison large, then small.
"$cxx" "$target" "${host_flags[@]}" -DZELCOND_STATIC "${library_flags[@]}" -flto -c "$source" -o "$lto/zelFreeCond.o"
ar rcs "$lto/libzelcond.a" "$lto/zelFreeCond.o"
for comparison in large small; do
    defines=(-DZELCOND_STATIC)
    [[ $comparison == small ]] && defines+=(-DZELCOND_SMALL_COMPARISON)
    "$cxx" "$target" "${host_flags[@]}" "${defines[@]}" -flto -fno-asynchronous-unwind-tables -rdynamic \
        "$source_dir/tests/unwindingHost.cpp" "$lto/releaseFromC.o" "$lto/libzelcond.a" -lpthread -ldl \
        -o "$lto/static-$comparison"
    throw_through "$(basename "$cxx") $target, static, link-time optimised, $comparison comparison" "$lto" \
        "$lto/static-$comparison"
done
"$cxx" "$target" "${host_flags[@]}" -DZELCOND_STATIC -flto "$source_dir/tests/catchAfterRelease.cpp" \
    "$lto/libzelcond.a" -o "$lto/static-catching"
catch_after_release "$(basename "$cxx") $target, static, link-time optimised" "$lto/static-catching"

# The source compiled into the host, which a small zelFreeComparison lets
# link-time optimisation inline into the walk, and one call of zelFreeCond
# into main.
vendored_lto() {
    local name=$1 compiler=$2 lto_flag=$3
    shift 3
    "$compiler" "$target" "${host_flags[@]}" -DZELCOND_STATIC "${library_flags[@]}" "$lto_flag" -c "$source" \
        -o "$lto/$name.o"
    "$compiler" "$target" "${host_flags[@]}" -DZELCOND_STATIC -DZELCOND_SMALL_COMPARISON "$lto_flag" "$@" -rdynamic \
        "$source_dir/tests/unwindingHost.cpp" "$lto/$name.o" "$lto/releaseFromC.o" -lpthread -ldl -o "$lto/$name"
    throw_through "$(basename "$compiler") $target, vendored, $lto_flag, small comparison" "$lto" "$lto/$name"
    "$compiler" "$target" "${host_flags[@]}" -DZELCOND_STATIC "$lto_flag" "$@" \
        "$source_dir/tests/catchAfterRelease.cpp" "$lto/$name.o" -o "$lto/$name-catching"
    catch_after_release "$(basename "$compiler") $target, vendored, $lto_flag" "$lto/$name-catching"
}
vendored_lto gcc-lto "$cxx" -flto
if command -v clang++ >/dev/null && command -v ld.lld >/dev/null; then
    # clang's bitcode for the C code, which gcc's LTO objects are not.
    clang "$target" "${host_flags[@]}" -flto -fexceptions -c "$source_dir/tests/releaseFromC.c" \
        -o "$lto/releaseFromC.o"
    vendored_lto clang-lto clang++ -flto -fuse-ld=lld
    vendored_lto clang-thinlto clang++ -flto=thin -fuse-ld=lld
fi

((failures == 0))
