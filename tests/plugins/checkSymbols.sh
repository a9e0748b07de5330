#!/usr/bin/env bash
# What the shared library and the plugins linked with the static one show
# the dynamic linker: libzelcond.so exports zelFreeCond and zelFreeTree
# alone, a plugin
# exports none of the library's symbols (its own zelFreeComparison and the
# library's personality routine included), and none of them has text
# relocations, which a symbol of the library's bound across objects would
# bring on 32-bit x86.
#
# usage: checkSymbols.sh READELF NM SHARED_LIBRARY STATIC_LIBRARY PLUGIN...
set -euo pipefail
readelf=$1 nm=$2 shared=$3 static=$4
shift 4
failures=0

# The symbols an object defines for others, versions left out.
exported() {
    "$readelf" --dyn-syms -W "$1" |
        awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $7 != "ABS" && NF >= 8 { sub(/@.*/, "", $8); print $8 }' | sort -u
}

has_text_relocations() {
    "$readelf" -d -W "$1" | grep -qE '\((TEXTREL|FLAGS)\).*TEXTREL|\(TEXTREL\)'
}

for object in "$shared" "$@"; do
    if has_text_relocations "$object"; then
        echo "checkSymbols: $(basename "$object") has text relocations"
        failures=$((failures + 1))
    fi
done

exports=$(exported "$shared" | xargs)
echo "checkSymbols: $(basename "$shared") exports: $exports"
[[ $exports == "zelFreeCond zelFreeTree" ]] || failures=$((failures + 1))

# Every global symbol of the static library, and the host's routine.
library_symbols=$( ("$nm" --defined-only --extern-only "$static" | awk 'NF == 3 { print $3 }'; echo zelFreeComparison) |
    sort -u)
for plugin in "$@"; do
    leaked=$(comm -12 <(exported "$plugin") <(echo "$library_symbols") | xargs)
    echo "checkSymbols: $(basename "$plugin") exports of the library's: ${leaked:-none}"
    [[ -z $leaked ]] || failures=$((failures + 1))
done
((failures == 0))
