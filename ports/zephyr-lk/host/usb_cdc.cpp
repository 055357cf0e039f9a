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
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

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

bool master_hung_up(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0;
}

void drain(int fd) {
    char buffer[512];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

void read_loop(int master, int stop, int watch) {
    DataChannel &c = chan();
    uint8_t buffer[256];
    for (;;) {
        if (!c.connected.load()) {
            struct pollfd p[2] = {{stop, POLLIN, 0}, {watch, POLLIN, 0}};
            int n = poll(p, watch >= 0 ? 2 : 1, watch >= 0 ? -1 : 100);
            if ((n < 0 && errno != EINTR) || p[0].revents != 0) {
                return;
            }
            if (watch >= 0 && p[1].revents != 0) {
                drain(watch);
            }
            if (!master_hung_up(master)) {
                c.connected.store(true);
            }
            continue;
        }
        struct pollfd p[2] = {{stop, POLLIN, 0}, {master, POLLIN, 0}};
        int n = poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[0].revents != 0) {
            return;
        }
        if (p[1].revents == 0) {
            continue;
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

// Replaces a link of ours (never another kind of file).
bool make_link(const std::string &target, const std::string &link) {
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            LOG_ERR("%s exists and is not a link; not replacing it", link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        LOG_ERR("cannot link %s: %s", link.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// Removes the link when it still names our pseudo-terminal (another board may have taken it).
void remove_link(const std::string &target, const std::string &link) {
    char now[PATH_MAX];
    ssize_t n = readlink(link.c_str(), now, sizeof now - 1);
    if (n > 0) {
        now[n] = '\0';
        if (target == now) {
            unlink(link.c_str());
        }
    }
}

}  // namespace

bool cdc_data_open(const std::string &link) {
    DataChannel &c = chan();
    std::lock_guard<std::mutex> g(c.mutex);
    if (c.master >= 0) {
        return true;
    }
    char name[128];
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        LOG_ERR("cannot create a pseudo-terminal: %s", strerror(errno));
        if (master >= 0) {
            close(master);
        }
        return false;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        LOG_ERR("cannot open %s: %s", name, strerror(errno));
        close(master);
        return false;
    }
    struct termios t;
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    close(slave);
    if (pipe2(c.stop_pipe, O_CLOEXEC) != 0) {
        LOG_ERR("pipe: %s", strerror(errno));
        close(master);
        return false;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    c.watch_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (c.watch_fd >= 0 && inotify_add_watch(c.watch_fd, name, IN_OPEN) < 0) {
        close(c.watch_fd);
        c.watch_fd = -1;
    }
    c.master = master;
    c.target = name;
    c.link = make_link(c.target, link) ? link : std::string();
    c.connected.store(!master_hung_up(master));
    c.reader = std::thread(read_loop, master, c.stop_pipe[0], c.watch_fd);
    LOG_INF("data channel on %s", name);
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
        remove_link(c.target, c.link);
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
