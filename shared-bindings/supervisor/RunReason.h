// Why the present run of the main program started (supervisor.runtime.run_reason).
#pragma once

#include <stdint.h>

typedef enum : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
} supervisor_run_reason_t;

// Kept by the run loop; set at start-up, when a REPL ends, on Ctrl-D while waiting, and by
// reload requests.
supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t reason);
