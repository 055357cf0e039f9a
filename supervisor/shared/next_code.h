// The choice of the next main program (supervisor.set_next_code_file) and how a run of the main
// program decides what comes after it.
//
// Stickiness: a run ends in a *situation*, a set of option flags that always holds NEWLY_SET and
// one of STICKY_ON_SUCCESS / STICKY_ON_ERROR / STICKY_ON_RELOAD. The stored record survives the
// run exactly when its options share a flag with the situation. A record stored during the run
// still carries NEWLY_SET, so it always reaches the next run; the record this run used lost
// NEWLY_SET when the run started, so it survives only through the sticky flag that matches how
// the run ended.
#pragma once

#include <stdint.h>

#include "shared-bindings/supervisor/RunReason.h"
#include "shared/runtime/pyexec.h"

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,  // after return code 0, reload at once
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,    // after any other code, reload at once
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,  // survives a run that ended with 0
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,    // survives a run that ended with an error
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,   // survives a reload
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,          // stored, not yet used by a run
};

// One port-heap block: the record, then its NUL-terminated texts. Freeing it is one port_free.
typedef struct {
    uint8_t options;
    const char *working_directory;  // null: the run starts in "/"
    const char *filename;           // empty: the default file lists
} supervisor_next_code_info_t;

// The stored choice, null for none.
extern supervisor_next_code_info_t *next_code_configuration;

// What follows a finished run of the main program.
struct run_code_decision_t {
    uint8_t situation;  // how the run ended, for the stickiness check
    bool reload_now;    // run the main program again without waiting
    bool enter_repl;    // SystemExit: straight to the REPL, without waiting for a key
};

// The decision for a run that ended with `return_code`, started for `run_reason`, under the
// record's `options` (0 without a record).
constexpr run_code_decision_t run_code_decide(int return_code, supervisor_run_reason_t run_reason,
                                              uint8_t options) {
    run_code_decision_t d{};
    if (return_code & PYEXEC_RESULT_RELOAD) {
        d.situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
        // An automatic reload waits until the drive has been quiet for the reload delay; the
        // wait loop sees it pending and ends when it is due.
        d.reload_now = run_reason != RUN_REASON_AUTO_RELOAD;
    } else if (return_code == 0) {
        d.situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
        d.reload_now = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
    } else {
        d.situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET | SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
        d.reload_now = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0;
    }
    d.enter_repl = (return_code & PYEXEC_RESULT_SYSTEM_EXIT) != 0;
    return d;
}

// Whether a record with `options` survives a run that ended in `situation`.
constexpr bool next_code_survives(uint8_t options, uint8_t situation) {
    return (options & situation) != 0;
}
