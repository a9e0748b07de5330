#!/usr/bin/env bash
# zelFreeCond's fixed walk, as built for 32-bit x86, goes down the left
# links two steps a pass: each segment's walk holds the right turn's hint
# at least twice.  gcc drops its unroll pragma without a word where a
# template's loop tests a bare pointer, and nothing else would tell.
#
# usage: unrollingCheck.sh LIBRARY OBJDUMP
set -euo pipefail
library=$1 objdump=$2

"$objdump" -d -C --no-show-raw-insn "$library" | awk '
    /^[0-9a-f]+ <.*releaseFixed<[0-9]+u?l?, \(anonymous namespace\)::CondAccess>/ {
        segment = $0
        hints[segment] = 0
        next
    }
    /^$/ { segment = "" }
    segment != "" && /prefetcht0/ { hints[segment]++ }
    END {
        for (s in hints) {
            found++
            if (hints[s] < 2) {
                print "unrollingCheck: one step a pass in " s
                failed++
            }
        }
        if (found == 0) {
            print "unrollingCheck: no segment of the fixed walk in the library"
            exit 1
        }
        printf "unrollingCheck: %d segments, %d of them one step a pass\n", found, failed
        exit failed > 0
    }'
