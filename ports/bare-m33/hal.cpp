// The interpreter's platform hooks (py/vnhal.h) on the bare Cortex-M33: the console is the
// semihosting terminal, time is counted by SysTick, and the heap is the one area the program
// gives the collector at start (the collector cannot grow it).
#include "py/runtime.h"
#include "py/vnhal.h"

#include "port.h"
#include "semihost.h"

namespace {

volatile uint32_t &reg(uintptr_t addr) {
    return *reinterpret_cast<volatile uint32_t *>(addr);
}
constexpr uintptr_t SYST_CSR = 0xe000e010;
constexpr uintptr_t SYST_RVR = 0xe000e014;
constexpr uintptr_t SYST_CVR = 0xe000e018;

// The processor clock of the mps2-an505 machine (20 MHz), which drives SysTick. Measured: a
// 3000 ms delay takes 3.0-3.2 s of wall time under QEMU.
constexpr uint32_t CPU_HZ = 20000000;

volatile uint64_t ticks_ms = 0;

}  // namespace

extern "C" void systick_handler() {
    ticks_ms = ticks_ms + 1;
}

void port_ticks_init() {
    reg(SYST_RVR) = CPU_HZ / 1000 - 1;
    reg(SYST_CVR) = 0;
    reg(SYST_CSR) = 0x7;  // processor clock, interrupt, enabled
}

void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    semihost_write(SEMIHOST_STDOUT, str, len);
}

// The semihosting terminal is the host's: line ends are written as they are, as build/vantor does.
void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    semihost_write(SEMIHOST_STDOUT, str, len);
}

void vn_hal_stdout_tx_str(const char *str) {
    semihost_write(SEMIHOST_STDOUT, str, strlen(str));
}

uint64_t vn_hal_ticks_ms64() {
    // The 64-bit count is two words: read until no tick came in between.
    for (;;) {
        uint64_t a = ticks_ms;
        uint64_t b = ticks_ms;
        if (a == b) {
            return a;
        }
    }
}

vn_uint_t vn_hal_ticks_ms() {
    return static_cast<vn_uint_t>(vn_hal_ticks_ms64());
}

bool vn_hal_is_interrupted() {
    return vn_pending_exception_is_set();
}

void vn_hal_delay_ms(vn_uint_t ms) {
    uint64_t deadline = vn_hal_ticks_ms64() + ms;
    while (!vn_hal_is_interrupted() && vn_hal_ticks_ms64() < deadline) {
        __asm__ volatile("wfi");  // the next tick wakes the processor
    }
}

void vn_hal_run_background_tasks() {
}

void vn_hal_signal_interrupt() {
}

void *vn_hal_heap_area_alloc(size_t n_bytes) {
    return nullptr;
}

void vn_hal_heap_area_free(void *ptr) {
}

size_t vn_hal_heap_largest_free() {
    return 0;
}
