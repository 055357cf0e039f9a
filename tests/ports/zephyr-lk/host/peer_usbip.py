#!/usr/bin/env python3
"""The board's USB device as Debian's `usbip list -r` shows it. Starts build/larkspin with its
console on a pseudo-terminal and --usbip on a free loopback port; once the board has started,
`usbip --tcp-port PORT list -r 127.0.0.1` must show one device, bus id 1-1, with the composite
class triple and the console serial function (communications and data interfaces) and mass
storage, in that order, and the port must be bound on the loopback address only.
Usage: peer_usbip.py BUILD_DIR (exit 77: cannot run here)."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "runtime"))
from board_console import PROMPT, Board, NotReady  # noqa: E402

TIMEOUT = 20.0  # seconds for any expected text or tool; generous, only reached on failure


def usbip_list(port):
    result = subprocess.run(["usbip", "--tcp-port", str(port), "list", "-r", "127.0.0.1"],
                            capture_output=True, timeout=TIMEOUT)
    assert result.returncode == 0, f"usbip list: {result.returncode} {result.stderr.decode()!r}"
    return result.stdout.decode()


def main():
    build = sys.argv[1]
    usbip = shutil.which("usbip") or (os.path.exists("/usr/sbin/usbip") and "/usr/sbin/usbip")
    if not usbip:
        return 77
    os.environ["PATH"] = os.path.dirname(usbip) + os.pathsep + os.environ.get("PATH", "")
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    try:
        board = Board(build, ["--usbip", str(port)])
    except NotReady:
        return 77
    with board:
        # The USB device is built after boot.py, before the first run's prompt.
        board.expect(PROMPT, TIMEOUT)

        listing = usbip_list(port)
        devices = re.findall(r"^\s+(\S+): .*\(([0-9a-f]{4}):([0-9a-f]{4})\)$", listing, re.M)
        assert len(devices) == 1 and devices[0][0] == "1-1", listing
        assert "(ef/02/01)" in listing, f"composite class triple: {listing}"
        interfaces = re.findall(r"^\s+:\s+(\d+) - .*\(([0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{2})\)$",
                                listing, re.M)
        assert interfaces == [("0", "02/02/00"), ("1", "0a/00/00"), ("2", "08/06/50"), ("3", "03/00/00")], \
            f"console serial (communications, data), mass storage and HID: {listing}"

        with open("/proc/net/tcp") as f:
            listening = [row.split()[1] for row in f.readlines()[1:] if row.split()[3] == "0A"]
        assert f"0100007F:{port:04X}" in listening, f"listening on loopback: {listening}"
        assert not any(a.endswith(f":{port:04X}") and a != f"0100007F:{port:04X}" for a in listening), \
            "on no other address"

        board.proc.send_signal(signal.SIGTERM)
        assert board.proc.wait(timeout=TIMEOUT) == 0, "exit status after SIGTERM"
    print("peer_usbip: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
