#!/usr/bin/env python3
"""Runs build/vantor as a user runs a command-line Python: the program's arguments, imports of
files beside it, its exit status (normal end, uncaught exception, SystemExit, syntax error, unreadable file), where the
traceback goes, the heap and Python-stack options, -O, --dis, and Ctrl-C stopping a running
loop. Usage: peer_vantor.py BUILD_DIR (exit 77: no vantor in the build)."""

import os
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30.0
failures = []


def run(vantor, args, stdin=None):
    r = subprocess.run([vantor, *args], capture_output=True, text=True, timeout=TIMEOUT, input=stdin)
    return r.returncode, r.stdout, r.stderr


def check(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def check_in(name, text, part):
    if part not in text:
        failures.append(f"{name}: {part!r} not in {text!r}")


def main():
    vantor = os.path.join(sys.argv[1], "vantor")
    if not os.access(vantor, os.X_OK):
        print("no build/vantor")
        return 77
    tmp = tempfile.mkdtemp(prefix="vantor-peer-")

    def script(name, text):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    # Arguments, __name__ and __file__.
    p = script("args.py", "import sys\nprint(sys.argv)\nprint(__name__, __file__ == sys.argv[0])\n")
    check("file args", run(vantor, [p, "one", "--two"]), (0, f"['{p}', 'one', '--two']\n__main__ True\n", ""))
    check("-c args", run(vantor, ["-c", "import sys; print(sys.argv)", "x"]), (0, "['-c', 'x']\n", ""))
    check("options before the file", run(vantor, ["--heap", "1M", "--pystack", "64K", p])[0], 0)

    # Imports find host files, starting in the program's directory.
    script("helper_mod.py", "VALUE = 41\n")
    script("broken_mod.py", "def f(:\n")
    uses = script("uses_import.py", "import helper_mod\nprint(helper_mod.VALUE + 1)\nimport broken_mod\n")
    code, out, err = run(vantor, [uses])
    check("import beside the program", (code, out), (1, "42\n"))
    check_in("syntax error in an imported file", err, os.path.join(tmp, "broken_mod.py"))

    # Exit status and tracebacks (on standard error, after all of standard output).
    code, out, err = run(vantor, ["-c", "print('before')\ndef f():\n    1 / 0\nf()\n"])
    check("exception status", code, 1)
    check("output before the traceback", out, "before\n")
    check("traceback", err, 'Traceback (most recent call last):\n  File "<string>", line 4, in <module>\n'
                            '  File "<string>", line 3, in f\nZeroDivisionError: division by zero\n')
    check("SystemExit(3)", run(vantor, ["-c", "import sys; sys.exit(3)"]), (3, "", ""))
    check("sys.exit()", run(vantor, ["-c", "import sys; sys.exit()"]), (0, "", ""))
    check("SystemExit text", run(vantor, ["-c", "raise SystemExit('bye')"]), (1, "", "bye\n"))
    code, out, err = run(vantor, ["-c", "x = 1\nreturn x\n"])
    check("syntax error status", code, 1)
    check_in("syntax error text", err, "SyntaxError: 'return' outside function\n")
    code, out, err = run(vantor, [os.path.join(tmp, "missing.py")])
    check("missing file status", code, 2)
    check_in("missing file text", err, "can't open file")
    check("no program", run(vantor, [])[0], 2)
    check("bad size", run(vantor, ["--heap", "lots", p])[0], 2)

    # -O leaves out asserts; --dis prints the code without running it.
    check("assert runs", run(vantor, ["-c", "assert False, 'on'"])[0], 1)
    check("-O drops assert", run(vantor, ["-O", "-c", "assert False, 'on'\nprint('ok')"]), (0, "ok\n", ""))
    code, out, err = run(vantor, ["--dis", "-c", "print('not run')"])
    check("--dis status", code, 0)
    check_in("--dis text", out, "function <module>\n")
    check_in("--dis text", out, "LOAD_NAME print\n")
    check("--dis does not run", "not run\n" in out, False)

    # The heap grows past its first area up to the limit; the Python stack bounds recursion.
    grow = "x = [bytearray(1000) for i in range(2000)]\nprint(len(x))\n"
    check("heap grows", run(vantor, ["--heap", "64K", "-c", grow]), (0, "2000\n", ""))
    code, out, err = run(vantor, ["--heap", "64K", "--heap-max", "256K", "-c", grow])
    check("heap limit", code, 1)
    check_in("heap limit", err, "MemoryError")
    deep = "def f(n):\n    return 0 if n == 0 else 1 + f(n - 1)\nprint(f(200))\n"
    check("recursion fits", run(vantor, ["-c", deep]), (0, "200\n", ""))
    code, out, err = run(vantor, ["--pystack", "4K", "-c", deep])
    check("pystack exhausted", code, 1)
    check_in("pystack exhausted", err, "RuntimeError")

    # Ctrl-C stops a running loop with KeyboardInterrupt.
    loop = script("loop.py", "print('ready', flush=True)\nwhile True:\n    pass\n")
    proc = subprocess.Popen([vantor, loop], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        first = proc.stdout.readline()
        check("loop started", first, "ready\n")
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=TIMEOUT)
        check("Ctrl-C status", proc.returncode, 1)
        check_in("Ctrl-C traceback", err, "KeyboardInterrupt")
    finally:
        if proc.poll() is None:
            proc.kill()

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


sys.exit(main())
