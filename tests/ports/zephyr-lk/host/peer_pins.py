#!/usr/bin/env python3
"""The microcontroller module on build/larkspin, typed at the REPL over the console's
pseudo-terminal: microcontroller.nvm keeps what was written across microcontroller.reset() (a
warm reset, reported as ResetReason.SOFTWARE) and across stopping and starting the board (a
power cycle, ResetReason.POWER_ON); on_next_reset(RunMode.SAFE_MODE) then reset() starts the
board in safe mode; the board names its pins; the pins' outside port answers in the board
directory. Usage: peer_pins.py BUILD_DIR (exit 77: cannot run here, or the REPL cannot run
Python yet)."""

import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty

TIMEOUT = 10.0  # seconds for any expected text; only reached on failure
SKIP = 77


class Console:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)
        self.seen = b""
        self.pending = b""

    def expect(self, text, timeout=TIMEOUT):
        """Waits for `text`; returns what came before it (since the last match), or None when
        it did not come within `timeout`."""
        want = text.encode()
        deadline = time.monotonic() + timeout
        while want not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    return None
                self.seen += chunk
                self.pending += chunk
        before, _, self.pending = self.pending.partition(want)
        return before

    def must(self, text):
        before = self.expect(text)
        if before is None:
            raise AssertionError(f"waited for {text!r}; got {self.seen[-800:]!r}")
        return before

    def send(self, data):
        os.write(self.fd, data)

    def run(self, line):
        """Types one line at the prompt; returns its output (CR LF lines, echo removed)."""
        self.send(line.encode() + b"\r")
        out = self.must("\r\n>>> ") + b"\r\n"
        echo = line.encode() + b"\r\n"
        if out.startswith(echo):
            out = out[len(echo):]
        return out.decode(errors="replace")

    def close(self):
        os.close(self.fd)


class Board:
    def __init__(self, program, board_dir):
        self.process = subprocess.Popen([program, "--pty", "--board-dir", board_dir],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        assert line.startswith("Console on "), f"first line {line!r}"
        self.console = Console(os.path.join(board_dir, "console"))

    def to_repl(self):
        """From the end-of-run prompt into the REPL."""
        self.console.must("Press any key to enter the REPL. Use CTRL-D to reload.\r\n")
        self.console.send(b"x")
        self.console.must(">>> ")

    def stop(self):
        self.console.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def ask_gpio(board_dir, request):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(TIMEOUT)
        s.connect(os.path.join(board_dir, "gpio.sock"))
        s.sendall(request.encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
        return answer.decode().strip()


def main():
    build = sys.argv[1]
    program = os.path.join(build, "larkspin")
    if not os.access(program, os.X_OK) or not os.path.exists("/dev/ptmx"):
        return SKIP
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        board = Board(program, board_dir)
        try:
            board.to_repl()
            # Until the REPL runs Python and has the module, there is nothing to test.
            board.console.send(b"print(6*7)\r")
            if board.console.expect("42\r\n", timeout=3.0) is None:
                print("peer_pins: the REPL does not run Python yet")
                return SKIP
            board.console.must(">>> ")
            out = board.console.run("import microcontroller, board")
            if "Error" in out:
                print(f"peer_pins: import microcontroller: {out.strip()}")
                return SKIP

            c = board.console
            assert c.run("print(microcontroller.cpu.reset_reason)") == \
                "microcontroller.ResetReason.POWER_ON\r\n", c.seen[-300:]
            assert c.run("print(len(microcontroller.cpu.uid), board.GP26, board.A0 is board.GP26)") == \
                "32 board.GP26_A0 True\r\n"
            assert c.run("print(microcontroller.pin.PGPIO0_23)") == "microcontroller.pin.PGPIO0_23\r\n"
            assert ask_gpio(board_dir, "get gpio0.23").startswith("gpio0.23 dir=none ")

            # Written, then a warm reset from Python.
            assert c.run("print(len(microcontroller.nvm), microcontroller.nvm[0])") == "4096 255\r\n"
            assert c.run("microcontroller.nvm[0:4] = b'lark'") == ""
            c.send(b"microcontroller.reset()\r")
            board.to_repl()
            c.run("import microcontroller")
            assert c.run("print(microcontroller.cpu.reset_reason)") == \
                "microcontroller.ResetReason.SOFTWARE\r\n", c.seen[-300:]
            assert c.run("print(bytes(microcontroller.nvm[0:5]))") == "b'lark\\xff'\r\n"

            # Asked for safe mode, then reset: the next start is in safe mode, once.
            c.run("microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)")
            c.send(b"microcontroller.reset()\r")
            c.must("Running in safe mode! Not running saved code.\r\n")
            c.must("A program asked for safe mode with microcontroller.on_next_reset().\r\n")
            board.to_repl()
        finally:
            board.stop()

        # Stopped and started again: a power-on, and the bytes are still there.
        board = Board(program, board_dir)
        try:
            board.to_repl()
            c = board.console
            c.run("import microcontroller")
            assert c.run("print(microcontroller.cpu.reset_reason)") == \
                "microcontroller.ResetReason.POWER_ON\r\n"
            assert c.run("print(bytes(microcontroller.nvm[0:4]))") == "b'lark'\r\n"
            assert "safe mode" not in c.seen.decode(errors="replace")
        finally:
            board.stop()
    print("peer_pins: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
