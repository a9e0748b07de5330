#!/usr/bin/env bash
# The library built as packagers and hosts build it, each build thrown
# through by the unwinding host at every height (unwindingHost.cpp): every
# throw must end in std::terminate with the exception in flight.
#
#  - through CMake at -Os, and with the packager's own -Os (an empty
#    ZELCOND_OPTIMIZATION), where the compiler leaves frames by tail calls;
#  - its one source compiled by a host with the host's flags: -O0, -Os,
#    -O3, without asynchronous unwind tables (exceptions on, as C++ hosts
#    build), and without any unwind tables or exceptions;
#  - profile-guided (gcc), trained on trees without comparisons, so that
#    the calls of zelFreeComparison are split off as cold code;
#  - the static library with link-time optimisation (gcc) in a program
#    linked without asynchronous unwind tables.
#
# Each build but the last is a libzelcond.so.1 that the host built with
# the project finds through LD_LIBRARY_PATH.  clang++ builds them too where
# it is installed.
#
# usage: unwindingBuilds.sh SOURCE_DIR WORK_DIR HOST TARGET_FLAG CXX CC
#   HOST is zelcond_unwinding_host_cxx17, TARGET_FLAG -m32 or -m64
set -euo pipefail
source_dir=$1 work=$2 host=$3 target=$4 cxx=$5 cc=$6
source=$source_dir/src/zelFreeCond.cpp
# What src/CMakeLists.txt gives the library, for the builds that start from it.
library_flags=(-std=c++17 -fPIC -fvisibility=hidden -fno-exceptions -fno-rtti -fasynchronous-unwind-tables)
failures=0

rm -rf "$work"
mkdir -p "$work"

# Throws through the build in DIR by the host: the output's last lines on
# a failure, one line in all.
throw_through() {
    local name=$1 dir=$2 program=${3:-$host} ended
    ended=$(LD_LIBRARY_PATH=$dir "$program" throw pointer 2>&1; LD_LIBRARY_PATH=$dir "$program" throw c 2>&1) || true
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
}
cmake_build optimization-Os -DZELCOND_OPTIMIZATION=-Os
cmake_build flags-Os -DZELCOND_OPTIMIZATION= -Os

compilers=("$cxx")
command -v clang++ >/dev/null && compilers+=(clang++)
for compiler in "${compilers[@]}"; do
    for flags in "-O0" "-Os" "-O3" "-O2 -fno-asynchronous-unwind-tables" \
        "-O2 -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables"; do
        name="$(basename "$compiler") $target, host flags $flags"
        dir=$work/$(tr -c 'a-zA-Z0-9\n' _ <<<"$name")
        # shellcheck disable=SC2086 # the flags are a list of words
        shared_build "$compiler" "$dir" -std=c++17 -fPIC $flags
        throw_through "$name" "$dir"
    done
done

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

# The static library inside a program built with link-time optimisation
# and without asynchronous unwind tables: the link compiles the library
# again, with the flags the library's objects carry.
lto=$work/lto
mkdir -p "$lto"
"$cxx" "$target" -I"$source_dir/include" -DZELCOND_STATIC "${library_flags[@]}" -O2 -flto \
    -c "$source" -o "$lto/zelFreeCond.o"
ar rcs "$lto/libzelcond.a" "$lto/zelFreeCond.o"
"$cc" "$target" -I"$source_dir/include" -DZELCOND_STATIC -O2 -flto -fexceptions \
    -c "$source_dir/tests/releaseFromC.c" -o "$lto/releaseFromC.o"
"$cxx" "$target" -I"$source_dir/include" -DZELCOND_STATIC -O2 -flto -fno-asynchronous-unwind-tables -rdynamic \
    "$source_dir/tests/unwindingHost.cpp" "$lto/releaseFromC.o" "$lto/libzelcond.a" -lpthread -ldl -o "$lto/host"
throw_through "$(basename "$cxx") $target, static, link-time optimised" "$lto" "$lto/host"

((failures == 0))
