// The USB/IP listing server (see usbip_server.h).
//
// Messages: every request starts with version (2 bytes), command (2) and status (4). The
// device-list reply is that header, the device count (4) and per device: path (256 bytes, NUL
// padded), bus id (32), bus number (4), device number (4), speed (4), vendor, product and
// release (2 each), device class, subclass, protocol, configuration value, number of
// configurations and number of interfaces (1 each), then per interface its class, subclass and
// protocol and one padding byte.
#include "host/usbip_server.h"

#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "host/host_io.h"
#include "rtos/log.h"

LOG_MODULE_REGISTER(usbip);

namespace {

constexpr uint16_t USBIP_VERSION = 0x0111;
constexpr uint16_t OP_REQ_DEVLIST = 0x8005;
constexpr uint16_t OP_REP_DEVLIST = 0x0005;
constexpr uint16_t OP_REQ_IMPORT = 0x8003;
constexpr uint16_t OP_REP_IMPORT = 0x0003;
constexpr uint32_t ST_OK = 0;
constexpr uint32_t ST_NA = 1;  // the device is not available

constexpr uint32_t BUS_NUMBER = 1;
constexpr uint32_t DEVICE_NUMBER = 2;
constexpr uint32_t SPEED_FULL = 2;
constexpr int kClientTimeoutSeconds = 5;

struct Out {
    std::vector<uint8_t> &b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { u8((uint8_t)(v >> 8)), u8((uint8_t)v); }
    void u32(uint32_t v) { u16((uint16_t)(v >> 16)), u16((uint16_t)v); }
    void text(const char *s, size_t field) {
        size_t n = strnlen(s, field - 1);
        b.insert(b.end(), s, s + n);
        b.insert(b.end(), field - n, 0);
    }
};

uint16_t le16(const std::vector<uint8_t> &b, size_t at) {
    return (uint16_t)(b[at] | (b[at + 1] << 8));
}

constexpr lk_host_io::LogAs kLog = {lk_log_module_name, ""};

using lk_host_io::recv_all;

bool send_all(int fd, const std::vector<uint8_t> &b) {
    return lk_host_io::send_all(fd, b.data(), b.size());
}

void serve(int listener, usbip_device_source_t source) {
    lk_host_io::accept_loop(listener, -1, kLog, [source](int fd) {
        usbip_serve_connection(fd, source);
        return true;
    });
}

}  // namespace

std::vector<uint8_t> usbip_devlist_reply(const lk_usb::Descriptors *device) {
    std::vector<uint8_t> b;
    Out o{b};
    o.u16(USBIP_VERSION), o.u16(OP_REP_DEVLIST), o.u32(ST_OK);
    if (device == nullptr || device->device.size() < 18 || device->configuration.size() < 9) {
        o.u32(0);
        return b;
    }
    const std::vector<uint8_t> &dev = device->device;
    const std::vector<uint8_t> &cfg = device->configuration;
    // The interfaces (their first alternate setting) as the configuration lays them out.
    std::vector<const uint8_t *> interfaces;
    for (size_t at = 0; at + 2 <= cfg.size() && cfg[at] >= 2 && at + cfg[at] <= cfg.size(); at += cfg[at]) {
        if (cfg[at + 1] == 4 && cfg[at] >= 9 && cfg[at + 3] == 0) {
            interfaces.push_back(&cfg[at]);
        }
    }
    o.u32(1);
    o.text(USBIP_DEVICE_PATH, 256);
    o.text(USBIP_BUS_ID, 32);
    o.u32(BUS_NUMBER), o.u32(DEVICE_NUMBER), o.u32(SPEED_FULL);
    o.u16(le16(dev, 8)), o.u16(le16(dev, 10)), o.u16(le16(dev, 12));
    o.u8(dev[4]), o.u8(dev[5]), o.u8(dev[6]);
    o.u8(cfg[5]);   // bConfigurationValue
    o.u8(dev[17]);  // bNumConfigurations
    o.u8((uint8_t)interfaces.size());
    for (const uint8_t *i : interfaces) {
        o.u8(i[5]), o.u8(i[6]), o.u8(i[7]), o.u8(0);
    }
    return b;
}

void usbip_serve_connection(int fd, usbip_device_source_t source) {
    struct timeval timeout = {kClientTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    uint8_t header[8];
    while (recv_all(fd, header, sizeof header)) {
        uint16_t command = (uint16_t)((header[2] << 8) | header[3]);
        if (command == OP_REQ_DEVLIST) {
            lk_usb::Descriptors d;
            bool present = source != nullptr && source(&d);
            if (!send_all(fd, usbip_devlist_reply(present ? &d : nullptr))) {
                break;
            }
        } else if (command == OP_REQ_IMPORT) {
            uint8_t bus_id[32];
            if (!recv_all(fd, bus_id, sizeof bus_id)) {
                break;
            }
            std::vector<uint8_t> b;
            Out o{b};
            o.u16(USBIP_VERSION), o.u16(OP_REP_IMPORT), o.u32(ST_NA);
            send_all(fd, b);
            LOG_INF("import refused (attaching needs the host's virtual USB controller)");
            break;
        } else {
            LOG_WRN("unknown request %#06x; closing", (unsigned)command);
            break;
        }
    }
    close(fd);
}

bool usbip_server_start_tcp(uint16_t port, usbip_device_source_t source) {
    int fd = lk_host_io::listen_loopback_tcp(port, kLog);
    if (fd < 0) {
        return false;
    }
    std::thread(serve, fd, source).detach();
    return true;
}
