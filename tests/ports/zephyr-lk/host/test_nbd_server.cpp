// The network block device server against a disk of its own: the handshake's answers, the
// advertised flags, and what READ, WRITE and FLUSH do with the disk's answers (read-only disks,
// failing sectors, no medium, requests outside the disk, parts of sectors).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/nbd_server.h"

namespace {

// Talks to the network block device server as a client would, byte by byte, over a socket pair.
// Each session runs the server on its own thread with a table of disk functions, which work on an
// in-memory disk reached through a global pointer. A session begins with the greeting and the
// client's flags, goes through options until an export is chosen, and then exchanges requests and
// replies. Replies are checked against the protocol's numbers, and the fake disk's data and
// counters show what the server did to it. Sessions must end before the fixture clears the disk
// pointer, which their destructors ensure by joining the thread.
constexpr uint32_t kSector = 512;

// The disk the server sees: a few sectors in memory.
struct FakeDisk {
    bool medium = true;
    bool writable = true;
    uint32_t sectors = 8;
    uint32_t bad_sector = UINT32_MAX;  // reads and writes touching it fail with EIO
    std::vector<uint8_t> data;
    int attaches = 0;
    int detaches = 0;
    int flushes = 0;
};

// The disk functions take no context argument, so they find the current test's disk here.
FakeDisk *disk = nullptr;

bool fake_attach(uint32_t *count, bool *writable) {
    // A refused attach is not counted, so the counter holds successful ones only.
    if (!disk->medium) {
        return false;
    }
    disk->attaches++;
    *count = disk->sectors;
    *writable = disk->writable;
    return true;
}
void fake_detach() { disk->detaches++; }
// The first comparison keeps the subtraction from wrapping, and no sum is formed that could
// overflow. With bad sector 6, sector 5 and count 2 give 1 < 2, a hit; sector 4 and count 2 give 2
// < 2, a miss.
bool touches_bad(uint32_t sector, uint32_t count) {
    return disk->bad_sector >= sector && disk->bad_sector - sector < count;
}
// The value 5 is EIO. There is no range check here, so the copy relies on the server refusing
// requests outside the disk first.
int fake_read(uint8_t *dest, uint32_t sector, uint32_t count) {
    if (touches_bad(sector, count)) {
        return 5;
    }
    memcpy(dest, disk->data.data() + (size_t)sector * kSector, (size_t)count * kSector);
    return 0;
}
int fake_write(const uint8_t *src, uint32_t sector, uint32_t count) {
    if (touches_bad(sector, count)) {
        return 5;
    }
    memcpy(disk->data.data() + (size_t)sector * kSector, src, (size_t)count * kSector);
    return 0;
}
int fake_flush() {
    disk->flushes++;
    return 0;
}
// The functions are matched to the table by position, so their order has to follow the struct.
const nbd_disk_ops ops = {fake_attach, fake_detach, fake_read, fake_write, fake_flush};

// Appends the low bytes of v with the highest first, the order the protocol uses: 0x25609513 in 4
// bytes becomes 25 60 95 13.
void put(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) {
        out.push_back((uint8_t)(v >> (8 * i)));
    }
}
// The inverse of put: each step shifts the value up by one byte and adds the next.
uint64_t get(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) {
        v = (v << 8) | p[i];
    }
    return v;
}

// A client on one end of a socket pair, the server's session on the other.
struct Session {
    int fd = -1;
    std::thread server;

    explicit Session(uint32_t client_flags) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        fd = fds[0];
        // The server's end belongs to the server from here on. This class does not close it, so a
        // hang-up seen by closed() is the server's doing.
        server = std::thread(nbd_server_serve_connection, fds[1], &ops);
        // The server speaks first, with two 8-byte magic numbers and 2 bytes of flags, 18 in all.
        std::vector<uint8_t> hello = recv(18);
        EXPECT_EQ(get(hello.data(), 8), 0x4e42444d41474943ull);
        EXPECT_EQ(get(hello.data() + 8, 8), 0x49484156454f5054ull);
        EXPECT_EQ(get(hello.data() + 16, 2), 3u) << "fixed newstyle, no zeroes";
        std::vector<uint8_t> flags;
        put(flags, client_flags, 4);
        send(flags);
    }
    ~Session() { finish(); }

    // Closing our end comes first: a server still waiting for a request then reads the end of the
    // stream and returns, where joining first could wait forever. A second call does nothing, so a
    // test may call this and leave the rest to the destructor.
    void finish() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        if (server.joinable()) {
            server.join();
        }
    }

    void send(const std::vector<uint8_t> &bytes) {
        // Without MSG_NOSIGNAL, sending after the server has hung up would end the test program
        // with SIGPIPE.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size());
    }
    std::vector<uint8_t> recv(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        // A stream may deliver fewer bytes than asked for, so this goes on until n have come. A
        // result shorter than n tells the caller that the connection ended or failed.
        while (got < n) {
            ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
            if (r <= 0) {
                out.resize(got);
                return out;
            }
            got += (size_t)r;
        }
        return out;
    }
    // True when the server closed the connection.
    bool closed() {
        uint8_t b;
        // Blocks until something happens. A byte still arriving means false, and that byte is
        // lost.
        return ::recv(fd, &b, 1, 0) == 0;
    }

    void option(uint32_t opt, const std::vector<uint8_t> &data) {
        std::vector<uint8_t> out;
        put(out, 0x49484156454f5054ull, 8);
        put(out, opt, 4);
        // The length lets the server skip the data of an option it declines and find the next one.
        put(out, data.size(), 4);
        for (uint8_t b : data) {
            out.push_back(b);
        }
        send(out);
    }
    // Replies until an ACK or an error: (type, data) each.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> replies(uint32_t opt) {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> all;
        for (;;) {
            // A header has 8 bytes of magic, then 4 each for the option, the reply type and the
            // data length.
            std::vector<uint8_t> h = recv(20);
            if (h.size() != 20) {
                ADD_FAILURE() << "connection closed during the replies";
                return all;
            }
            EXPECT_EQ(get(h.data(), 8), 0x0003e889045565a9ull);
            EXPECT_EQ(get(h.data() + 8, 4), opt);
            uint32_t type = (uint32_t)get(h.data() + 12, 4);
            // The data is read for every type, even if the caller ignores it, because the next
            // header starts right behind it.
            all.push_back({type, recv(get(h.data() + 16, 4))});
            // Type 1 is the ACK, and error types have the top bit set. 0x80000006 ends the loop,
            // while an information reply of type 3 continues it.
            if (type == 1 || (type & 0x80000000u) != 0) {
                return all;
            }
        }
    }
    // Data of the INFO and GO options: a 4-byte name length, the name, and a 2-byte count of
    // information requests, here zero. The empty name gives six zero bytes.
    static std::vector<uint8_t> go_data(const std::string &name) {
        std::vector<uint8_t> d;
        put(d, name.size(), 4);
        for (char ch : name) {
            d.push_back((uint8_t)ch);
        }
        put(d, 0, 2);
        return d;
    }
    // GO on the default export: the transmission flags from the export information.
    uint16_t go() {
        option(7, go_data(""));
        // Stays 0 if no export information arrives, which fails the callers' checks because the
        // lowest flag must be set.
        uint16_t flags = 0;
        for (auto &[type, data] : replies(7)) {
            // Information type 0 describes the export: 2 bytes of type, 8 of size and 2 of flags,
            // hence the offsets 2 and 10.
            if (type == 3 && get(data.data(), 2) == 0) {
                EXPECT_EQ(get(data.data() + 2, 8), (uint64_t)disk->sectors * kSector);
                flags = (uint16_t)get(data.data() + 10, 2);
            }
        }
        return flags;
    }

    // A request; returns the reply's error and the payload of a successful read.
    uint32_t request(uint16_t cmd, uint64_t offset, uint32_t length, const std::vector<uint8_t> &payload = {},
                     std::vector<uint8_t> *read = nullptr) {
        std::vector<uint8_t> out;
        put(out, 0x25609513u, 4);
        put(out, 0, 2);
        put(out, cmd, 2);
        // One fixed cookie is enough, since each request waits for its reply before the next is
        // sent.
        put(out, 0x1122334455667788ull, 8);
        put(out, offset, 8);
        put(out, length, 4);
        // For a write, the payload must hold exactly length bytes, because the server takes that
        // many from the stream before it looks for another request.
        for (uint8_t b : payload) {
            out.push_back(b);
        }
        send(out);
        std::vector<uint8_t> h = recv(16);
        if (h.size() != 16) {
            ADD_FAILURE() << "no reply";
            // No expected error has this value, so the caller's comparison fails as well.
            return UINT32_MAX;
        }
        EXPECT_EQ(get(h.data(), 4), 0x67446698u);
        EXPECT_EQ(get(h.data() + 8, 8), 0x1122334455667788ull) << "the cookie comes back";
        uint32_t error = (uint32_t)get(h.data() + 4, 4);
        // Only a successful read is followed by data. A caller that leaves out the buffer for such
        // a read would leave those bytes in the stream, to be taken for the next reply.
        if (cmd == 0 && error == 0 && read != nullptr) {
            *read = recv(length);
        }
        return error;
    }
};

struct NbdServer : ::testing::Test {
    FakeDisk fake;
    void SetUp() override {
        fake.data.resize((size_t)fake.sectors * kSector);
        for (size_t i = 0; i < fake.data.size(); i++) {
            // 13 * 512 is a multiple of 256, so the first term repeats in every sector. Adding the
            // sector number makes them differ: byte 0 is 0 in sector 0 and 1 in sector 1, and a
            // read from the wrong sector is noticed.
            fake.data[i] = (uint8_t)(i * 13 + i / kSector);
        }
        disk = &fake;
    }
    void TearDown() override { disk = nullptr; }
};

TEST_F(NbdServer, OptionsBeforeTheTransmission) {
    struct Case {
        uint32_t option;
        std::vector<uint8_t> data;
        uint32_t last_reply;
    };
    const Case cases[] = {
        {8, {}, 0x80000001u},                          // structured replies: declined
        {5, {}, 0x80000001u},                          // TLS: declined
        {10, {}, 0x80000001u},                         // metadata contexts: declined
        {3, {}, 1},                                    // list
        {3, {1}, 0x80000003u},                         // list takes no data
        {6, Session::go_data("nope"), 0x80000006u},    // info on an unknown export
        {6, Session::go_data("LARKSPIN"), 1},          // info on the disk's name
        {6, {0, 0, 0, 9, 'x'}, 0x80000003u},           // a name longer than the data
        {7, {0, 0, 0, 0, 0, 1}, 0x80000003u},          // one information request missing
    };
    // All cases share one session, so this also shows that a declined option leaves the handshake
    // usable.
    Session s(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " with " << c.data.size() << " bytes");
        s.option(c.option, c.data);
        auto r = s.replies(c.option);
        ASSERT_FALSE(r.empty());
        // Only the final reply is compared; a list or info request may bring others before its
        // ACK.
        EXPECT_EQ(r.back().first, c.last_reply);
    }
    EXPECT_EQ(s.go(), 1 | 4) << "has flags, can flush, writable";
    std::vector<uint8_t> disc;
    put(disc, 0x25609513u, 4);
    put(disc, 2, 4);  // no flags, NBD_CMD_DISC
    disc.resize(28, 0);  // cookie, offset, length
    s.send(disc);
    EXPECT_TRUE(s.closed()) << "disconnect: no reply, the server hangs up";
    // Joins the server thread, so the detach has happened before the counter is read.
    s.finish();
    EXPECT_EQ(fake.detaches, 1);
}

TEST_F(NbdServer, ExportNameAnswersWithTheSizeAndFlags) {
    for (uint32_t client_flags : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "client flags " << client_flags);
        Session s(client_flags);
        s.option(1, {});
        // Client flag 2 asks to leave out the padding. The answer is 8 bytes of size and 2 of
        // flags, and without that flag 124 zero bytes follow, which makes 134.
        std::vector<uint8_t> r = s.recv(client_flags == 3 ? 10 : 134);
        ASSERT_EQ(r.size(), client_flags == 3 ? 10u : 134u);
        EXPECT_EQ(get(r.data(), 8), (uint64_t)fake.sectors * kSector);
        EXPECT_EQ(get(r.data() + 8, 2), 1u | 4u);
        for (size_t i = 10; i < r.size(); i++) {
            EXPECT_EQ(r[i], 0) << "zero padding";
        }
        std::vector<uint8_t> got;
        // A correct read straight afterwards proves that no byte of the answer was left over or
        // missing.
        EXPECT_EQ(s.request(0, kSector, kSector, {}, &got), 0u);
        EXPECT_EQ(got, std::vector<uint8_t>(fake.data.begin() + kSector, fake.data.begin() + 2 * kSector));
    }
}

TEST_F(NbdServer, RefusedHandshakes) {
    struct Case {
        const char *what;
        uint32_t client_flags;
        uint32_t option;
        std::vector<uint8_t> data;
        bool medium;
    };
    const Case cases[] = {
        {"not fixed newstyle", 0, 0, {}, true},
        {"unknown client flags", 1 | 8, 0, {}, true},
        {"export name unknown", 3, 1, {'x'}, true},
        {"no medium at the export name", 3, 1, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the session starts its thread, so the server cannot see the previous case's
        // value.
        fake.medium = c.medium;
        Session s(c.client_flags);
        // Option 0 marks cases where nothing more is sent: the server must hang up on the client
        // flags alone.
        if (c.option != 0) {
            s.option(c.option, c.data);
        }
        EXPECT_TRUE(s.closed());
    }
    fake.medium = false;
    Session s(3);
    // Unlike the export name option, which has no error reply and ends in a hang-up, GO can say
    // what is wrong and keep the connection.
    s.option(7, Session::go_data(""));
    auto r = s.replies(7);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().first, 0x80000006u) << "GO without a medium: the export is not available";
    // Covers the cases above as well: those that had a medium were refused without attaching the
    // disk.
    EXPECT_EQ(fake.attaches, 0);
}

TEST_F(NbdServer, Requests) {
    const uint64_t size = (uint64_t)fake.sectors * kSector;
    fake.bad_sector = 6;
    struct Case {
        const char *what;
        uint16_t cmd;
        uint64_t offset;
        uint32_t length;
        uint32_t error;
    };
    // Outside the disk, reads give 22 (EINVAL) and writes 28 (ENOSPC). The disk has 4096 bytes, so
    // the write of 2 at 4095 ends one byte too far. For the wrapping offset, adding 20 to
    // UINT64_MAX - 10 comes out as 9, which would look like a valid end if only the sum were
    // compared.
    const Case cases[] = {
        {"read the first sector", 0, 0, kSector, 0},
        {"read up to the end", 0, size - 3 * kSector, kSector, 0},
        {"read a failing sector", 0, 6 * kSector + 10, 4, 5},
        {"read past the end", 0, size - kSector, 2 * kSector, 22},
        {"read at the end", 0, size, 1, 22},
        {"read with an offset that wraps", 0, UINT64_MAX - 10, 20, 22},
        {"write past the end", 1, size - 1, 2, 28},
        {"write a failing sector", 1, 6 * kSector, kSector, 5},
        {"write nothing", 1, 3 * kSector, 0, 0},
        {"flush", 3, 0, 0, 0},
        {"trim: not offered", 4, 0, kSector, 22},
        {"an unknown command", 99, 0, 0, 22},
    };
    Session s(3);
    ASSERT_EQ(s.go(), 1 | 4);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Refused writes carry their payload too. The server has to take it off the stream, or the
        // next case would be read from the middle of it.
        std::vector<uint8_t> payload(c.cmd == 1 ? c.length : 0, 0xAB);
        std::vector<uint8_t> got;
        EXPECT_EQ(s.request(c.cmd, c.offset, c.length, payload, &got), c.error);
        if (c.cmd == 0 && c.error == 0) {
            EXPECT_EQ(got, std::vector<uint8_t>(fake.data.begin() + (long)c.offset,
                                                fake.data.begin() + (long)(c.offset + c.length)));
        }
    }
    EXPECT_EQ(fake.flushes, 1);
    std::vector<uint8_t> got;
    EXPECT_EQ(s.request(0, 0, kSector, {}, &got), 0u) << "the stream survives every error";
}

TEST_F(NbdServer, PartsOfSectorsKeepTheBytesAroundThem) {
    struct Case {
        uint64_t offset;
        uint32_t length;
    };
    // A single byte, the middle of a sector, two bytes across a boundary, a range from 612 to 1635
    // that takes part of sector 1, all of sector 2 and part of sector 3, one whole sector, and the
    // last 7 bytes of a sector.
    const Case cases[] = {{0, 1}, {5, 3}, {kSector - 1, 2}, {kSector + 100, 2 * kSector}, {3 * kSector, kSector},
                          {4 * kSector - 7, 7}};
    Session s(3);
    ASSERT_EQ(s.go(), 1 | 4);
    std::vector<uint8_t> expect = fake.data;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
        std::vector<uint8_t> payload(c.length);
        for (uint32_t i = 0; i < c.length; i++) {
            // The values depend on the offset, so writes that overlap an earlier case still change
            // the bytes they cover.
            payload[i] = (uint8_t)(0x80 + i + c.offset);
        }
        ASSERT_EQ(s.request(1, c.offset, c.length, payload), 0u);
        memcpy(expect.data() + c.offset, payload.data(), c.length);
        // Comparing the whole disk also catches a change to the neighbouring bytes of a partly
        // written sector.
        EXPECT_EQ(fake.data, expect);
        std::vector<uint8_t> got;
        ASSERT_EQ(s.request(0, c.offset, c.length, {}, &got), 0u);
        EXPECT_EQ(got, payload);
    }
}

TEST_F(NbdServer, AReadOnlyDiskRefusesWritesAndSaysSo) {
    fake.writable = false;
    std::vector<uint8_t> before = fake.data;
    Session s(3);
    EXPECT_EQ(s.go(), 1 | 2 | 4) << "read only";
    struct Case {
        uint64_t offset;
        uint32_t length;
    };
    // The last case starts right at the end of the disk. It still gives 1 and not 28, so read-only
    // is decided before the range.
    for (Case c : {Case{0, kSector}, Case{3, 5}, Case{(uint64_t)fake.sectors * kSector, kSector}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset);
        EXPECT_EQ(s.request(1, c.offset, c.length, std::vector<uint8_t>(c.length, 1)), 1u) << "EPERM";
    }
    EXPECT_EQ(fake.data, before);
    std::vector<uint8_t> got;
    EXPECT_EQ(s.request(0, 0, kSector, {}, &got), 0u) << "reads still pass";
}

}  // namespace
