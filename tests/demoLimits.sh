#!/usr/bin/env bash
# The demo within and past its limits: the largest tree it accepts is
# released in full; values past the limits are refused with a usage message
# and exit 2; running out of memory is one line on stderr and exit 1, with
# what was printed before it kept even when stdout is a file.
#
# usage: demoLimits.sh DEMO WORK_DIR
set -uo pipefail
demo=$1 work=$2
fail() { echo "demoLimits: $*" >&2; exit 1; }
mkdir -p "$work"

max_nodes=$("$demo" --help | sed -n 's/.*--nodes  nodes in the tree, 0 to \([0-9]*\).*/\1/p')
max_stack=$("$demo" --help | sed -n 's/.*--stack  stack of the releasing thread, [0-9]* to \([0-9]*\).*/\1/p')
[[ -n $max_nodes && -n $max_stack ]] || fail "--help states no limits"

"$demo" --nodes "$max_nodes" --stack "$max_stack" >"$work/max.txt" || fail "the largest tree, $max_nodes nodes, fails"
grep -q "nodes released        $max_nodes of $max_nodes" "$work/max.txt" || fail "the largest tree is not released in full"

for option in "--nodes $((max_nodes + 1))" "--stack $((max_stack + 1))" "--stack 1500000000" "--nodes abc"; do
    # shellcheck disable=SC2086 # an option and its value
    "$demo" $option >/dev/null 2>"$work/refused.txt"
    status=$?
    ((status == 2)) || fail "'$option' exits $status, expected 2"
    grep -q '^usage:' "$work/refused.txt" || fail "'$option' gives no usage message"
done

(ulimit -v 400000 && exec "$demo" --nodes "$max_nodes") >"$work/oom.txt" 2>"$work/oom-errors.txt"
status=$?
((status == 1)) || fail "out of memory exits $status, expected 1"
[[ $(cat "$work/oom-errors.txt") == "zelcond-demo: out of memory building a tree of $max_nodes nodes" ]] ||
    fail "out of memory says: $(cat "$work/oom-errors.txt")"
grep -q 'zelFreeCond(R) gave back' "$work/oom.txt" && grep -q "^Building a left-chain tree of $max_nodes" "$work/oom.txt" ||
    fail "output printed before running out of memory was lost"
echo "demoLimits: $max_nodes nodes and a $max_stack-byte stack hold; past them, and out of memory, the demo says so"
