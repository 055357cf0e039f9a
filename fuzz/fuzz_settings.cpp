// libFuzzer target: the settings reader over a fuzz-supplied /settings.toml.
//
// Each input is the whole file. It is searched for a fixed set of keys (those of the system,
// short ones likely to occur, the empty key) and for the key the input starts with, through
// every reader: first the fixed-buffer readers with no interpreter heap (as the supervisor uses
// them at start-up; an allocation there would end the run), with buffers from 0 bytes up; then,
// in an interpreter instance over a fixed heap (the heap cap), the Python readers, where a
// MemoryError is an accepted outcome. Beyond crashes, sanitizer reports and hangs (the time
// cap is libFuzzer's -timeout, set by tools/fuzz-smoke) the target checks:
//   * the file is closed exactly as often as it was opened;
//   * the fixed and the growable sinks agree on the result and on the bytes;
//   * a fixed buffer is never written past its end;
//   * the reader's float check agrees with the interpreter's float parser (an assertion inside
//     the reader, on in this target).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnstate.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"

// The target has no drive: the reader's default source finds none, and the fuzz input is put in
// its place.
fs_user_mount_t *filesystem_larkspin(void) {
    return nullptr;
}

namespace {

constexpr size_t FUZZ_HEAP_BYTES = 64 * 1024;
constexpr size_t FUZZ_PYSTACK_BYTES = 2048;
alignas(16) uint8_t heap[FUZZ_HEAP_BYTES];
alignas(16) uint8_t pystack[FUZZ_PYSTACK_BYTES];

const uint8_t *input;
size_t input_size;
size_t input_pos;
int opens;
int closes;

int input_read(void *, void *buffer, size_t length) {
    // Short reads of varying size exercise the reader's buffering.
    size_t n = input_size - input_pos;
    size_t limit = 1 + (input_pos % 7) * 11;
    n = n < length ? n : length;
    n = n < limit ? n : limit;
    memcpy(buffer, input + input_pos, n);
    input_pos += n;
    return static_cast<int>(n);
}

void input_close(void *) {
    closes++;
}

bool input_open(settings_file_t *file) {
    opens++;
    input_pos = 0;
    file->context = nullptr;
    file->read = input_read;
    file->close = input_close;
    return true;
}

[[noreturn]] void fail(const char *what, const char *key) {
    fprintf(stderr, "invariant broken: %s (key '%s')\n", what, key);
    abort();
}

void instance_start() {
    memset(&vn_state_ctx, 0, sizeof(vn_state_ctx));
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void *addr;
    size_t size;
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    vn_stack_set_top(static_cast<char *>(addr) + size);
    vn_stack_set_limit(size / 2);
    gc_init(heap, heap + sizeof(heap));
    vn_pystack_init(pystack, pystack + sizeof(pystack));
    vn_init();
}

void instance_end() {
    vn_deinit();
    gc_deinit();
}

// The fixed-buffer readers; no heap exists.
void read_fixed(const char *key) {
    static const size_t sizes[] = {0, 1, 2, 16, 33};
    for (size_t size : sizes) {
        char buf[40];
        memset(buf, 0x5A, sizeof buf);
        bool quoted;
        settings_get_buf_terminated(key, buf, size, &quoted);
        for (size_t i = size; i < sizeof buf; i++) {
            if (buf[i] != 0x5A) {
                fail("fixed buffer written past its end", key);
            }
        }
        settings_get_str(key, buf, size);
    }
    int32_t i;
    float f;
    settings_get_int(key, &i);
    settings_get_float(key, &f);
}

// The Python readers, and the two sinks against each other.
void read_objects(const char *key) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        char buf[256];
        bool fixed_quoted = false;
        settings_err_t fixed_err = settings_get_buf_terminated(key, buf, sizeof buf, &fixed_quoted);
        vstr_t vstr;
        vstr_init(&vstr, 8);
        bool quoted = false;
        settings_err_t err = settings_get_vstr(key, &vstr, &quoted);
        if (fixed_err != SETTINGS_ERR_LENGTH) {
            if (err != fixed_err) {
                fail("the sinks disagree on the result", key);
            }
            if (err == SETTINGS_OK &&
                (quoted != fixed_quoted || vstr.len != strlen(buf) || memcmp(vstr.buf, buf, vstr.len) != 0)) {
                // (A value with a NUL from a \u0000 escape is shorter as a C string.)
                if (memchr(vstr.buf, 0, vstr.len) == nullptr) {
                    fail("the sinks disagree on the value", key);
                }
            }
        } else if (err != SETTINGS_OK) {
            fail("a value too long for the fixed buffer was not read whole", key);
        }
        vstr_clear(&vstr);
        vn_obj_t value;
        settings_get_obj(key, &value);
        settings_getenv(key, vn_const_none);
        settings_get_setting(key, vn_const_none);
        nlr_pop();
    }
    // MemoryError and ValueError (get_setting) are accepted outcomes.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input = data;
    input_size = size;
    opens = closes = 0;
    settings_set_file_opener(input_open);

    // The input's own first key: the bytes before the first blank, '=' or line end.
    char own_key[17];
    size_t n = 0;
    while (n < size && n < sizeof own_key - 1 && data[n] != ' ' && data[n] != '=' && data[n] != '\n' &&
           data[n] != 0) {
        own_key[n] = static_cast<char>(data[n]);
        n++;
    }
    own_key[n] = '\0';
    const char *keys[] = {own_key, "K", "KEY", "A", "", "LARKSPIN_WIFI_SSID", "LARKSPIN_HEAP_START_SIZE"};

    for (const char *key : keys) {
        read_fixed(key);
    }
    instance_start();
    for (const char *key : keys) {
        read_objects(key);
    }
    instance_end();

    if (opens != closes) {
        fail("the file was left open", "");
    }
    settings_set_file_opener(nullptr);
    return 0;
}
