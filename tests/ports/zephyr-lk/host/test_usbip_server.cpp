// The USB/IP listing: the device-list reply's framing (big-endian fields at their offsets, the
// interfaces as the configuration descriptor has them), no device while none is enabled, and a
// session: a list request answered, an import refused, the connection closed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host/usbip_server.h"

namespace {

// Checks the device-list bytes in two ways: built directly with usbip_devlist_reply and read back
// field by field, and received through a socket pair from usbip_serve_connection running on its
// own thread. Both use the descriptors from full_device, so the session test can compare the
// received bytes with a reply it builds itself. The server gets its descriptors from the source
// callback, which hands them over only while the enabled flag is set. The session test sets that
// flag before it sends each list request.
lk_usb::Descriptors full_device() {
    lk_usb::DeviceSpec s;
    s.device_class = 0xEF, s.device_subclass = 0x02, s.device_protocol = 0x01;
    s.vendor = 0x1209, s.product_id = 0xABCD, s.release_bcd = 0x0102;
    s.functions[lk_usb::CDC_ACM_0] = s.functions[lk_usb::MSC] = s.functions[lk_usb::HID] = true;
    s.hid_report_length = 67;
    return lk_usb::build_descriptors(s);
}

// Takes the most significant byte first: 0x12, 0x09 gives 0x12, then 0x1209. The result holds at
// most four bytes, and the caller must have checked that they all lie within b.
uint32_t be(const std::vector<uint8_t> &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) {
        v = (v << 8) | b[at + i];
    }
    return v;
}

TEST(UsbipServer, DeviceListReply) {
    lk_usb::Descriptors d = full_device();
    std::vector<uint8_t> r = usbip_devlist_reply(&d);
    // The device part is a 256-byte path, a 32-byte bus id and 24 bytes of numeric fields. The
    // size is asserted first because the checks below index into the reply.
    ASSERT_EQ(r.size(), 12u + 312 + 4 * 4) << "header, one device, four interfaces";
    EXPECT_EQ(be(r, 0, 2), 0x0111u);
    EXPECT_EQ(be(r, 2, 2), 0x0005u);
    EXPECT_EQ(be(r, 4, 4), 0u);
    EXPECT_EQ(be(r, 8, 4), 1u);
    const size_t dev = 12;
    EXPECT_EQ(std::string((const char *)&r[dev]), USBIP_DEVICE_PATH);
    EXPECT_EQ(r[dev + 255], 0) << "NUL padded";
    EXPECT_EQ(std::string((const char *)&r[dev + 256]), USBIP_BUS_ID);
    const size_t f = dev + 256 + 32;
    EXPECT_EQ(be(r, f, 4), 1u) << "bus number";
    EXPECT_EQ(be(r, f + 8, 4), 2u) << "full speed";
    EXPECT_EQ(be(r, f + 12, 2), 0x1209u);
    EXPECT_EQ(be(r, f + 14, 2), 0xABCDu);
    EXPECT_EQ(be(r, f + 16, 2), 0x0102u);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + f + 18, r.begin() + f + 24),
              (std::vector<uint8_t>{0xEF, 0x02, 0x01, 1, 1, 4}))
        << "class triple, configuration value, configurations, interfaces";
    // Each interface takes four bytes: class, subclass, protocol and a zero pad. The serial
    // function contributes two interfaces (0x02 and 0x0A), so three functions give four entries.
    const std::vector<uint8_t> interfaces = {0x02, 0x02, 0x00, 0, 0x0A, 0x00, 0x00, 0,
                                             0x08, 0x06, 0x50, 0, 0x03, 0x00, 0x00, 0};
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + f + 24, r.end()), interfaces);

    std::vector<uint8_t> none = usbip_devlist_reply(nullptr);
    ASSERT_EQ(none.size(), 12u);
    EXPECT_EQ(be(none, 8, 4), 0u);
}

bool enabled = true;
bool source(lk_usb::Descriptors *out) {
    if (!enabled) {
        return false;
    }
    *out = full_device();
    return true;
}

// A stream socket may deliver a reply in pieces, so this loops until n bytes are in. A result
// shorter than n means the peer closed or the receive failed.
std::vector<uint8_t> read_some(int fd, size_t n) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    while (got < n) {
        ssize_t k = recv(fd, out.data() + got, n - got, 0);
        if (k <= 0) {
            break;
        }
        got += (size_t)k;
    }
    out.resize(got);
    return out;
}

TEST(UsbipServer, ASessionListsAndRefusesTheImport) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread server(usbip_serve_connection, fds[1], source);
    const uint8_t list[8] = {0x01, 0x11, 0x80, 0x05, 0, 0, 0, 0};
    enabled = false;
    ASSERT_EQ(send(fds[0], list, sizeof list, 0), 8);
    EXPECT_EQ(read_some(fds[0], 12), usbip_devlist_reply(nullptr));
    enabled = true;
    ASSERT_EQ(send(fds[0], list, sizeof list, 0), 8);
    lk_usb::Descriptors d = full_device();
    std::vector<uint8_t> want = usbip_devlist_reply(&d);
    EXPECT_EQ(read_some(fds[0], want.size()), want);
    std::vector<uint8_t> import = {0x01, 0x11, 0x80, 0x03, 0, 0, 0, 0};
    import.resize(8 + 32, 0);
    // The terminating NUL need not be copied, since the resize has already zeroed the 32-byte bus
    // id field.
    memcpy(&import[8], USBIP_BUS_ID, strlen(USBIP_BUS_ID));
    ASSERT_EQ(send(fds[0], import.data(), import.size(), 0), (ssize_t)import.size());
    // Asks for more than a refusal holds, so the read ends only when the server closes its end.
    std::vector<uint8_t> reply = read_some(fds[0], 64);
    ASSERT_EQ(reply.size(), 8u) << "a refusal carries no device, and the server hangs up";
    EXPECT_EQ(be(reply, 0, 4), 0x01110003u);
    EXPECT_NE(be(reply, 4, 4), 0u);
    server.join();
    close(fds[0]);
}

}  // namespace
