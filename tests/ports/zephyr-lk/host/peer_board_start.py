#!/usr/bin/env python3
"""Starts build/larkspin as a new user would, with its console on a pseudo-terminal, and talks
to it through that terminal like a terminal program: the run loop's texts arrive in order with
CR LF line ends, Ctrl-D reboots, a key enters the REPL, the idle board costs (almost) no CPU,
and SIGTERM stops it cleanly. Usage: peer_board_start.py BUILD_DIR (exit 77: cannot run here)."""

import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

TIMEOUT = 10.0  # seconds for any expected text; generous, only reached on failure


class Console:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)
        self.seen = b""  # everything received, for the failure report
        self.pending = b""  # received but not yet matched

    def expect(self, text):
        """Waits for `text`; returns what came before it (since the last match)."""
        want = text.encode()
        deadline = time.monotonic() + TIMEOUT
        while want not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"waited for {text!r}; got {self.seen[-600:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 4096)
                self.seen += chunk
                self.pending += chunk
        before, _, self.pending = self.pending.partition(want)
        return before

    def send(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line; fields[0] here is field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    build = sys.argv[1]
    program = os.path.join(build, "larkspin")
    if not os.access(program, os.X_OK) or not os.path.exists("/dev/ptmx"):
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "new", "board")  # does not exist yet
        board = subprocess.Popen([program, "--pty", "--board-dir", board_dir],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        console = None
        try:
            line = board.stdout.readline().decode()
            assert line.startswith("Console on "), f"first line {line!r}"
            pty = line[len("Console on "):].strip()
            link = os.path.join(board_dir, "console")
            assert os.path.realpath(link) == os.path.realpath(pty), "console link"

            # The board may have finished its first run before we connected; connecting brings
            # the end-of-run prompt again.
            console = Console(link)
            prompt = ("Auto-reload is on. Simply save files over USB to run them or enter REPL "
                      "to disable.\r\n")
            console.expect(prompt)
            console.expect("\r\nPress any key to enter the REPL. Use CTRL-D to reload.\r\n")

            # Idle at the prompt: measured over two seconds, allowing 2% of one core.
            start = cpu_seconds(board.pid)
            time.sleep(2.0)
            used = cpu_seconds(board.pid) - start
            assert used < 0.04, f"idle board used {used:.2f} s of CPU in 2 s"

            # Ctrl-D: a new run of the main program, its end, the prompt again, in this order.
            console.send(b"\x04")
            console.expect("soft reboot\r\n")
            console.expect("\r\nCode done running.\r\n")
            console.expect(prompt)
            console.expect("Press any key to enter the REPL. Use CTRL-D to reload.\r\n")

            # Any other key enters the REPL (and is not delivered to it).
            console.send(b"x")
            console.expect("Orrin Larkspin")
            console.expect(">>> ")
            # Had the key reached the REPL, it would stand before the line end.
            console.send(b"\r")
            echoed = console.expect("\r\n>>> ")
            assert echoed == b"", f"the REPL got {echoed!r}"
            # Ctrl-D at the prompt leaves the REPL with a soft reboot and a new run.
            console.send(b"\x04")
            console.expect("soft reboot\r\n")
            console.expect("\r\nCode done running.\r\n")
            console.expect("Press any key to enter the REPL. Use CTRL-D to reload.\r\n")

            # A console is a terminal: no line ends without CR.
            assert b"\n" not in console.seen.replace(b"\r\n", b""), console.seen

            board.send_signal(signal.SIGTERM)
            status = board.wait(timeout=TIMEOUT)
            assert status == 0, f"exit status {status} after SIGTERM"
            assert not os.path.lexists(link), "console link left behind"
        finally:
            if console is not None:
                console.close()
            if board.poll() is None:
                board.kill()
                board.wait()
    print("peer_board_start: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
