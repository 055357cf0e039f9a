// build/vantor's host services (see host_support.h).
#include "host_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "py/gc.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/vnhal.h"

// ---- Files --------------------------------------------------------------------------------

bool vantor_read_file(const char *path, std::string *contents, int *err) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        *err = errno;
        return false;
    }
    contents->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        contents->append(buf, n);
    }
    bool ok = !ferror(f);
    *err = ok ? 0 : (errno != 0 ? errno : EIO);
    fclose(f);
    return ok;
}

// ---- Imports from host files ---------------------------------------------------------------
//
// vantor has no mounted filesystem: imports look at the host's files directly, with paths as
// the import machinery builds them from sys.path (relative ones from the current directory).
// These two are the import hooks the filesystem layer provides on the board (in
// extmod/vfs_import.cpp); defined here, they keep that file out of vantor's link.

vn_import_stat_t vn_import_stat(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return VN_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? VN_IMPORT_STAT_DIR : VN_IMPORT_STAT_FILE;
}

static long host_file_read(void *stream, uint8_t *buf, size_t size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(stream));
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        if (errno != EINTR) {
            return -static_cast<long>(errno);
        }
    }
}

static void host_file_close(void *stream) {
    close(static_cast<int>(reinterpret_cast<intptr_t>(stream)));
}

static const vn_reader_stream_ops_t host_file_ops = {host_file_read, host_file_close};

void vn_reader_new_file(vn_reader_t *reader, const char *filename) {
    int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        vn_raise_OSError(errno);  // ENOENT, EACCES, EISDIR: the host's numbers are the system's
    }
    // The reader closes the descriptor when it is done, also if making it fails.
    vn_reader_new_stream(reader, reinterpret_cast<void *>(static_cast<intptr_t>(fd)), &host_file_ops,
                         VN_READER_STREAM_BUF_MAX);
}

// ---- Output -------------------------------------------------------------------------------

void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

void vn_hal_stdout_tx_str(const char *str) {
    fputs(str, stdout);
}

void vantor_flush_stdout() {
    fflush(stdout);
}

static void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    fwrite(str, 1, len, stderr);
}

const vn_print_t vantor_stderr_print = {nullptr, stderr_strn};

// ---- Time ---------------------------------------------------------------------------------

static uint64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

static const uint64_t start_ms = monotonic_ms();

uint64_t vn_hal_ticks_ms64() {
    return monotonic_ms() - start_ms;
}

vn_uint_t vn_hal_ticks_ms() {
    return static_cast<vn_uint_t>(vn_hal_ticks_ms64());
}

bool vn_hal_is_interrupted() {
    return vn_pending_exception_is_set();
}

void vn_hal_delay_ms(vn_uint_t ms) {
    // A signal ends nanosleep early (EINTR); the loop then sees the pending exception.
    uint64_t deadline = vn_hal_ticks_ms64() + ms;
    for (;;) {
        if (vn_hal_is_interrupted()) {
            return;
        }
        uint64_t now = vn_hal_ticks_ms64();
        if (now >= deadline) {
            return;
        }
        uint64_t left = deadline - now;
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(left / 1000);
        ts.tv_nsec = static_cast<long>((left % 1000) * 1000000);
        nanosleep(&ts, nullptr);
    }
}

void vn_hal_run_background_tasks() {
    // A plain process has no background work.
}

void vn_hal_signal_interrupt() {
    // Nothing waits on anything but nanosleep, which the signal itself interrupts.
}

// ---- Ctrl-C -------------------------------------------------------------------------------

//
// The handler may run on any thread, also while the interpreter thread is still in vn_init,
// which clears the pending word and builds the pre-made KeyboardInterrupt. Until
// vantor_interpreter_ready() the handler only records that Ctrl-C came; from then on it makes
// KeyboardInterrupt pending directly. One atomic word carries both, so a Ctrl-C arriving while
// the interpreter becomes ready is neither lost nor delivered twice.

namespace {

enum : int { SIGINT_NOT_READY = 0, SIGINT_EARLY = 1, SIGINT_READY = 2 };
std::atomic<int> sigint_state{SIGINT_NOT_READY};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

}  // namespace

static void on_sigint(int sig) {
    (void)sig;
    int saved_errno = errno;  // the interrupted code may be between a call and its errno test
    int state = SIGINT_NOT_READY;
    if (!sigint_state.compare_exchange_strong(state, SIGINT_EARLY, std::memory_order_acq_rel) &&
        state == SIGINT_READY) {
        // Only a store into the interpreter state: the interpreter raises it at its next check.
        vn_sched_keyboard_interrupt();
    }
    errno = saved_errno;
}

void vantor_interpreter_ready() {
    if (sigint_state.exchange(SIGINT_READY, std::memory_order_acq_rel) == SIGINT_EARLY) {
        vn_sched_keyboard_interrupt();
    }
}

void vantor_install_signal_handlers() {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read or sleep returns and sees the interrupt
    sigaction(SIGINT, &sa, nullptr);
}

// ---- Heap areas ---------------------------------------------------------------------------

static size_t heap_limit = SIZE_MAX;
static size_t heap_taken = 0;

void vantor_heap_limit(size_t bytes, size_t first_area_bytes) {
    heap_limit = bytes;
    heap_taken = first_area_bytes;
}

// Each added area remembers its size just before the address handed out, so that giving it
// back can be accounted for.
static constexpr size_t AREA_HEADER = 16;

void *vn_hal_heap_area_alloc(size_t n_bytes) {
    if (n_bytes > heap_limit - heap_taken) {
        return nullptr;
    }
    void *p = aligned_alloc(AREA_HEADER, AREA_HEADER + ((n_bytes + AREA_HEADER - 1) & ~(AREA_HEADER - 1)));
    if (p == nullptr) {
        return nullptr;
    }
    *static_cast<size_t *>(p) = n_bytes;
    heap_taken += n_bytes;
    return static_cast<uint8_t *>(p) + AREA_HEADER;
}

void vn_hal_heap_area_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    uint8_t *p = static_cast<uint8_t *>(ptr) - AREA_HEADER;
    heap_taken -= *reinterpret_cast<size_t *>(p);
    free(p);
}

size_t vn_hal_heap_largest_free() {
    return heap_limit - heap_taken;
}

void vn_hal_gc_collect_roots() {
    // vantor keeps nothing on the heap outside the interpreter state.
}

// The collector with the interpreter's own roots: vantor has no supervisor whose objects need
// marking. Defined here so that the link takes this one and not the run loop's.
void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

void vn_hal_gc_alloc_outside_vm() {
    fputs("vantor: heap allocation with no interpreter running\n", stderr);
    abort();
}
