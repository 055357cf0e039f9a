// The supervisor tick and the millisecond clocks.
//
// The 1 ms timer runs only while at least one user holds the tick (the drive's delayed
// write-back, displays with automatic refresh). Its interrupt-context half, supervisor_tick,
// counts the write-back down and queues the main-thread half, supervisor_background_tick, which
// does the periodic work. The background record is queued at most once, so a main thread that
// falls behind runs the work once, not once per missed millisecond.
#include "supervisor/shared/tick.h"

#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/displayio/background.h"
#include "supervisor/background_callback.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"

namespace {

uint32_t tick_enable_count = 0;
background_callback_t tick_callback;
volatile uint64_t last_finished_tick = 0;

// The heap check between the steps of the background tick: no work in this build.
inline void supervisor_heap_check() {}

}  // namespace

void supervisor_tick(void) {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *unused) {
    (void)unused;
    port_start_background_tick();
    supervisor_heap_check();
    displayio_background();
    filesystem_background();
    port_background_tick();
    supervisor_heap_check();
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

uint64_t supervisor_last_finished_tick(void) { return last_finished_tick; }

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count++;
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0) {
        tick_enable_count--;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

uint32_t supervisor_tick_enable_count(void) { return tick_enable_count; }

uint64_t supervisor_ticks_ms64(void) {
    uint64_t ticks = port_get_raw_ticks(nullptr);
    return ticks * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) { return (uint32_t)supervisor_ticks_ms64(); }
