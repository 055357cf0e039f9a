#!/usr/bin/env python3
"""A new board's drive, checked with the host's own FAT tools: build/larkspin makes the drive on
first start; after SIGTERM the flash file is a clean FAT volume (fsck.fat -n) holding exactly the
default files, the label and the fixed timestamps (mtools reads it directly: the FAT volume
starts at the first byte of the area). A file copied in with mcopy survives a second start, the
volume stays clean, an unchanged boot_out.txt is not rewritten, and a code.py copied in the same
way runs and imports a module from /lib.
Usage: peer_fresh_drive.py BUILD_DIR (exit 77: the program or the tools are missing)."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

TIMEOUT = 15.0  # seconds; only reached on failure

DEFAULT_FILES = {
    # path: size, or None for a directory
    "/.fseventsd": None,
    "/.fseventsd/no_log": 0,
    "/.metadata_never_index": 0,
    "/.Trashes": 0,
    "/.Trash-1000": 0,
    "/sd": None,
    "/sd/placeholder.txt": 57,
    "/settings.toml": 0,
    "/code.py": 22,
    "/lib": None,
}


def wait_for(fd, want, seen=b""):
    deadline = time.monotonic() + TIMEOUT
    while want not in seen:
        left = deadline - time.monotonic()
        assert left > 0, f"waited for {want!r}; got {seen[-400:]!r}"
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            seen += os.read(fd, 4096)
    return seen


def run_board(program, board_dir, rerun_shows=None):
    """Starts the board, waits until it sits at the end-of-run prompt, stops it with SIGTERM.
    With `rerun_shows`, Ctrl-D first runs the main program again and its output must hold that
    text."""
    board = subprocess.Popen([program, "--pty", "--board-dir", board_dir],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    fd = None
    try:
        line = board.stdout.readline().decode()
        assert line.startswith("Console on "), f"first line {line!r}"
        fd = os.open(line[len("Console on "):].strip(), os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)
        wait_for(fd, b"Press any key to enter the REPL.")
        if rerun_shows is not None:
            os.write(fd, b"\x04")
            seen = wait_for(fd, b"Code done running.")
            assert rerun_shows.encode() in seen, f"the program's output: {seen!r}"
        board.send_signal(signal.SIGTERM)
        status = board.wait(timeout=TIMEOUT)
        assert status == 0, f"exit status {status} after SIGTERM"
    finally:
        if fd is not None:
            os.close(fd)
        if board.poll() is None:
            board.kill()
            board.wait()


def tool(*args):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0")
    result = subprocess.run(args, capture_output=True, env=env)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def fsck_clean(image):
    code, out, err = tool("fsck.fat", "-n", image)
    assert code == 0, f"fsck.fat -n failed ({code}):\n{out}{err}"
    lines = [l for l in out.splitlines() if l and not l.startswith("fsck.fat") and "files," not in l]
    assert not lines, f"fsck.fat complains:\n{out}"


def listing(image):
    """path -> size (None for directories), from mdir's recursive bare listing and the sizes."""
    code, out, err = tool("mdir", "-i", image, "-/", "-b", "::")
    assert code == 0, err
    entries = {}
    for line in out.splitlines():
        path = line.strip()[2:]  # drop "::"
        if path.endswith("/"):
            entries[path[:-1]] = None
        else:
            code, data, err = tool("mtype", "-i", image, "::" + path)
            assert code == 0, err
            entries[path] = len(data.encode())
    return entries


def main():
    build = sys.argv[1]
    program = os.path.join(build, "larkspin")
    if not os.access(program, os.X_OK) or not os.path.exists("/dev/ptmx"):
        return 77
    if any(shutil.which(t) is None for t in ("fsck.fat", "mdir", "mtype", "mcopy", "mlabel")):
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        image = os.path.join(board_dir, "flash_area_3.bin")

        run_board(program, board_dir)
        fsck_clean(image)
        files = listing(image)
        boot_out = files.pop("/boot_out.txt", None)
        assert boot_out is not None and boot_out > 0, "the first start writes boot_out.txt"
        assert files == DEFAULT_FILES, f"default files: {files}"

        code, out, _ = tool("mlabel", "-i", image, "-s", "::")
        assert out.strip() == "Volume label is LARKSPIN", out
        code, out, _ = tool("mtype", "-i", image, "::/code.py")
        assert out == 'print("Hello World!")\n', repr(out)
        # Every entry (the default files and boot_out.txt alike) carries the drive's fixed time.
        code, out, _ = tool("mdir", "-i", image, "-a", "::", "::/sd", "::/lib", "::/.fseventsd")
        dated = 0
        for line in out.splitlines():
            fields = line.split()
            dates = [f for f in fields if len(f) == 10 and f[4] == "-" and f[7] == "-"]
            if dates:
                dated += 1
                assert dates[0] == "2016-09-01" and "16:43" in fields, f"entry {line!r}"
        assert dated >= len(DEFAULT_FILES) + 1, out

        # The host adds a file; the board starts again and leaves the volume clean.
        local = os.path.join(tmp, "hello.txt")
        with open(local, "w") as f:
            f.write("written by the host\n" * 100)
        boot_before = tool("mtype", "-i", image, "::/boot_out.txt")[1]
        code, _, err = tool("mcopy", "-i", image, local, "::/hello.txt")
        assert code == 0, err
        # ...and a program that imports a module from /lib: the board reads both from the drive.
        greet = os.path.join(tmp, "greet.py")
        with open(greet, "w") as f:
            f.write("def text():\n    return 'greetings from lib'\n")
        main_py = os.path.join(tmp, "code.py")
        with open(main_py, "w") as f:
            f.write("import greet\nprint(greet.text())\n")
        for src, dst in ((greet, "::/lib/greet.py"), (main_py, "::/code.py")):
            code, _, err = tool("mcopy", "-o", "-i", image, src, dst)
            assert code == 0, err
        fsck_clean(image)
        run_board(program, board_dir, rerun_shows="greetings from lib")
        fsck_clean(image)
        code, out, _ = tool("mtype", "-i", image, "::/hello.txt")
        assert out == "written by the host\n" * 100, "the host's file"
        assert tool("mtype", "-i", image, "::/boot_out.txt")[1] == boot_before, "boot_out.txt"
        files = listing(image)
        assert set(files) == set(DEFAULT_FILES) | {"/boot_out.txt", "/hello.txt", "/lib/greet.py"}, files
    print("peer_fresh_drive: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
