#!/usr/bin/env bash
# Builds zelcond inside a parent project, by add_subdirectory and by
# FetchContent, with and without the parent including CTest, and with
# GoogleTest out of reach: the parent gets zelcond::zelcond and nothing else,
# no tests, no helper targets, no BUILD_TESTING of ours, no installed files;
# zelcond::zelcond is then static, as the parent builds no shared libraries,
# so the parent's program runs from its install tree; its one source is
# compiled at -O2 though the parent sets no build type.
#
# usage: checkEmbedding.sh SOURCE_DIR WORK_DIR TOOLCHAIN_FILE
set -euo pipefail
source_dir=$1 work=$2 toolchain=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "checkEmbedding: $*" >&2; exit 1; }

rm -rf "$work"
for fetch in OFF ON; do
    for ctest in ON OFF; do
        build=$work/fetch-$fetch-ctest-$ctest
        cmake -S "$here/parent" -B "$build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DZELCOND_SOURCE_DIR="$source_dir" -DPARENT_USES_FETCHCONTENT=$fetch -DPARENT_USES_CTEST=$ctest \
            -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null ||
            fail "the parent does not configure (FetchContent $fetch, CTest $ctest)"
        cmake --build "$build" -j4 >/dev/null
        # The parent gives no build type, so no -O: the library's source is
        # still optimised, as the stack figures it states need.
        flags=$(find "$build" -path '*/zelcond_static.dir/flags.make' -exec grep '^CXX_FLAGS' {} +)
        [[ $flags == *" -O2"* ]] || fail "the embedded library is built without -O2: $flags"
        "$build/filter" >/dev/null || fail "the parent's program does not run"
        if [[ $ctest == ON ]]; then
            tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
            [[ $tests == 1 ]] || fail "the parent sees $tests tests, expected its own one"
        elif grep -q '^BUILD_TESTING:' "$build/CMakeCache.txt"; then
            fail "zelcond set BUILD_TESTING for a parent that does not use CTest"
        fi
        helpers=$(cmake --build "$build" --target help | { grep -E -o 'zelcond_(standin|record|shapes|tests)|zelcond-demo' || true; } | xargs)
        [[ -z $helpers ]] || fail "the parent builds zelcond's $helpers"
        cmake --install "$build" --prefix "$build/installed" >/dev/null
        installed=$(cd "$build/installed" && find . -type f ! -name filter | xargs)
        [[ -z $installed ]] || fail "the parent's install brings zelcond's $installed"
        program=$(find "$build/installed" -type f -name filter -print -quit)
        readelf -d "$program" | grep -q 'NEEDED.*libzelcond' && fail "the embedded zelcond::zelcond is shared"
        "$program" >/dev/null || fail "the parent's installed program does not run"
    done
done
echo "checkEmbedding: add_subdirectory and FetchContent give the parent zelcond::zelcond alone, static, and its installed program runs"
