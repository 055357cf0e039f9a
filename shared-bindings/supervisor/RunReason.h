// Why the present run of the main program started (supervisor.runtime.run_reason), and the
// Python enumeration supervisor.RunReason that names it.
#pragma once

#include <stdint.h>

#include "py/obj.h"

#define SUPERVISOR_RUN_REASON_LIST(X)                          \
    X(STARTUP, VN_QSTR_STARTUP, 0)                             \
    X(AUTO_RELOAD, VN_QSTR_AUTO_RELOAD, 1)                     \
    X(SUPERVISOR_RELOAD, VN_QSTR_SUPERVISOR_RELOAD, 2)         \
    X(REPL_RELOAD, VN_QSTR_REPL_RELOAD, 3)

typedef enum : uint8_t {
#define SUPERVISOR_RUN_REASON_ENUM(name, name_qstr, value) RUN_REASON_##name = value,
    SUPERVISOR_RUN_REASON_LIST(SUPERVISOR_RUN_REASON_ENUM)
#undef SUPERVISOR_RUN_REASON_ENUM
} supervisor_run_reason_t;

static_assert(sizeof(supervisor_run_reason_t) == 1, "the run reason is one byte");

// Kept by the run loop; set at start-up, when a REPL ends, on Ctrl-D while waiting, and by
// reload requests.
supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t reason);

// supervisor.RunReason: printed as "supervisor.RunReason.NAME".
extern const vn_obj_type_t supervisor_run_reason_type;
// The member for `reason` (None for a value outside the enumeration).
vn_obj_t supervisor_run_reason_to_obj(supervisor_run_reason_t reason);
