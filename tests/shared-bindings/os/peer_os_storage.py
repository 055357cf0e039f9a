#!/usr/bin/env python3
"""The os and storage modules on build/larkspin, used from the REPL as a person at a terminal
would, with the internal drive checked afterwards from outside with mtools and fsck.fat.

First power-up: the drive is created; the USB host has the write access, so Python reads but
cannot write (OSError 30). Then boot.py (storage.remount("/", readonly=False)) and a
settings.toml are copied into the drive image; at the next power-up Python writes, and what it
wrote is on the drive, which stays a clean FAT volume.

Usage: peer_os_storage.py BUILD_DIR (exit 77: cannot run here)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "runtime"))
from board_console import PROMPT, TIMEOUT, Board, NotReady  # noqa: E402

IMAGE = "flash_area_3.bin"

# A helper typed at the REPL: the exception name and number a call raises, or "ok".
ERR = (b'exec("def err(f, *a):\\n try:\\n  f(*a)\\n except Exception as e:\\n'
       b'  return (type(e).__name__, e.args[0] if e.args else None)\\n return \'ok\'")')

BOOT_PY = b'import storage\nstorage.remount("/", readonly=False)\n'
SETTINGS = (b'# read by os.getenv\nGREETING = "hi\\tthere"\nCOUNT = 12\nEMPTY = ""\n'
            b'BROKEN = "no end\n')

# Expressions and their printed values, before Python has the write access.
READ_ONLY = [
    (b"import os, storage", b""),
    (ERR, b""),
    (b"os.sep", b"'/'"),
    (b"os.getcwd()", b"'/'"),
    (b"os.stat('/')", b"(16384, 0, 0, 0, 0, 0, 0, 0, 0, 0)"),
    (b"os.stat('/code.py')[0]", b"32768"),
    (b"'code.py' in os.listdir('/')", b"True"),
    (b"sorted(os.listdir()) == sorted(os.listdir('/'))", b"True"),
    (b"os.listdir('/lib')", b"[]"),
    (b"os.unlink is os.remove", b"True"),
    (b"u = os.uname()", b""),
    (b"u.sysname, u.nodename, u.machine", b"('rp2350a', 'rp2350a', 'Raspberry Pi Pico 2 with rp2350a')"),
    (b"u.version.startswith(u.release + ' on ')", b"True"),
    (b"u[0] == u.sysname and len(u)", b"5"),
    (b"r = os.urandom(16)", b""),
    (b"type(r), len(r), len(os.urandom(0))", b"(<class 'bytes'>, 16, 0)"),
    (b"err(os.urandom, -1)[0]", b"'ValueError'"),
    (b"os.getenv('GREETING') is None", b"True"),
    (b"os.getenv('GREETING', 'none')", b"'none'"),
    (b"os.getenv(key='GREETING', default=3)", b"3"),
    (b"err(os.getenv, 5)[0]", b"'TypeError'"),
    (b"err(open, '/new.txt', 'w')", b"('OSError', 30)"),
    (b"err(os.mkdir, '/newdir')", b"('OSError', 30)"),
    (b"err(os.remove, '/code.py')", b"('OSError', 30)"),
    (b"err(os.rename, '/code.py', '/main.py')", b"('OSError', 30)"),
    (b"err(os.mkdir, '/')", b"('OSError', 17)"),
    (b"err(os.stat, '/missing')", b"('OSError', 2)"),
    (b"err(os.listdir, '/missing')", b"('OSError', 2)"),
    (b"err(os.chdir, '/missing')", b"('OSError', 2)"),
    (b"type(storage.getmount('/')) is storage.VfsFat", b"True"),
    (b"err(storage.getmount, '/lib')", b"('OSError', 22)"),
    (b"err(storage.getmount, '')", b"('OSError', 22)"),
    (b"storage.getmount('//') is storage.getmount('/')", b"True"),
    (b"err(storage.remount, '/lib')", b"('OSError', 22)"),
    (b"err(storage.umount, '/nothing')", b"('OSError', 22)"),
    (b"err(storage.mount, storage.getmount('/'), '/')", b"('OSError', 1)"),
    (b"err(storage.mount, storage.getmount('/'), '/code.py')", b"('RuntimeError', 'Mount point directory missing')"),
    (b"err(storage.mount, 'x', '/lib')[0]", b"'TypeError'"),
    (b"err(storage.disable_usb_drive)", b"('RuntimeError', 'Cannot change USB devices now')"),
    (b"err(storage.enable_usb_drive)", b"('RuntimeError', 'Cannot change USB devices now')"),
    (b"err(storage.unsafe_disable_usb_drive)", b"('RuntimeError', 'Cannot change USB devices now')"),
    (b"err(storage.erase_filesystem, True)", b"('NotImplementedError', 'extended=True')"),
    (b"os.statvfs('/')[0]", b"512"),
    (b"os.sync()", b""),
]

# A RAM disk typed at the REPL: a block device in Python, for a second FAT volume.
RAM = (b'exec("class RAM:\\n def __init__(s, n):\\n  s.d = bytearray(n * 512)\\n'
       b' def readblocks(s, b, buf):\\n  buf[:] = s.d[b * 512:b * 512 + len(buf)]\\n'
       b' def writeblocks(s, b, buf):\\n  s.d[b * 512:b * 512 + len(buf)] = buf\\n'
       b' def ioctl(s, op, arg):\\n  return len(s.d) // 512 if op == 4 else 512 if op == 5 else 0")')

# After boot.py gave Python the write access.
WRITABLE = [
    (b"import os, storage", b""),
    (ERR, b""),
    (b"os.getenv('GREETING')", b"'hi\\tthere'"),
    (b"os.getenv('COUNT')", b"'12'"),
    (b"os.getenv('EMPTY', 'x')", b"''"),
    (b"os.getenv('BROKEN', 'bad')", b"'bad'"),
    (b"os.getenv('greeting', 'case')", b"'case'"),
    (b"os.getenv('GREETING\\x00x', 'nul')", b"'nul'"),
    (b"os.mkdir('/data')", b""),
    (b"err(os.mkdir, '/data')", b"('OSError', 17)"),
    (b"os.stat('/data')[0]", b"16384"),
    (b"f = open('/data/log.txt', 'w')", b""),
    (b"f.write('written by python\\n')", b"18"),
    (b"f.close()", b""),
    (b"os.stat('/data/log.txt')[6]", b"18"),
    (b"os.chdir('/data/')", b""),
    (b"os.getcwd()", b"'/data'"),
    (b"os.listdir()", b"['log.txt']"),
    (b"os.rename('log.txt', 'kept.txt')", b""),
    (b"os.listdir('/data/')", b"['kept.txt']"),
    (b"open('/data/gone.txt', 'w').close()", b""),
    (b"sorted(os.listdir('/data'))", b"['gone.txt', 'kept.txt']"),
    (b"os.remove('gone.txt')", b""),
    (b"err(os.remove, 'gone.txt')", b"('OSError', 2)"),
    (b"os.listdir('/data')", b"['kept.txt']"),
    (b"os.mkdir('/empty')", b""),
    (b"os.rmdir('/empty/')", b""),
    (b"'empty' in os.listdir('/')", b"False"),
    (b"err(os.rmdir, '/data')", b"('OSError', 13)"),
    (b"os.chdir('/')", b""),
    (b"open('/data/kept.txt').read()", b"'written by python\\n'"),
    (b"os.utime('/data/kept.txt', (1700000000, 1700000000))", b""),
    (b"os.stat('/data/kept.txt')[8]", b"1700000000"),
    (b"os.sync()", b""),
    # A second volume mounted on a directory of the drive.
    (RAM, b""),
    (b"dev = RAM(256)", b""),
    (b"storage.VfsFat.mkfs(dev)", b""),
    (b"ram = storage.VfsFat(dev)", b""),
    (b"err(storage.mount, ram, '/ram')", b"('RuntimeError', 'Mount point directory missing')"),
    (b"os.mkdir('/ram')", b""),
    (b"storage.mount(ram, '/ram')", b""),
    (b"storage.getmount('/ram') is ram", b"True"),
    (b"storage.getmount('/ram/') is ram", b"True"),
    (b"os.listdir('/ram')", b"[]"),
    (b"err(os.mkdir, '/ram')", b"('OSError', 17)"),
    (b"err(os.mkdir, '/ram/')", b"('OSError', 17)"),
    (b"f = open('/ram/a.txt', 'w'); f.write('ram'); f.close()", b"3"),
    (b"os.listdir('/ram/')", b"['a.txt']"),
    (b"'a.txt' in os.listdir('/')", b"False"),
    (b"err(os.rename, '/ram/a.txt', '/data/a.txt')", b"('OSError', 1)"),
    (b"err(os.rename, '/data/kept.txt', '/ram/kept.txt')", b"('OSError', 1)"),
    (b"os.rename('/ram/a.txt', '/ram/b.txt')", b""),
    (b"open('/ram/b.txt').read()", b"'ram'"),
    (b"os.mkdir('/ram/sub')", b""),
    (b"err(storage.mount, storage.VfsFat(dev), '/ram/sub')", b"('OSError', 1)"),
    (b"storage.remount('/ram/', readonly=True)", b""),
    (b"err(open, '/ram/c.txt', 'w')", b"('OSError', 30)"),
    (b"open('/data/c.txt', 'w').close()", b""),
    (b"storage.remount('/ram', readonly=False)", b""),
    (b"err(storage.remount, '/ram/sub')", b"('OSError', 22)"),
    (b"os.sync()", b""),
    (b"os.chdir('/ram/sub')", b""),
    (b"os.getcwd()", b"'/ram/sub'"),
    (b"os.chdir('/')", b""),
    (b"storage.umount('/ram/.')", b""),
    (b"err(storage.getmount, '/ram')", b"('OSError', 22)"),
    (b"err(storage.umount, '/ram')", b"('OSError', 22)"),
    (b"os.listdir('/ram')", b"[]"),
    (b"storage.mount(ram, '/ram', readonly=True)", b""),
    (b"sorted(os.listdir('/ram'))", b"['b.txt', 'sub']"),
    (b"err(os.remove, '/ram/b.txt')", b"('OSError', 30)"),
    (b"storage.umount(ram)", b""),
    (b"os.rmdir('/ram')", b""),
    (b"os.remove('/data/c.txt')", b""),
    # Giving the USB host the write access back takes Python's away.
    (b"storage.remount('/', readonly=True)", b""),
    (b"err(open, '/data/other.txt', 'w')", b"('OSError', 30)"),
    (b"storage.remount('/', False)", b""),
    (b"open('/data/other.txt', 'w').close()", b""),
    (b"os.remove('/data/other.txt')", b""),
]


def check(cond, what):
    if not cond:
        raise AssertionError(what)


class DriveBoard(Board):
    """A board whose directory (and so its drive image) outlives the run."""

    def __init__(self, build_dir, board_dir):
        super().__init__(build_dir)
        self.board_dir = board_dir

    def __enter__(self):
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


def run_cases(b, cases):
    for line, want in cases:
        b.send(line + b"\r")
        b.expect(line + b"\r\n")
        got = b.expect(b">>> ")
        want_text = want + b"\r\n" if want else b""
        check(got == want_text, f"{line!r}: expected {want_text!r}, got {got!r}")


def mtools(*args, **kw):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(args, env=env, check=True, capture_output=True, **kw)


def run(build):
    for tool in ("mcopy", "mtype", "fsck.fat"):
        if shutil.which(tool) is None:
            raise NotReady(f"no {tool}")
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        image = os.path.join(board_dir, IMAGE)

        with DriveBoard(build, board_dir) as b:
            b.enter_repl()
            run_cases(b, READ_ONLY)
        check(os.path.exists(image), f"no drive image {image}")
        fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True)
        check(fsck.returncode == 0, f"fresh drive: {fsck.stdout!r} {fsck.stderr!r}")

        for name, data in (("boot.py", BOOT_PY), ("settings.toml", SETTINGS)):
            src = os.path.join(tmp, name)
            with open(src, "wb") as f:
                f.write(data)
            mtools("mcopy", "-o", "-i", image, src, "::" + name)

        with DriveBoard(build, board_dir) as b:
            b.enter_repl()
            run_cases(b, WRITABLE)
        check(b.proc.returncode is not None, "the board did not stop")

        written = mtools("mtype", "-i", image, "::data/kept.txt").stdout
        check(written == b"written by python\n", f"the drive holds {written!r}")
        listing = mtools("mdir", "-b", "-i", image, "::data").stdout
        check(b"GONE" not in listing.upper() and b"LOG.TXT" not in listing.upper(), f"listing {listing!r}")
        fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True)
        check(fsck.returncode == 0, f"after writing: {fsck.stdout!r} {fsck.stderr!r}")


if __name__ == "__main__":
    try:
        run(sys.argv[1] if len(sys.argv) > 1 else "build")
    except NotReady as e:
        print(f"skipped: {e}")
        sys.exit(77)
    print("ok")
