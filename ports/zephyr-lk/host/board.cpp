// The host board: start-up and warm reset, the board directory, the device identifier, the
// reset cause, random numbers, the RAM region of the port heap, and the diagnostic log.
//
// Warm reset. sys_reboot re-executes the program (/proc/self/exe with the argv recorded by
// lk_host_init). The memory that survives a reset (the LK_NOINIT section) and the new reset
// cause travel in the environment, as hexadecimal text; lk_host_init in the new process puts
// them back and removes the variables, so that only a process started by a warm reset sees
// them. Descriptors without close-on-exec stay open: the console's terminal or pseudo-terminal
// (see console.cpp). Everything else the host layer opens is close-on-exec.
//
// The reset button (lk_host_press_reset_button) is the same re-execution with the reset pin as
// the cause. Like the real button it acts at once, whatever the firmware is doing: what the
// drive held only in RAM is lost, and the saved word keeps what the firmware last put there.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_files.h"
#include "host/kernel_internal.h"
#include "rtos/device.h"
#include "rtos/hwinfo.h"
#include "rtos/log.h"
#include "rtos/memory.h"
#include "rtos/random.h"
#include "rtos/reboot.h"

LOG_MODULE_REGISTER(board);

// The bounds of the LK_NOINIT section, made by the linker. Weak: a program without any such
// variable has no section.
extern "C" char __start_lk_noinit[] __attribute__((weak));
extern "C" char __stop_lk_noinit[] __attribute__((weak));

namespace {

constexpr const char *kEnvNoinit = "LK_HOST_NOINIT";
constexpr const char *kEnvResetCause = "LK_HOST_RESET_CAUSE";
constexpr const char *kDeviceIdFile = "device_id.bin";
// The RP2350's unique identifier is 8 bytes.
constexpr size_t kDeviceIdLength = 8;

std::mutex board_mutex;
std::vector<std::string> recorded_argv;
std::string board_dir;
uint32_t reset_cause = RESET_POR;

std::mutex log_mutex;
int log_fd = 2;

std::vector<void (*)()> &reset_hooks() {
    static std::vector<void (*)()> &hooks = *new std::vector<void (*)()>;
    return hooks;
}

size_t noinit_size() {
    if (__start_lk_noinit == nullptr || __stop_lk_noinit == nullptr) {
        return 0;
    }
    return (size_t)(__stop_lk_noinit - __start_lk_noinit);
}

std::string noinit_to_hex() {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    size_t n = noinit_size();
    const volatile unsigned char *p = (const volatile unsigned char *)__start_lk_noinit;
    for (size_t i = 0; i < n; i++) {
        text += digits[p[i] >> 4];
        text += digits[p[i] & 15];
    }
    return text;
}

void noinit_from_hex(const char *text) {
    size_t n = noinit_size();
    if (strlen(text) != 2 * n) {
        // A different program image: its layout is not ours, so keep power-up contents.
        return;
    }
    volatile unsigned char *p = (volatile unsigned char *)__start_lk_noinit;
    for (size_t i = 0; i < n; i++) {
        unsigned value = 0;
        if (sscanf(text + 2 * i, "%2x", &value) != 1) {
            return;
        }
        p[i] = (unsigned char)value;
    }
}

std::vector<std::string> self_cmdline() {
    std::vector<std::string> args;
    std::string all;
    if (lk_host_files::read_file("/proc/self/cmdline", &all)) {
        size_t start = 0;
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i] == '\0') {
                args.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        }
    }
    return args;
}

}  // namespace

namespace lk_host {

void add_reset_hook(void (*hook)()) {
    std::lock_guard<std::mutex> g(board_mutex);
    reset_hooks().push_back(hook);
}

void run_reset_hooks() {
    std::vector<void (*)()> hooks;
    {
        std::lock_guard<std::mutex> g(board_mutex);
        hooks = reset_hooks();
    }
    for (auto hook : hooks) {
        hook();
    }
}

}  // namespace lk_host

void lk_host_init(int argc, char **argv) {
    {
        std::lock_guard<std::mutex> g(board_mutex);
        recorded_argv.clear();
        for (int i = 0; i < argc; i++) {
            recorded_argv.push_back(argv[i]);
        }
    }
    const char *cause = getenv(kEnvResetCause);
    const char *noinit = getenv(kEnvNoinit);
    if (cause != nullptr) {
        reset_cause = (uint32_t)strtoul(cause, nullptr, 0);
        if (noinit != nullptr) {
            noinit_from_hex(noinit);
        }
    } else {
        reset_cause = RESET_POR;
    }
    unsetenv(kEnvResetCause);
    unsetenv(kEnvNoinit);
}

size_t lk_host_noinit_size(void) { return noinit_size(); }

bool lk_host_set_board_dir(const char *path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    if (mkdir(path, 0777) != 0 && errno != EEXIST) {
        LOG_ERR("cannot create board directory %s: %s", path, strerror(errno));
        return false;
    }
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        LOG_ERR("board directory %s is not a directory", path);
        return false;
    }
    lk_host_files::close_flash_areas();
    std::lock_guard<std::mutex> g(board_mutex);
    board_dir = path;
    return true;
}

const char *lk_host_board_dir(void) {
    std::lock_guard<std::mutex> g(board_mutex);
    return board_dir.empty() ? nullptr : board_dir.c_str();
}

std::string lk_host_files::board_path(const char *name) {
    std::lock_guard<std::mutex> g(board_mutex);
    if (board_dir.empty()) {
        return std::string();
    }
    return board_dir + "/" + name;
}

void lk_host_set_log_fd(int fd) {
    std::lock_guard<std::mutex> g(log_mutex);
    log_fd = fd;
}

// ---- reboot -----------------------------------------------------------------------------------

namespace {

// Re-executes the program as the board after a reset with `cause` (RESET_* flags).
[[noreturn]] void reset_with_cause(uint32_t cause_flags) {
    lk_host::run_reset_hooks();
    std::vector<std::string> args;
    {
        std::lock_guard<std::mutex> g(board_mutex);
        args = recorded_argv;
    }
    if (args.empty()) {
        args = self_cmdline();
    }
    std::string noinit = noinit_to_hex();
    setenv(kEnvNoinit, noinit.c_str(), 1);
    char cause[16];
    snprintf(cause, sizeof cause, "%u", cause_flags);
    setenv(kEnvResetCause, cause, 1);
    fflush(nullptr);
    std::vector<char *> argv;
    for (auto &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Only reached when the program image cannot be executed again.
    printk("reboot failed: %s\n", strerror(errno));
    _exit(70);
}

}  // namespace

void sys_reboot(int type) {
    (void)type;  // warm and cold are both a system reset on this chip
    LOG_INF("reboot");
    reset_with_cause(RESET_SOFTWARE);
}

void lk_host_press_reset_button(void) {
    LOG_INF("reset button");
    reset_with_cause(RESET_PIN);
}

// ---- hardware information ---------------------------------------------------------------------

int hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    std::string path = lk_host_files::board_path(kDeviceIdFile);
    if (path.empty()) {
        return -ENODEV;
    }
    std::string id;
    if (!lk_host_files::read_file(path.c_str(), &id)) {
        uint8_t fresh[kDeviceIdLength];
        if (sys_csrand_get(fresh, sizeof fresh) != 0) {
            return -EIO;
        }
        // Another process on the same board directory may be doing the same: the first file to
        // land wins and both then read it.
        lk_host_files::create_file_atomically(path.c_str(), fresh, sizeof fresh, false);
        if (!lk_host_files::read_file(path.c_str(), &id)) {
            return -EIO;
        }
    }
    if (id.size() != kDeviceIdLength) {
        LOG_ERR("%s has %zu bytes, expected %zu", path.c_str(), id.size(), kDeviceIdLength);
        return -EIO;
    }
    size_t n = length < id.size() ? length : id.size();
    memcpy(buffer, id.data(), n);
    return (int)n;
}

int hwinfo_get_reset_cause(uint32_t *cause) {
    *cause = reset_cause;
    return 0;
}

int hwinfo_clear_reset_cause(void) {
    reset_cause = 0;
    return 0;
}

// ---- random numbers ---------------------------------------------------------------------------

int sys_csrand_get(void *dst, size_t length) {
    uint8_t *p = (uint8_t *)dst;
    while (length > 0) {
        ssize_t n = getrandom(p, length, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -EIO;
        }
        p += n;
        length -= (size_t)n;
    }
    return 0;
}

void sys_rand_get(void *dst, size_t length) {
    if (sys_csrand_get(dst, length) != 0) {
        // The kernel's generator does not fail once initialised; never hand out stale memory.
        memset(dst, 0, length);
    }
}

uint32_t sys_rand32_get(void) {
    uint32_t value;
    sys_rand_get(&value, sizeof value);
    return value;
}

// ---- RAM --------------------------------------------------------------------------------------

namespace {
size_t ram_budget = LK_HOST_DEFAULT_RAM_BUDGET;
uint8_t *ram = nullptr;
size_t ram_size = 0;
}  // namespace

void lk_host_set_ram_budget(size_t bytes) {
    std::lock_guard<std::mutex> g(board_mutex);
    ram_budget = bytes;
}

size_t lk_host_ram_budget(void) {
    std::lock_guard<std::mutex> g(board_mutex);
    return ram_budget;
}

void lk_free_ram_region(uintptr_t *start, uintptr_t *end) {
    std::lock_guard<std::mutex> g(board_mutex);
    if (ram == nullptr || ram_size != ram_budget) {
        // A new budget means a new board: the heap that used the old region is being replaced.
        free(ram);
        ram = ram_budget == 0 ? nullptr : (uint8_t *)aligned_alloc(64, (ram_budget + 63) & ~(size_t)63);
        ram_size = ram == nullptr ? 0 : ram_budget;
    }
    *start = (uintptr_t)ram;
    *end = (uintptr_t)ram + ram_size;
}

// ---- devices ----------------------------------------------------------------------------------

bool device_is_ready(const struct device *dev) {
    if (dev == nullptr) {
        return false;
    }
    return lk_host_files::device_ready(dev);
}

// ---- diagnostics ------------------------------------------------------------------------------

namespace {
void log_write(const char *prefix, const char *format, va_list args, bool newline) {
    char line[512];
    int n = 0;
    if (prefix != nullptr) {
        n = snprintf(line, sizeof line, "%s", prefix);
    }
    int m = vsnprintf(line + n, sizeof line - (size_t)n, format, args);
    size_t len = m < 0 ? (size_t)n : (size_t)n + (size_t)m;
    if (len > sizeof line - 2) {
        len = sizeof line - 2;
    }
    if (newline && (len == 0 || line[len - 1] != '\n')) {
        line[len++] = '\n';
    }
    std::lock_guard<std::mutex> g(log_mutex);
    size_t done = 0;
    while (done < len) {
        ssize_t w = write(log_fd, line + done, len - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            break;
        }
        done += (size_t)w;
    }
}
}  // namespace

void vprintk(const char *format, va_list args) { log_write(nullptr, format, args, false); }

void printk(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprintk(format, args);
    va_end(args);
}

void lk_log(int level, const char *module, const char *format, ...) {
    static const char *const names[] = {"", "err", "wrn", "inf", "dbg"};
    char prefix[64];
    snprintf(prefix, sizeof prefix, "<%s> %s: ", level >= 1 && level <= 4 ? names[level] : "?",
             module);
    va_list args;
    va_start(args, format);
    log_write(prefix, format, args, true);
    va_end(args);
}
