// build/larkspin: the Larkspin board as a program on this machine.
//
// It stands in for the RTOS's entry point: it sets up the host board (its directory of flash
// files, the RAM budget of the port heap, the console device) and then runs the firmware's
// larkspin_main on the main thread, which never returns.
//
// Stopping. SIGTERM, SIGINT and SIGHUP are blocked in every thread and taken by one signal
// thread, so they never interrupt the firmware in the middle of a flash write. The signal thread
// queues a background callback; the main thread runs it at its next safe point (the wait after a
// run, the REPL's wait for a key, every bytecode jump, any delay), where it writes back what the
// drive has cached, puts the terminal back and exits with status 0. A board stuck where no
// background work runs is stopped after a grace period, or at a second signal, without the
// write-back and with status 1.
//
// The reset button. SIGUSR1 is the board's reset button, taken by the same signal thread: a warm
// reset at once (the program re-executes itself, keeping its process id, its console and the
// memory a warm reset keeps), with the reset pin as the reset cause. DIR/larkspin.pid holds the
// process id while the board runs, for scripts: kill -USR1 $(cat DIR/larkspin.pid).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "host/console.h"
#include "host/gpio.h"
#include "host/host.h"
#include "host/host_io.h"
#include "host/usb_device.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/run_loop.h"

namespace {

constexpr int kStopGraceSeconds = 5;

const char kUsage[] =
    "Usage: larkspin [--board-dir DIR] [--pty] [--ram BYTES] [--nbd PORT] [--usbip PORT]\n"
    "Runs the Larkspin firmware as a simulated Raspberry Pi Pico 2 W board.\n"
    "\n"
    "  --board-dir DIR  the board's persistent state (its flash); created if missing.\n"
    "                   Default: $XDG_DATA_HOME/larkspin/board, else\n"
    "                   ~/.local/share/larkspin/board\n"
    "  --pty            put the console on a new pseudo-terminal instead of this terminal;\n"
    "                   its path is printed and linked as DIR/console, for a terminal\n"
    "                   program such as 'screen DIR/console' or 'picocom DIR/console'\n"
    "  --ram BYTES      RAM for the port heap (suffix K or M for KiB or MiB);\n"
    "                   default %zu (%zu KiB, what the firmware leaves free on the board)\n"
    "  --nbd PORT       offer the USB drive as a network block device on 127.0.0.1:PORT\n"
    "                   instead of the Unix socket DIR/drive.nbd (there is no USB bus here;\n"
    "                   e.g. 'nbdinfo nbd+unix:///?socket=DIR/drive.nbd')\n"
    "  --usbip PORT     list the USB device to USB/IP clients on 127.0.0.1:PORT, e.g.\n"
    "                   'usbip --tcp-port PORT list -r 127.0.0.1' (listing only; off unless given)\n"
    "  --help           show this text\n"
    "\n"
    "The other USB functions appear in DIR: the data serial port (when boot.py enables it) as\n"
    "the pseudo-terminal link DIR/data, the HID devices as the packet socket DIR/hid.sock.\n"
    "\n"
    "SIGTERM or SIGINT stops the board cleanly: the drive is written back first.\n"
    "SIGUSR1 presses the reset button: the board restarts at once, as a real one does (what\n"
    "the drive has not yet written back is lost). Pressing it again within a second of the\n"
    "start (LARKSPIN_SAFE_MODE_DELAY in settings.toml) starts the board in safe mode.\n"
    "The board's process id is in DIR/larkspin.pid, e.g. 'kill -USR1 $(cat DIR/larkspin.pid)'.\n"
    "Diagnostics of the port and its drivers are appended to DIR/larkspin.log.\n";

void print_usage(FILE *to) {
    fprintf(to, kUsage, (size_t)LK_HOST_DEFAULT_RAM_BUDGET, (size_t)LK_HOST_DEFAULT_RAM_BUDGET / 1024);
}

[[noreturn]] void usage_error(const char *format, const char *arg) {
    fprintf(stderr, "larkspin: ");
    fprintf(stderr, format, arg);
    fprintf(stderr, "\nTry 'larkspin --help'.\n");
    exit(2);
}

std::string default_board_dir() {
    const char *data = getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/larkspin/board";
    }
    const char *home = getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        struct passwd *pw = getpwuid(getuid());
        home = pw != nullptr ? pw->pw_dir : nullptr;
    }
    if (home == nullptr) {
        return std::string();
    }
    return std::string(home) + "/.local/share/larkspin/board";
}

// mkdir -p.
bool make_directories(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "4096", "64K", "1M".
bool parse_bytes(const char *text, size_t *out) {
    char *end = nullptr;
    errno = 0;
    unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || end == text || text[0] == '-') {
        return false;
    }
    unsigned long long scale = 1;
    if (*end == 'k' || *end == 'K') {
        scale = 1024;
        end++;
    } else if (*end == 'm' || *end == 'M') {
        scale = 1024 * 1024;
        end++;
    }
    if (*end != '\0' || value == 0 || value > SIZE_MAX / scale) {
        return false;
    }
    *out = (size_t)(value * scale);
    return true;
}

long parse_port(const char *text) {
    char *end = nullptr;
    long port = strtol(text, &end, 10);
    if (end == text || *end != '\0' || port < 1 || port > 65535) {
        usage_error("not a TCP port: '%s'", text);
    }
    return port;
}

// ---- the console link ---------------------------------------------------------------------------

std::string console_link;
std::string console_target;

void link_console(const std::string &board_dir, const char *pty) {
    std::string link = board_dir + "/console";
    std::string why;
    if (!lk_host_io::replace_link(pty, link, &why)) {
        fprintf(stderr, "larkspin: %s\n", why.c_str());
        return;
    }
    console_link = link;
    console_target = pty;
}

// Removes the link when it still names our pseudo-terminal (another board may have taken it).
void unlink_console() {
    if (!console_link.empty()) {
        lk_host_io::remove_link_to(console_target, console_link);
    }
}

// ---- the process id file ------------------------------------------------------------------------

std::string pid_path;

void write_pid_file(const std::string &board_dir) {
    std::string path = board_dir + "/larkspin.pid";
    std::string tmp = path + ".new";
    FILE *f = fopen(tmp.c_str(), "we");
    if (f == nullptr) {
        return;
    }
    fprintf(f, "%ld\n", (long)getpid());
    // Renamed into place, so a script never reads a half-written number.
    if (fclose(f) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return;
    }
    pid_path = path;
}

// Removes the file when it still names this process (another board may have taken the
// directory since).
void remove_pid_file() {
    if (pid_path.empty()) {
        return;
    }
    FILE *f = fopen(pid_path.c_str(), "re");
    long pid = 0;
    bool ours = f != nullptr && fscanf(f, "%ld", &pid) == 1 && pid == (long)getpid();
    if (f != nullptr) {
        fclose(f);
    }
    if (ours) {
        unlink(pid_path.c_str());
    }
}

// ---- stopping -----------------------------------------------------------------------------------

background_callback_t stop_callback;

// On the main thread, at a point where the firmware is between operations.
void stop_board(void *) {
    filesystem_flush();
    lk_host_usb_shutdown();
    lk_host_console_close();
    unlink_console();
    remove_pid_file();
    fflush(nullptr);
    _exit(0);
}

void signal_thread(sigset_t signals) {
    sigset_t taken = signals;
    sigaddset(&taken, SIGUSR1);
    int sig = 0;
    while (sigwait(&taken, &sig) != 0) {
    }
    if (sig == SIGUSR1) {
        lk_host_press_reset_button();
    }
    background_callback_add(&stop_callback, stop_board, nullptr);
    struct timespec grace = {kStopGraceSeconds, 0};
    siginfo_t info;
    if (sigtimedwait(&signals, &info, &grace) < 0) {
        fprintf(stderr, "\r\nlarkspin: the board did not stop within %d s; stopping it without "
                        "writing back the drive\r\n", kStopGraceSeconds);
    }
    lk_host_console_close();
    unlink_console();
    remove_pid_file();
    _exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    // Before any thread exists, so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    sigset_t board_signals = stop_signals;
    sigaddset(&board_signals, SIGUSR1);  // the reset button
    pthread_sigmask(SIG_BLOCK, &board_signals, nullptr);

    lk_host_init(argc, argv);

    std::string board_dir;
    bool use_pty = false;
    size_t ram = 0;
    long nbd_port = 0;
    long usbip_port = 0;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&](const char *name) -> const char * {
            size_t n = strlen(name);
            if (arg.size() > n && arg.compare(0, n, name) == 0 && arg[n] == '=') {
                return argv[i] + n + 1;
            }
            if (i + 1 >= argc) {
                usage_error("%s needs a value", name);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            print_usage(stdout);
            return 0;
        } else if (arg == "--pty") {
            use_pty = true;
        } else if (arg == "--board-dir" || arg.rfind("--board-dir=", 0) == 0) {
            board_dir = value("--board-dir");
            if (board_dir.empty()) {
                usage_error("%s needs a directory", "--board-dir");
            }
        } else if (arg == "--ram" || arg.rfind("--ram=", 0) == 0) {
            const char *text = value("--ram");
            if (!parse_bytes(text, &ram)) {
                usage_error("not a size in bytes: '%s'", text);
            }
        } else if (arg == "--nbd" || arg.rfind("--nbd=", 0) == 0) {
            nbd_port = parse_port(value("--nbd"));
        } else if (arg == "--usbip" || arg.rfind("--usbip=", 0) == 0) {
            usbip_port = parse_port(value("--usbip"));
        } else {
            usage_error("unknown option '%s'", argv[i]);
        }
    }

    if (board_dir.empty()) {
        board_dir = default_board_dir();
        if (board_dir.empty()) {
            fprintf(stderr, "larkspin: no home directory; give --board-dir DIR\n");
            return 1;
        }
    }
    while (board_dir.size() > 1 && board_dir.back() == '/') {
        board_dir.pop_back();
    }
    if (!make_directories(board_dir) || !lk_host_set_board_dir(board_dir.c_str())) {
        fprintf(stderr, "larkspin: cannot use board directory %s: %s\n", board_dir.c_str(), strerror(errno));
        return 1;
    }
    if (ram != 0) {
        lk_host_set_ram_budget(ram);
    }
    write_pid_file(board_dir);
    // The RTOS log (diagnostics of the port and the drivers) goes to a file in the board
    // directory, so that it never mixes with what the console shows.
    std::string log_path = board_dir + "/larkspin.log";
    int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd >= 0) {
        lk_host_set_log_fd(log_fd);
    }
    // The pins' outside port, DIR/gpio.sock (host/gpio.h); the board runs without it.
    lk_host_gpio_serve();
    // The drive as the USB host would see it: bound now, served by the USB stack once the
    // firmware enables the device (until then a client waits).
    if (nbd_port != 0) {
        if (!lk_host_usb_serve_drive_tcp((uint16_t)nbd_port)) {
            fprintf(stderr, "larkspin: cannot serve the drive on 127.0.0.1:%ld\n", nbd_port);
            return 1;
        }
    } else {
        std::string socket_path = board_dir + "/drive.nbd";
        if (!lk_host_usb_serve_drive_unix(socket_path.c_str())) {
            fprintf(stderr, "larkspin: not serving the drive at %s (see larkspin.log)\n", socket_path.c_str());
        }
    }
    if (usbip_port != 0 && !lk_host_usb_serve_usbip((uint16_t)usbip_port)) {
        fprintf(stderr, "larkspin: cannot list the USB device on 127.0.0.1:%ld\n", usbip_port);
        return 1;
    }

    if (use_pty) {
        const char *pty = lk_host_console_open_pty();
        if (pty == nullptr) {
            fprintf(stderr, "larkspin: cannot create a pseudo-terminal\n");
            return 1;
        }
        link_console(board_dir, pty);
        printf("Console on %s\n", pty);
        fflush(stdout);
    } else if (!lk_host_console_open_stdio()) {
        fprintf(stderr, "larkspin: cannot open the console\n");
        return 1;
    }

    std::thread(signal_thread, stop_signals).detach();
    return larkspin_main();
}
