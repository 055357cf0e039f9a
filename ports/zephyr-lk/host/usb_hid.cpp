// The HID interface as a Unix packet socket of this machine.
//
// While the device is enabled with "hid_0", the board listens on BOARD/hid.sock (SOCK_SEQPACKET:
// every message is one packet, so a client never has to find where a report ends). The client
// connected to it plays the USB host's HID driver: the interface is ready (iface_ready(true))
// from its arrival until it leaves, and input reports are refused (-EACCES) while nobody is
// there. One client at a time; the next one waits in the listen queue.
//
// Messages. The first byte is the kind; the rest depends on it. Every request of the client
// gets exactly one reply, whose kind is the request's kind with bit 7 set, and whose second
// byte is the status: 0, or a positive errno value (22 EINVAL: refused or malformed, 95
// EOPNOTSUPP: not supported).
//
//   board -> client
//     0x01 descriptor     boot device (0 none, 1 keyboard, 2 mouse), then the report
//                         descriptor; sent once, as soon as the client is connected
//     0x02 input report   the report as the firmware submitted it (its id byte first when the
//                         id is not 0)
//   client -> board                                     reply
//     0x10 set protocol   protocol (0 boot, 1 report)   0x90 status
//     0x11 set report     type, id, data                0x91 status
//     0x12 get report     type, id, length (2 bytes,    0x92 status, then the report's bytes
//                         little-endian)                     (at most `length`)
//   Report types: 1 input, 2 output, 3 feature. An unknown kind is answered with its kind | 0x80
//   and EINVAL.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_io.h"
#include "host/usb_functions.h"
#include "rtos/log.h"

LOG_MODULE_REGISTER(usb_hid);

namespace lk_usb {

const struct device hid_device = {"hid_0", nullptr};

namespace {

constexpr uint8_t MSG_DESCRIPTOR = 0x01;
constexpr uint8_t MSG_INPUT_REPORT = 0x02;
constexpr uint8_t MSG_SET_PROTOCOL = 0x10;
constexpr uint8_t MSG_SET_REPORT = 0x11;
constexpr uint8_t MSG_GET_REPORT = 0x12;
constexpr uint8_t MSG_REPLY = 0x80;
// The largest message taken in; a HID report is at most a few hundred bytes.
constexpr size_t kMaxMessage = 4096;
// How long an input report waits for room in a client's socket that does not read.
constexpr int kSendTimeoutMs = 1000;

struct Hid {
    std::mutex mutex;  // registration, and every send on the client socket
    const uint8_t *report_descriptor = nullptr;
    uint16_t report_length = 0;
    const usbd_hid_ops *ops = nullptr;
    uint8_t boot_device = 0;
    bool frozen = false;

    int listener = -1;
    int client = -1;
    int stop_pipe[2] = {-1, -1};
    std::string path;
    std::thread server;
    std::atomic<bool> ready{false};
};

Hid &hid() {
    static Hid &h = *new Hid;
    return h;
}

// Sends one message to the client; the caller holds the mutex.
bool send_locked(Hid &h, const std::vector<uint8_t> &msg) {
    if (h.client < 0) {
        return false;
    }
    for (;;) {
        ssize_t n = send(h.client, msg.data(), msg.size(), MSG_NOSIGNAL);
        if (n == (ssize_t)msg.size()) {
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

uint8_t status_byte(int err) {
    if (err >= 0) {
        return 0;
    }
    return (uint8_t)(-err > 255 ? EIO : -err);
}

// One request of the client: its reply.
std::vector<uint8_t> answer(const usbd_hid_ops *ops, const uint8_t *msg, size_t len) {
    uint8_t kind = msg[0];
    std::vector<uint8_t> reply = {(uint8_t)(kind | MSG_REPLY), 0};
    auto valid_type = [](uint8_t t) { return t >= 1 && t <= 3; };
    switch (kind) {
        case MSG_SET_PROTOCOL:
            if (len != 2 || msg[1] > 1) {
                reply[1] = EINVAL;
            } else if (ops->set_protocol == nullptr) {
                reply[1] = EOPNOTSUPP;
            } else {
                ops->set_protocol(&hid_device, msg[1]);
            }
            break;
        case MSG_SET_REPORT:
            if (len < 3 || !valid_type(msg[1]) || len - 3 > UINT16_MAX) {
                reply[1] = EINVAL;
            } else if (ops->set_report == nullptr) {
                reply[1] = EOPNOTSUPP;
            } else {
                reply[1] = status_byte(ops->set_report(&hid_device, msg[1], msg[2], (uint16_t)(len - 3), msg + 3));
            }
            break;
        case MSG_GET_REPORT: {
            if (len != 5 || !valid_type(msg[1])) {
                reply[1] = EINVAL;
                break;
            }
            if (ops->get_report == nullptr) {
                reply[1] = EOPNOTSUPP;
                break;
            }
            uint16_t want = (uint16_t)(msg[3] | (msg[4] << 8));
            size_t room = want < kMaxMessage - 2 ? want : kMaxMessage - 2;
            std::vector<uint8_t> buf(room);
            int got = ops->get_report(&hid_device, msg[1], msg[2], (uint16_t)room, buf.data());
            if (got < 0) {
                reply[1] = status_byte(got);
            } else {
                reply.insert(reply.end(), buf.begin(), buf.begin() + ((size_t)got < room ? (size_t)got : room));
            }
            break;
        }
        default:
            reply[1] = EINVAL;
            break;
    }
    return reply;
}

// One client's whole session on the server thread. False when the server must stop.
bool serve_client(Hid &h, int fd, int stop) {
    struct timeval timeout = {kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const usbd_hid_ops *ops;
    {
        std::lock_guard<std::mutex> g(h.mutex);
        h.client = fd;
        ops = h.ops;
        std::vector<uint8_t> hello = {MSG_DESCRIPTOR, h.boot_device};
        hello.insert(hello.end(), h.report_descriptor, h.report_descriptor + h.report_length);
        send_locked(h, hello);
    }
    // The firmware hears of the interface before its first report can go out.
    if (ops != nullptr && ops->iface_ready != nullptr) {
        ops->iface_ready(&hid_device, true);
    }
    h.ready.store(true);
    bool keep_serving = true;
    std::vector<uint8_t> msg(kMaxMessage);
    for (;;) {
        if (!lk_host_io::wait_readable(fd, stop)) {
            keep_serving = false;
            break;
        }
        ssize_t got = recv(fd, msg.data(), msg.size(), MSG_TRUNC);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the client left
        }
        std::vector<uint8_t> reply;
        if ((size_t)got > msg.size()) {
            reply = {(uint8_t)(msg[0] | MSG_REPLY), EINVAL};  // longer than any report
        } else if (ops != nullptr) {
            reply = answer(ops, msg.data(), (size_t)got);
        } else {
            reply = {(uint8_t)(msg[0] | MSG_REPLY), EOPNOTSUPP};
        }
        std::lock_guard<std::mutex> g(h.mutex);
        send_locked(h, reply);
    }
    h.ready.store(false);
    if (ops != nullptr && ops->iface_ready != nullptr) {
        ops->iface_ready(&hid_device, false);
    }
    std::lock_guard<std::mutex> g(h.mutex);
    close(fd);
    h.client = -1;
    return keep_serving;
}

void serve(int listener, int stop) {
    Hid &h = hid();
    lk_host_io::accept_loop(listener, stop, {lk_log_module_name, ""},
                            [&h, stop](int fd) { return serve_client(h, fd, stop); });
}

}  // namespace

uint16_t hid_report_length() {
    Hid &h = hid();
    std::lock_guard<std::mutex> g(h.mutex);
    return h.report_length;
}

uint8_t hid_boot_device() {
    Hid &h = hid();
    std::lock_guard<std::mutex> g(h.mutex);
    return h.boot_device;
}

bool hid_open(const std::string &path) {
    Hid &h = hid();
    std::lock_guard<std::mutex> g(h.mutex);
    if (h.listener >= 0) {
        return true;
    }
    if (!lk_host_io::unix_path_fits(path.c_str())) {
        LOG_ERR("%s is too long for a socket path", path.c_str());
        return false;
    }
    int fd = lk_host_io::listen_unix(path.c_str(), SOCK_SEQPACKET, {lk_log_module_name, ""});
    if (fd < 0) {
        return false;
    }
    if (pipe2(h.stop_pipe, O_CLOEXEC) != 0) {
        LOG_ERR("cannot serve %s: %s", path.c_str(), strerror(errno));
        close(fd);
        return false;
    }
    h.listener = fd;
    h.path = path;
    h.server = std::thread(serve, fd, h.stop_pipe[0]);
    return true;
}

void hid_close() {
    Hid &h = hid();
    std::thread server;
    {
        std::lock_guard<std::mutex> g(h.mutex);
        if (h.listener < 0) {
            return;
        }
        char stop = 1;
        (void)!write(h.stop_pipe[1], &stop, 1);
        server = std::move(h.server);
    }
    if (server.joinable()) {
        if (server.get_id() == std::this_thread::get_id()) {
            server.detach();  // closed from one of its own callbacks: it stops at its next poll
            return;
        }
        server.join();
    }
    std::lock_guard<std::mutex> g(h.mutex);
    close(h.listener);
    close(h.stop_pipe[0]);
    close(h.stop_pipe[1]);
    unlink(h.path.c_str());
    h.listener = h.stop_pipe[0] = h.stop_pipe[1] = -1;
    h.path.clear();
}

void hid_forget() {
    Hid &h = hid();
    std::lock_guard<std::mutex> g(h.mutex);
    h.report_descriptor = nullptr;
    h.report_length = 0;
    h.ops = nullptr;
    h.boot_device = 0;
}

void hid_freeze(bool frozen) {
    Hid &h = hid();
    std::lock_guard<std::mutex> g(h.mutex);
    h.frozen = frozen;
}

}  // namespace lk_usb

// ---- rtos/usb.h ---------------------------------------------------------------------------------

const struct device *usbd_hid_get(void) {
    return &lk_usb::hid_device;
}

int usbd_hid_register(const struct device *dev, const uint8_t *report_descriptor, uint16_t length,
                      const struct usbd_hid_ops *ops) {
    if (dev != &lk_usb::hid_device || report_descriptor == nullptr || length == 0 || ops == nullptr) {
        return -EINVAL;
    }
    lk_usb::Hid &h = lk_usb::hid();
    std::lock_guard<std::mutex> g(h.mutex);
    if (h.frozen) {
        return -EALREADY;
    }
    h.report_descriptor = report_descriptor;
    h.report_length = length;
    h.ops = ops;
    return 0;
}

int usbd_hid_set_boot_device(const struct device *dev, uint8_t boot_device) {
    if (dev != &lk_usb::hid_device || boot_device > 2) {
        return -EINVAL;
    }
    lk_usb::Hid &h = lk_usb::hid();
    std::lock_guard<std::mutex> g(h.mutex);
    if (h.frozen) {
        return -EALREADY;
    }
    h.boot_device = boot_device;
    return 0;
}

int usbd_hid_submit_report(const struct device *dev, const uint8_t *report, uint16_t length) {
    if (dev != &lk_usb::hid_device || report == nullptr || length == 0) {
        return -EINVAL;
    }
    lk_usb::Hid &h = lk_usb::hid();
    if (!h.ready.load()) {
        return -EACCES;
    }
    std::vector<uint8_t> msg = {lk_usb::MSG_INPUT_REPORT};
    msg.insert(msg.end(), report, report + length);
    std::lock_guard<std::mutex> g(h.mutex);
    if (h.client < 0) {
        return -EACCES;
    }
    return lk_usb::send_locked(h, msg) ? 0 : -EIO;
}
