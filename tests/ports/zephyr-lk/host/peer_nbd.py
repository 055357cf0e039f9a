#!/usr/bin/env python3
"""The board's USB drive as this machine's NBD clients see it. Starts build/larkspin with its
console on a pseudo-terminal; reads the disk with nbdinfo and nbdcopy (its size, the generated
boot record in sector 0, the FAT volume behind it as mtools reads it); saves a new code.py into
a copy and writes the copy back with nbdcopy, whose flush is the USB host's synchronise; checks
that the board reloads and runs the new program (first from the wait after a run, then
interrupting a running program); talks the protocol directly for the answers the tools do not
show (errors, the boot record, parts of sectors); after SIGTERM the flash file passes fsck.fat.
Usage: peer_nbd.py BUILD_DIR (exit 77: cannot run here)."""

import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from nbd_client import (EINVAL, ENOSPC, NBD_REP_ACK, NBD_REP_ERR_INVALID,  # noqa: E402
                        NBD_REP_ERR_UNKNOWN, NBD_REP_ERR_UNSUP, RawClient)

TIMEOUT = 20.0  # seconds for any expected text or tool; generous, only reached on failure
SECTOR = 512


class Console:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)  # TCSAFLUSH would drop what the board said already
        self.seen = b""
        self.pending = b""

    def expect(self, text):
        want = text.encode()
        deadline = time.monotonic() + TIMEOUT
        while want not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"waited for {text!r}; got {self.seen[-800:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 4096)
                self.seen += chunk
                self.pending += chunk
        before, _, self.pending = self.pending.partition(want)
        return before

    def close(self):
        os.close(self.fd)


def run(*argv):
    result = subprocess.run(argv, capture_output=True, timeout=TIMEOUT)
    assert result.returncode == 0, f"{argv}: {result.returncode} {result.stderr.decode()!r}"
    return result.stdout.decode()


def expected_boot_record(blocks):
    mbr = bytearray(SECTOR)
    mbr[446:462] = bytes([0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF]) + struct.pack("<II", 1, blocks)
    mbr[510:512] = b"\x55\xaa"
    return bytes(mbr)


def check_protocol(path, blocks):
    size = (blocks + 1) * SECTOR
    c = RawClient(path)
    try:
        # Options before the transmission phase: (option, data, expected last reply type).
        option_cases = [
            (8, b"", NBD_REP_ERR_UNSUP),  # structured replies are declined
            (5, b"", NBD_REP_ERR_UNSUP),  # TLS
            (3, b"", NBD_REP_ACK),  # list
            (3, b"x", NBD_REP_ERR_INVALID),  # list with data
            (6, struct.pack(">I", 5) + b"other" + struct.pack(">H", 0), NBD_REP_ERR_UNKNOWN),  # info, unknown export
            (6, struct.pack(">I", 8) + b"LARKSPIN" + struct.pack(">H", 0), NBD_REP_ACK),
            (7, struct.pack(">I", 99) + b"x", NBD_REP_ERR_INVALID),  # go with a name longer than its data
        ]
        for opt, data, want in option_cases:
            got = c.option(opt, data)[-1][0]
            assert got == want, f"option {opt} {data!r}: reply {got:#x}, want {want:#x}"
        assert c.go() == NBD_REP_ACK, "go"
        assert c.size == size, f"advertised size {c.size}"
        assert c.flags & 1 and c.flags & 4 and not c.flags & 2, f"flags {c.flags:#x}: flush, writable"

        err, first = c.read(0, 2 * SECTOR)
        assert err == 0 and first[:SECTOR] == expected_boot_record(blocks), "boot record"
        assert first[SECTOR + 510:SECTOR + 512] == b"\x55\xaa", "the volume's boot sector follows"
        last = size - SECTOR
        err, last_data = c.read(last, SECTOR)
        assert err == 0, "the last sector"

        # Requests: (name, function, expected error).
        cases = [
            ("read past the end", lambda: c.read(size - SECTOR, 2 * SECTOR)[0], EINVAL),
            ("read at the end", lambda: c.read(size, 1)[0], EINVAL),
            ("read beyond all", lambda: c.read(1 << 62, SECTOR)[0], EINVAL),
            ("write past the end", lambda: c.write(size - SECTOR, bytes(2 * SECTOR)), ENOSPC),
            ("unknown command", lambda: c.request(42, 0, 0)[0], EINVAL),
            ("write the boot record", lambda: c.write(0, bytes(SECTOR)), 0),
            ("zero-length read", lambda: c.read(SECTOR, 0)[0], 0),
            ("flush", lambda: c.request(3, 0, 0)[0], 0),
        ]
        for name, action, want in cases:
            got = action()
            assert got == want, f"{name}: error {got}, want {want}"
        err, again = c.read(0, SECTOR)
        assert err == 0 and again == expected_boot_record(blocks), "writing sector 0 changes nothing"

        # Parts of sectors, in the last sector (free space of the volume): each write is read
        # back, and the bytes around it keep their value.
        partial_cases = [(3, b"abc"), (SECTOR - 2, b"yz"), (100, bytes(range(256)) * 1)]
        expect = bytearray(last_data)
        for offset, data in partial_cases:
            assert c.write(last + offset, data) == 0, f"write at +{offset}"
            expect[offset:offset + len(data)] = data
            err, now = c.read(last, SECTOR)
            assert err == 0 and now == bytes(expect), f"read back after the write at +{offset}"
        assert c.write(last, bytes(last_data)) == 0, "restore the last sector"
        assert c.request(3, 0, 0)[0] == 0, "flush"
    finally:
        c.close()


def main():
    build = sys.argv[1]
    program = os.path.join(build, "larkspin")
    tools = ["nbdinfo", "nbdcopy", "mdir", "mcopy", "mtype", "fsck.fat"]
    if not os.access(program, os.X_OK) or not os.path.exists("/dev/ptmx") or \
            any(shutil.which(t) is None for t in tools):
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        board_dir = os.path.join(tmp, "board")
        board = subprocess.Popen([program, "--pty", "--board-dir", board_dir],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        console = None
        try:
            line = board.stdout.readline().decode()
            assert line.startswith("Console on "), f"first line {line!r}"
            console = Console(os.path.join(board_dir, "console"))
            console.expect("Press any key to enter the REPL. Use CTRL-D to reload.\r\n")
            sock = os.path.join(board_dir, "drive.nbd")
            uri = f"nbd+unix:///?socket={sock}"

            blocks = (2617344 // 4096 - 1) * 4096 // SECTOR
            size = int(run("nbdinfo", "--size", uri).strip())
            assert size == (blocks + 1) * SECTOR, f"size {size}"
            assert "is_read_only: false" in run("nbdinfo", uri), "the host may write"

            copy = os.path.join(tmp, "copy.img")
            run("nbdcopy", uri, copy)
            with open(copy, "rb") as f:
                image = f.read()
            assert len(image) == size, "copied size"
            assert image[:SECTOR] == expected_boot_record(blocks), "sector 0 is the boot record"
            listing = run("mdir", "-i", copy + "@@512", "::")
            assert "LARKSPIN" in listing and "code" in listing, listing
            assert run("mtype", "-i", copy + "@@512", "::code.py") == 'print("Hello World!")\n'

            # Saving code.py from the host, first while the board waits after a run, then while a
            # program runs: (program, text it prints, what the board says before the new run).
            saves = [
                ('print("saved over nbd")\nwhile True:\n    pass\n', "saved over nbd", "soft reboot"),
                ('print("second save")\n', "second save", "Code stopped by auto-reload. Reloading soon."),
            ]
            for text, output, before in saves:
                code = os.path.join(tmp, "code.py")
                with open(code, "w") as f:
                    f.write(text)
                run("mcopy", "-o", "-i", copy + "@@512", code, "::code.py")
                run("nbdcopy", "--flush", copy, uri)
                console.expect(before)
                console.expect(output)
                run("nbdcopy", uri, copy)
                assert run("mtype", "-i", copy + "@@512", "::code.py") == text, "code.py read back"

            check_protocol(sock, blocks)

            board.send_signal(signal.SIGTERM)
            status = board.wait(timeout=TIMEOUT)
            assert status == 0, f"exit status {status} after SIGTERM"
            result = subprocess.run(["fsck.fat", "-n", os.path.join(board_dir, "flash_area_3.bin")],
                                    capture_output=True, timeout=TIMEOUT)
            assert result.returncode == 0, f"fsck.fat: {result.stdout.decode()}{result.stderr.decode()}"
        finally:
            if console is not None:
                console.close()
            if board.poll() is None:
                board.kill()
                board.wait()

        # --nbd PORT: the same disk over TCP, on the loopback address only.
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        board = subprocess.Popen([program, "--pty", "--board-dir", board_dir, "--nbd", str(port)],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        console = None
        try:
            board.stdout.readline()
            console = Console(os.path.join(board_dir, "console"))
            console.expect("Press any key to enter the REPL. Use CTRL-D to reload.\r\n")
            size = int(run("nbdinfo", "--size", f"nbd://127.0.0.1:{port}").strip())
            assert size == (blocks + 1) * SECTOR, f"size over TCP {size}"
            with open("/proc/net/tcp") as f:
                listening = [line.split()[1] for line in f.readlines()[1:] if line.split()[3] == "0A"]
            assert f"0100007F:{port:04X}" in listening, f"listening on loopback: {listening}"
            assert not any(addr.endswith(f":{port:04X}") and addr != f"0100007F:{port:04X}"
                           for addr in listening), "on no other address"
            with socket.socket(socket.AF_UNIX) as u:  # the first board's socket file is left
                assert u.connect_ex(sock) != 0, "no Unix socket served with --nbd"
            board.send_signal(signal.SIGTERM)
            assert board.wait(timeout=TIMEOUT) == 0, "exit status after SIGTERM"
        finally:
            if console is not None:
                console.close()
            if board.poll() is None:
                board.kill()
                board.wait()
    print("peer_nbd: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
