"""A small client of the network block device protocol for peer tests: the fixed newstyle
handshake and simple replies, enough to see the server's own answers (errors, the boot record,
parts of sectors) and to write many sectors with requests in flight.

Import it from a test with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "<up>/tools"))
    import nbd_client
"""

import socket
import struct

NBD_MAGIC = 0x4E42444D41474943  # "NBDMAGIC"
IHAVEOPT = 0x49484156454F5054  # "IHAVEOPT"
REP_MAGIC = 0x3E889045565A9
REQUEST_MAGIC = 0x25609513
SIMPLE_REPLY_MAGIC = 0x67446698

CMD_READ, CMD_WRITE, CMD_DISC, CMD_FLUSH = 0, 1, 2, 3
OPT_GO = 7
REP_ACK, REP_INFO = 1, 3

EPERM, EIO, EINVAL, ENOSPC = 1, 5, 22, 28
NBD_REP_ACK = 1
NBD_REP_ERR_UNSUP, NBD_REP_ERR_INVALID, NBD_REP_ERR_UNKNOWN = 0x80000001, 0x80000003, 0x80000006


class RawClient:
    """One connection to the server at the Unix socket `path`."""

    def __init__(self, path, timeout=20.0):
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.settimeout(timeout)
        self.s.connect(path)
        magic, opt, flags = struct.unpack(">QQH", self.recv(18))
        assert magic == NBD_MAGIC and opt == IHAVEOPT, "greeting"
        assert flags & 1, "fixed newstyle"
        self.s.sendall(struct.pack(">I", 3))  # fixed newstyle, no zeroes
        self.cookie = 0
        self.size = None
        self.flags = None

    def recv(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise EOFError("server closed the connection")
            data += chunk
        return bytes(data)

    def option(self, opt, data=b""):
        self.s.sendall(struct.pack(">QII", IHAVEOPT, opt, len(data)) + data)
        replies = []
        while True:
            magic, ropt, rtype, length = struct.unpack(">QIII", self.recv(20))
            assert magic == REP_MAGIC and ropt == opt, "option reply header"
            replies.append((rtype, self.recv(length)))
            if rtype == REP_ACK or rtype & 0x80000000:  # ACK or an error ends the answer
                return replies

    def go(self, name=b""):
        replies = self.option(OPT_GO, struct.pack(">I", len(name)) + name + struct.pack(">H", 0))
        for rtype, data in replies:
            if rtype == REP_INFO and struct.unpack(">H", data[:2])[0] == 0:
                self.size, self.flags = struct.unpack(">QH", data[2:12])
        return replies[-1][0]

    def send_request(self, cmd, offset, length, data=b""):
        """Sends one request without waiting for its reply; returns its cookie."""
        self.cookie += 1
        self.s.sendall(struct.pack(">IHHQQI", REQUEST_MAGIC, 0, cmd, self.cookie, offset, length) + data)
        return self.cookie

    def recv_reply(self, cookie, read_length=0):
        """The reply to request `cookie` (replies come in order): (error, payload)."""
        magic, error, got = struct.unpack(">IIQ", self.recv(16))
        assert magic == SIMPLE_REPLY_MAGIC and got == cookie, "simple reply header"
        payload = self.recv(read_length) if read_length and error == 0 else b""
        return error, payload

    def request(self, cmd, offset, length, data=b"", read=False):
        cookie = self.send_request(cmd, offset, length, data)
        return self.recv_reply(cookie, length if read else 0)

    def read(self, offset, length):
        return self.request(CMD_READ, offset, length, read=True)

    def write(self, offset, data):
        return self.request(CMD_WRITE, offset, len(data), data)[0]

    def flush(self):
        return self.request(CMD_FLUSH, 0, 0)[0]

    def read_all(self, size, chunk=64 * 1024):
        """Bytes [0, size) of the export, with the requests in flight together."""
        cookies = [(self.send_request(CMD_READ, off, min(chunk, size - off)), min(chunk, size - off))
                   for off in range(0, size, chunk)]
        out = bytearray()
        for cookie, length in cookies:
            err, data = self.recv_reply(cookie, length)
            assert err == 0, f"read error {err}"
            out += data
        return bytes(out)

    def close(self):
        try:
            self.s.sendall(struct.pack(">IHHQQI", REQUEST_MAGIC, 0, CMD_DISC, 0, 0, 0))
        except OSError:
            pass
        self.s.close()


def connect(path, timeout=20.0):
    """A client past the handshake, in the transmission phase of the default export."""
    c = RawClient(path, timeout)
    assert c.go() == NBD_REP_ACK, "go"
    return c
