#!/usr/bin/env python3
"""What a USB host sees of build/larkspin, through `usbip list -r`, for two boot.py choices.

Without boot.py: the console serial function (communications and data interfaces), the drive's
mass storage and one HID interface. With a boot.py that turns the console off, the data channel
on and HID off: one serial function (the data channel, a pseudo-terminal BOARD/data), mass
storage, no HID; the console terminal stays silent, and code.py echoes what arrives on
usb_cdc.data back to it.

Usage: peer_usb_composition.py BUILD_DIR (exit 77: cannot run here)."""

import os
import select
import tempfile
import time
import termios
import tty

from usb_board import TIMEOUT, UsbBoard, check, main, need

SERIAL = [(0x02, 0x02, 0x00), (0x0A, 0x00, 0x00)]
MSC = [(0x08, 0x06, 0x50)]
HID = [(0x03, 0x00, 0x00)]

BOOT_PY = b"import usb_cdc, usb_hid\nusb_cdc.enable(console=False, data=True)\nusb_hid.disable()\n"
CODE_PY = (b"import usb_cdc\n"
           b"d = usb_cdc.data\n"
           b"while True:\n"
           b"    d.write(d.read(1).upper())\n")


def read_until(fd, want):
    got = b""
    deadline = time.monotonic() + TIMEOUT
    while not got.endswith(want):
        left = deadline - time.monotonic()
        check(left > 0, f"waited for {want!r} on the data channel; got {got!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            got += os.read(fd, 1024)
    return got


def run(build):
    need("usbip", "mcopy")
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        with UsbBoard(build, board_dir) as b:
            found = b.wait_for_interfaces()
            check(found == SERIAL + MSC + HID, f"without boot.py: {found}")
            check(not os.path.exists(b.path("data")), "a data channel without boot.py")

        with UsbBoard(build, board_dir, files={"boot.py": BOOT_PY, "code.py": CODE_PY}) as b:
            found = b.wait_for_interfaces()
            check(found == SERIAL + MSC, f"with boot.py: {found}")
            data = os.open(b.wait_for_path("data"), os.O_RDWR | os.O_NOCTTY)
            try:
                tty.setraw(data, termios.TCSANOW)
                os.write(data, b"ping\n")
                got = read_until(data, b"PING\n")
                check(got == b"PING\n", f"echo {got!r}")
            finally:
                os.close(data)
            # Program output goes nowhere near the console terminal now.
            b.quiet(0.5)
            with b.lock:
                check(b.seen == b"", f"the console got {b.seen[:200]!r}")


if __name__ == "__main__":
    main(run)
