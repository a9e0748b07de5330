#!/usr/bin/env bash
# A 64-bit and a 32-bit x86 install side by side in one prefix, as the
# README shows them: the 32-bit toolchain file puts the libraries into
# lib/i386-linux-gnu, so neither overwrites the other, and pkg-config and
# find_package each find their own; the example program is built and run
# against each.  A build directory configured for one and given the other's
# toolchain file afterwards refuses to configure, rather than build the one
# it was configured for.
#
# usage: checkMultiarch.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
prefix=$work/prefix
fail() { echo "checkMultiarch: $*" >&2; exit 1; }

rm -rf "$work"
for bits in 64 32; do
    toolchain=()
    [[ $bits == 64 ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/i386-linux-gnu.cmake")
    cmake -S "$source_dir" -B "$work/build$bits" "${toolchain[@]}" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$work/build$bits" -j4 >/dev/null
    cmake --install "$work/build$bits" --prefix "$prefix" >/dev/null
done

if refused=$(cmake -S "$source_dir" -B "$work/build64" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/i386-linux-gnu.cmake" 2>&1); then
    fail "the 64-bit build directory took the 32-bit toolchain file after its first configure"
fi
grep -q 'was configured with no toolchain file' <<<"$(tr -s '\n ' '  ' <<<"$refused")" ||
    fail "configure refused without saying why: $refused"
echo "checkMultiarch: the 64-bit build directory, given the 32-bit toolchain file, refuses to configure"

for bits in 64 32; do
    toolchain=() libdir=$prefix/lib flags=() class=ELF64
    if [[ $bits == 32 ]]; then
        toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/i386-linux-gnu.cmake")
        libdir=$prefix/lib/i386-linux-gnu flags=(-m32) class=ELF32
    fi
    readelf -h "$libdir/libzelcond.so.1" | grep -q "Class: *$class" || fail "$libdir holds no $bits-bit library"
    # shellcheck disable=SC2046 # the flags are lists of words
    cc "${flags[@]}" -std=c99 "$source_dir/examples/filter.c" \
        $(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs zelcond) -Wl,-rpath,"$libdir" \
        -o "$work/filter$bits"
    echo -n "checkMultiarch: $bits-bit, pkg-config from $(realpath --relative-to="$prefix" "$libdir"): " &&
        "$work/filter$bits"
    cmake -S "$source_dir/examples" -B "$work/example$bits" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/example$bits" >/dev/null
    found=$(grep -E '^zelcond_DIR:PATH=' "$work/example$bits/CMakeCache.txt" | cut -d= -f2)
    [[ $found == "$libdir/cmake/zelcond" ]] || fail "find_package for $bits bits found $found"
    echo -n "checkMultiarch: $bits-bit, find_package from $(realpath --relative-to="$prefix" "$found"): " &&
        "$work/example$bits/filter"
done
