#!/usr/bin/env bash
# Builds zelcond the way a packager would (plain CMake, no build type, no
# tests), installs it to one prefix and relocates it to another with
# --prefix, and checks what users of the installed files meet: the shared
# library's exports, symbol version, needs and hardening; the .pc files for
# the prefix installed to, for a prefix moved afterwards and for absolute
# install dirs; each install component alone; the man pages; the doc
# folder, whose README's links hold; the C example built by find_package,
# by its Makefile through zelcond.pc and zelcond-static.pc, and run; a C
# program in a C and C++ project linking the static library with the C
# driver; and host libraries built with hidden visibility, and programs
# that dlopen the library (checkHosts.sh).  Debian ships pkgconf alone as
# pkg-config, so the .pc files are read by that one.
#
# usage: checkPackage.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE [VALGRIND]
set -euo pipefail
source_dir=$1 work=$2 toolchain=$3 valgrind=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "checkPackage: $*" >&2; exit 1; }
say() { echo "checkPackage: $*"; }
run() {
    if [[ -n $valgrind ]]; then
        "$valgrind" -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all "$@"
    else
        "$@"
    fi
}

rm -rf "$work"
cmake -S "$source_dir" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX="$work/configured" >"$work.configure.log"
grep -q "no CMAKE_BUILD_TYPE given, building Release" "$work.configure.log" || fail "no Release default announced"
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$work/build/CMakeCache.txt" || fail "build type is not Release"
[[ ! -d $work/build/tests ]] || fail "a packager's build without tests asked for still builds them"
cmake --build "$work/build" -j4 >/dev/null

# Without GoogleTest: a top-level configure skips the tests, says why, and
# builds the library and the demo; asking for the tests then fails, clearly.
cmake -S "$source_dir" -B "$work/no-gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/no-gtest.log" 2>&1 || fail "configure without GoogleTest fails"
grep -q "GoogleTest not found, so the tests are skipped" "$work/no-gtest.log" || fail "no word that the tests are skipped"
cmake --build "$work/no-gtest" -j4 >/dev/null
[[ -x $work/no-gtest/demo/zelcond-demo && ! -d $work/no-gtest/tests ]] || fail "without GoogleTest: no demo, or tests"
if cmake -S "$source_dir" -B "$work/no-gtest-asked" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DZELCOND_BUILD_TESTS=ON >"$work/no-gtest-asked.log" 2>&1; then
    fail "asking for the tests without GoogleTest configures"
fi
grep -q "ZELCOND_BUILD_TESTS is ON but GoogleTest was not found" "$work/no-gtest-asked.log" ||
    fail "asking for the tests without GoogleTest gives no clear message"
say "without GoogleTest: tests skipped with a word why, library and demo built; asked for, a clear failure"

prefix=$work/prefix
cmake --install "$work/build" --prefix "$prefix" >/dev/null
[[ ! -e $work/configured ]] || fail "installed to the configured prefix despite --prefix"

libdir=$(dirname "$(find "$prefix" -name libzelcond.so.1 -print -quit)")
lib=$libdir/libzelcond.so.1
for file in "$libdir/libzelcond.a" "$libdir/libzelcond.so" "$prefix/include/zelCond.h" \
    "$libdir/cmake/zelcond/zelcondConfig.cmake" "$libdir/pkgconfig/zelcond.pc" \
    "$prefix/share/man/man3/zelFreeCond.3" "$prefix/share/man/man3/zelFreeComparison.3" \
    "$prefix/share/man/man3/zelFreeTree.3" "$prefix/share/doc/zelcond/examples/arena.c" \
    "$libdir/pkgconfig/zelcond-static.pc" "$prefix/share/doc/zelcond/examples/filter.c" \
    "$prefix/share/doc/zelcond/NEWS" "$prefix/share/doc/zelcond/LICENSE" "$prefix/share/doc/zelcond/README.md"; do
    [[ -f $file ]] || fail "install is missing $file"
done

# Each component alone: Runtime is the shared library, Development the rest.
for component in Runtime Development; do
    cmake --install "$work/build" --prefix "$work/component/$component" --component $component >/dev/null
done
runtime=$(cd "$work/component/Runtime" && find . ! -type d | sort | xargs)
[[ $runtime =~ ^\./lib[^\ ]*/libzelcond\.so\.1\ \./lib[^\ ]*/libzelcond\.so\.1\.[0-9.]+$ ]] ||
    fail "the Runtime component installs '$runtime'"
all=$(cd "$prefix" && find . ! -type d | sort)
parts=$(cd "$work/component" && { (cd Runtime && find . ! -type d); (cd Development && find . ! -type d); } | sort)
[[ $all == "$parts" ]] || fail "the components together are not the whole install: $(diff <(echo "$all") <(echo "$parts") | xargs)"
say "components: Runtime is libzelcond.so.1, Development the other $(wc -l <<<"$all" | awk '{print $1 - 2}') files"

# The doc folder's README links to files installed beside it.
docs=$prefix/share/doc/zelcond
for link in $(grep -oE '\]\([^)#:]+\)' "$docs/README.md" | sed 's/^](//; s/)$//' | sort -u); do
    [[ -e $docs/$link ]] || fail "the installed README links to $link, which is not installed"
done

# The shared library: two versioned exports, libc alone, two calls out, the
# host's weakly, and the two that end the process at a cycle.
exported=$(readelf --dyn-syms -W "$lib" | awk '$7 != "UND" && $5 != "SECTION" && $8 ~ /@/ && $8 !~ /^ZELCOND_/ {print $8}' |
    sort | xargs)
[[ $exported == "zelFreeCond@@ZELCOND_1.0 zelFreeTree@@ZELCOND_1.1" ]] ||
    fail "exports '$exported', expected zelFreeCond@@ZELCOND_1.0 and zelFreeTree@@ZELCOND_1.1 alone"
needs=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[[ $needs == libc.so.6 ]] || fail "needs '$needs', expected libc.so.6 alone"
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libzelcond.so.1 ]] || fail "SONAME is '$soname'"
calls=$(nm -D --undefined-only "$lib" | awk '$1 == "U" || $2 == "zelFreeComparison" {print $1 " " $2}' |
    sed 's/@.*//' | grep -v ' __stack_chk_fail' | sort -k2 | xargs)
[[ $calls == "U abort U free U write w zelFreeComparison" ]] ||
    fail "calls '$calls', expected free, zelFreeComparison (weakly), abort and write"
say "libzelcond.so.1 exports zelFreeCond@@ZELCOND_1.0 and zelFreeTree@@ZELCOND_1.1, needs libc.so.6," \
    "calls free and zelFreeComparison" \
    "(abort and write at a cycle)"
# Control-flow protection is left out: i386 start files carry no CET notes.
hardening-check --nopie --nocfprotection "$lib" || fail "hardening-check"
readelf -d "$lib" | grep -q 'FLAGS.*BIND_NOW' || fail "no BIND_NOW"

# The version macros and the package agree.
header_version=$(sed -n 's/^#define ZELCOND_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$prefix/include/zelCond.h" | paste -sd.)
grep -q "PACKAGE_VERSION \"$header_version\"" "$libdir/cmake/zelcond/zelcondConfigVersion.cmake" ||
    fail "header says $header_version, the CMake package does not"

# pkg-config, for the prefix installed to, and with absolute dirs.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[[ $(realpath "$(pkg-config --variable=prefix zelcond)") == "$(realpath "$prefix")" ]] ||
    fail ".pc prefix is $(pkg-config --variable=prefix zelcond)"
[[ $(pkg-config --modversion zelcond) == "$header_version" ]] || fail ".pc version"
[[ $(pkg-config --cflags zelcond-static) == *-DZELCOND_STATIC* ]] || fail "zelcond-static.pc lacks -DZELCOND_STATIC"
[[ $(pkg-config --libs zelcond-static) == */libzelcond.a* ]] || fail "zelcond-static.pc links $(pkg-config --libs zelcond-static)"
[[ $(pkg-config --static --cflags zelcond) != *-DZELCOND_STATIC* ]] ||
    fail "pkg-config --static zelcond hides the symbols of a shared library it links"
cmake -S "$source_dir" -B "$work/absolute" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZELCOND_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=/usr/lib/i386-linux-gnu \
    -DCMAKE_INSTALL_INCLUDEDIR=/usr/include >/dev/null
cmake --build "$work/absolute" -j4 >/dev/null
DESTDIR=$work/staged cmake --install "$work/absolute" >/dev/null
pc=$work/staged/usr/lib/i386-linux-gnu/pkgconfig/zelcond.pc
grep -qx 'libdir=/usr/lib/i386-linux-gnu' "$pc" && grep -qx 'includedir=/usr/include' "$pc" ||
    fail "absolute install dirs give $(grep dir= "$pc" | xargs)"
say "zelcond.pc follows --prefix and absolute install dirs"

# A prefix moved after installing still finds itself.
moved=$work/moved
cp -a "$prefix" "$moved"
rm -rf "$prefix.away" && mv "$prefix" "$prefix.away" # nothing may point back
moved_libdir=${libdir/#$prefix/$moved}
cp -r "$source_dir/examples" "$work/moved-example"
PKG_CONFIG_PATH=$moved_libdir/pkgconfig make -s -C "$work/moved-example" CC="cc -m32" CFLAGS="-O2 -Wall -Werror" \
    LDFLAGS="-Wl,-rpath,$moved_libdir" filter >/dev/null
readelf -d "$work/moved-example/filter" | grep -q "$moved_libdir" || fail "the moved prefix's example links elsewhere"
echo -n "moved prefix: " && run "$work/moved-example/filter"
mv "$prefix.away" "$prefix"

# The man pages: lint-clean, and the second one leads to the first.
for page in zelFreeCond zelFreeTree; do
    mandoc -Tlint "$prefix/share/man/man3/$page.3" || fail "mandoc -Tlint $page.3"
done
(cd "$prefix/share/man" && groff -ww -man -Tutf8 man3/zelFreeComparison.3 2>&1 >/dev/null | grep .) &&
    fail "groff -ww warns on zelFreeComparison.3"
(cd "$prefix/share/man" && groff -man -Tutf8 man3/zelFreeComparison.3 | grep -q 'release a condition tree') ||
    fail "zelFreeComparison(3) does not lead to zelFreeCond(3)"
say "man pages lint-clean"
# Each man page's example builds and runs as its EXAMPLES section shows.
for page in zelFreeCond zelFreeTree; do
    mkdir -p "$work/man-example/$page"
    sed -n '/^\.SH EXAMPLES/,/^\.SH/p' "$prefix/share/man/man3/$page.3" | sed -n '/^\.EX/,/^\.EE/p' |
        sed '1,/^\.EE/!d; /^\.E[XE]/d; s/\\-/-/g' >"$work/man-example/$page/app.c"
    grep -q 'int main' "$work/man-example/$page/app.c" || fail "no program in $page(3)'s EXAMPLES"
    # shellcheck disable=SC2046 # pkg-config's words
    (cd "$work/man-example/$page" && cc -m32 app.c $(pkg-config --cflags --libs zelcond) -Wl,-rpath,"$libdir" -o app) ||
        fail "$page(3)'s example does not build as shown"
    run "$work/man-example/$page/app" || fail "$page(3)'s example fails"
done
say "the man pages' examples build and run"

# The example, from the installed package.
examples=$source_dir/examples
cmake -S "$examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$work/example" >/dev/null
for example in filter expressions arena; do
    echo -n "find_package: " && run "$work/example/$example"
done
# The Makefile as a user runs it, in a copy of the folder.
cp -r "$examples" "$work/make"
make_filter() {
    make -s -C "$work/make" CC="cc -m32" CFLAGS="-O2 -Wall -Wextra -Wpedantic -Werror" "$@" >/dev/null
}
make_filter LDFLAGS="-Wl,-rpath,$libdir"
for example in filter expressions arena; do
    echo -n "pkg-config: " && run "$work/make/$example"
done
make -s -C "$work/make" clean
make_filter STATIC=1
for example in filter expressions arena; do
    readelf -d "$work/make/$example" | grep -q libzelcond && fail "STATIC=1 linked the shared library"
    echo -n "zelcond-static.pc: " && run "$work/make/$example"
done

# A C program in a C and C++ project links the static library as C.
cmake -S "$here/clink" -B "$work/clink" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null
cmake --build "$work/clink" >/dev/null
link=$(find "$work/clink" -path '*filter.dir/link.txt' -print -quit)
read -r driver _ <"$link"
[[ $(basename "$driver") != *++* ]] || fail "zelcond::zelcond_static links through $driver"
say "zelcond::zelcond_static links with $(basename "$driver")"
"$here/checkHosts.sh" "$work/hosts" "$toolchain" "$prefix"
