// Reload requests and automatic reload; see reload.h.
//
// `last_autoreload_trigger` is the 32-bit millisecond time of the last trigger, 0 for none; a
// trigger at time 0 is stored as 1. Differences are taken in 32-bit arithmetic, so the clock's
// wrap (every 49.7 days) does not disturb the delay.
#include "supervisor/shared/reload.h"

#include <atomic>

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/vm_instance.h"

static std::atomic<bool> autoreload_enabled{false};
static std::atomic<uint32_t> autoreload_suspended{0};
static std::atomic<uint32_t> last_autoreload_trigger{0};

void reload_initiate(supervisor_run_reason_t run_reason) {
    supervisor_set_run_reason(run_reason);
    vm_instance_schedule_reload();
    port_wake_main_task();
}

void autoreload_enable(void) {
    autoreload_enabled.store(true);
    last_autoreload_trigger.store(0);
}

void autoreload_disable(void) {
    autoreload_enabled.store(false);
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled.load();
}

void autoreload_suspend(uint32_t suspend_reason) {
    autoreload_suspended.fetch_or(suspend_reason);
}

void autoreload_resume(uint32_t suspend_reason) {
    autoreload_suspended.fetch_and(~suspend_reason);
    // The wait loop sleeps without a deadline while a pending reload is suspended.
    if (last_autoreload_trigger.load() != 0) {
        port_wake_main_task();
    }
}

// The clock as triggers are stored: 0 stands for "no trigger", so time 0 reads as 1.
static uint32_t trigger_clock(void) {
    uint32_t now = supervisor_ticks_ms32();
    return now != 0 ? now : 1;
}

// Records a trigger unless disabled or held by a suspension outside `held`; true when it is
// the first one pending (the reload is to be asked for).
static bool record_first_trigger(uint32_t held) {
    if (!autoreload_enabled.load() || (autoreload_suspended.load() & ~held) != 0) {
        return false;
    }
    return last_autoreload_trigger.exchange(trigger_clock()) == 0;
}

void autoreload_trigger(void) {
    if (record_first_trigger(0)) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

void autoreload_trigger_and_resume(uint32_t suspend_reason) {
    bool first = record_first_trigger(suspend_reason);
    autoreload_resume(suspend_reason);
    if (first) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_pending(void) {
    return last_autoreload_trigger.load() != 0;
}

uint32_t autoreload_ms_until_ready(void) {
    uint32_t trigger = last_autoreload_trigger.load();
    if (trigger == 0 || autoreload_suspended.load() != 0) {
        return UINT32_MAX;
    }
    // Read the clock as the trigger was stored, so that a trigger at time 0 is not 2^32 - 1 ms
    // old while the clock still reads 0.
    uint32_t elapsed = trigger_clock() - trigger;
    // Due once strictly more than the delay has passed.
    return elapsed > AUTORELOAD_DELAY_MS ? 0 : AUTORELOAD_DELAY_MS + 1 - elapsed;
}

bool autoreload_ready(void) {
    return autoreload_ms_until_ready() == 0;
}

void autoreload_reset(void) {
    last_autoreload_trigger.store(0);
}
