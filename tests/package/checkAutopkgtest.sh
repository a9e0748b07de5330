#!/usr/bin/env bash
# Runs the packages' autopkgtest (debian/tests) as a distribution's CI
# would: autopkgtest installs the host's .debs that checkDebian.sh built,
# and the test's own dependencies, into a throw-away Debian chroot made with
# debootstrap from the machine's configured package source, and runs the
# test there against what a user installs.
#
# usage: checkAutopkgtest.sh SOURCE_DIR DEBS_DIR WORK_DIR
set -euo pipefail
source_dir=$1 debs=$2 work=$3
fail() { echo "checkAutopkgtest: $*" >&2; exit 1; }
((EUID == 0)) || { echo "checkAutopkgtest: needs root for the chroot; skipped"; exit 77; }
# shellcheck source=debianChroot.sh
. "$(dirname "$0")/debianChroot.sh"

rm -rf "$work"
mkdir -p "$work"
makeChroot "$work/chroot"

# What the test reads of the source: debian/ and the example.
mkdir -p "$work/source"
cp -r "$source_dir/debian" "$source_dir/examples" "$work/source/"

packages=("$debs"/libzelcond1_*.deb "$debs"/libzelcond-dev_*.deb)
((${#packages[@]} == 2)) || fail "expected two .debs in $debs"
autopkgtest "${packages[@]}" "$work/source/" --output-dir "$work/output" -- chroot "$work/chroot" \
    >"$work/autopkgtest.log" 2>&1 || { tail -n 40 "$work/autopkgtest.log"; fail "autopkgtest"; }
grep -E '^build-example +PASS' "$work/output/summary" >/dev/null || fail "build-example did not pass"
echo "checkAutopkgtest: $(tr -s ' ' <"$work/output/summary") in a $release chroot"
