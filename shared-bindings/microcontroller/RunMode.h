// microcontroller.RunMode: what the next start of the board should do.
#pragma once

#include "py/obj.h"

#define MCU_RUNMODE_LIST(X)              \
    X(UF2, VN_QSTR_UF2, 0)               \
    X(NORMAL, VN_QSTR_NORMAL, 1)         \
    X(SAFE_MODE, VN_QSTR_SAFE_MODE, 2)   \
    X(BOOTLOADER, VN_QSTR_BOOTLOADER, 3)

typedef enum {
#define MCU_RUNMODE_ENUM(name, name_qstr, value) RUNMODE_##name = value,
    MCU_RUNMODE_LIST(MCU_RUNMODE_ENUM)
#undef MCU_RUNMODE_ENUM
} mcu_runmode_t;

extern const vn_obj_type_t mcu_runmode_type;
