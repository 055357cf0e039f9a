// The interpreter's delay: waits while keeping background work running, and ends early when an
// exception (Ctrl-C, a reload) becomes pending.
//
// The wait is measured in subticks (1/32768 s) from the moment of entry. Whole ticks left are
// slept away with an idle that any queued work or wake-up ends early; the last fraction of a
// tick is polled, running the queue on each pass.
#include <stdint.h>

#include "supervisor/background_callback.h"
#include "supervisor/port.h"

// Provided by the interpreter's hardware layer.
bool vn_hal_is_interrupted(void);
void vn_hal_delay_ms(uint32_t ms);

namespace {

uint64_t subticks_now() {
    uint8_t sub = 0;
    uint64_t ticks = port_get_raw_ticks(&sub);
    return (ticks << 5) | sub;
}

}  // namespace

void vn_hal_delay_ms(uint32_t ms) {
    uint64_t start = subticks_now();
    uint64_t duration = (uint64_t)ms * 32768 / 1000;
    for (;;) {
        uint64_t elapsed = subticks_now() - start;
        if (elapsed >= duration || vn_hal_is_interrupted()) {
            return;
        }
        background_callback_run_all();
        if (vn_hal_is_interrupted()) {
            return;
        }
        elapsed = subticks_now() - start;
        if (elapsed >= duration) {
            return;
        }
        uint64_t remaining = duration - elapsed;
        if (remaining >= 32) {
            uint64_t ticks = remaining >> 5;
            port_interrupt_after_ticks(ticks > UINT32_MAX ? UINT32_MAX : (uint32_t)ticks);
            port_idle_until_interrupt();
        }
    }
}
