// The keyboard-interrupt character (see interrupt_char.h).
#include "shared/runtime/interrupt_char.h"

#include <atomic>

#include "py/runtime.h"

// Written by the main thread, read by every receive context.
static std::atomic<int> vn_interrupt_char{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from interrupt context");

void vn_hal_set_interrupt_char(int c) {
    vn_interrupt_char.store(c, std::memory_order_release);
}

int vn_hal_get_interrupt_char(void) {
    return vn_interrupt_char.load(std::memory_order_acquire);
}

bool vn_interrupt_char_received(uint8_t byte) {
    int c = vn_interrupt_char.load(std::memory_order_acquire);
    if (c < 0 || byte != (uint8_t)c) {
        return false;
    }
    // Stores one word and wakes the main thread: safe from any context.
    vn_sched_keyboard_interrupt();
    return true;
}
