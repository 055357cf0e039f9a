#!/usr/bin/env python3
"""Runs one Python test program with build/vantor and compares its output with NAME.py.exp.

The program's standard output and standard error are taken together, as a user at a console
would see them. A first line "# args: ..." in the program gives extra command-line arguments
for vantor (for example a smaller heap). On a difference the unified diff is printed."""
import difflib, shlex, subprocess, sys


def main():
    vantor, program = sys.argv[1], sys.argv[2]
    with open(program, encoding="utf-8", errors="replace") as f:
        first = f.readline()
    extra = shlex.split(first[len("# args:"):]) if first.startswith("# args:") else []
    try:
        run = subprocess.run([vantor, *extra, program], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=100)
    except subprocess.TimeoutExpired:
        print(f"{program}: timed out")
        return 1
    got = run.stdout.decode("utf-8", errors="replace")
    with open(program + ".exp", encoding="utf-8") as f:
        want = f.read()
    if got == want:
        return 0
    sys.stdout.writelines(difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                               "expected", "got"))
    print(f"\n(exit status {run.returncode})")
    return 1


sys.exit(main())
