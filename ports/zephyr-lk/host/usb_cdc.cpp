// The data serial channel (CDC-ACM instance 1) as a pseudo-terminal of this machine.
//
// While the device is enabled with "cdc_acm_1", the channel is a pseudo-terminal linked as
// BOARD/data; a terminal program (or a test) opens that link as it would open the board's second
// serial port. The slave side is raw, so the bytes written are the bytes the peer reads.
//
// Connected: while a peer holds the slave side open. Linux reports POLLHUP on the master while
// nobody does (once it has been opened at all: we open it ourselves at creation to make it raw),
// so while hung up the reader thread waits for an inotify open event on the slave's node (or
// looks again every 100 ms without inotify) instead of polling the master.
//
// Receiving: the reader thread hands every chunk it reads to the receive callback. Writing never
// blocks for long: it waits while a connected peer keeps taking bytes, and returns what was
// accepted once the peer has taken nothing for half a second.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "host/host_io.h"
#include "host/usb_functions.h"
#include "rtos/log.h"

LOG_MODULE_REGISTER(usb_cdc);

namespace lk_usb {

const struct device cdc_acm_1_device = {"cdc_acm_1", nullptr};

namespace {

// How long a write waits for a connected peer that takes no bytes before the rest is not
// accepted (a terminal program that stopped reading must not hold the board up).
constexpr int kWriteStallMs = 500;
constexpr int kStallStepMs = 20;

struct DataChannel {
    std::mutex write_mutex;  // a write in progress (the master stays open meanwhile); before `mutex`
    std::mutex mutex;        // the fields below except `connected`
    int master = -1;
    int stop_pipe[2] = {-1, -1};
    int watch_fd = -1;
    std::thread reader;
    std::string link;
    std::string target;
    usbd_cdc_acm_rx_cb_t callback = nullptr;
    void *user = nullptr;
    std::atomic<bool> connected{false};
};

DataChannel &chan() {
    static DataChannel &c = *new DataChannel;
    return c;
}

void read_loop(int master, int stop, int watch) {
    DataChannel &c = chan();
    uint8_t buffer[256];
    for (;;) {
        if (!c.connected.load()) {
            lk_host_io::PeerWait w = lk_host_io::wait_for_pty_peer(master, watch, stop);
            if (w == lk_host_io::PeerWait::stop) {
                return;
            }
            if (w == lk_host_io::PeerWait::connected) {
                c.connected.store(true);
            }
            continue;
        }
        if (!lk_host_io::wait_readable(master, stop)) {
            return;
        }
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            usbd_cdc_acm_rx_cb_t cb;
            void *user;
            {
                std::lock_guard<std::mutex> g(c.mutex);
                cb = c.callback;
                user = c.user;
            }
            if (cb != nullptr) {
                cb(&cdc_acm_1_device, buffer, (size_t)got, user);
            }
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        c.connected.store(false);  // EIO: the last peer closed the slave side
    }
}

}  // namespace

bool cdc_data_open(const std::string &link) {
    DataChannel &c = chan();
    std::lock_guard<std::mutex> g(c.mutex);
    if (c.master >= 0) {
        return true;
    }
    std::string name;
    int master = lk_host_io::open_raw_pty(&name, {lk_log_module_name, ""});
    if (master < 0) {
        return false;
    }
    if (pipe2(c.stop_pipe, O_CLOEXEC) != 0) {
        LOG_ERR("pipe: %s", strerror(errno));
        close(master);
        return false;
    }
    c.watch_fd = lk_host_io::watch_pty(master, name.c_str());
    c.master = master;
    c.target = name;
    std::string why;
    if (lk_host_io::replace_link(c.target, link, &why)) {
        c.link = link;
    } else {
        c.link.clear();
        LOG_ERR("%s", why.c_str());
    }
    c.connected.store(!lk_host_io::pty_hung_up(master));
    c.reader = std::thread(read_loop, master, c.stop_pipe[0], c.watch_fd);
    LOG_INF("data channel on %s", name.c_str());
    return true;
}

void cdc_data_close() {
    DataChannel &c = chan();
    std::thread reader;
    {
        std::lock_guard<std::mutex> g(c.mutex);
        if (c.master < 0) {
            return;
        }
        char stop = 1;
        (void)!write(c.stop_pipe[1], &stop, 1);
        reader = std::move(c.reader);
    }
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id()) {
            reader.detach();  // closed from its own receive callback: it stops at its next poll
        } else {
            reader.join();
        }
    }
    std::lock_guard<std::mutex> w(c.write_mutex);
    std::lock_guard<std::mutex> g(c.mutex);
    if (!c.link.empty()) {
        lk_host_io::remove_link_to(c.target, c.link);
    }
    close(c.master);
    close(c.stop_pipe[0]);
    close(c.stop_pipe[1]);
    if (c.watch_fd >= 0) {
        close(c.watch_fd);
    }
    c.master = c.stop_pipe[0] = c.stop_pipe[1] = c.watch_fd = -1;
    c.link.clear();
    c.target.clear();
    c.connected.store(false);
}

void cdc_data_forget() {
    DataChannel &c = chan();
    std::lock_guard<std::mutex> g(c.mutex);
    c.callback = nullptr;
    c.user = nullptr;
}

}  // namespace lk_usb

// ---- rtos/usb.h ---------------------------------------------------------------------------------

const struct device *usbd_cdc_acm_get(uint8_t instance) {
    return instance == 1 ? &lk_usb::cdc_acm_1_device : nullptr;
}

int usbd_cdc_acm_set_rx_callback(const struct device *dev, usbd_cdc_acm_rx_cb_t cb, void *user) {
    if (dev != &lk_usb::cdc_acm_1_device) {
        return -EINVAL;
    }
    lk_usb::DataChannel &c = lk_usb::chan();
    std::lock_guard<std::mutex> g(c.mutex);
    c.callback = cb;
    c.user = user;
    return 0;
}

int usbd_cdc_acm_write(const struct device *dev, const uint8_t *data, size_t length) {
    if (dev != &lk_usb::cdc_acm_1_device || (data == nullptr && length > 0)) {
        return -EINVAL;
    }
    lk_usb::DataChannel &c = lk_usb::chan();
    std::lock_guard<std::mutex> w(c.write_mutex);
    int master;
    {
        std::lock_guard<std::mutex> g(c.mutex);
        master = c.master;
    }
    if (master < 0 || !c.connected.load() || length == 0) {
        return 0;  // nobody is listening: like a serial port without a host, the bytes are dropped
    }
    if (length > INT_MAX) {
        length = INT_MAX;
    }
    size_t done = 0;
    int stalled_ms = 0;
    while (done < length) {
        ssize_t n = write(master, data + done, length - done);
        if (n > 0) {
            done += (size_t)n;
            stalled_ms = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && stalled_ms < lk_usb::kWriteStallMs && c.connected.load()) {
            // A peer that reads slowly gets everything; one that stopped reading gets what fit.
            struct pollfd p = {master, POLLOUT, 0};
            poll(&p, 1, lk_usb::kStallStepMs);
            stalled_ms += lk_usb::kStallStepMs;
            continue;
        }
        break;
    }
    return (int)done;
}

bool usbd_cdc_acm_connected(const struct device *dev) {
    return dev == &lk_usb::cdc_acm_1_device && lk_usb::chan().connected.load();
}
