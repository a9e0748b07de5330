# Sourced by the checks that build the Debian packages.
#
# showFailedBuild LOG prints what a failed package build printed: each
# failed test's own lines (ctest --verbose prefixes them with the test's
# number), which the tail of the log leaves out when tests ran in
# parallel, then the tail.
showFailedBuild() {
    local log=$1 number
    for number in $(sed -n 's/^[[:space:]]*\([0-9]\+\) - .* (Failed)$/\1/p' "$log"); do
        grep -E "^$number: " "$log" || true
    done
    tail -n 40 "$log"
}
