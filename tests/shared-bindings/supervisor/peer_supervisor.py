#!/usr/bin/env python3
"""The supervisor module steering the real run loop of build/larkspin:

  * supervisor.ticks_ms() in the first program after start-up is a little above 2^29 - 65536;
  * supervisor.reload() runs the main program again at once, with run_reason SUPERVISOR_RELOAD;
  * set_next_code_file("other.py") then reload() runs other.py next, once (no sticky option);
  * Ctrl-D gives REPL_RELOAD, and a code.py saved by the USB host (over NBD) AUTO_RELOAD;
  * a next file whose working directory is gone by the time it should run is reported as not
    found, and the main program runs instead (the board does not fall into safe mode).

Usage: peer_supervisor.py BUILD_DIR (exit 77: cannot run here)."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shared", "runtime"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "supervisor", "safe_mode"))
from board_console import Board, NotReady  # noqa: E402
from peer_safe_mode import IMAGE, KeptBoard, check, put  # noqa: E402

# The first run may start before this script has opened the console: it waits for it, so that
# nothing it prints is lost.
CODE_PY = b"""import supervisor, microcontroller
while not supervisor.runtime.serial_connected:
    microcontroller.delay_us(10000)
r = supervisor.runtime.run_reason
print("ticks", supervisor.ticks_ms())
print("main reason", r)
if r is supervisor.RunReason.STARTUP:
    supervisor.reload()
    print("not reached")
elif r is supervisor.RunReason.SUPERVISOR_RELOAD:
    supervisor.set_next_code_file("other.py")
    supervisor.reload()
"""
OTHER_PY = b"""import supervisor
print("other reason", supervisor.runtime.run_reason)
"""
SAVED_PY = b"""import supervisor
print("saved reason", supervisor.runtime.run_reason)
"""

START = (1 << 29) - 65536

# boot.py gives Python the drive; code.py chooses a file in a directory, then removes both.
WRITABLE_BOOT_PY = b"""import storage
storage.remount("/", readonly=False)
"""
GONE_CODE_PY = b"""import os, supervisor, microcontroller
while not supervisor.runtime.serial_connected:
    microcontroller.delay_us(10000)
if supervisor.runtime.run_reason is supervisor.RunReason.STARTUP:
    os.mkdir("/d")
    with open("/d/x.py", "w") as f:
        f.write("print('x ran')\\n")
    supervisor.set_next_code_file("x.py", working_directory="/d")
    os.remove("/d/x.py")
    os.rmdir("/d")
    supervisor.reload()
else:
    print("main again", supervisor.runtime.run_reason)
"""


def value_after(out, word):
    marker = word + b" "
    check(marker in out, f"no {word!r} in {out!r}")
    return out.split(marker, 1)[1].split(b"\r\n", 1)[0]


def working_directory_gone(build, tmp):
    board_dir = os.path.join(tmp, "gone")
    with KeptBoard(build, board_dir) as b:
        b.until_prompt()
    put(tmp, board_dir, "boot.py", WRITABLE_BOOT_PY)
    put(tmp, board_dir, "code.py", GONE_CODE_PY)
    put(tmp, board_dir, "settings.toml", b"LARKSPIN_SAFE_MODE_DELAY = 0\n")
    with KeptBoard(build, board_dir) as b:
        b.expect(b"soft reboot\r\n")
        out = b.until_prompt()
        check(b"x.py not found.\r\n" in out, f"no report of the missing file: {out!r}")
        check(value_after(out, b"main again") == b"supervisor.RunReason.SUPERVISOR_RELOAD", out)
        check(b"safe mode" not in out, out)


def run(build):
    if shutil.which("mcopy") is None:
        raise NotReady("no mcopy")
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        with KeptBoard(build, board_dir) as b:
            b.until_prompt()
        put(tmp, board_dir, "code.py", CODE_PY)
        put(tmp, board_dir, "other.py", OTHER_PY)
        put(tmp, board_dir, "settings.toml", b"LARKSPIN_SAFE_MODE_DELAY = 0\n")

        with KeptBoard(build, board_dir) as b:
            first = b.expect(b"soft reboot\r\n")
            ticks = int(value_after(first, b"ticks"))
            # Start-up takes a moment, a very slow machine many; never as much as the 65 s after
            # which the clock wraps to 0.
            check(START <= ticks < START + 30000, f"ticks_ms at start {ticks}, expected just above {START}")
            check(value_after(first, b"main reason") == b"supervisor.RunReason.STARTUP", first)
            check(b"not reached" not in first, "the program went on after reload()")

            second = b.expect(b"soft reboot\r\n")
            check(value_after(second, b"main reason") == b"supervisor.RunReason.SUPERVISOR_RELOAD", second)
            third = b.until_prompt()
            check(b"other.py output:" in third, f"other.py did not run: {third!r}")
            check(value_after(third, b"other reason") == b"supervisor.RunReason.SUPERVISOR_RELOAD", third)

            # The choice was for one run: Ctrl-D runs code.py again.
            b.send(b"\x04")
            b.expect(b"soft reboot\r\n")
            fourth = b.until_prompt()
            check(value_after(fourth, b"main reason") == b"supervisor.RunReason.REPL_RELOAD", fourth)

            if shutil.which("nbdcopy") is None:
                print("no nbdcopy: the automatic reload is not shown")
                working_directory_gone(build, tmp)
                return 0
            # The USB host saves a new code.py: the automatic reload.
            uri = f"nbd+unix:///?socket={os.path.join(board_dir, 'drive.nbd')}"
            copy = os.path.join(tmp, "copy.img")
            subprocess.run(["nbdcopy", uri, copy], check=True, capture_output=True)
            saved = os.path.join(tmp, "saved.py")
            with open(saved, "wb") as f:
                f.write(SAVED_PY)
            env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
            subprocess.run(["mcopy", "-o", "-i", copy + "@@512", saved, "::code.py"], env=env, check=True,
                           capture_output=True)
            subprocess.run(["nbdcopy", "--flush", copy, uri], check=True, capture_output=True)
            b.expect(b"soft reboot\r\n")
            fifth = b.until_prompt()
            check(value_after(fifth, b"saved reason") == b"supervisor.RunReason.AUTO_RELOAD", fifth)
        working_directory_gone(build, tmp)
    return 0


if __name__ == "__main__":
    try:
        Board(sys.argv[1])  # raises NotReady without a board program or pseudo-terminals
        sys.exit(run(sys.argv[1]))
    except NotReady as e:
        print(f"skipped: {e}")
        sys.exit(77)
