#!/usr/bin/env bash
# Builds the Debian packages, libzelcond1 and libzelcond-dev, for the host
# architecture, running the test suite as a build daemon does, and for i386
# (natively under multilib: gcc -m32 stands in for the i386 cross
# compilers) with DEB_BUILD_OPTIONS=nocheck, which must run none, and for
# the host again with DEB_BUILD_OPTIONS=noopt, whose tests, at the flags'
# own -O0, must pass as well; checks
# each with lintian (no error, no warning), and builds and runs a C program
# against the files unpacked from each pair of .debs, through CMake and
# through pkg-config.  The host's .debs are left in WORK_DIR/HOST_ARCH for
# the autopkgtest check.
#
# usage: checkDebian.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
fail() { echo "checkDebian: $*" >&2; exit 1; }
# shellcheck source=packageBuildLog.sh
. "$(dirname "$0")/packageBuildLog.sh"

rm -rf "$work"
mkdir -p "$work/bin"
for tool in gcc g++; do
    printf '#!/bin/sh\n[ "$*" = -dumpmachine ] && exec echo i686-linux-gnu\nexec %s -m32 "$@"\n' \
        "$tool" >"$work/bin/i686-linux-gnu-$tool"
    chmod +x "$work/bin/i686-linux-gnu-$tool"
done

host=$(dpkg --print-architecture)
for arch in "$host" i386; do
    tree=$work/$arch/zelcond
    mkdir -p "$tree"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
    # The i386 build is a cross build to dpkg, one whose programs run here;
    # -d, as its build dependencies are the host's (scripts/setup).
    options=() environment=()
    [[ $arch == "$host" ]] || options=(--host-arch "$arch" -d) environment=(CC=i686-linux-gnu-gcc
        CXX=i686-linux-gnu-g++ DEB_BUILD_OPTIONS="crossbuildcanrunhostbinaries nocheck")
    (cd "$tree" && env PATH="$work/bin:$PATH" "${environment[@]}" dpkg-buildpackage -us -uc -b "${options[@]}") \
        >"$work/$arch/build.log" 2>&1 || { showFailedBuild "$work/$arch/build.log"; fail "dpkg-buildpackage for $arch"; }
    if grep -E ': warning' "$work/$arch/build.log"; then
        fail "the $arch build warns"
    fi
    if [[ $arch == "$host" ]]; then
        summary=$(grep -E '^100% tests passed, 0 tests failed out of [0-9]+' "$work/$arch/build.log") ||
            fail "the $arch build ran no tests, or not all passed"
        echo "checkDebian: $arch, tests at build time: $summary"
    elif grep -qE 'tests passed|Running main\(\)' "$work/$arch/build.log"; then
        fail "the $arch build ran tests despite nocheck"
    else
        echo "checkDebian: $arch, nocheck: no tests built or run"
    fi
    debs=("$work/$arch"/libzelcond1_*_"$arch".deb "$work/$arch"/libzelcond-dev_*_"$arch".deb)
    ((${#debs[@]} == 2)) || fail "expected two .debs for $arch, got ${debs[*]}"
    lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" || fail "lintian on the $arch packages"

    root=$work/$arch/unpacked
    for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
    multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
    libdir=$root/usr/lib/$multiarch
    flags=()
    [[ $arch == "$host" ]] || flags=(-m32)
    # Installed in /usr, the .pc files name only what lies outside the
    # system's directories, which pkg-config leaves out.
    for name in zelcond zelcond-static; do
        printed=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs $name | xargs)
        expected=-lzelcond
        [[ $name == zelcond ]] || expected="-DZELCOND_STATIC /usr/lib/$multiarch/libzelcond.a"
        [[ $printed == "$expected" ]] || fail "pkg-config $name prints '$printed', not '$expected'"
    done
    # shellcheck disable=SC2046 # the flags are lists of words
    cc "${flags[@]}" -std=c99 -Wall -Wextra -Werror "$source_dir/examples/filter.c" \
        $(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs zelcond) \
        -I"$root/usr/include" -L"$libdir" -Wl,-rpath,"$libdir" -o "$work/$arch/filter"
    echo -n "checkDebian: $arch, pkg-config: " && "$work/$arch/filter"
    toolchain=()
    [[ $arch == "$host" ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/i386-linux-gnu.cmake")
    cmake -S "$source_dir/examples" -B "$work/$arch/example" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
    cmake --build "$work/$arch/example" >/dev/null
    echo -n "checkDebian: $arch, find_package: " && "$work/$arch/example/filter"
    # The README the -dev package ships links to files that it ships too.
    docs=$root/usr/share/doc/libzelcond-dev
    readme=$docs/README.md
    [[ -f $readme ]] || fail "no uncompressed README.md in the $arch -dev package"
    links=0
    for page in "$readme" "$docs"/docs/*.md; do
        for link in $(grep -oE '\]\([^)#:]+\)' "$page" | sed 's/^](//; s/)$//' | sort -u); do
            [[ -e $(dirname "$page")/$link ]] || fail "${page#"$docs"/} links to $link, which is not shipped as named"
            links=$((links + 1))
        done
    done
    echo "checkDebian: $arch, the shipped docs' $links links hold"
done

# noopt: the library's source at -O0, as the flags give it; its tests at
# build time pass all the same (the stack figures, stated for -O2, are
# checked bounded there).
tree=$work/noopt/zelcond
mkdir -p "$tree"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
(cd "$tree" && DEB_BUILD_OPTIONS=noopt dpkg-buildpackage -us -uc -b) >"$work/noopt/build.log" 2>&1 ||
    { showFailedBuild "$work/noopt/build.log"; fail "dpkg-buildpackage with noopt"; }
grep -q -- '-O0' "$work/noopt/build.log" || fail "the noopt build did not compile at -O0"
summary=$(grep -E '^100% tests passed, 0 tests failed out of [0-9]+' "$work/noopt/build.log") ||
    fail "the noopt build ran no tests, or not all passed"
echo "checkDebian: $host, noopt, tests at build time: $summary"
