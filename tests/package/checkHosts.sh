#!/usr/bin/env bash
# Host libraries built with -fvisibility=hidden against the installed
# package.  Linking libzelcond.so, the host's zelFreeComparison is exported
# (zelCond.h gives it default visibility), so the program that links the host
# runs, and dlopen(RTLD_NOW) of the host resolves everything at once.
# Linking libzelcond.a, through CMake or pkg-config --static, the host
# exports neither zelFreeCond nor zelFreeComparison.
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
# shellcheck disable=SC2046 # the flags are lists of words
cc -m32 -std=c99 -fPIC -shared -fvisibility=hidden $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --static --cflags zelcond) \
    "$here/host/hostLibrary.c" "$libdir/libzelcond.a" -o "$work/libhost-pkg-config.so"
[[ -z $(exports "$work/libhost-pkg-config.so") ]] ||
    fail "a host of pkg-config --static exports '$(exports "$work/libhost-pkg-config.so")'"
echo "checkHosts: hidden hosts export zelFreeComparison with the shared library, nothing with the static one"
