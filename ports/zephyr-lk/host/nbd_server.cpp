// The network block device server (see nbd_server.h). All numbers on the wire are big-endian.
#include "host/nbd_server.h"

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "host/host_io.h"
#include "rtos/log.h"

// Serves a disk to NBD clients over stream sockets. A detached thread accepts connections and
// hands each to nbd_server_serve_connection, which negotiates options in handshake, answers
// requests in transmission, then detaches the disk and closes the socket. The disk is attached
// during negotiation, when the client first asks for a known export, so size and writable mean
// nothing before that. A false result from the reply and request helpers means that the connection
// must end; a refusal that was sent successfully gives true, and the loop goes on.
LOG_MODULE_REGISTER(nbd);

namespace {

constexpr uint64_t NBD_MAGIC = 0x4e42444d41474943ull;  // "NBDMAGIC"
constexpr uint64_t NBD_IHAVEOPT = 0x49484156454f5054ull;  // "IHAVEOPT"
constexpr uint64_t NBD_REP_MAGIC = 0x0003e889045565a9ull;
constexpr uint32_t NBD_REQUEST_MAGIC = 0x25609513u;
constexpr uint32_t NBD_SIMPLE_REPLY_MAGIC = 0x67446698u;

// Handshake flags: the first pair is offered by the server, the _C_ pair is what the client
// answers.
constexpr uint16_t NBD_FLAG_FIXED_NEWSTYLE = 1u << 0;
constexpr uint16_t NBD_FLAG_NO_ZEROES = 1u << 1;
constexpr uint32_t NBD_FLAG_C_FIXED_NEWSTYLE = 1u << 0;
constexpr uint32_t NBD_FLAG_C_NO_ZEROES = 1u << 1;

// Transmission flags, sent with the export's size. They share bit positions with the handshake
// flags but belong to a different field.
constexpr uint16_t NBD_FLAG_HAS_FLAGS = 1u << 0;
constexpr uint16_t NBD_FLAG_READ_ONLY = 1u << 1;
constexpr uint16_t NBD_FLAG_SEND_FLUSH = 1u << 2;

constexpr uint32_t NBD_OPT_EXPORT_NAME = 1;
constexpr uint32_t NBD_OPT_ABORT = 2;
constexpr uint32_t NBD_OPT_LIST = 3;
constexpr uint32_t NBD_OPT_INFO = 6;
constexpr uint32_t NBD_OPT_GO = 7;

constexpr uint32_t NBD_REP_ACK = 1;
constexpr uint32_t NBD_REP_SERVER = 2;
constexpr uint32_t NBD_REP_INFO = 3;
// Error replies have the top bit set, which tells them apart from the successful types above.
constexpr uint32_t NBD_REP_ERR_UNSUP = 0x80000001u;
constexpr uint32_t NBD_REP_ERR_INVALID = 0x80000003u;
constexpr uint32_t NBD_REP_ERR_UNKNOWN = 0x80000006u;

constexpr uint16_t NBD_INFO_EXPORT = 0;
constexpr uint16_t NBD_INFO_BLOCK_SIZE = 3;

constexpr uint16_t NBD_CMD_READ = 0;
constexpr uint16_t NBD_CMD_WRITE = 1;
constexpr uint16_t NBD_CMD_DISC = 2;
constexpr uint16_t NBD_CMD_FLUSH = 3;

// Error values as they appear on the wire, fixed by the protocol and not taken from the host's
// errno.
constexpr uint32_t NBD_EPERM = 1;
constexpr uint32_t NBD_EINVAL = 22;
constexpr uint32_t NBD_ENOSPC = 28;

// The unit in which the disk operations count; NBD offsets and lengths are in bytes.
constexpr uint32_t SECTOR = 512;
// No option of ours carries more; longer ones are drained and refused.
constexpr uint32_t MAX_OPTION_DATA = 4096;
// The largest request advertised and served (the disk is smaller than this anyway).
constexpr uint32_t MAX_REQUEST = 32u * 1024 * 1024;

// The empty name is the protocol's default export, so both names lead to the same disk.
bool known_export(const std::string &name) {
    return name.empty() || name == "LARKSPIN";
}

// ---- the connection ------------------------------------------------------------------------------

struct Connection {
    int fd;
    const nbd_disk_ops *ops;
    bool no_zeroes = false;
    // Set once the disk's attach has succeeded; it tells nbd_server_serve_connection whether a
    // detach is owed.
    bool attached = false;
    uint64_t size = 0;
    bool writable = false;

    bool recv_all(void *buf, size_t len) { return lk_host_io::recv_all(fd, buf, len); }
    bool send_all(const void *buf, size_t len) { return lk_host_io::send_all(fd, buf, len); }

    // Reads and discards in pieces of at most 4096 bytes: 10000 bytes go as 4096, 4096 and 1808.
    // This keeps the stream aligned on the next header.
    bool skip(uint64_t len) {
        uint8_t buf[4096];
        while (len > 0) {
            size_t n = len < sizeof buf ? (size_t)len : sizeof buf;
            if (!recv_all(buf, n)) {
                return false;
            }
            len -= n;
        }
        return true;
    }

    // Repeated calls attach only once, so a client may send NBD_OPT_INFO and then NBD_OPT_GO, and
    // a single detach balances them. After a failure nothing is recorded and a later option can
    // try again.
    bool attach() {
        if (!attached) {
            uint32_t sectors = 0;
            bool can_write = false;
            if (!ops->attach(&sectors, &can_write)) {
                return false;
            }
            attached = true;
            // Widened before multiplying, since a 32-bit product would overflow from 4 GiB on.
            size = (uint64_t)sectors * SECTOR;
            writable = can_write;
        }
        return true;
    }

    // Call only after attach(): until then writable is false and the disk would be announced as
    // read-only.
    uint16_t transmission_flags() const {
        uint16_t flags = NBD_FLAG_HAS_FLAGS | NBD_FLAG_SEND_FLUSH;
        if (!writable) {
            flags |= NBD_FLAG_READ_ONLY;
        }
        return flags;
    }

    bool handshake();
    bool option_reply(uint32_t option, uint32_t type, const std::vector<uint8_t> &data);
    bool info_or_go(uint32_t option, const std::vector<uint8_t> &data, bool *go);
    void transmission();
    bool serve_request(uint16_t type, uint64_t cookie, uint64_t offset, uint32_t length);
    bool reply(uint64_t cookie, uint32_t error, const uint8_t *data, size_t len);
};

void put16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, (uint16_t)(v >> 16));
    put16(out, (uint16_t)v);
}

void put64(std::vector<uint8_t> &out, uint64_t v) {
    put32(out, (uint32_t)(v >> 32));
    put32(out, (uint32_t)v);
}

uint16_t get16(const uint8_t *p) {
    return (uint16_t)((p[0] << 8) | p[1]);
}

uint32_t get32(const uint8_t *p) {
    return ((uint32_t)get16(p) << 16) | get16(p + 2);
}

uint64_t get64(const uint8_t *p) {
    return ((uint64_t)get32(p) << 32) | get32(p + 4);
}

// Sends the 20-byte header (magic, option, type, data length) and the data in one buffer. The
// option is echoed so that the client can match the reply to its request.
bool Connection::option_reply(uint32_t option, uint32_t type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out;
    put64(out, NBD_REP_MAGIC);
    put32(out, option);
    put32(out, type);
    put32(out, (uint32_t)data.size());
    out.insert(out.end(), data.begin(), data.end());
    return send_all(out.data(), out.size());
}

// NBD_OPT_INFO and NBD_OPT_GO: name length, name, count of information requests, requests.
bool Connection::info_or_go(uint32_t option, const std::vector<uint8_t> &data, bool *go) {
    *go = false;
    // Six bytes are the least possible: a 4-byte name length and a 2-byte request count, with an
    // empty name and no requests.
    if (data.size() < 6) {
        return option_reply(option, NBD_REP_ERR_INVALID, {});
    }
    uint32_t name_len = get32(data.data());
    // Compared by subtraction, which the size check above keeps from wrapping; adding 6 to a huge
    // name_len could wrap in 32 bits.
    if (name_len > data.size() - 6) {
        return option_reply(option, NBD_REP_ERR_INVALID, {});
    }
    std::string name(data.begin() + 4, data.begin() + 4 + name_len);
    uint16_t requests = get16(data.data() + 4 + name_len);
    // The length must fit exactly: an 8-byte name and two requests take 6 + 8 + 4 = 18 bytes. The
    // requested types themselves are not read, as both information blocks below are sent
    // regardless.
    if (data.size() != 6 + (size_t)name_len + 2 * (size_t)requests) {
        return option_reply(option, NBD_REP_ERR_INVALID, {});
    }
    if (!known_export(name)) {
        return option_reply(option, NBD_REP_ERR_UNKNOWN, {});
    }
    if (!attach()) {
        return option_reply(option, NBD_REP_ERR_UNKNOWN, {});  // "not available": no medium now
    }
    std::vector<uint8_t> info;
    put16(info, NBD_INFO_EXPORT);
    put64(info, size);
    put16(info, transmission_flags());
    if (!option_reply(option, NBD_REP_INFO, info)) {
        return false;
    }
    // The sector interface: clients should ask for whole sectors (others are served too).
    info.clear();
    put16(info, NBD_INFO_BLOCK_SIZE);
    // Minimum, preferred and maximum block size, in this order. A minimum of 1 permits unaligned
    // requests, which serve_request handles by widening them to whole sectors.
    put32(info, 1);
    put32(info, SECTOR);
    put32(info, MAX_REQUEST);
    if (!option_reply(option, NBD_REP_INFO, info)) {
        return false;
    }
    // The acknowledgement ends the series of replies for this option, so it must come after both
    // information blocks.
    if (!option_reply(option, NBD_REP_ACK, {})) {
        return false;
    }
    *go = option == NBD_OPT_GO;
    return true;
}

// True when the transmission phase begins.
bool Connection::handshake() {
    std::vector<uint8_t> hello;
    put64(hello, NBD_MAGIC);
    put64(hello, NBD_IHAVEOPT);
    put16(hello, NBD_FLAG_FIXED_NEWSTYLE | NBD_FLAG_NO_ZEROES);
    if (!send_all(hello.data(), hello.size())) {
        return false;
    }
    uint8_t client_flags[4];
    if (!recv_all(client_flags, sizeof client_flags)) {
        return false;
    }
    uint32_t cflags = get32(client_flags);
    // Unknown client bits end the connection, as does a client without the fixed newstyle
    // handshake, on which the option replies below depend.
    if ((cflags & ~(NBD_FLAG_C_FIXED_NEWSTYLE | NBD_FLAG_C_NO_ZEROES)) != 0 ||
        (cflags & NBD_FLAG_C_FIXED_NEWSTYLE) == 0) {
        LOG_WRN("nbd: client flags %#x not supported", (unsigned)cflags);
        return false;
    }
    no_zeroes = (cflags & NBD_FLAG_C_NO_ZEROES) != 0;
    for (;;) {
        uint8_t header[16];
        // Each option starts with 16 bytes: magic (8), option (4), data length (4).
        if (!recv_all(header, sizeof header) || get64(header) != NBD_IHAVEOPT) {
            return false;
        }
        uint32_t option = get32(header + 8);
        uint32_t length = get32(header + 12);
        // Checked before the buffer is allocated, so the client's length can't force a large
        // allocation. The data is drained so that the next header is found; NBD_OPT_EXPORT_NAME
        // has no error reply, so there the connection ends.
        if (length > MAX_OPTION_DATA) {
            if (option == NBD_OPT_EXPORT_NAME || !skip(length)) {
                return false;
            }
            if (!option_reply(option, NBD_REP_ERR_INVALID, {})) {
                return false;
            }
            continue;
        }
        std::vector<uint8_t> data(length);
        if (!recv_all(data.data(), data.size())) {
            return false;
        }
        switch (option) {
            case NBD_OPT_EXPORT_NAME: {
                // No reply header: the export's size and flags, then (unless declined) zeroes.
                // An unknown name or a missing medium can only be answered by hanging up.
                if (!known_export(std::string(data.begin(), data.end())) || !attach()) {
                    return false;
                }
                std::vector<uint8_t> out;
                put64(out, size);
                put16(out, transmission_flags());
                if (!no_zeroes) {
                    // The answer is 8 + 2 + 124 = 134 bytes, or just 10 when the client declined
                    // the zeroes.
                    out.resize(out.size() + 124, 0);
                }
                return send_all(out.data(), out.size());
            }
            case NBD_OPT_ABORT:
                // The result is ignored because the connection ends either way.
                option_reply(option, NBD_REP_ACK, {});
                return false;
            case NBD_OPT_LIST: {
                if (length != 0) {
                    if (!option_reply(option, NBD_REP_ERR_INVALID, {})) {
                        return false;
                    }
                    // Leaves the switch only; negotiation goes on with the next option.
                    break;
                }
                std::vector<uint8_t> entry;
                // The entry is just a name length of 0, with no name bytes after it. The other
                // accepted name is not listed.
                put32(entry, 0);  // the default export, named ""
                if (!option_reply(option, NBD_REP_SERVER, entry) || !option_reply(option, NBD_REP_ACK, {})) {
                    return false;
                }
                break;
            }
            case NBD_OPT_INFO:
            case NBD_OPT_GO: {
                bool go = false;
                if (!info_or_go(option, data, &go)) {
                    return false;
                }
                // NBD_OPT_INFO and refused requests leave go false, so the client may send further
                // options.
                if (go) {
                    return true;
                }
                break;
            }
            default:
                // Structured replies, TLS, metadata contexts and the rest are declined.
                if (!option_reply(option, NBD_REP_ERR_UNSUP, {})) {
                    return false;
                }
                break;
        }
    }
}

// The cookie comes back unchanged so that the client can pair the reply with its request. On an
// error no data follows, since the client expects data only after a successful read.
bool Connection::reply(uint64_t cookie, uint32_t error, const uint8_t *data, size_t len) {
    std::vector<uint8_t> out;
    put32(out, NBD_SIMPLE_REPLY_MAGIC);
    put32(out, error);
    put64(out, cookie);
    if (error == 0 && len > 0) {
        out.insert(out.end(), data, data + len);
    }
    return send_all(out.data(), out.size());
}

// The sectors covering [offset, offset + length).
struct Span {
    uint32_t first;
    uint32_t count;
    uint32_t skip;  // bytes of the first sector before offset
};

// Offset 1000 and length 100 give first 1, end (1000 + 100 + 511) / 512 = 3, count 2 and skip 488.
// The range must already be checked against the disk size, so that the sum can't wrap and the
// sector numbers fit 32 bits; callers deal with length 0 beforehand.
Span span_of(uint64_t offset, uint32_t length) {
    uint64_t first = offset / SECTOR;
    uint64_t end = (offset + length + SECTOR - 1) / SECTOR;
    return Span{(uint32_t)first, (uint32_t)(end - first), (uint32_t)(offset % SECTOR)};
}

// False when the connection must end.
bool Connection::serve_request(uint16_t type, uint64_t cookie, uint64_t offset, uint32_t length) {
    // The offset is tested first so that size - offset can't wrap. With size 1024 and offset 1000,
    // a length of 24 is in range and 25 is not.
    bool in_range = length <= MAX_REQUEST && offset <= size && length <= size - offset;
    switch (type) {
        case NBD_CMD_READ: {
            if (!in_range) {
                return reply(cookie, NBD_EINVAL, nullptr, 0);
            }
            if (length == 0) {
                return reply(cookie, 0, nullptr, 0);
            }
            Span s = span_of(offset, length);
            std::vector<uint8_t> buf((size_t)s.count * SECTOR);
            int err = ops->read(buf.data(), s.first, s.count);
            if (err != 0) {
                // The disk's error code goes on the wire unchanged, so the disk operations must
                // return NBD error values.
                return reply(cookie, (uint32_t)err, nullptr, 0);
            }
            // The buffer holds whole sectors; only the bytes asked for are sent.
            return reply(cookie, 0, buf.data() + s.skip, length);
        }
        case NBD_CMD_WRITE: {
            if (length > MAX_REQUEST) {
                // Cannot even take the data in: the stream is lost.
                reply(cookie, NBD_EINVAL, nullptr, 0);
                return false;
            }
            // The data follows the header on the stream, so it is read before a write is refused.
            // Otherwise its bytes would be taken for the next request header.
            std::vector<uint8_t> data(length);
            if (!recv_all(data.data(), data.size())) {
                return false;
            }
            if (!writable) {
                return reply(cookie, NBD_EPERM, nullptr, 0);
            }
            if (!in_range) {
                return reply(cookie, NBD_ENOSPC, nullptr, 0);
            }
            if (length == 0) {
                return reply(cookie, 0, nullptr, 0);
            }
            Span s = span_of(offset, length);
            const uint8_t *src = data.data();
            std::vector<uint8_t> whole;
            // A start inside a sector or a length that is not a multiple of 512 leaves at least
            // one sector partly covered, and ops->write takes whole sectors.
            if (s.skip != 0 || length % SECTOR != 0) {
                // Part of a sector: read the sectors at both ends, then lay the data over them.
                whole.resize((size_t)s.count * SECTOR);
                int err = ops->read(whole.data(), s.first, 1);
                // Sectors in between are fully overwritten and need no read; with a count of 1 the
                // first read has already covered the end.
                if (err == 0 && s.count > 1) {
                    err = ops->read(whole.data() + (size_t)(s.count - 1) * SECTOR, s.first + s.count - 1, 1);
                }
                if (err != 0) {
                    return reply(cookie, (uint32_t)err, nullptr, 0);
                }
                memcpy(whole.data() + s.skip, data.data(), length);
                src = whole.data();
            }
            // The reply is sent after ops->write returns, so the client learns its result.
            return reply(cookie, (uint32_t)ops->write(src, s.first, s.count), nullptr, 0);
        }
        case NBD_CMD_FLUSH:
            return reply(cookie, (uint32_t)ops->flush(), nullptr, 0);
        // A disconnect request gets no reply.
        case NBD_CMD_DISC:
            return false;
        default:
            return reply(cookie, NBD_EINVAL, nullptr, 0);
    }
}

void Connection::transmission() {
    for (;;) {
        // Layout: magic (4), command flags (2), type (2), cookie (8), offset (8), length (4). The
        // flags at bytes 4 and 5 are not read.
        uint8_t header[28];
        if (!recv_all(header, sizeof header)) {
            return;
        }
        // With a wrong magic there is no telling where the next request starts, so the connection
        // can't continue.
        if (get32(header) != NBD_REQUEST_MAGIC) {
            LOG_WRN("nbd: bad request magic; closing");
            return;
        }
        uint16_t type = get16(header + 6);
        uint64_t cookie = get64(header + 8);
        uint64_t offset = get64(header + 16);
        uint32_t length = get32(header + 24);
        if (!serve_request(type, cookie, offset, length)) {
            return;
        }
    }
}

constexpr lk_host_io::LogAs kLog = {lk_log_module_name, "nbd: "};

void serve(int listener, const nbd_disk_ops *ops) {
    lk_host_io::accept_loop(listener, -1, kLog, [ops](int fd) {
        nbd_server_serve_connection(fd, ops);
        return true;
    });
}

}  // namespace

// Takes over fd and closes it on every path. A client that attached the disk but never reached
// transmission, for instance after NBD_OPT_INFO and an abort, still gets its detach.
void nbd_server_serve_connection(int fd, const nbd_disk_ops *ops) {
    Connection c{fd, ops};
    if (c.handshake()) {
        c.transmission();
    }
    if (c.attached) {
        ops->detach();
    }
    close(fd);
}

int nbd_server_listen_unix(const char *path) {
    if (!lk_host_io::unix_path_fits(path)) {
        LOG_WRN("nbd: %s is too long for a socket path; not serving", path);
        return -1;
    }
    return lk_host_io::listen_unix(path, SOCK_STREAM, kLog);
}

// The listener is bound to the loopback interface, so clients on other machines can't reach it.
int nbd_server_listen_tcp(uint16_t port) {
    return lk_host_io::listen_loopback_tcp(port, kLog);
}

// A negative fd is accepted as a failed listen, which lets the start functions pass the listen
// result straight in. The thread is detached and keeps using ops, so ops must outlive it.
bool nbd_server_serve_listener(int fd, const nbd_disk_ops *ops) {
    if (fd < 0) {
        return false;
    }
    std::thread(serve, fd, ops).detach();
    return true;
}

bool nbd_server_start_unix(const char *path, const nbd_disk_ops *ops) {
    return nbd_server_serve_listener(nbd_server_listen_unix(path), ops);
}

bool nbd_server_start_tcp(uint16_t port, const nbd_disk_ops *ops) {
    return nbd_server_serve_listener(nbd_server_listen_tcp(port), ops);
}
