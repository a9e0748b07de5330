#!/usr/bin/env bash
# gdb's backtrace from a breakpoint in the host's zelFreeComparison, with
# the library's debug information stripped, as a host meets it with the
# packaged library: every frame, from the walk's through main.
#
# usage: gdbBacktrace.sh GDB PROGRAM LIBRARY WORK_DIR
set -euo pipefail
gdb=$1 program=$2 library=$3 work=$4
# A machine that forbids tracing (a container without ptrace) cannot run
# this check at all: skipped, not failed.
if ! "$gdb" -nx -batch -ex run --args /bin/true 2>&1 | grep -q 'exited normally'; then
    echo "gdbBacktrace: gdb cannot run a program here; skipped"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work"
objcopy --strip-debug "$library" "$work/$(basename "$library")"
for name in libzelcond.so libzelcond.so.1; do ln -sf "$(basename "$library")" "$work/$name"; done
# One backtrace, checked; on failure, everything gdb printed goes to stderr.
# What gdb printed decides, not its exit status (non-zero when the program
# never stopped, which would end the script under set -e before saying so).
checkBacktrace() {
    local trace
    trace=$(LD_LIBRARY_PATH=$work "$gdb" -nx -batch -ex 'set debuginfod enabled off' -ex 'break zelFreeComparison' \
        -ex run -ex bt -ex kill --args "$program" gdb 2>&1) || true
    echo "$trace" | grep -E '^#' || true
    local problem
    if ! grep -qE '^#[0-9]+ .* in main ' <<<"$trace"; then
        problem="the backtrace does not reach main"
    elif ! grep -qE 'from .*/libzelcond\.so' <<<"$trace"; then
        problem="no frame of the stripped library"
    else
        return 0
    fi
    printf 'gdbBacktrace: %s; gdb printed:\n%s\n' "$problem" "$trace" >&2
    return 1
}
# The library's unwind tables are the same on every run, so a fault in them
# fails both tries; a second one is for gdb itself, which failed this check
# once on a loaded CI machine, where the same build passed it elsewhere.
checkBacktrace || checkBacktrace
