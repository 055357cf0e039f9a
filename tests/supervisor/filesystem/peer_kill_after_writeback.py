#!/usr/bin/env python3
"""Data written by Python reaches the flash within the write-back delay: a board killed with
SIGKILL (no chance to flush) two seconds after a program wrote and closed a file still has the
file intact on its drive, and the drive is a clean FAT volume.

Usage: peer_kill_after_writeback.py BUILD_DIR (exit 77: cannot run here)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shared-bindings", "os"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shared", "runtime"))
from board_console import NotReady, TIMEOUT  # noqa: E402
from peer_os_storage import DriveBoard, mtools, IMAGE, BOOT_PY  # noqa: E402

CONTENT = "durable line\n" * 400


def run(build):
    for tool in ("mcopy", "mtype", "fsck.fat"):
        if shutil.which(tool) is None:
            raise NotReady(f"no {tool}")
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        image = os.path.join(board_dir, IMAGE)
        with DriveBoard(build, board_dir) as b:  # the first power-up creates the drive
            b.enter_repl()
        boot = os.path.join(tmp, "boot.py")
        with open(boot, "wb") as f:
            f.write(BOOT_PY)
        mtools("mcopy", "-o", "-i", image, boot, "::boot.py")

        b = DriveBoard(build, board_dir)
        with b:
            b.enter_repl()
            line = (b"f = open('/kept.txt', 'w'); f.write('durable line\\n' * 400); f.close()")
            b.send(line + b"\r")
            b.expect(b">>> ", timeout=TIMEOUT)
            time.sleep(2.0)  # the write-back happens within about one second
            b.proc.send_signal(signal.SIGKILL)
            b.proc.wait(timeout=TIMEOUT)
        fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True)
        if fsck.returncode != 0:
            raise AssertionError(f"drive not clean after SIGKILL: {fsck.stdout!r}")
        got = mtools("mtype", "-i", image, "::kept.txt").stdout.decode()
        if got != CONTENT:
            raise AssertionError(f"file after SIGKILL: {len(got)} bytes, expected {len(CONTENT)}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(run(sys.argv[1]))
    except NotReady as e:
        print(f"skipped: {e}")
        sys.exit(77)
