"""A simulated board for the USB peer tests: its directory (and so its drive) outlives a run, so
that a test can put boot.py and code.py on the drive between two power-ups, and its USB device
is listed to USB/IP clients on a free port of 127.0.0.1.

    with UsbBoard(build, board_dir, files={"boot.py": b"..."}) as board:
        board.interfaces()      # [(class, subclass, protocol), ...] as `usbip list -r` shows them
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "runtime"))
from board_console import TIMEOUT, Board, NotReady  # noqa: E402,F401

IMAGE = "flash_area_3.bin"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise NotReady(f"no {tool}")


def mtools(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(args, env=env, check=True, capture_output=True)


class UsbBoard(Board):
    def __init__(self, build_dir, board_dir, files=None):
        usbip_port = free_port()
        super().__init__(build_dir, ["--usbip", str(usbip_port)])
        self.board_dir = board_dir
        self.files = files or {}
        self.usbip_port = usbip_port

    def __enter__(self):
        image = os.path.join(self.board_dir, IMAGE)
        if self.files:
            if not os.path.exists(image):
                # A first power-up makes the drive.
                with UsbBoard(os.path.dirname(self.program), self.board_dir) as first:
                    first.wait_for_interfaces()
            for name, data in self.files.items():
                src = os.path.join(self.board_dir, "upload-" + name)
                with open(src, "wb") as f:
                    f.write(data)
                mtools("mcopy", "-o", "-i", image, src, "::" + name)
                os.remove(src)
        return self._launch(self.board_dir)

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
        return False

    def path(self, name):
        return os.path.join(self.board_dir, name)

    def interfaces(self):
        """The interfaces `usbip list -r` shows, as (class, subclass, protocol) triples; None
        while the device is not listed."""
        out = subprocess.run(["usbip", "--tcp-port", str(self.usbip_port), "list", "-r", "127.0.0.1"],
                             capture_output=True, text=True, timeout=TIMEOUT)
        if out.returncode != 0 or "1-1:" not in out.stdout:
            return None
        return [tuple(int(x, 16) for x in m.groups())
                for m in re.finditer(r"^\s*:\s+\d+ - .*\((\w\w)/(\w\w)/(\w\w)\)\s*$", out.stdout, re.M)]

    def wait_for_interfaces(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            found = self.interfaces()
            if found:
                return found
            if not self.alive():
                raise AssertionError("the board exited")
            time.sleep(0.1)
        raise AssertionError("the device was never listed")

    def wait_for_path(self, name):
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(self.path(name)):
            if time.monotonic() > deadline or not self.alive():
                raise AssertionError(f"no {name} in the board directory")
            time.sleep(0.05)
        return self.path(name)

    def repl(self, line):
        """Types one line at the REPL; returns what it printed (without the prompt)."""
        self.send(line + b"\r")
        self.expect(line + b"\r\n")
        return self.expect(b">>> ")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def main(run):
    try:
        run(sys.argv[1] if len(sys.argv) > 1 else "build")
    except NotReady as e:
        print(f"skipped: {e}")
        sys.exit(77)
    print("ok")
