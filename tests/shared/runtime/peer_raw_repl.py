#!/usr/bin/env python3
"""The raw REPL and the raw-paste protocol of build/larkspin, spoken byte for byte over its
pseudo-terminal the way a host tool does: entering and leaving, the "OK" framing with its two
0x04 bytes, error text between them, Ctrl-C emptying the buffer, Ctrl-D on an empty buffer
(soft reboot straight back into the raw REPL), and raw paste with its window grants, end
acknowledgement, refusal and abort. No status line is written while the raw REPL runs.

Usage: peer_raw_repl.py BUILD_DIR (exit 77: cannot run here)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board_console import Board, NotReady  # noqa: E402

BANNER = b"raw REPL; CTRL-B to exit\r\n>"
WINDOW = 128


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def run_raw(b, program):
    """Sends a program the plain way; returns (output, error text)."""
    b.send(program + b"\x04")
    b.expect_exactly(b"OK")
    out = b.expect(b"\x04")
    err = b.expect(b"\x04")
    b.expect_exactly(b">")
    return out, err


def raw_paste(b, program, chunk=37):
    """Sends a program with raw paste, honouring the flow control; returns (output, error text,
    grants seen after the first)."""
    b.send(b"\x05A\x01")
    b.expect_exactly(b"R\x01")
    header = b.take(3)
    window = header[0] | header[1] << 8
    check(window == WINDOW and header[2] == 1, f"raw-paste header {header!r}")
    remain = window
    grants = 0
    sent = 0
    while sent < len(program):
        if remain == 0:
            # Wait for the next grant before sending more.
            b.expect_exactly(b"\x01")
            grants += 1
            remain += window
        n = min(chunk, remain, len(program) - sent)
        b.send(program[sent:sent + n])
        sent += n
        remain -= n
    b.send(b"\x04")
    # Grants may still arrive for the last bytes, before the end acknowledgement.
    rest = b.expect(b"\x04")
    check(set(rest) <= {1}, f"before the end acknowledgement: {rest!r}")
    grants += len(rest)
    out = b.expect(b"\x04")
    err = b.expect(b"\x04")
    b.expect_exactly(b">")
    return out, err, grants


def run(build):
    with Board(build) as b:
        b.enter_repl()
        b.send(b"\x01")
        b.expect_exactly(b"\r\n")
        # (The status line that the friendly REPL's end brings may come before the banner.)
        b.expect(BANNER)
        start = b.pos

        # A program and its output: "OK", the output, 0x04, no error text, 0x04, ">".
        check(run_raw(b, b"print(1)") == (b"1\r\n", b""), "print(1)")
        out, err = run_raw(b, b"for i in range(3):\n    print(i)\n")
        check(out == b"0\r\n1\r\n2\r\n" and err == b"", (out, err))

        # Errors go between the two 0x04 bytes.
        out, err = run_raw(b, b"1 +")
        check(out == b"" and b"SyntaxError" in err, (out, err))
        out, err = run_raw(b, b"print('a')\nraise ValueError('bad')")
        check(out == b"a\r\n", out)
        check(err.startswith(b"Traceback (most recent call last):\r\n") and err.endswith(b"ValueError: bad\r\n"), err)

        # State survives between programs of the same instance.
        run_raw(b, b"x = 40")
        check(run_raw(b, b"print(x + 2)")[0] == b"42\r\n", "globals kept")

        # Ctrl-C empties the buffer; nothing is echoed.
        b.send(b"this is not python\x03")
        check(run_raw(b, b"print(2)") == (b"2\r\n", b""), "after Ctrl-C")

        # Ctrl-A with text restarts (banner again, buffer emptied).
        b.send(b"junk\x01")
        b.expect_exactly(BANNER)

        # Ctrl-C stops a running program.
        b.send(b"while True:\n    pass\n\x04")
        b.expect_exactly(b"OK")
        out = None
        for _ in range(20):
            b.send(b"\x03")
            out = b.wait_for(b"\x04", 1.0)
            if out is not None:
                break
        err = b.expect(b"\x04")
        b.expect_exactly(b">")
        check(out == b"" and err.endswith(b"KeyboardInterrupt: \r\n"), (out, err))
        b.quiet()  # extra Ctrl-C bytes only emptied the buffer

        # Raw paste: a program of 300 bytes gets a grant after each 128 consumed.
        body = b"".join(b"v%d = %d\n" % (i, i) for i in range(25))
        program = body + b"print(v24 + 18)\n"
        program += b"#" * (300 - len(program) - 1) + b"\n"
        check(len(program) == 300, len(program))
        out, err, grants = raw_paste(b, program)
        check((out, err) == (b"42\r\n", b""), (out, err))
        check(grants == 2, f"{grants} grants for 300 bytes")
        # Large and sent in big slices: the window keeps the host in step.
        big = b"n = 0\n" + b"n += 1\n" * 1000 + b"print(n)\n"
        out, err, grants = raw_paste(b, big, chunk=WINDOW)
        check((out, err) == (b"1000\r\n", b""), (out, err))
        check(grants == len(big) // WINDOW, f"{grants} grants for {len(big)} bytes")

        # An error found while the host is still sending: the device ends the transfer itself
        # (0x04) and drops the rest up to the host's 0x04.
        b.send(b"\x05A\x01")
        b.expect_exactly(b"R\x01\x80\x00\x01")
        b.send(b"1 +\n")
        b.send(b"more text the compiler never reads\n\x04")
        b.expect_exactly(b"\x04")
        out = b.expect(b"\x04")
        err = b.expect(b"\x04")
        b.expect_exactly(b">")
        check(out == b"" and b"SyntaxError" in err, (out, err))

        # The host abandons a transfer with Ctrl-C.
        b.send(b"\x05A\x01")
        b.expect_exactly(b"R\x01\x80\x00\x01")
        b.send(b"print('never')\n\x03")
        b.expect_exactly(b"\x04")
        out = b.expect(b"\x04")
        err = b.expect(b"\x04")
        b.expect_exactly(b">")
        check(out == b"" and b"KeyboardInterrupt" in err, (out, err))

        # A raw-paste request of another kind is refused.
        b.send(b"\x05B\x01")
        b.expect_exactly(b"R\x00>")
        check(run_raw(b, b"print(3)") == (b"3\r\n", b""), "after a refusal")

        # Ctrl-D on an empty buffer: soft reboot, and straight back to the raw REPL (the
        # main program does not run).
        b.send(b"\x04")
        b.expect_exactly(b"OK\r\nsoft reboot\r\n")
        b.expect_exactly(BANNER)
        check(run_raw(b, b"print('x' in globals())") == (b"False\r\n", b""), "a fresh instance")

        # No status line while in the raw REPL.
        check(b"\x1b]" not in b.seen[start:], "a title sequence in the raw REPL")

        # Ctrl-B: back to the friendly REPL.
        b.send(b"\x02")
        b.expect_exactly(b"\r\n")
        b.expect(b"\r\nOrrin Larkspin ")
        b.expect(b">>> ")
        b.send(b"1 + 2\r")
        b.expect(b"3\r\n>>> ")


def main():
    try:
        run(sys.argv[1])
    except NotReady:
        return 77
    print("peer_raw_repl: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
