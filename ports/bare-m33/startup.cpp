// Start-up of the bare Cortex-M33 image: the vector table, the reset handler and the fault
// handlers. The reset handler enables the floating-point unit (before any code that may use
// it), copies .data from its load address, zeroes .bss, sets the stack limit, runs the static
// constructors and calls port_main.
#include <cstddef>
#include <cstdint>

#include "port.h"
#include "semihost.h"

extern "C" {
extern uint32_t __data_start[], __data_end[], __data_load[];
extern uint32_t __bss_start[], __bss_end[];
extern uint32_t __stack_bottom[], __stack_top[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

void reset_handler();
void systick_handler();
extern const uint32_t vector_table[16];
}

namespace {

// System control registers.
volatile uint32_t &reg(uintptr_t addr) {
    return *reinterpret_cast<volatile uint32_t *>(addr);
}
constexpr uintptr_t SCB_VTOR = 0xe000ed08;
constexpr uintptr_t SCB_CPACR = 0xe000ed88;
constexpr uintptr_t SCB_CFSR = 0xe000ed28;
constexpr uintptr_t SCB_HFSR = 0xe000ed2c;
constexpr uintptr_t SCB_MMFAR = 0xe000ed34;
constexpr uintptr_t SCB_BFAR = 0xe000ed38;
constexpr uintptr_t SCB_SHCSR = 0xe000ed24;

void put_hex(uint32_t v) {
    char text[11] = "0x";
    for (int i = 0; i < 8; i++) {
        text[2 + i] = "0123456789abcdef"[(v >> (28 - 4 * i)) & 0xf];
    }
    semihost_write(SEMIHOST_STDERR, text, 10);
}

void put_str(const char *s) {
    size_t n = 0;
    while (s[n] != '\0') {
        n++;
    }
    semihost_write(SEMIHOST_STDERR, s, n);
}

// A fault is a bug in the image: report where it happened and end the emulation with
// status 3, which the test runner tells apart from a Python error (1).
[[noreturn]] void fault(const char *name, const uint32_t *frame) {
    put_str("\n*** ");
    put_str(name);
    put_str(": pc ");
    put_hex(frame[6]);
    put_str(" lr ");
    put_hex(frame[5]);
    put_str(" CFSR ");
    put_hex(reg(SCB_CFSR));
    put_str(" HFSR ");
    put_hex(reg(SCB_HFSR));
    put_str(" MMFAR ");
    put_hex(reg(SCB_MMFAR));
    put_str(" BFAR ");
    put_hex(reg(SCB_BFAR));
    put_str("\n");
    semihost_exit(3);
}

}  // namespace

// The fault entry: find the exception frame on the stack that was in use and report.
#define FAULT_HANDLER(fn, label)                                         \
    extern "C" [[noreturn]] void fn##_report(const uint32_t *frame) {    \
        fault(label, frame);                                             \
    }                                                                    \
    extern "C" __attribute__((naked)) void fn() {                        \
        __asm__ volatile(                                                \
            "tst lr, #4\n"                                               \
            "ite eq\n"                                                   \
            "mrseq r0, msp\n"                                            \
            "mrsne r0, psp\n"                                            \
            "b " #fn "_report\n");                                       \
    }

FAULT_HANDLER(hard_fault_handler, "HardFault")
FAULT_HANDLER(mem_manage_handler, "MemManage")
FAULT_HANDLER(bus_fault_handler, "BusFault")
FAULT_HANDLER(usage_fault_handler, "UsageFault")
FAULT_HANDLER(secure_fault_handler, "SecureFault")
FAULT_HANDLER(unexpected_handler, "unexpected interrupt")

void reset_handler() {
    // Full access to the floating-point coprocessors CP10 and CP11.
    reg(SCB_CPACR) |= 0xfu << 20;
    __asm__ volatile("dsb\n isb" ::: "memory");

    for (uint32_t *src = __data_load, *dst = __data_start; dst < __data_end;) {
        *dst++ = *src++;
    }
    for (uint32_t *p = __bss_start; p < __bss_end; p++) {
        *p = 0;
    }

    // The stack may not grow below its reserved area: an overflow becomes a UsageFault.
    __asm__ volatile("msr msplim, %0" ::"r"(__stack_bottom));

    reg(SCB_VTOR) = reinterpret_cast<uintptr_t>(vector_table);
    // Separate handlers for memory, bus, usage and secure faults (else all escalate to HardFault).
    reg(SCB_SHCSR) |= (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19);
    __asm__ volatile("dsb\n isb" ::: "memory");

    for (void (**ctor)() = __init_array_start; ctor < __init_array_end; ctor++) {
        (*ctor)();
    }

    semihost_exit(port_main());
}

// The table: initial stack pointer, then the system exceptions. The external interrupts are
// not used.
extern "C" __attribute__((section(".vectors"), used)) const uint32_t vector_table[16] = {
    reinterpret_cast<uint32_t>(__stack_top),
    reinterpret_cast<uint32_t>(reset_handler),
    reinterpret_cast<uint32_t>(unexpected_handler),    // NMI
    reinterpret_cast<uint32_t>(hard_fault_handler),
    reinterpret_cast<uint32_t>(mem_manage_handler),
    reinterpret_cast<uint32_t>(bus_fault_handler),
    reinterpret_cast<uint32_t>(usage_fault_handler),
    reinterpret_cast<uint32_t>(secure_fault_handler),
    0,
    0,
    0,
    reinterpret_cast<uint32_t>(unexpected_handler),    // SVCall
    reinterpret_cast<uint32_t>(unexpected_handler),    // DebugMonitor
    0,
    reinterpret_cast<uint32_t>(unexpected_handler),    // PendSV
    reinterpret_cast<uint32_t>(systick_handler),
};

// Static objects are never destroyed: the image ends by stopping the emulation.
extern "C" int __cxa_atexit(void (*)(void *), void *, void *) {
    return 0;
}
extern "C" {
void *__dso_handle = nullptr;
}
