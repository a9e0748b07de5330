#!/usr/bin/env bash
# The library built as packagers and hosts build it, each build thrown
# through by the unwinding host at every height (unwindingHost.cpp), by
# zelFreeCond and by zelFreeTree: every
# throw must end in std::terminate with the exception in flight, before
# the throwing frame is unwound, and in the link-time optimised ones a
# caller that throws and catches after a release must catch.  Each build's
# thread ends, by pthread_exit and by cancellation inside
# zelFreeComparison, must run the host's cleanups above the release, and a
# backtrace from there must reach main, but in the builds whose frames
# carry no unwind entries, where the cleanups are skipped and the backtrace
# stops in the library: those are named here.  Each shared build exports
# zelFreeCond and zelFreeTree alone, whatever visibility the host compiles
# with, and on x86
# leaves no frame by an indirect jump, which would leave the frame that
# refuses exceptions before zelFreeComparison runs.
#
#  - through CMake at -Os, and with the packager's own -Os (an empty
#    ZELCOND_OPTIMIZATION), where the compiler leaves frames by tail calls,
#    and with a packager's -fno-dwarf2-cfi-asm, which the build overrides;
#  - its sources compiled by a host with the host's flags, each without
#    and with debug information (-g): -O0, -Os, -O3, without asynchronous
#    unwind tables (exceptions on, as C++ hosts build), without exceptions
#    but with unwind tables, gcc writing the unwind entries itself
#    (-fno-dwarf2-cfi-asm, with exceptions and without), without any unwind
#    tables or exceptions, and on x86 with Intel assembler syntax; and with
#    ZELCOND_STATIC, whose shared build exports none of the library's
#    symbols;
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
# usage: unwindingBuilds.sh SOURCE_DIR WORK_DIR HOST TARGET_FLAG CXX CC READELF OBJDUMP [EMULATOR...]
#   HOST is zelcond_unwinding_host_cxx17, TARGET_FLAG -m32, -m64 or
#   --target=TRIPLE; ZELCOND_RECURSION_LEVELS and ZELCOND_PATH_SEGMENTS,
#   the library's defaults, are in the environment
set -euo pipefail
source_dir=$1 work=$2 host=$3 target=$4 cxx=$5 cc=$6 readelf=$7 objdump=$8
emulator=("${@:9}")
cross=false
((${#emulator[@]} == 0)) || cross=true
sources=("$source_dir/src/zelFreeCond.cpp" "$source_dir/src/zelFreeTree.cpp")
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
    ended=$(run_host "$dir" "$program" throw pointer; run_host "$dir" "$program" throw c
        run_host "$dir" "$program" throw tree)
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

# Ends threads inside the build in DIR and takes backtraces there: at
# every height the host's cleanups must have run and the backtrace reached
# main or, where EXPECTED is skipped (the library's frames carry no unwind
# entries), the cleanups been skipped and the backtrace stopped short.
unwind_through() {
    local name=$1 dir=$2 expected=$3 ended traced reach=reaches
    [[ $expected == skipped ]] && reach='does NOT reach'
    ended=$(run_host "$dir" "$host" thread-exit; run_host "$dir" "$host" cancel
        run_host "$dir" "$host" thread-exit tree; run_host "$dir" "$host" cancel tree)
    traced=$(run_host "$dir" "$host" backtrace; run_host "$dir" "$host" backtrace tree)
    local threads as_expected traces traced_as_expected
    threads=$(grep -c ' levels: the thread ended inside zelFreeComparison;' <<<"$ended" || true)
    as_expected=$(grep -c "ended inside zelFreeComparison; the host's cleanups above zelFreeCond $expected\$" \
        <<<"$ended" || true)
    traces=$(grep -c ' levels: the backtrace from zelFreeComparison ' <<<"$traced" || true)
    traced_as_expected=$(grep -c " levels: the backtrace from zelFreeComparison $reach main\$" <<<"$traced" || true)
    if ((threads != 8 || as_expected != threads || traces != 4 || traced_as_expected != traces)); then
        printf '%s\n' "$ended" "$traced" | head -n 6
        echo "unwindingBuilds: $name: $as_expected of 8 thread ends had their cleanups $expected," \
            "$traced_as_expected of 4 backtraces from zelFreeComparison \"$reach main\""
        failures=$((failures + 1))
    else
        echo "unwindingBuilds: $name: 8 thread ends, the host's cleanups $expected; 4 backtraces that $reach main"
    fi
}

# The library's symbols that the shared build in DIR exports must be
# EXPECTED, a list (its two routines, or none with ZELCOND_STATIC); on x86 its
# code must leave no function by a jump to an address in a register, as a
# tail call of zelFreeComparison would (free's may go through the GOT).
check_symbols_and_jumps() {
    local name=$1 dir=$2 expected=$3 exported jumps
    exported=$("$readelf" --dyn-syms -W "$dir/libzelcond.so.1" |
        awk '$5 != "LOCAL" && $7 != "UND" && $8 ~ /^zel/ { sub(/@.*/, "", $8); print $8 }' | sort | xargs)
    if [[ $exported != "$expected" ]]; then
        echo "unwindingBuilds: $name: exports \"$exported\", NOT \"$expected\""
        failures=$((failures + 1))
    fi
    [[ $target == -m* ]] || return 0
    # The library's own functions, not the C runtime's start files'.
    jumps=$("$objdump" -d -j .text "$dir/libzelcond.so.1" |
        awk '/^[0-9a-f]+ </ { own = $2 ~ /^<(zel|_ZN12_GLOBAL__N_)/ } own && /\tjmp +\*%/' || true)
    if [[ -n $jumps ]]; then
        echo "unwindingBuilds: $name: a jump to a register's address, as a tail call of zelFreeComparison:"
        echo "$jumps"
        failures=$((failures + 1))
    fi
}

# Compiles the library's sources with COMPILER and the flags given into
# DIR/zelFreeCond.o and DIR/zelFreeTree.o.
compile_sources() {
    local compiler=$1 dir=$2 source
    shift 2
    mkdir -p "$dir"
    for source in "${sources[@]}"; do
        "$compiler" "$target" -I"$source_dir/include" "$@" -c "$source" -o "$dir/$(basename "$source" .cpp).o"
    done
}

# Compiles the sources with the flags given into DIR/libzelcond.so.1.
shared_build() {
    local compiler=$1 dir=$2
    shift 2
    compile_sources "$compiler" "$dir" "$@"
    "$compiler" "$target" -shared -Wl,-soname,libzelcond.so.1 "$@" "$dir/zelFreeCond.o" "$dir/zelFreeTree.o" \
        -o "$dir/libzelcond.so.1"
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
    unwind_through "CMake, $name" "$work/$name/src" ran
    check_symbols_and_jumps "CMake, $name" "$work/$name/src" "zelFreeCond zelFreeTree"
}
if ! $cross; then
    cmake_build optimization-Os -DZELCOND_OPTIMIZATION=-Os
    cmake_build flags-Os -DZELCOND_OPTIMIZATION= -Os
    cmake_build flags-no-dwarf2-cfi-asm -DZELCOND_OPTIMIZATION= -O2 -fno-dwarf2-cfi-asm
fi

# Without unwind tables the frames carry no entries (clang for 32-bit ARM
# and s390x writes none without exceptions unless asked): a forced unwind
# stops there, and the thread ends without the cleanups.
host_builds=("-O0" "-Os" "-O3" "-O2 -fno-asynchronous-unwind-tables" "-O2 -fno-exceptions -funwind-tables"
    "-O2 -fno-dwarf2-cfi-asm" "-O2 -fno-exceptions -fno-dwarf2-cfi-asm"
    "-O2 -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables")
[[ $target == -m* ]] && host_builds+=("-O2 -masm=intel")
tables_need_exceptions=false
[[ $target == --target=arm-* || $target == --target=s390x-* ]] && tables_need_exceptions=true
compilers=("$cxx")
! $cross && command -v clang++ >/dev/null && compilers+=(clang++)
for compiler in "${compilers[@]}"; do
    for flags in "${host_builds[@]}"; do
        for debug in "" " -g"; do
            cleanups=ran
            if [[ $flags == *-fno-unwind-tables* ]] ||
                { $tables_need_exceptions && [[ $flags == *-fno-exceptions* && $flags != *-funwind-tables* ]]; }; then
                cleanups=skipped
            fi
            name="$(basename "$compiler") $target, host flags $flags$debug"
            dir=$work/$(tr -c 'a-zA-Z0-9\n' _ <<<"$name")
            # shellcheck disable=SC2086 # the flags are a list of words
            shared_build "$compiler" "$dir" -std=c++17 -fPIC $flags$debug
            throw_through "$name" "$dir"
            unwind_through "$name" "$dir" "$cleanups"
            check_symbols_and_jumps "$name" "$dir" "zelFreeCond zelFreeTree"
        done
    done
    # Vendored into a host library of its own with default visibility,
    # beside the host's zelFreeComparison, as a plugin is.
    name="$(basename "$compiler") $target, vendored into a plugin, -O2 -DZELCOND_STATIC"
    dir=$work/$(tr -c 'a-zA-Z0-9\n' _ <<<"$name")
    mkdir -p "$dir"
    "$cc" "$target" -I"$source_dir/include" -fPIC -O2 -DZELCOND_STATIC -DPLUGIN=vendored \
        -c "$source_dir/tests/plugins/plugin.c" -o "$dir/plugin.o"
    compile_sources "$compiler" "$dir" -std=c++17 -fPIC -O2 -DZELCOND_STATIC
    "$compiler" "$target" -shared "$dir/zelFreeCond.o" "$dir/zelFreeTree.o" "$dir/plugin.o" -o "$dir/libzelcond.so.1"
    check_symbols_and_jumps "$name" "$dir" ""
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
shared_build "$cxx" "$profiled" "${library_flags[@]}" -O2 -fprofile-use -Wno-missing-profile
cold=$(nm "$profiled/zelFreeCond.o" | grep -c '\.cold' || true)
if ((cold == 0)); then
    echo "unwindingBuilds: the profile-guided build split off no cold code: nothing is checked"
    failures=$((failures + 1))
fi
throw_through "$(basename "$cxx") $target, profile-guided ($cold functions with cold code)" "$profiled"
unwind_through "$(basename "$cxx") $target, profile-guided" "$profiled" ran
check_symbols_and_jumps "$(basename "$cxx") $target, profile-guided" "$profiled" "zelFreeCond zelFreeTree"

# Link-time optimised hosts: the link compiles the library again, with the
# flags its objects carry, and may inline across it.
lto=$work/lto
mkdir -p "$lto"
host_flags=(-I"$source_dir/include" -DZELCOND_RECURSION_LEVELS="$ZELCOND_RECURSION_LEVELS"
    -DZELCOND_PATH_SEGMENTS="$ZELCOND_PATH_SEGMENTS" -O2)
"$cc" "$target" "${host_flags[@]}" -flto -fexceptions -c "$source_dir/tests/releaseFromC.c" -o "$lto/releaseFromC.o"

# The static library, in a program linked without asynchronous unwind
# tables; its host's zelFreeComparison large, then small.
compile_sources "$cxx" "$lto" "${host_flags[@]}" -DZELCOND_STATIC "${library_flags[@]}" -flto
ar rcs "$lto/libzelcond.a" "$lto/zelFreeCond.o" "$lto/zelFreeTree.o"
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
    compile_sources "$compiler" "$lto/$name-objects" "${host_flags[@]}" -DZELCOND_STATIC "${library_flags[@]}" "$lto_flag"
    local objects=("$lto/$name-objects/zelFreeCond.o" "$lto/$name-objects/zelFreeTree.o")
    "$compiler" "$target" "${host_flags[@]}" -DZELCOND_STATIC -DZELCOND_SMALL_COMPARISON "$lto_flag" "$@" -rdynamic \
        "$source_dir/tests/unwindingHost.cpp" "${objects[@]}" "$lto/releaseFromC.o" -lpthread -ldl -o "$lto/$name"
    throw_through "$(basename "$compiler") $target, vendored, $lto_flag, small comparison" "$lto" "$lto/$name"
    "$compiler" "$target" "${host_flags[@]}" -DZELCOND_STATIC "$lto_flag" "$@" \
        "$source_dir/tests/catchAfterRelease.cpp" "${objects[@]}" -o "$lto/$name-catching"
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
