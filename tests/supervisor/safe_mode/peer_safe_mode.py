#!/usr/bin/env python3
"""Safe mode on build/larkspin, as a user meets it at a terminal: every reason this board can
produce gives its explanation on the console, and neither boot.py nor code.py runs.

  * SAFE_MODE_USER: the reset button (SIGUSR1 to the pid in DIR/larkspin.pid) pressed during the
    start-up window; the next press starts the board normally. LARKSPIN_SAFE_MODE_DELAY = 0
    gives no window (a press at once still starts normally), a negative value one second.
  * SAFE_MODE_PROGRAMMATIC: microcontroller.on_next_reset(RunMode.SAFE_MODE), then reset().
  * SAFE_MODE_NO_HEAP: a port heap (--ram) too small for the default Python heap and stack.
  * SAFE_MODE_NO_LARKSPIN: a board directory whose flash cannot hold a drive.

The window is watched through the board's log (DIR/larkspin.log), so no step depends on how fast
this machine is: the long window of the reset test leaves seconds for the press.

Usage: peer_safe_mode.py BUILD_DIR (exit 77: cannot run here)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shared", "runtime"))
from board_console import PROMPT, TIMEOUT, Board, NotReady  # noqa: E402

IMAGE = "flash_area_3.bin"
# boot.py runs before the console is up, so it leaves its mark on the drive instead.
BOOT_PY = b'with open("/boots.txt", "a") as f:\n    f.write("boot\\n")\n'
CODE_PY = b'print("code.py ran")\n'
SAFE = b"Running in safe mode! Not running saved code.\r\n"
HEAD = b"\r\nYou are in safe mode because:\r\n"
TAIL = b"\r\nPress reset to exit safe mode.\r\n"


class Log:
    """DIR/larkspin.log, read from where the last match ended."""

    def __init__(self, board_dir):
        self.path = os.path.join(board_dir, "larkspin.log")
        self.pos = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def text(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.pos)
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def wait(self, want, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            text = self.text()
            at = text.find(want)
            if at >= 0:
                before = text[:at]
                self.pos += len(text[:at + len(want)].encode())
                return before
            if time.monotonic() > deadline:
                raise AssertionError(f"log: waited for {want!r}; it has {text[-600:]!r}")
            time.sleep(0.02)


class KeptBoard(Board):
    """A board whose directory (and so its drive) outlives the run, with extra options."""

    def __init__(self, build_dir, board_dir, extra_args=()):
        super().__init__(build_dir, extra_args)
        self.board_dir = board_dir

    def __enter__(self):
        self.log = Log(self.board_dir)
        return self._launch(self.board_dir)

    def __exit__(self, *exc):
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                self.proc.wait(timeout=TIMEOUT)
        finally:
            with self.lock:
                self.closed = True
            os.close(self.fd)
        return False

    def press_reset(self):
        """The reset button, the way the documentation tells a script to press it."""
        with open(os.path.join(self.board_dir, "larkspin.pid")) as f:
            pid = int(f.read())
        check(pid == self.proc.pid, f"larkspin.pid says {pid}, the board is {self.proc.pid}")
        os.kill(pid, signal.SIGUSR1)
        self.log.wait("reset button")

    def until_prompt(self):
        """The console text up to the end-of-run prompt."""
        return self.expect(PROMPT)


def check(ok, message):
    if not ok:
        raise AssertionError(message)


def expect_safe_mode(out, explanation):
    check(SAFE in out and HEAD + explanation in out and TAIL in out, f"no safe-mode explanation {explanation!r}: {out!r}")
    check(b" ran" not in out and b"Hello World!" not in out, f"user code ran in safe mode: {out!r}")


def expect_normal(out):
    check(b"code.py ran" in out, f"code.py did not run: {out!r}")
    check(b"safe mode" not in out, f"safe mode after a normal start: {out!r}")


def mtools(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(args, env=env, check=True, capture_output=True)


def put(tmp, board_dir, name, data):
    src = os.path.join(tmp, name)
    with open(src, "wb") as f:
        f.write(data)
    mtools("mcopy", "-o", "-i", os.path.join(board_dir, IMAGE), src, "::" + name)


def boots(tmp, board_dir):
    """How often boot.py has run on the board (its lines in /boots.txt)."""
    out = os.path.join(tmp, "boots.txt")
    if os.path.exists(out):
        os.unlink(out)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    r = subprocess.run(["mcopy", "-i", os.path.join(board_dir, IMAGE), "::boots.txt", out], env=env,
                       capture_output=True)
    if r.returncode != 0:
        return 0
    with open(out) as f:
        return len(f.read().splitlines())


def new_board(build, tmp, name):
    """A board directory with a drive holding boot.py and code.py."""
    board_dir = os.path.join(tmp, name)
    with KeptBoard(build, board_dir) as b:
        b.until_prompt()
    put(tmp, board_dir, "boot.py", BOOT_PY)
    put(tmp, board_dir, "code.py", CODE_PY)
    return board_dir


def user_reset_in_window(build, tmp):
    board_dir = new_board(build, tmp, "user")
    put(tmp, board_dir, "settings.toml", b"LARKSPIN_SAFE_MODE_DELAY = 5\n")
    with KeptBoard(build, board_dir) as b:
        b.log.wait("safe-mode window open for 5000 ms")
        b.press_reset()
        expect_safe_mode(b.until_prompt(), b"The board was reset during the start-up window.\r\n")
        check("window" not in b.log.text(), "a start in safe mode opened the window again")
        # Ctrl-D in safe mode starts the wait again; the main program still does not run.
        b.send(b"\x04")
        b.expect(b"soft reboot\r\n")
        expect_safe_mode(b.until_prompt(), b"The board was reset during the start-up window.\r\n")
        # The next reset is an ordinary one: its window passes and the board starts normally.
        b.press_reset()
        b.log.wait("safe-mode window open for 5000 ms")
        b.log.wait("safe-mode window closed", timeout=TIMEOUT + 5)
        expect_normal(b.until_prompt())
        # The button is the reset pin.
        b.send(b"\r")
        b.expect(b">>> ")
        b.send(b"import microcontroller; microcontroller.cpu.reset_reason\r")
        b.expect(b"microcontroller.ResetReason.RESET_PIN\r\n>>> ")
    check(boots(tmp, board_dir) == 1, "boot.py ran in safe mode, or not after it")


def window_settings(build, tmp):
    board_dir = new_board(build, tmp, "delay")
    for setting, line in ((b"0", "no safe-mode window"), (b"-1", "safe-mode window open for 1000 ms"),
                          (b"2.5", "safe-mode window open for 2500 ms")):
        put(tmp, board_dir, "settings.toml", b"LARKSPIN_SAFE_MODE_DELAY = " + setting + b"\n")
        with KeptBoard(build, board_dir) as b:
            b.log.wait(line)
            if setting == b"0":
                # No window: even a press at the earliest moment gives a normal start.
                b.press_reset()
                b.log.wait(line)
            expect_normal(b.until_prompt())


def programmatic(build, tmp):
    board_dir = new_board(build, tmp, "programmatic")
    put(tmp, board_dir, "settings.toml", b"LARKSPIN_SAFE_MODE_DELAY = 0\n")
    with KeptBoard(build, board_dir) as b:
        b.enter_repl()
        for line in (b"import microcontroller", b"microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)"):
            b.send(line + b"\r")
            b.expect(b">>> ")
        b.send(b"microcontroller.reset()\r")
        b.log.wait("reboot")
        expect_safe_mode(b.until_prompt(),
                         b"A program asked for safe mode with microcontroller.on_next_reset().\r\n")
        # The request was for one start.
        b.press_reset()
        expect_normal(b.until_prompt())
    check(boots(tmp, board_dir) == 2, "boot.py ran in safe mode, or not before and after it")


def no_heap(build, tmp):
    board_dir = os.path.join(tmp, "small")
    with KeptBoard(build, board_dir, ["--ram", "8K"]) as b:
        expect_safe_mode(b.until_prompt(), b"Larkspin core code crashed hard. Whoops!\r\n"
                         b"There was not enough memory for the heap or the Python stack.\r\n")
        check(b"Auto-reload is off." in b.seen, "auto-reload is on in safe mode")


def no_drive(build, tmp):
    board_dir = os.path.join(tmp, "nodrive")
    os.makedirs(os.path.join(board_dir, IMAGE))  # the flash is a directory: no drive fits
    with KeptBoard(build, board_dir) as b:
        expect_safe_mode(b.until_prompt(), b"The LARKSPIN drive could not be mounted or created.\r\n")


def run(build):
    if shutil.which("mcopy") is None:
        raise NotReady("no mcopy")
    with tempfile.TemporaryDirectory() as tmp:
        for scenario in (user_reset_in_window, window_settings, programmatic, no_heap, no_drive):
            scenario(build, tmp)
            print(f"{scenario.__name__}: ok")
    return 0


if __name__ == "__main__":
    try:
        Board(sys.argv[1])  # raises NotReady without a board program or pseudo-terminals
        sys.exit(run(sys.argv[1]))
    except NotReady as e:
        print(f"skipped: {e}")
        sys.exit(77)
