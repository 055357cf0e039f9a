#!/usr/bin/env python3
"""Automatic reload and the drive's write protection on build/larkspin, driven as a person with a
USB host would: files are saved with mtools into a copy of the disk and written back with
`nbdcopy --flush` (the flush is the host's synchronise), the console is a pseudo-terminal.

1. Two saves in quick succession give one reload, timed from the second save's flush, and the
   second save's program is the one that runs.
2. A save while the REPL is active does not reload, now or later; Ctrl-D then starts the saved
   program with a single soft reboot (the trigger was not kept for later).
3. Write access is one side's at a time: normally Python's writes fail with OSError 30 while the
   host holds the drive; after boot.py's storage.remount("/", readonly=False) the host's export
   is read-only and its writes fail, and what Python wrote is on the drive.

Usage: peer_autoreload.py BUILD_DIR (exit 77: cannot run here)."""

import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shared", "runtime"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from board_console import PROMPT, TIMEOUT, Board, NotReady  # noqa: E402
from nbd_client import EPERM, RawClient  # noqa: E402

STOPPED = b"Code stopped by auto-reload. Reloading soon."
SOFT_REBOOT = b"soft reboot"
DELAY = 0.75  # seconds without a further trigger before the reload
GAP = 0.3  # seconds from the first save's flush to the second save


def tool(*argv, ok=True):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    result = subprocess.run(argv, capture_output=True, timeout=TIMEOUT, env=env)
    if ok and result.returncode != 0:
        raise AssertionError(f"{argv}: {result.returncode} {result.stderr.decode()!r}")
    return result


class Host:
    """The USB host's view of the drive: a local copy of the disk image."""

    def __init__(self, board_dir, work):
        self.sock = os.path.join(board_dir, "drive.nbd")
        self.uri = f"nbd+unix:///?socket={self.sock}"
        self.work = work

    def image(self, name, files):
        """Reads the disk into a copy named `name` and puts `files` ({name: text}) into it."""
        path = os.path.join(self.work, name)
        tool("nbdcopy", self.uri, path)
        for fname, text in files.items():
            src = os.path.join(self.work, "upload")
            with open(src, "w") as f:
                f.write(text)
            tool("mcopy", "-o", "-i", path + "@@512", src, "::" + fname)
        return path

    def write_back(self, path, ok=True):
        """Writes a copy back and synchronises; the time just after the flush was answered."""
        result = tool("nbdcopy", "--flush", path, self.uri, ok=ok)
        return time.monotonic(), result

    def save(self, files):
        return self.write_back(self.image("save.img", files))[0]

    def read_file(self, fname):
        path = self.image("read.img", {})
        return tool("mtype", "-i", path + "@@512", "::" + fname).stdout.decode()


def repl(board, line):
    """Types one line at the REPL; returns what it printed before the next prompt."""
    board.send(line + b"\r")
    board.expect(line + b"\r\n")
    return board.expect(b">>> ")


def quick_saves(board, host, running):
    """Two saves, the second right after the first's flush: one reload, timed from the second.
    `running`: the first save stops a running program, else the board waits after a run."""
    if running:
        host.save({"code.py": 'print("looping")\nwhile True:\n    pass\n'})
        board.expect(b"looping")
    first = host.image("first.img", {"code.py": 'print("first save")\nwhile True:\n    pass\n'})
    second = host.image("second.img", {
        "code.py": f'import supervisor\nprint("second save {running}", supervisor.runtime.run_reason)\n'})
    with board.lock:
        mark = board.pos
    t1, _ = host.write_back(first)
    time.sleep(GAP)
    start2 = time.monotonic()
    t2, _ = host.write_back(second)
    # The second save's writes hold the reload off until its flush; they must begin within the
    # delay, or the first save would rightly reload on its own.
    assert start2 - t1 < DELAY - 0.2, f"the second save began {start2 - t1:.2f} s after the first"
    with board.lock:
        early = board.seen[mark:]
    assert SOFT_REBOOT not in early, f"reloaded before the second save's flush: {early!r}"
    board.expect(SOFT_REBOOT)
    reload_at = time.monotonic()
    # The board waits for the delay after the last trigger, which came just before t2; a reload
    # timed from the first flush would come GAP s earlier. Lateness only makes this larger.
    assert reload_at - t2 > DELAY - GAP / 2, f"reloaded {reload_at - t2:.2f} s after the second flush"
    board.expect(f"second save {running} supervisor.RunReason.AUTO_RELOAD\r\n")
    board.expect(PROMPT)
    run = board.seen[mark:board.pos]
    assert b"first save" not in run, f"the first save's program ran: {run!r}"
    assert run.count(STOPPED) == int(running) and run.count(SOFT_REBOOT) == 1, f"one reload: {run!r}"


def save_in_repl(board, host):
    """A save while the REPL runs does not reload; Ctrl-D starts the saved program once."""
    board.send(b"\r")
    board.expect(b">>> ")
    host.save({"code.py": 'import supervisor\nprint("after repl", supervisor.runtime.run_reason)\n'})
    # Longer than the reload delay: a reload would have stopped the REPL by now.
    time.sleep(DELAY + 0.35)
    assert repl(board, b"6*7") == b"42\r\n", "the REPL still answers"
    mark = board.pos
    board.send(b"\x04")
    board.expect(b"after repl supervisor.RunReason.REPL_RELOAD\r\n")
    board.expect(PROMPT)
    leaving = board.seen[mark:board.pos]
    assert leaving.count(SOFT_REBOOT) == 1 and STOPPED not in leaving, \
        f"one soft reboot, no auto-reload: {leaving!r}"
    assert host.read_file("code.py").startswith("import supervisor"), "the save is on the drive"


def python_read_only(board, host):
    """By default the host may write: Python's writes fail while the host holds the drive."""
    client = RawClient(host.sock)
    try:
        client.go()
        assert not client.flags & 2, f"flags {client.flags:#x}: the host may write"
        board.send(b"\r")
        board.expect(b">>> ")
        out = repl(board, b"exec('try:\\n open(\"/x\", \"w\")\\nexcept OSError as e:\\n print(e.errno)')")
        assert out == b"30\r\n", f"open('/x', 'w') while the host holds the drive: {out!r}"
        assert client.write(512 * 2000, bytes(512)) == 0, "the host's own write passes"
        assert client.request(3, 0, 0)[0] == 0, "flush"
    finally:
        client.close()
    board.send(b"\x04")
    board.expect(PROMPT)


def host_read_only(board, host, board_dir):
    """boot.py gives Python the write access: the host's export becomes read-only."""
    host.save({
        "boot.py": 'import storage\nstorage.remount("/", readonly=False)\n',
        "code.py": 'with open("/x", "w") as f:\n    f.write("from python")\nprint("wrote x")\n',
    })
    board.expect(PROMPT)  # the reload runs the new code.py; it cannot write yet
    with open(os.path.join(board_dir, "larkspin.pid")) as f:
        pid = int(f.read())
    os.kill(pid, signal.SIGUSR1)  # the reset button: boot.py runs at the next power-up
    board.expect(b"wrote x\r\n")
    board.expect(PROMPT)
    info = tool("nbdinfo", host.uri).stdout.decode()
    assert "is_read_only: true" in info, info
    assert host.read_file("x") == "from python"
    copy = host.image("ro.img", {"code.py": 'print("refused")\n'})
    _, result = host.write_back(copy, ok=False)
    assert result.returncode != 0, "nbdcopy to the read-only export must fail"
    client = RawClient(host.sock)
    try:
        client.go()
        assert client.flags & 2, f"flags {client.flags:#x}: read-only"
        assert client.write(512 * 2000, bytes(512)) == EPERM, "a write that ignores the flag"
    finally:
        client.close()
    assert board.wait_for(SOFT_REBOOT, DELAY + 0.35) is None, "nothing was saved, nothing reloads"


def run(build):
    for t in ("nbdinfo", "nbdcopy", "mcopy", "mtype"):
        if shutil.which(t) is None:
            raise NotReady(f"no {t}")
    with Board(build) as board:
        board_dir = os.path.join(board.tmp.name, "board")
        host = Host(board_dir, board.tmp.name)
        board.expect(PROMPT)
        for running in (True, False):
            quick_saves(board, host, running)
        save_in_repl(board, host)
        python_read_only(board, host)
        host_read_only(board, host, board_dir)


def main():
    try:
        run(sys.argv[1] if len(sys.argv) > 1 else "build")
    except NotReady as e:
        print(f"skipped: {e}")
        return 77
    print("peer_autoreload: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
