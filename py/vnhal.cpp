// Weak fallbacks of the platform hooks (py/vnhal.h), the collector entry point and the
// no-handler jump. They let the core link and run on its own; the platform's definitions
// replace them. The fallbacks do the least that keeps the core correct: output is dropped,
// time stands still, the heap cannot grow, and fatal paths stop the program.
#include "py/vnhal.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"

#define VN_WEAK __attribute__((weak))

VN_WEAK void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    (void)str;
    (void)len;
}

VN_WEAK void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    // LF not preceded by CR becomes CR LF; each call starts as if no CR preceded it.
    bool last_cr = false;
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && !last_cr) {
            vn_hal_stdout_tx_strn(str + start, i - start);
            vn_hal_stdout_tx_strn("\r\n", 2);
            start = i + 1;
        }
        last_cr = str[i] == '\r';
    }
    vn_hal_stdout_tx_strn(str + start, len - start);
}

VN_WEAK void vn_hal_stdout_tx_str(const char *str) {
    vn_hal_stdout_tx_strn(str, strlen(str));
}

VN_WEAK vn_uint_t vn_hal_ticks_ms() {
    return 0;
}

VN_WEAK uint64_t vn_hal_ticks_ms64() {
    return 0;
}

VN_WEAK void vn_hal_delay_ms(vn_uint_t ms) {
    (void)ms;
    vn_event_handle_nowait();
}

VN_WEAK bool vn_hal_is_interrupted() {
    return vn_pending_exception_is_set();
}

VN_WEAK void vn_hal_run_background_tasks() {
}

VN_WEAK void vn_hal_signal_interrupt() {
}

VN_WEAK void *vn_hal_heap_area_alloc(size_t n_bytes) {
    (void)n_bytes;
    return nullptr;
}

VN_WEAK void vn_hal_heap_area_free(void *ptr) {
    (void)ptr;
}

VN_WEAK size_t vn_hal_heap_largest_free() {
    return 0;
}

VN_WEAK void vn_hal_gc_collect_roots() {
}

VN_WEAK void vn_hal_gc_alloc_outside_vm() {
    vn_hal_stdout_tx_str("heap allocation with no interpreter running\n");
    __builtin_trap();
}

// The collector with only the interpreter's own roots (the run loop's version adds the
// system's: mounts, background callbacks, displays, USB and Wi-Fi objects).
VN_WEAK void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    vn_hal_gc_collect_roots();
    gc_collect_end();
}

VN_WEAK void nlr_jump_fail(vn_obj_t val) {
    (void)val;
    vn_hal_stdout_tx_str("FATAL: uncaught exception with no handler\n");
    __builtin_trap();
}

VN_WEAK void vn_assert_fail(const char *expr, const char *file, int line) {
    vn_hal_stdout_tx_str("assertion failed: ");
    vn_hal_stdout_tx_str(expr);
    vn_hal_stdout_tx_str(" at ");
    vn_hal_stdout_tx_str(file);
    char num[12];
    int n = 0;
    char tmp[12];
    unsigned v = static_cast<unsigned>(line);
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; i++) {
        num[i] = tmp[n - 1 - i];
    }
    num[n] = '\n';
    vn_hal_stdout_tx_str(":");
    vn_hal_stdout_tx_strn(num, n + 1);
    __builtin_trap();
}
