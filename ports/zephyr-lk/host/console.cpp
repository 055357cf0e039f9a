// The host console device (see console.h).
//
// Receive thread. It blocks in poll() on the input descriptor and a stop pipe; each byte read
// is offered to the receive hook and otherwise queued. The queue is bounded: when it is full the
// thread stops reading, so the writer on the other side is held back by the kernel's own buffer
// (flow control, as a USB serial device gives it) instead of bytes being dropped.
//
// Pseudo-terminal peers. Linux reports POLLHUP on the master side while no process holds the
// slave side open (once it has been opened at least once: we open it ourselves at creation to
// make it raw, which also puts it into that state). POLLHUP stays set, so while hung up the
// thread does not poll the master but waits for an inotify open event on the slave's device
// node, then looks again. Without inotify it looks again every 100 ms.
//
// Terminal modes. A terminal on standard input is put into raw mode (no echo, no line editing,
// no signals from control keys: Ctrl-C is a byte for the interpreter) and output processing is
// off too, since the console already ends its lines with CR LF; diagnostics go to the board's
// log file, not to this terminal. The pseudo-terminal is fully raw in the same way: the bytes
// written are the bytes its peer reads. The terminal's
// own mode is put back at close, at exit, on fatal signals (then the signal proceeds), on
// SIGTSTP (and raw mode comes back on SIGCONT) and before the warm reset's re-exec.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "host/console.h"
#include "host/host_io.h"
#include "host/kernel_internal.h"
#include "rtos/log.h"
#include "supervisor/port.h"

LOG_MODULE_REGISTER(console);

namespace {

constexpr size_t kQueueLimit = 4096;
constexpr const char *kEnvPtyFd = "LK_HOST_CONSOLE_PTY_FD";
// How long a write to a connected pseudo-terminal waits for a peer that does not read before
// the rest of the text is dropped (a stuck terminal program must not stop the board for ever).
constexpr int kWriteStallMs = 500;

enum class Mode { closed, stdio, pty };

struct Console {
    std::mutex mutex;
    std::condition_variable space;  // the queue has room again, or the thread must stop
    std::deque<uint8_t> queue;
    Mode mode = Mode::closed;
    int in_fd = -1;
    int out_fd = -1;
    int stop_pipe[2] = {-1, -1};
    int watch_fd = -1;  // inotify on the pseudo-terminal's slave node
    std::string pty_path;
    std::thread thread;
    bool stopping = false;
    std::atomic<bool> connected{false};
    std::atomic<bool> input_ended{false};
    std::atomic<lk_console_rx_hook_t> hook{nullptr};
};

Console &con() {
    static Console &c = *new Console;
    return c;
}

// ---- terminal mode, restored from signal handlers --------------------------------------------

// Written before the handlers are installed and read only by them and by restore_terminal.
struct termios saved_termios;
volatile sig_atomic_t raw_applied = 0;
volatile sig_atomic_t terminal_fd = -1;
struct termios raw_termios;

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE};
struct sigaction previous_actions[NSIG];
bool handlers_installed = false;

void restore_terminal() {
    if (raw_applied && terminal_fd >= 0) {
        tcsetattr(terminal_fd, TCSAFLUSH, &saved_termios);
        raw_applied = 0;
    }
}

void apply_raw() {
    if (terminal_fd >= 0 && tcsetattr(terminal_fd, TCSAFLUSH, &raw_termios) == 0) {
        raw_applied = 1;
    }
}

void on_fatal_signal(int sig) {
    // Only async-signal-safe calls here.
    if (raw_applied && terminal_fd >= 0) {
        tcsetattr(terminal_fd, TCSANOW, &saved_termios);
        raw_applied = 0;
    }
    sigaction(sig, &previous_actions[sig], nullptr);
    raise(sig);
}

void on_tstp(int) {
    int saved_errno = errno;
    if (raw_applied && terminal_fd >= 0) {
        // raw_applied stays set: SIGCONT puts raw mode back.
        tcsetattr(terminal_fd, TCSANOW, &saved_termios);
    }
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    errno = saved_errno;
}

void on_cont(int) {
    int saved_errno = errno;
    if (raw_applied && terminal_fd >= 0) {
        tcsetattr(terminal_fd, TCSANOW, &raw_termios);
    }
    struct sigaction sa = {};
    sa.sa_handler = on_tstp;
    sigaction(SIGTSTP, &sa, nullptr);
    errno = saved_errno;
}

void install_handlers() {
    if (handlers_installed) {
        return;
    }
    handlers_installed = true;
    for (int sig : kFatalSignals) {
        struct sigaction sa = {};
        sa.sa_handler = on_fatal_signal;
        sa.sa_flags = SA_NODEFER | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &previous_actions[sig]);
    }
    struct sigaction sa = {};
    sa.sa_handler = on_tstp;
    sigaction(SIGTSTP, &sa, &previous_actions[SIGTSTP]);
    sa.sa_handler = on_cont;
    sigaction(SIGCONT, &sa, &previous_actions[SIGCONT]);
    atexit(restore_terminal);
}

void remove_handlers() {
    if (!handlers_installed) {
        return;
    }
    handlers_installed = false;
    for (int sig : kFatalSignals) {
        sigaction(sig, &previous_actions[sig], nullptr);
    }
    sigaction(SIGTSTP, &previous_actions[SIGTSTP], nullptr);
    sigaction(SIGCONT, &previous_actions[SIGCONT], nullptr);
}

// ---- the receive side -------------------------------------------------------------------------

// Offers each byte to the hook and queues the rest; false when the thread must stop.
bool deliver(Console &c, const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        lk_console_rx_hook_t hook = c.hook.load(std::memory_order_acquire);
        if (hook != nullptr && hook(bytes[i])) {
            port_wake_main_task();
            continue;
        }
        std::unique_lock<std::mutex> lock(c.mutex);
        if (c.queue.size() >= kQueueLimit) {
            // Let the reader catch up first.
            lock.unlock();
            port_wake_main_task();
            lock.lock();
            c.space.wait(lock, [&] { return c.queue.size() < kQueueLimit || c.stopping; });
        }
        if (c.stopping) {
            return false;
        }
        c.queue.push_back(bytes[i]);
    }
    port_wake_main_task();
    return true;
}

void receive_loop() {
    Console &c = con();
    uint8_t buffer[256];
    bool pty = c.mode == Mode::pty;
    for (;;) {
        if (pty && !c.connected.load()) {
            // Hung up: wait for the slave side to be opened, or for the stop.
            lk_host_io::PeerWait w = lk_host_io::wait_for_pty_peer(c.in_fd, c.watch_fd, c.stop_pipe[0]);
            if (w == lk_host_io::PeerWait::stop) {
                return;
            }
            if (w == lk_host_io::PeerWait::connected) {
                c.connected.store(true);
                port_wake_main_task();
            }
            continue;
        }
        if (!lk_host_io::wait_readable(c.in_fd, c.stop_pipe[0])) {
            return;
        }
        ssize_t got = read(c.in_fd, buffer, sizeof buffer);
        if (got > 0) {
            if (!deliver(c, buffer, (size_t)got)) {
                return;
            }
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (pty) {
            // EIO (or end of file) on the master: the last peer closed the slave side.
            c.connected.store(false);
            port_wake_main_task();
            continue;
        }
        // Standard input ended or failed: nothing more will come.
        c.input_ended.store(true);
        port_wake_main_task();
        return;
    }
}

// ---- channel operations -----------------------------------------------------------------------

bool ch_connected(void *) { return lk_host_console_connected(); }
int ch_read(void *) { return lk_host_console_read(); }
uint32_t ch_bytes_available(void *) { return lk_host_console_bytes_available(); }
void ch_write(void *, const uint8_t *data, size_t length) { lk_host_console_write(data, length); }
void ch_discard(void *) { lk_host_console_discard_input(); }

const lk_console_channel_t channel = {nullptr,  ch_connected, ch_read, ch_bytes_available,
                                      ch_write, ch_discard};

void reset_hook() {
    Console &c = con();
    restore_terminal();
    if (c.mode == Mode::pty) {
        // The new program image takes the pseudo-terminal back, so its path and peer survive.
        int flags = fcntl(c.in_fd, F_GETFD);
        fcntl(c.in_fd, F_SETFD, flags & ~FD_CLOEXEC);
        char text[16];
        snprintf(text, sizeof text, "%d", c.in_fd);
        setenv(kEnvPtyFd, text, 1);
    }
}

bool start(Console &c, Mode mode, int in_fd, int out_fd) {
    if (pipe2(c.stop_pipe, O_CLOEXEC) != 0) {
        LOG_ERR("console: pipe: %s", strerror(errno));
        return false;
    }
    c.mode = mode;
    c.in_fd = in_fd;
    c.out_fd = out_fd;
    c.stopping = false;
    c.queue.clear();
    c.input_ended.store(false);
    static bool hook_added = false;
    if (!hook_added) {
        hook_added = true;
        lk_host::add_reset_hook(reset_hook);
    }
    c.thread = std::thread(receive_loop);
    return true;
}

void write_all(int fd, const uint8_t *data, size_t length, bool may_stall) {
    size_t done = 0;
    int stalled_ms = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n > 0) {
            done += (size_t)n;
            stalled_ms = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            if (may_stall && stalled_ms >= kWriteStallMs) {
                return;
            }
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 50);
            stalled_ms += 50;
            if (may_stall && !con().connected.load()) {
                return;
            }
            continue;
        }
        return;
    }
}

}  // namespace

bool lk_host_console_open_stdio(void) {
    Console &c = con();
    std::lock_guard<std::mutex> g(c.mutex);
    if (c.mode != Mode::closed) {
        return false;
    }
    c.connected.store(true);
    if (isatty(0) && tcgetattr(0, &saved_termios) == 0) {
        raw_termios = saved_termios;
        struct termios &t = raw_termios;
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_oflag &= ~OPOST;
        t.c_cflag &= ~(CSIZE | PARENB);
        t.c_cflag |= CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        terminal_fd = 0;
        install_handlers();
        apply_raw();
    }
    return start(c, Mode::stdio, 0, 1);
}

const char *lk_host_console_open_pty(void) {
    Console &c = con();
    std::lock_guard<std::mutex> g(c.mutex);
    if (c.mode != Mode::closed) {
        return nullptr;
    }
    int master = -1;
    std::string name;
    const char *inherited = getenv(kEnvPtyFd);
    if (inherited != nullptr) {
        // After a warm reset: take back the pseudo-terminal of the previous program image.
        int fd = atoi(inherited);
        unsetenv(kEnvPtyFd);
        char slave[128];
        if (fd > 2 && ptsname_r(fd, slave, sizeof slave) == 0) {
            master = fd;
            name = slave;
            fcntl(master, F_SETFD, FD_CLOEXEC);
        }
    }
    if (master < 0) {
        master = lk_host_io::open_raw_pty(&name, {lk_log_module_name, ""});
        if (master < 0) {
            return nullptr;
        }
    }
    c.pty_path = name;
    c.watch_fd = lk_host_io::watch_pty(master, name.c_str());
    c.connected.store(!lk_host_io::pty_hung_up(master));
    if (!start(c, Mode::pty, master, master)) {
        close(master);
        return nullptr;
    }
    return c.pty_path.c_str();
}

void lk_host_console_close(void) {
    Console &c = con();
    {
        std::lock_guard<std::mutex> g(c.mutex);
        if (c.mode == Mode::closed) {
            return;
        }
        c.stopping = true;
        c.space.notify_all();
    }
    char stop = 1;
    (void)!write(c.stop_pipe[1], &stop, 1);
    if (c.thread.joinable()) {
        c.thread.join();
    }
    std::lock_guard<std::mutex> g(c.mutex);
    restore_terminal();
    remove_handlers();
    terminal_fd = -1;
    if (c.mode == Mode::pty) {
        close(c.in_fd);
    }
    if (c.watch_fd >= 0) {
        close(c.watch_fd);
    }
    close(c.stop_pipe[0]);
    close(c.stop_pipe[1]);
    c.stop_pipe[0] = c.stop_pipe[1] = c.watch_fd = c.in_fd = c.out_fd = -1;
    c.queue.clear();
    c.pty_path.clear();
    c.mode = Mode::closed;
    c.connected.store(false);
}

bool lk_host_console_is_open(void) {
    Console &c = con();
    std::lock_guard<std::mutex> g(c.mutex);
    return c.mode != Mode::closed;
}

bool lk_host_console_connected(void) { return con().connected.load(); }

int lk_host_console_read(void) {
    Console &c = con();
    std::lock_guard<std::mutex> g(c.mutex);
    if (c.queue.empty()) {
        return -1;
    }
    uint8_t b = c.queue.front();
    c.queue.pop_front();
    c.space.notify_all();
    return b;
}

uint32_t lk_host_console_bytes_available(void) {
    Console &c = con();
    std::lock_guard<std::mutex> g(c.mutex);
    return (uint32_t)c.queue.size();
}

void lk_host_console_discard_input(void) {
    Console &c = con();
    std::lock_guard<std::mutex> g(c.mutex);
    c.queue.clear();
    c.space.notify_all();
}

void lk_host_console_write(const void *data, size_t length) {
    Console &c = con();
    int fd;
    Mode mode;
    {
        std::lock_guard<std::mutex> g(c.mutex);
        fd = c.out_fd;
        mode = c.mode;
    }
    if (mode == Mode::closed || length == 0) {
        return;
    }
    if (mode == Mode::pty && !c.connected.load()) {
        // Nobody is listening: like a USB serial port without a host, the text is dropped.
        return;
    }
    write_all(fd, (const uint8_t *)data, length, mode == Mode::pty);
}

bool lk_host_console_input_ended(void) { return con().input_ended.load(); }

void lk_host_console_set_rx_hook(lk_console_rx_hook_t hook) {
    con().hook.store(hook, std::memory_order_release);
}

const lk_console_channel_t *lk_host_console_channel(void) { return &channel; }

const lk_console_channel_t *lk_console_channel_get(void) {
    return lk_host_console_is_open() ? &channel : nullptr;
}

void lk_console_set_rx_hook(lk_console_rx_hook_t hook) { lk_host_console_set_rx_hook(hook); }
