#!/usr/bin/env bash
# Host libraries built with -fvisibility=hidden against the installed
# package.  Linking libzelcond.so, the host's zelFreeComparison is exported
# (zelCond.h gives it default visibility), so the program that links the host
# runs, and dlopen(RTLD_NOW) of the host resolves everything at once.
# Linking libzelcond.a, through CMake or zelcond-static.pc, the host exports
# neither zelFreeCond nor zelFreeComparison, and a program linking the host
# runs.  A program that defines zelFreeComparison and dlopens
# libzelcond.so.1 itself needs to export the definition: with -rdynamic or
# --export-dynamic-symbol it works; without, the library, which refers to
# zelFreeComparison weakly for the hosts of zelFreeTree alone, loads, and
# zelFreeCond ends the process as it starts on a tree, saying why.  A
# program that uses zelFreeTree alone links and runs without defining it.
#
# usage: checkHosts.sh WORK_DIR TOOLCHAIN_FILE PREFIX
set -euo pipefail
work=$1 toolchain=$2 prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "checkHosts: $*" >&2; exit 1; }
exports() { nm -D --defined-only "$1" | awk '{print $3}' | grep -E '^zelFree' | sort | xargs; }

rm -rf "$work"
for target in zelcond zelcond_static; do
    build=$work/$target
    cmake -S "$here/host" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
        -DZELCOND_TARGET=zelcond::$target >/dev/null
    cmake --build "$build" >/dev/null
    host=$build/libhost.so
    if [[ $target == zelcond ]]; then
        [[ $(exports "$host") == zelFreeComparison ]] || fail "a hidden host exports '$(exports "$host")'"
    else
        [[ -z $(exports "$host") ]] || fail "a host of the static library exports '$(exports "$host")'"
    fi
    "$build/hostProgram" || fail "linked host, $target"
    "$build/hostProgram" "$host" || fail "dlopen of the host, $target"
done

libdir=$(dirname "$(find "$prefix" -name zelcond.pc -print -quit)")/..
static_host=$work/pkg-config/libhost.so
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2046 # the flags are lists of words
cc -m32 -std=c99 -fPIC -shared -fvisibility=hidden "$here/host/hostLibrary.c" "$here/host/hostChain.c" \
    $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs zelcond-static) -o "$static_host"
[[ -z $(exports "$static_host") ]] || fail "a host of zelcond-static.pc exports '$(exports "$static_host")'"
readelf -d "$static_host" | grep -q 'NEEDED.*libzelcond' && fail "zelcond-static.pc linked the shared library"
cc -m32 -std=c99 "$here/host/hostProgram.c" -L"$work/pkg-config" -lhost -Wl,-rpath,"$work/pkg-config" \
    -o "$work/pkg-config/hostProgram"
"$work/pkg-config/hostProgram" || fail "a program linking a host of zelcond-static.pc"
echo "checkHosts: hidden hosts export zelFreeComparison with the shared library, nothing with the static one"

# A program that dlopens the library: it must export its zelFreeComparison.
export_flags=("" -rdynamic -Wl,--export-dynamic-symbol=zelFreeComparison)
for flags in "${export_flags[@]}"; do
    program=$work/dlopen/program${flags//[^a-z]/}
    mkdir -p "$work/dlopen"
    # shellcheck disable=SC2086 # no flags, or one
    cc -m32 -std=c99 -I"$prefix/include" "$here/host/dlopenProgram.c" "$here/host/hostChain.c" $flags -ldl \
        -o "$program"
    if [[ -z $flags ]]; then
        message=$("$program" "$libdir/libzelcond.so.1" 2>&1) && fail "without -rdynamic, the release went on"
        [[ $message == *"has no zelFreeComparison to give"* ]] || fail "without -rdynamic, the program says '$message'"
    else
        "$program" "$libdir/libzelcond.so.1" >/dev/null || fail "dlopen with $flags"
    fi
done
echo "checkHosts: a program that dlopens libzelcond.so.1 works with -rdynamic or --export-dynamic-symbol," \
    "ends at its first comparison without"

# A program of zelFreeTree alone, with no zelFreeComparison of its own.
# shellcheck disable=SC2046 # the flags are lists of words
cc -m32 -std=c99 "$here/../../examples/arena.c" $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs zelcond) \
    -Wl,-rpath,"$libdir" -o "$work/arena"
"$work/arena" >/dev/null || fail "a program of zelFreeTree alone, linking libzelcond.so.1"
echo "checkHosts: a program of zelFreeTree alone links libzelcond.so.1 and runs without a zelFreeComparison"
