// Reload requests and automatic reload.
//
// A reload request makes the interpreter's reload exception pending, so a running program stops
// at its next check, and wakes the main thread. Automatic reload is requested by whoever changes
// the drive's files (the USB host's writes, the web workflow): the first trigger interrupts the
// running program at once; the reload itself happens once AUTORELOAD_DELAY_MS have passed
// without a further trigger and while nothing suspends it.
//
// Triggers and suspensions come from other threads (the USB stack); the state is atomic and the
// run loop only reads it.
#pragma once

#include <stdint.h>

#include "shared-bindings/supervisor/RunReason.h"

inline constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

// Suspend reasons (bits): while any is set, triggers are ignored and no reload becomes due.
enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

// Sets the run reason, makes the reload exception pending and wakes the main thread.
void reload_initiate(supervisor_run_reason_t run_reason);

// Enabling also forgets a pending trigger; disabling keeps it.
void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t suspend_reason);
void autoreload_resume(uint32_t suspend_reason);
// Files changed: ignored while disabled or suspended; otherwise the reload is due
// AUTORELOAD_DELAY_MS from now.
void autoreload_trigger(void);
// The end of a write that held `suspend_reason` and changed files: the trigger is recorded
// while that suspension still holds, then it is lifted. Triggering after a plain resume would
// let the main thread, woken by the resume, see a previous trigger already due and reload once
// for it and once more for this one.
void autoreload_trigger_and_resume(uint32_t suspend_reason);
// A trigger is recorded.
bool autoreload_pending(void);
// A trigger is recorded, nothing suspends, and the delay has passed.
bool autoreload_ready(void);
// Milliseconds until a pending, unsuspended reload is due (0 when ready); UINT32_MAX when no
// reload is pending or it is suspended (a resume or a trigger wakes the main thread).
uint32_t autoreload_ms_until_ready(void);
// Forgets the trigger.
void autoreload_reset(void);
