// Descriptor helpers shared by the host board's parts (see host_io.h).
#include "host/host_io.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "rtos/log.h"

namespace lk_host_io {

namespace {

// The backlog of every listening socket: the board serves one client at a time.
constexpr int kBacklog = 4;

// Stops at the first read that yields nothing, so `fd` must be non-blocking: on a blocking
// descriptor the last read would hang. watch_pty opens its descriptor with IN_NONBLOCK for this.
void drain(int fd) {
    char buffer[512];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Moves all `len` bytes through `step` (one recv or send), retrying after signals; false when a
// step ends the stream (0) or fails.
template <typename Byte, typename Step>
bool transfer_all(Byte *p, size_t len, Step step) {
    // A zero `len` succeeds without calling `step`. Otherwise a step may move only part: with 10
    // bytes to go and a step that returns 4, `p` advances by 4 and 6 remain for the next round.
    while (len > 0) {
        ssize_t n = step(p, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

}  // namespace

bool wait_readable(int fd, int stop) {
    for (;;) {
        struct pollfd p[2] = {{stop, POLLIN, 0}, {fd, POLLIN, 0}};
        int n = poll(p, 2, -1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // poll also reports POLLHUP, POLLERR and POLLNVAL unasked, so testing for non-zero rather
        // than POLLIN makes a hung-up `stop` end the wait too.
        if (n < 0 || p[0].revents != 0) {
            return false;
        }
        if (p[1].revents != 0) {
            return true;
        }
    }
}

bool recv_all(int fd, void *buf, size_t len) {
    // After a false return the buffer may hold the first part of the data; how much arrived is not
    // reported.
    return transfer_all(static_cast<uint8_t *>(buf), len, [fd](uint8_t *p, size_t n) { return recv(fd, p, n, 0); });
}

bool send_all(int fd, const void *buf, size_t len) {
    return transfer_all(static_cast<const uint8_t *>(buf), len,
                        [fd](const uint8_t *p, size_t n) { return send(fd, p, n, MSG_NOSIGNAL); });
}

bool unix_path_fits(const char *path) {
    // Strictly less, because the terminating NUL must fit as well: with the 108-byte sun_path of
    // Linux the longest path is 107 characters.
    return strlen(path) < sizeof(sockaddr_un::sun_path);
}

int listen_unix(const char *path, int type, const LogAs &log) {
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t len = strlen(path);
    if (len >= sizeof addr.sun_path) {
        lk_log(LK_LOG_ERR, log.module, "%scannot serve %s: %s", log.prefix, path, strerror(ENAMETOOLONG));
        return -1;
    }
    memcpy(addr.sun_path, path, len + 1);
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lk_log(LK_LOG_ERR, log.module, "%ssocket: %s", log.prefix, strerror(errno));
        return -1;
    }
    // bind fails with EADDRINUSE while the name exists, even if nobody listens on it. The result
    // is ignored because a missing file is the normal case.
    unlink(path);  // a stale socket of an earlier run of this board
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(fd, kBacklog) != 0) {
        // Logged before the close, which could overwrite errno.
        lk_log(LK_LOG_ERR, log.module, "%scannot serve %s: %s", log.prefix, path, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int listen_loopback_tcp(uint16_t port, const LogAs &log) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lk_log(LK_LOG_ERR, log.module, "%ssocket: %s", log.prefix, strerror(errno));
        return -1;
    }
    int one = 1;
    // Lets a restarted board bind the port again while connections of the previous run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
    if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(fd, kBacklog) != 0) {
        lk_log(LK_LOG_ERR, log.module, "%scannot bind 127.0.0.1:%u: %s", log.prefix, (unsigned)port,
               strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

void accept_loop(int listener, int stop, const LogAs &log, const std::function<bool(int fd)> &serve) {
    for (;;) {
        if (stop >= 0 && !wait_readable(listener, stop)) {
            return;
        }
        // The accepted socket does not inherit close-on-exec from the listener, so it is asked for
        // here.
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A client that gave up while queued, or a signal: the next one may be fine.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            lk_log(LK_LOG_ERR, log.module, "%saccept failed: %s", log.prefix, strerror(errno));
            return;
        }
        if (!serve(fd)) {
            return;
        }
    }
}

int open_raw_pty(std::string *slave_path, const LogAs &log) {
    char name[128];
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The order matters: the slave can be opened only after grantpt and unlockpt have succeeded on
    // the master.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        lk_log(LK_LOG_ERR, log.module, "%scannot create a pseudo-terminal: %s", log.prefix, strerror(errno));
        if (master >= 0) {
            close(master);
        }
        return -1;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        lk_log(LK_LOG_ERR, log.module, "%scannot open %s: %s", log.prefix, name, strerror(errno));
        close(master);
        return -1;
    }
    struct termios t;
    // The mode belongs to the terminal, not to this descriptor, so it outlasts the close below
    // while the master stays open. If it cannot be read, the terminal is still returned, in its
    // default mode.
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    close(slave);
    *slave_path = name;
    return master;
}

int watch_pty(int master, const char *slave_path) {
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Only opens after this point raise an event; pty_hung_up tells whether a peer was already
    // there.
    if (watch >= 0 && inotify_add_watch(watch, slave_path, IN_OPEN) < 0) {
        close(watch);
        watch = -1;
    }
    return watch;
}

bool pty_hung_up(int master) {
    struct pollfd p = {master, POLLIN, 0};
    // Bytes a departed peer left behind keep POLLIN set beside POLLHUP, so this stays false until
    // they have been read.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0;
}

PeerWait wait_for_pty_peer(int master, int watch, int stop) {
    struct pollfd p[2] = {{stop, POLLIN, 0}, {watch, POLLIN, 0}};
    // Without a watch only `stop` is polled, and the 100 ms timeout leads to a fresh look at the
    // master.
    int n = poll(p, watch >= 0 ? 2 : 1, watch >= 0 ? -1 : 100);
    // A signal is no reason to stop: `revents` is still zero then, and the state is simply checked
    // again below.
    if ((n < 0 && errno != EINTR) || p[0].revents != 0) {
        return PeerWait::stop;
    }
    if (watch >= 0 && p[1].revents != 0) {
        // Emptied before the master is checked: an open that comes after this leaves a new event
        // for the next wait, whereas draining after the check could swallow it.
        drain(watch);
    }
    return pty_hung_up(master) ? PeerWait::hung_up : PeerWait::connected;
}

bool replace_link(const std::string &target, const std::string &link, std::string *why) {
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone is found and replaced too.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *why = link + " exists and is not a link; not replacing it";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        // Saved first, since building the message may allocate and change errno.
        int err = errno;
        *why = "cannot link " + link + ": " + strerror(err);
        return false;
    }
    return true;
}

void remove_link_to(const std::string &target, const std::string &link) {
    char now[PATH_MAX];
    // readlink adds no terminator, hence the byte kept free for it. A missing file or one that is
    // not a link gives -1 and is left alone.
    ssize_t n = readlink(link.c_str(), now, sizeof now - 1);
    if (n > 0) {
        now[n] = '\0';
        // Compared as text: the link must hold `target` exactly as spelled here, not just lead to
        // the same file.
        if (target == now) {
            unlink(link.c_str());
        }
    }
}

}  // namespace lk_host_io
