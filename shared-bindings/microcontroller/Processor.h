// microcontroller.Processor: facts about the processor (microcontroller.cpu).
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/ResetReason.h"

typedef struct {
    vn_obj_base_t base;
} mcu_processor_obj_t;

extern const vn_obj_type_t mcu_processor_type;
// The one Processor, microcontroller.cpu.
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

// microcontroller.cpu.uid is always this long.
inline constexpr int COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;

// The processor's unique identifier, zero-filled past what the chip provides.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
// Clock frequency in Hz.
uint32_t common_hal_mcu_processor_get_frequency(void);
// Degrees Celsius (0.0 on this board, which reads no sensor).
float common_hal_mcu_processor_get_temperature(void);
// Supply voltage in volts (the board's nominal 3.3).
float common_hal_mcu_processor_get_voltage(void);
// Why the processor last started.
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
