#!/usr/bin/env bash
# The README's install routes, followed word for word on a fresh Debian
# amd64 system made with debootstrap, each in a copy of it: from source,
# the 32-bit and the 64-bit library into /usr/local, then the README's
# app.c built against each with pkg-config and run; and the Debian
# packages, built, installed, and app.c built against them and run.  The
# commands are the README's own code blocks, read from it.
#
# usage: checkReadme.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
fail() { echo "checkReadme: $*" >&2; exit 1; }
((EUID == 0)) || { echo "checkReadme: needs root for the chroot; skipped"; exit 77; }
# shellcheck source=debianChroot.sh
. "$(dirname "$0")/debianChroot.sh"

# The code block after <!-- route:NAME --> in the README.
block() {
    local text
    text=$(awk -v marker="<!-- route:$1 -->" '
        $0 == marker { found = 1; getline; next }
        found && /^```$/ { exit }
        found' "$source_dir/README.md")
    [[ -n $text ]] || fail "README.md has no code block after <!-- route:$1 -->"
    printf '%s\n' "$text"
}

# Unmounts every /proc mounted under the work folder, by this run or an
# earlier one that was stopped.
cleanup() {
    local mount
    awk -v work="$work/" 'index($2, work) == 1 { print $2 }' /proc/mounts | while read -r mount; do
        umount "$mount" 2>/dev/null || true
    done
}
trap cleanup EXIT
cleanup
rm -rf "$work"
mkdir -p "$work"
makeChroot "$work/fresh"

# A copy of the fresh system for ROUTE, with the source in /root/zelcond
# and the README's app.c in /root/app.
prepare() {
    local root=$work/$1
    cp -a "$work/fresh" "$root"
    mount -t proc proc "$root/proc"
    mkdir -p "$root/root/zelcond" "$root/root/app"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$root/root/zelcond" -xf -
    block app.c >"$root/root/app/app.c"
}

# Follows the README's ROUTE in its copy, then its first use in /root/app:
# every command of it, or the first line alone.  Prints what the first use
# printed.
follow() {
    local route=$1 first_use=$2 root=$work/$1 commands
    commands=$(block first-use)
    [[ $first_use == all ]] || commands=$(head -n 1 <<<"$commands")
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive \
        bash -eo pipefail -c "cd /root/zelcond && $(block "$route")" >"$work/$route.log" 2>&1 ||
        { tail -n 30 "$work/$route.log" >&2; fail "the $route route failed"; }
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        bash -c "cd /root/app && $commands" 2>&1 | tee "$work/$route.first-use.log"
}

version=$(sed -nE 's/^#define ZELCOND_VERSION_(MAJOR|MINOR|PATCH) ([0-9]+)$/\2/p' "$source_dir/include/zelCond.h" |
    paste -sd.)
released="released with zelcond $version"

prepare from-source
ran=$(follow from-source all) || true
[[ $(grep -cx "$released" <<<"$ran") == 2 ]] || fail "from source, app and app32 printed: $ran"
root=$work/from-source
file -L "$root/root/app/app32" | grep -q 'ELF 32-bit' || fail "app32 is no 32-bit program"
found=$(chroot "$root" ldd /root/app/app32 | awk '$1 == "libzelcond.so.1" { print $3 }')
[[ $found == /usr/local/lib/i386-linux-gnu/libzelcond.so.1 ]] || fail "app32 finds libzelcond.so.1 at '$found'"
found=$(chroot "$root" ldd /root/app/app | awk '$1 == "libzelcond.so.1" { print $3 }')
[[ $found == /usr/local/lib/libzelcond.so.1 ]] || fail "app finds libzelcond.so.1 at '$found'"
echo "checkReadme: from source, the 32-bit and the 64-bit library in /usr/local, app32 and app found them and ran"

prepare debian
ran=$(follow debian first) || true
[[ $ran == "$released" ]] || fail "with the Debian packages, app printed: $ran"
packages=$(chroot "$work/debian" dpkg-query -W -f='${Package} ${Version}\n' libzelcond1 libzelcond-dev | xargs)
echo "checkReadme: the Debian route built and installed $packages; app found it and ran"

cleanup
rm -rf "$work"
