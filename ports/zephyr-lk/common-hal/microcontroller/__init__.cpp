// The microcontroller module's port operations: delays, the next start's run mode, reset.
#include "shared-bindings/microcontroller/__init__.h"

#include "rtos/kernel.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode_control.h"

// The kernel clock counts 100 us ticks: waiting for one tick more than the delay covers the
// part of the present tick already gone, so the wait is never short.
void common_hal_mcu_delay_us(uint32_t us) {
    if (us == 0) {
        return;
    }
    constexpr uint64_t us_per_tick = 1000000 / LK_KERNEL_TICKS_PER_SEC;
    k_ticks_t end = k_uptime_ticks() + (k_ticks_t)(((uint64_t)us + us_per_tick - 1) / us_per_tick) + 1;
    while (k_uptime_ticks() < end) {
    }
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    // UF2 and BOOTLOADER would need a boot loader that this board does not offer.
    if (runmode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset(void) {
    filesystem_flush();
    reset_cpu();
}
