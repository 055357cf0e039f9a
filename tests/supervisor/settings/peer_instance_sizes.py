#!/usr/bin/env python3
"""The settings the run loop reads for every interpreter instance take effect:
LARKSPIN_PYSTACK_SIZE sets the Python stack (seen as how deep a recursion goes), and a
LARKSPIN_HEAP_START_SIZE larger than the free port heap falls back to the default first area
(the board still starts and offers the same heap as without the setting). The heap figure is
gc.mem_alloc() + gc.mem_free(), which counts what the heap may still grow into.

Usage: peer_instance_sizes.py BUILD_DIR (exit 77: cannot run here)."""

import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shared-bindings", "os"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "shared", "runtime"))
from board_console import NotReady  # noqa: E402
from peer_os_storage import DriveBoard, mtools, IMAGE  # noqa: E402

PROBE = [
    b"import gc",
    b"print('heap', gc.mem_alloc() + gc.mem_free())",
    b"exec('def d(n):\\n try:\\n  return d(n + 1)\\n except RuntimeError:\\n  return n')",
    b"print('depth', d(0))",
]


def measure(build, board_dir):
    with DriveBoard(build, board_dir) as b:
        b.enter_repl()
        values = {}
        for line in PROBE:
            b.send(line + b"\r")
            got = b.expect(b">>> ")
            for word in (b"heap", b"depth"):
                marker = b"\r\n" + word + b" "
                if marker in got:
                    values[word.decode()] = int(got.split(marker)[1].split(b"\r\n")[0])
        return values


def run(build):
    if shutil.which("mcopy") is None:
        raise NotReady("no mcopy")
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        image = os.path.join(board_dir, IMAGE)
        default = measure(build, board_dir)
        settings = os.path.join(tmp, "settings.toml")

        def with_settings(text):
            with open(settings, "w") as f:
                f.write(text)
            mtools("mcopy", "-o", "-i", image, settings, "::settings.toml")
            return measure(build, board_dir)

        bigger = with_settings("LARKSPIN_HEAP_START_SIZE = 65536\nLARKSPIN_PYSTACK_SIZE = 16384\n")
        too_big = with_settings("LARKSPIN_HEAP_START_SIZE = 100000000\n")
        print("default", default, "configured", bigger, "too big", too_big)
        if not bigger["depth"] > 4 * default["depth"]:
            raise AssertionError(f"Python stack setting: {default} -> {bigger}")
        if too_big["heap"] != default["heap"]:
            raise AssertionError(f"an impossible heap size should give the default: {too_big}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(run(sys.argv[1]))
    except NotReady as e:
        print(f"skipped: {e}")
        sys.exit(77)
