# Sourced by the checks that work in a throw-away Debian chroot: the
# sourcing script defines fail MESSAGE.
#
# makeChroot DIR [DEBOOTSTRAP_OPTION...] makes a minimal chroot of this
# machine's release in DIR with debootstrap, from the machine's configured
# package source, with the machine's resolver; sets release.  A failure
# shows debootstrap's output and its own log from inside the chroot.
makeChroot() {
    local dir=$1 mirror output=$1.debootstrap.log
    shift
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
        awk -v release="$release" '$2 == release { print $1; exit }')
    [[ -n $mirror ]] || fail "no package source for $release is configured"
    if ! debootstrap --variant=minbase "$@" "$release" "$dir" "$mirror" >"$output" 2>&1; then
        tail -n 20 "$output"
        if [[ -f $dir/debootstrap/debootstrap.log ]]; then
            echo "the last lines of $dir/debootstrap/debootstrap.log:" >&2
            tail -n 30 "$dir/debootstrap/debootstrap.log" >&2
        fi
        fail "debootstrap $* $release from $mirror"
    fi
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
}
