#!/bin/sh
# Runs Python test programs on the bare Cortex-M33 image (build-m33/vantor-m33.elf, made by
# tools/build-m33) in QEMU's mps2-an505 machine, and compares each program's output (standard
# output and standard error together) with NAME.py.exp beside it, as the host runner does.
#
# Usage: tests/tools/run_m33.sh [-e IMAGE] [-v] PROGRAM.py...
#   -e IMAGE   the image to run (default: build-m33/vantor-m33.elf in the source tree)
#   -v         print the difference for every failing program
# Prints one line per program (pass, FAIL, or FAULT for a processor fault in the image) and
# exits 0 only when every program passed.
root=$(cd "$(dirname "$0")/../.." && pwd)
image="$root/build-m33/vantor-m33.elf"
verbose=0
while [ $# -gt 0 ]; do
    case "$1" in
        -e) image="$2"; shift 2 ;;
        -v) verbose=1; shift ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [-e IMAGE] [-v] PROGRAM.py..." >&2
    exit 2
fi
if [ ! -f "$image" ]; then
    echo "$0: no image $image (run tools/build-m33)" >&2
    exit 2
fi
timeout_s=${RUN_M33_TIMEOUT:-120}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0
for program in "$@"; do
    program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
    case "$program" in
        *" "*) echo "FAIL $program (the semihosting command line cannot carry spaces)"; failed=1; continue ;;
    esac
    if head -n 1 "$program" | grep -q '^# args:'; then
        echo "FAIL $program (the image takes no interpreter options)"
        failed=1
        continue
    fi
    timeout "$timeout_s" qemu-system-arm -machine mps2-an505 -nographic -monitor none -serial none \
        -semihosting-config enable=on,target=native,arg="$program" -kernel "$image" >"$out" 2>&1
    status=$?
    if [ $status -eq 124 ]; then
        echo "FAIL $program (timed out after ${timeout_s}s)"
        failed=1
    elif [ $status -eq 3 ]; then
        echo "FAULT $program"
        tail -n 1 "$out"
        failed=1
    elif cmp -s "$out" "$program.exp"; then
        echo "pass $program"
    else
        echo "FAIL $program (exit status $status)"
        if [ $verbose -eq 1 ]; then
            diff -u "$program.exp" "$out" | sed 1,2d
        fi
        failed=1
    fi
done
exit $failed
