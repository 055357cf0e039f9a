// Semihosting calls: the operation number in r0, the address of its parameter block in r1, the
// breakpoint 0xab; the result comes back in r0.
#include "semihost.h"

#include <cstring>

namespace {

enum : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_FLEN = 0x0c,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
};

constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;
constexpr uint32_t OPEN_MODE_RB = 1;
constexpr uint32_t OPEN_MODE_W = 4;
constexpr uint32_t OPEN_MODE_A = 8;

int32_t call(uint32_t op, const void *arg) {
    register uint32_t r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = arg;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return static_cast<int32_t>(r0);
}

int32_t open_file(const char *path, uint32_t mode) {
    const uint32_t args[3] = {reinterpret_cast<uint32_t>(path), mode, static_cast<uint32_t>(strlen(path))};
    return call(SYS_OPEN, args);
}

void close_file(int32_t handle) {
    const uint32_t args[1] = {static_cast<uint32_t>(handle)};
    call(SYS_CLOSE, args);
}

// Writes everything; SYS_WRITE answers the number of bytes it did not write.
void write_all(int32_t handle, const char *buf, size_t len) {
    while (len > 0) {
        const uint32_t args[3] = {static_cast<uint32_t>(handle), reinterpret_cast<uint32_t>(buf),
                                  static_cast<uint32_t>(len)};
        int32_t left = call(SYS_WRITE, args);
        if (left < 0 || static_cast<size_t>(left) >= len) {
            return;  // the host refuses: nothing more can be done
        }
        buf += len - static_cast<size_t>(left);
        len = static_cast<size_t>(left);
    }
}

int32_t console_handle[2] = {-1, -1};
char out_buf[512];
size_t out_len = 0;
semihost_stream_t out_stream = SEMIHOST_STDOUT;

int32_t console(semihost_stream_t stream) {
    if (console_handle[stream] < 0) {
        // ":tt" is the host's terminal; the mode selects standard output or standard error.
        console_handle[stream] = open_file(":tt", stream == SEMIHOST_STDOUT ? OPEN_MODE_W : OPEN_MODE_A);
    }
    return console_handle[stream];
}

}  // namespace

void semihost_flush() {
    if (out_len > 0) {
        write_all(console(out_stream), out_buf, out_len);
        out_len = 0;
    }
}

void semihost_write(semihost_stream_t stream, const char *buf, size_t len) {
    if (stream != out_stream) {
        semihost_flush();
        out_stream = stream;
    }
    while (len > 0) {
        size_t n = sizeof(out_buf) - out_len;
        if (n > len) {
            n = len;
        }
        memcpy(out_buf + out_len, buf, n);
        out_len += n;
        buf += n;
        len -= n;
        if (out_len == sizeof(out_buf)) {
            semihost_flush();
        }
    }
}

bool semihost_cmdline(char *buf, size_t size) {
    uint32_t args[2] = {reinterpret_cast<uint32_t>(buf), static_cast<uint32_t>(size)};
    if (call(SYS_GET_CMDLINE, args) != 0) {
        return false;
    }
    buf[size - 1] = '\0';
    return true;
}

long semihost_file_length(const char *path) {
    int32_t h = open_file(path, OPEN_MODE_RB);
    if (h < 0) {
        return -1;
    }
    const uint32_t args[1] = {static_cast<uint32_t>(h)};
    int32_t len = call(SYS_FLEN, args);
    close_file(h);
    return len;
}

long semihost_read_file(const char *path, char *buf, size_t size) {
    int32_t h = open_file(path, OPEN_MODE_RB);
    if (h < 0) {
        return -1;
    }
    const uint32_t len_args[1] = {static_cast<uint32_t>(h)};
    int32_t len = call(SYS_FLEN, len_args);
    long result = -1;
    if (len >= 0 && static_cast<size_t>(len) <= size) {
        const uint32_t args[3] = {static_cast<uint32_t>(h), reinterpret_cast<uint32_t>(buf),
                                  static_cast<uint32_t>(len)};
        // SYS_READ answers the number of bytes it did not read.
        if (call(SYS_READ, args) == 0) {
            result = len;
        }
    }
    close_file(h);
    return result;
}

void semihost_exit(int status) {
    semihost_flush();
    const uint32_t block[2] = {ADP_STOPPED_APPLICATION_EXIT, static_cast<uint32_t>(status)};
    call(SYS_EXIT_EXTENDED, block);
    // A host without the extended call: the plain one tells only success from failure.
    call(SYS_EXIT, reinterpret_cast<const void *>(status == 0 ? ADP_STOPPED_APPLICATION_EXIT : 0x20023u));
    for (;;) {
    }
}
