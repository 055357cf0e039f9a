// microcontroller.ResetReason: why the processor last started.
#pragma once

#include "py/obj.h"

// Lists the reset reasons once as an X-macro, from which the C enum here and the Python members
// are generated, so a reason added to the list appears in both with the same number.
#define MCU_RESET_REASON_LIST(X)                     \
    X(POWER_ON, VN_QSTR_POWER_ON, 0)                 \
    X(BROWNOUT, VN_QSTR_BROWNOUT, 1)                 \
    X(SOFTWARE, VN_QSTR_SOFTWARE, 2)                 \
    X(DEEP_SLEEP_ALARM, VN_QSTR_DEEP_SLEEP_ALARM, 3) \
    X(RESET_PIN, VN_QSTR_RESET_PIN, 4)               \
    X(WATCHDOG, VN_QSTR_WATCHDOG, 5)                 \
    X(UNKNOWN, VN_QSTR_UNKNOWN, 6)                   \
    X(RESCUE_DEBUG, VN_QSTR_RESCUE_DEBUG, 7)

typedef enum {
// The BROWNOUT row, for example, becomes MCU_RESET_REASON_BROWNOUT = 1.
#define MCU_RESET_REASON_ENUM(name, name_qstr, value) MCU_RESET_REASON_##name = value,
    MCU_RESET_REASON_LIST(MCU_RESET_REASON_ENUM)
#undef MCU_RESET_REASON_ENUM
} mcu_reset_reason_t;

extern const vn_obj_type_t mcu_reset_reason_type;

// The member for a reason.
vn_obj_t mcu_reset_reason_to_obj(mcu_reset_reason_t reason);
