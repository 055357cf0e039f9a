"""A simulated board on a pseudo-terminal, talked to the way a terminal program or a host tool
talks to a real board's serial port. Shared by the console peer tests.

    with Board(build_dir) as board:
        board.enter_repl()
        board.send(b"1+1\\r")
        board.expect(b"2\\r\\n>>> ")

A reader thread takes everything the board writes as soon as it is written (so the board never
stalls on a full terminal buffer, however much it echoes); expect() waits for bytes in that
stream, in order. Timeouts are generous and only reached when something is wrong.
"""

import os
import select
import signal
import subprocess
import tempfile
import termios
import threading
import time
import tty

TIMEOUT = 15.0

PROMPT = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"


class NotReady(Exception):
    """The board cannot run here (exit 77 from the test)."""


class Board:
    def __init__(self, build_dir, extra_args=()):
        self.program = os.path.join(build_dir, "larkspin")
        if not os.access(self.program, os.X_OK) or not os.path.exists("/dev/ptmx"):
            raise NotReady("no build/larkspin or no pseudo-terminals")
        self.extra_args = list(extra_args)
        self.tmp = None
        self.proc = None
        self.fd = None
        self.seen = b""       # everything received
        self.pos = 0          # how far expect() has consumed `seen`
        self.lock = threading.Condition()
        self.closed = False

    # ---- lifecycle ---------------------------------------------------------------------------

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory()
        return self._launch(os.path.join(self.tmp.name, "board"))

    def _launch(self, board_dir):
        """Starts the board on `board_dir` and opens its console; returns self."""
        self.proc = subprocess.Popen([self.program, "--pty", "--board-dir", board_dir] + self.extra_args,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("Console on "):
            raise AssertionError(f"first line {line!r}")
        self.fd = os.open(line[len("Console on "):].strip(), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)
        threading.Thread(target=self._reader, daemon=True).start()
        return self

    def __exit__(self, *exc):
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                try:
                    self.proc.wait(timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        finally:
            with self.lock:
                self.closed = True
            os.close(self.fd)
            self.tmp.cleanup()
        return False

    def alive(self):
        return self.proc.poll() is None

    def _reader(self):
        while True:
            with self.lock:
                if self.closed:
                    return
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.2)
                if not ready:
                    continue
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.seen += chunk
                self.lock.notify_all()

    # ---- talking -----------------------------------------------------------------------------

    def send(self, data):
        """Writes `data`, a slice at a time (as a terminal does when a text is pasted)."""
        for i in range(0, len(data), 512):
            os.write(self.fd, data[i:i + 512])

    def expect(self, want, timeout=TIMEOUT):
        """Waits for the bytes `want` after what was matched before; returns the bytes between."""
        if isinstance(want, str):
            want = want.encode()
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                at = self.seen.find(want, self.pos)
                if at >= 0:
                    before = self.seen[self.pos:at]
                    self.pos = at + len(want)
                    return before
                left = deadline - time.monotonic()
                if left <= 0 or not self.alive():
                    raise AssertionError(f"waited for {want!r}; the board sent {self.seen[self.pos:][-800:]!r}"
                                         + ("" if self.alive() else " and exited"))
                self.lock.wait(min(left, 0.2))

    def wait_for(self, want, timeout):
        """Like expect, but returns None instead of failing when `want` does not come."""
        try:
            return self.expect(want, timeout)
        except AssertionError:
            if not self.alive():
                raise
            return None

    def expect_exactly(self, want, timeout=TIMEOUT):
        """Waits for `want` and checks that nothing came before it."""
        before = self.expect(want, timeout)
        if before:
            raise AssertionError(f"before {want!r} the board sent {before!r}")

    def take(self, n, timeout=TIMEOUT):
        """The next `n` bytes."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while len(self.seen) - self.pos < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"waited for {n} bytes; got {self.seen[self.pos:]!r}")
                self.lock.wait(min(left, 0.2))
            out = self.seen[self.pos:self.pos + n]
            self.pos += n
            return out

    def quiet(self, seconds=0.3):
        """Waits a moment and returns what arrived unmatched meanwhile (consuming it)."""
        time.sleep(seconds)
        with self.lock:
            out = self.seen[self.pos:]
            self.pos = len(self.seen)
            return out

    def enter_repl(self):
        """From the end-of-run prompt into the friendly REPL; returns the text up to the prompt."""
        self.expect(PROMPT)
        self.send(b"\r")
        return self.expect(b">>> ")
