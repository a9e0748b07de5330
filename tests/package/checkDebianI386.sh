#!/usr/bin/env bash
# Builds the i386 Debian packages the Debian way, as docs/packaging.md
# tells a packager to on a stock amd64 Debian: in an i386 chroot made with
# debootstrap from the machine's configured package source, with the build
# dependencies from debian/control installed there, the tests run at build
# time; then checks that the .debs are i386 ones.
#
# usage: checkDebianI386.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
fail() { echo "checkDebianI386: $*" >&2; exit 1; }
((EUID == 0)) || { echo "checkDebianI386: needs root for the chroot; skipped"; exit 77; }
# shellcheck source=debianChroot.sh
. "$(dirname "$0")/debianChroot.sh"
# shellcheck source=packageBuildLog.sh
. "$(dirname "$0")/packageBuildLog.sh"

chroot=$work/chroot
cleanup() { umount "$chroot/proc" 2>/dev/null || true; }
trap cleanup EXIT
cleanup
rm -rf "$work"
mkdir -p "$work"

# The recipe, step by step.
makeChroot "$chroot" --arch=i386
mount -t proc proc "$chroot/proc"
mkdir -p "$chroot/build/zelcond"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$chroot/build/zelcond" -xf -
in_chroot() { chroot "$chroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
in_chroot sh -c 'apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    build-essential debhelper cmake libgtest-dev' >"$work/install.log" 2>&1 ||
    { tail -n 20 "$work/install.log"; fail "installing the build dependencies"; }
in_chroot sh -c 'cd /build/zelcond && dpkg-buildpackage -us -uc -b' >"$work/build.log" 2>&1 ||
    { showFailedBuild "$work/build.log"; fail "dpkg-buildpackage in the i386 chroot"; }

summary=$(grep -E '^100% tests passed, 0 tests failed out of [0-9]+' "$work/build.log") ||
    fail "the i386 build ran no tests, or not all passed"
for deb in "$chroot"/build/libzelcond1_*_i386.deb "$chroot"/build/libzelcond-dev_*_i386.deb; do
    [[ -f $deb && $(dpkg-deb -f "$deb" Architecture) == i386 ]] || fail "no i386 package $deb"
done
echo "checkDebianI386: $(cd "$chroot/build" && ls -- *.deb | xargs), tests at build time: $summary"
