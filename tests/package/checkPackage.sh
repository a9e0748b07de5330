#!/usr/bin/env bash
# Builds zelcond the way a packager would (no tests, no presets), installs
# it, checks what the shared library exports and needs, then builds a C99
# consumer against the installed package through find_package and through
# pkg-config, and runs both.
#
# usage: checkPackage.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE C_COMPILER "C_FLAGS" [VALGRIND]
set -euo pipefail
source_dir=$1 work=$2 toolchain=$3 cc=$4 cflags=$5 valgrind=${6:-}
prefix=$work/prefix

fail() { echo "checkPackage: $*" >&2; exit 1; }
run() {
    if [[ -n $valgrind ]]; then
        "$valgrind" -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all "$@"
    else
        "$@"
    fi
}

rm -rf "$work"
cmake -S "$source_dir" -B "$work/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/build" -j4 >/dev/null
cmake --install "$work/build" >/dev/null

libdir=$(dirname "$(find "$prefix" -name libzelcond.so.1 -print -quit)")
[[ -f $libdir/libzelcond.a && -f $prefix/include/zelCond.h ]] || fail "install is missing files"
lib=$libdir/libzelcond.so.1

exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | xargs)
[[ $exported == zelFreeCond ]] || fail "exports '$exported', expected zelFreeCond alone"
needs=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[[ $needs == libc.so.6 ]] || fail "needs '$needs', expected libc.so.6 alone"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libzelcond.so.1 ]] || fail "SONAME is '$soname'"
calls=$(nm -D --undefined-only "$lib" | awk '$1 == "U" {print $2}' | sed 's/@.*//' | sort | xargs)
[[ $calls == "free zelFreeComparison" ]] || fail "calls '$calls', expected free and zelFreeComparison"
echo "checkPackage: libzelcond.so.1 exports zelFreeCond, needs libc.so.6, calls free and zelFreeComparison"

consumer=$source_dir/tests/package/consumer
standin=$source_dir/standin
cmake -S "$consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZELCOND_STANDIN_DIR="$standin" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
echo -n "find_package: " && run "$work/cmake-consumer/consumer"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2086,SC2046 # the flags are lists of words
"$cc" $cflags -std=c99 -pedantic -Wall -Wextra -Werror -I"$standin" \
    "$consumer/consumer.c" "$standin"/*.c $(pkg-config --cflags --libs zelcond) \
    -Wl,-rpath,"$libdir" -o "$work/pkg-config-consumer"
echo -n "pkg-config: " && run "$work/pkg-config-consumer"
