#!/usr/bin/env python3
"""The friendly REPL of build/larkspin, driven through its pseudo-terminal as a person at a
terminal program would: banner and prompts, statements and compound statements, automatic
indentation, paste mode, history, completion, Ctrl-C stopping a running loop, Ctrl-D soft
reboot, the status line in the terminal title, and input that must neither crash the board nor
leave the console stuck (invalid UTF-8, a 10,000-character line, a burst of escape sequences).

Usage: peer_repl.py BUILD_DIR (exit 77: cannot run here)."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_console import Board, NotReady  # noqa: E402

UP = b"\x1b[A"
# ESC ]0; snake, network status | what runs | version ESC \
TITLE = re.compile(rb"\x1b\]0;\xf0\x9f\x90\x8d([^\x1b|]*) \| ([^\x1b|]*) \| ([0-9][^\x1b]*)\x1b\\")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def run(build):
    with Board(build) as b:
        before = b.enter_repl()
        # The status line names the REPL, the banner follows on a fresh line.
        titles = TITLE.findall(before)
        check(titles and titles[-1][1] == b"REPL", f"no REPL title in {before!r}")
        check(b"\r\nOrrin Larkspin " in before and b"; Raspberry Pi Pico 2 with rp2350a\r\n" in before,
              f"banner: {before!r}")

        # A statement: its value is printed.
        b.send(b"1 + 1\r")
        b.expect_exactly(b"1 + 1\r\n2\r\n>>> ")

        # A compound statement: "... " with four spaces after the colon; Enter on an indented
        # blank line keeps the level, on the next it drops it, and an empty line runs it.
        b.send(b"for i in range(3):\r")
        b.expect_exactly(b"for i in range(3):\r\n...     ")
        b.send(b"print(i * 10)\r")
        b.expect_exactly(b"print(i * 10)\r\n...     ")
        b.send(b"\r")
        b.expect_exactly(b"\r\n...     ")
        b.send(b"\r")
        b.expect_exactly(b"\r\n... ")
        b.send(b"\r")
        b.expect_exactly(b"\r\n0\r\n10\r\n20\r\n>>> ")

        # A space right after the automatic indentation leaves one space of it.
        b.send(b"if True:\r")
        b.expect(b"...     ")
        b.send(b" x = 5\r\r")
        b.expect(b">>> ")
        b.send(b"x\r")
        b.expect_exactly(b"x\r\n5\r\n>>> ")

        # An open bracket continues, without indentation.
        b.send(b"y = (1,\r")
        b.expect_exactly(b"y = (1,\r\n... ")
        b.send(b"2)\r")
        b.expect_exactly(b"2)\r\n>>> ")

        # Errors print a traceback and the REPL goes on.
        b.send(b"1/0\r")
        out = b.expect(b">>> ")
        check(b"Traceback (most recent call last):\r\n" in out and b"ZeroDivisionError" in out, out)
        b.send(b"foo(\r)\r")
        out = b.expect(b">>> ")
        check(b"NameError" in out, out)

        # History: the previous line comes back and runs again.
        b.send(b"print('again')\r")
        b.expect(b"again\r\n>>> ")
        b.send(UP)
        b.expect_exactly(b"print('again')")
        b.send(b"\r")
        b.expect_exactly(b"\r\nagain\r\n>>> ")

        # Completion of a partial name.
        b.send(b"my_long_variable = 42\r")
        b.expect(b">>> ")
        b.send(b"my_long_v\t")
        b.expect_exactly(b"my_long_variable")
        b.send(b"\r")
        b.expect_exactly(b"\r\n42\r\n>>> ")

        # Ctrl-C at the prompt abandons the line; Ctrl-D with text does nothing.
        b.send(b"abc\x04\x03")
        b.expect_exactly(b"abc\r\n>>> ")

        # Paste mode: every CR gives a new "=== " prompt; Ctrl-D runs the text as a module.
        b.send(b"\x05")
        b.expect_exactly(b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ")
        b.send(b"def f(n):\r    return n * 2\r\rprint(f(21))\r")
        b.expect_exactly(b"def f(n):\r\n===     return n * 2\r\n=== \r\n=== print(f(21))\r\n=== ")
        b.send(b"\x04")
        b.expect_exactly(b"\r\n42\r\n>>> ")
        # Ctrl-C cancels a paste.
        b.send(b"\x05print('no')\r\x03")
        b.expect(b"=== print('no')\r\n=== \r\n>>> ")
        check(b"no\r\n" not in b.quiet(), "a cancelled paste ran")

        # Ctrl-C stops a running program with KeyboardInterrupt.
        b.send(b"while True: pass\r\r")
        b.expect(b"while True: pass\r\n... \r\n")
        # A Ctrl-C that arrives while the line is still being compiled is only input; keep
        # pressing it, as a person would, until the loop stops.
        out = None
        for _ in range(20):
            b.send(b"\x03")
            out = b.wait_for(b">>> ", 1.0)
            if out is not None:
                break
        check(out == b"Traceback (most recent call last):\r\n"
                     b"  File \"<stdin>\", line 1, in <module>\r\n"
                     b"KeyboardInterrupt: \r\n", f"after Ctrl-C: {out!r}")
        b.send(b"print('still here')\r")
        b.expect(b"still here\r\n>>> ")

        # Input that must not crash the board or leave the console stuck.
        b.send(b"\xff\xfe\x80\xc3print('utf8 ok')\r")
        b.expect(b"utf8 ok\r\n>>> ")
        b.send(b"s = '\xc3\xa9\xe2\x82\xac'\r")
        b.expect(b">>> ")
        b.send(b"len(s)\r")
        b.expect(b"len(s)\r\n2\r\n>>> ")

        long_line = b"t = '" + b"ab" * 5000 + b"'\r"
        b.send(long_line)
        b.expect(b"'\r\n>>> ", timeout=60)
        b.send(b"len(t)\r")
        b.expect(b"10000\r\n>>> ")

        burst = b""
        for i in range(3000):
            burst += [b"\x1b[A", b"\x1b[1;5C", b"\x1b[15~", b"\x1bO", b"\x1b[", b"\x1b", b"\x1b[3~",
                      b"\x1b[D", b"\x1b[200~", b"\x1b[?25h"][i % 10]
        b.send(burst + b"\x03")
        b.expect(b">>> ")
        b.send(b"print('alive')\r")
        b.expect(b"alive\r\n>>> ", timeout=30)

        # Ctrl-D at the prompt: a soft reboot and a new run of the main program.
        b.send(b"\x04")
        b.expect(b"soft reboot\r\n")
        b.expect(b"Code done running.\r\n")

        # A console is a terminal: no line ends without CR.
        check(b"\n" not in b.seen.replace(b"\r\n", b""), "a bare LF reached the terminal")
        check(b.alive(), "the board exited")


def main():
    try:
        run(sys.argv[1])
    except NotReady:
        return 77
    print("peer_repl: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
