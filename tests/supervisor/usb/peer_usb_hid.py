#!/usr/bin/env python3
"""The HID interface of build/larkspin as a USB host's HID driver sees it, through the board's
HID socket BOARD/hid.sock, driven from the REPL.

The host is given the joined report descriptor of the keyboard, mouse and consumer control
(report ids 1, 2, 3); a keyboard report of 8 bytes reaches it as 9 bytes starting with the id 1,
and a 7-byte report is refused at the REPL; an output report the host sends (the keyboard's
LEDs) is returned once by get_last_received_report; the host's get report reads back the last
input report.

Usage: peer_usb_hid.py BUILD_DIR (exit 77: cannot run here)."""

import os
import socket
import struct
import tempfile

from usb_board import TIMEOUT, UsbBoard, check, main

MSG_DESCRIPTOR, MSG_INPUT_REPORT = 0x01, 0x02
MSG_SET_REPORT, MSG_GET_REPORT, MSG_REPLY = 0x11, 0x12, 0x80
OUTPUT, INPUT = 2, 1


def report_ids(descriptor):
    """The Report ID items (0x85 nn) of a report descriptor, walking its items."""
    ids, i = [], 0
    while i < len(descriptor):
        prefix = descriptor[i]
        size = (0, 1, 2, 4)[prefix & 3]
        if prefix & 0xFC == 0x84:
            ids.append(descriptor[i + 1])
        i += 1 + size
    return ids


def run(build):
    with tempfile.TemporaryDirectory() as tmp:
        with UsbBoard(build, os.path.join(tmp, "board")) as b:
            b.enter_repl()
            host = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
            host.settimeout(TIMEOUT)
            host.connect(b.wait_for_path("hid.sock"))
            try:
                msg = host.recv(4096)
                check(msg[0] == MSG_DESCRIPTOR and msg[1] == 0, f"first message {msg[:4]!r}")
                descriptor = msg[2:]
                check(len(descriptor) == 67 + 64 + 25, f"descriptor of {len(descriptor)} bytes")
                check(report_ids(descriptor) == [1, 2, 3], f"report ids {report_ids(descriptor)}")

                check(b.repl(b"import usb_hid; k = usb_hid.devices[0]") == b"", "import")
                check(b.repl(b"k.send_report(bytes([2, 0, 4, 0, 0, 0, 0, 0]))") == b"", "send_report")
                msg = host.recv(4096)
                check(msg == bytes([MSG_INPUT_REPORT, 1, 2, 0, 4, 0, 0, 0, 0, 0]), f"input report {msg!r}")
                out = b.repl(b"k.send_report(bytes(7))")
                check(out.endswith(b"ValueError: report length must be 8\r\n"), f"7 bytes: {out!r}")

                host.send(bytes([MSG_GET_REPORT, INPUT, 1]) + struct.pack("<H", 64))
                msg = host.recv(4096)
                check(msg == bytes([MSG_GET_REPORT | MSG_REPLY, 0, 1, 2, 0, 4, 0, 0, 0, 0, 0]), f"get report {msg!r}")

                host.send(bytes([MSG_SET_REPORT, OUTPUT, 1, 0x02]))
                check(host.recv(64) == bytes([MSG_SET_REPORT | MSG_REPLY, 0]), "set report accepted")
                host.send(bytes([MSG_SET_REPORT, OUTPUT, 1, 0x02, 0x03]))
                check(host.recv(64) == bytes([MSG_SET_REPORT | MSG_REPLY, 22]), "a too long report is refused")
                out = b.repl(b"k.get_last_received_report(), k.get_last_received_report()")
                check(out == b"(b'\\x02', None)\r\n", f"received {out!r}")
            finally:
                host.close()


if __name__ == "__main__":
    main(run)
