#!/usr/bin/env bash
# The shared library's hardening, as built: what hardening-check(1) finds
# (stack protector, read-only relocations, immediate binding; control-flow
# protection left out, as i386 start files carry no CET notes), and on
# 64-bit x86, where the path's last segment takes a frame larger than a
# page, the probes of -fstack-clash-protection, which hardening-check does
# not recognise there.
#
# usage: hardeningCheck.sh LIBRARY OBJDUMP probes|no-probes
set -euo pipefail
library=$1 objdump=$2 probes=$3
failures=0

hardening-check --nopie --nocfprotection "$library" || failures=$((failures + 1))

if [[ $probes == probes ]]; then
    # A probe touches the page the stack pointer has just moved into.
    count=$("$objdump" -d "$library" | grep -cE 'or[lq]? +\$0x0,\(%[re]sp\)' || true)
    if ((count == 0)); then
        echo "hardeningCheck: no stack clash probes in $(basename "$library")"
        failures=$((failures + 1))
    else
        echo "hardeningCheck: $count stack clash probes in $(basename "$library")"
    fi
fi
((failures == 0))
