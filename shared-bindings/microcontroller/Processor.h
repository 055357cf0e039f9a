// Facts about the processor (microcontroller.cpu).
#pragma once

#include <stdint.h>

// microcontroller.cpu.uid is always this long.
inline constexpr int COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;

// The processor's unique identifier, zero-filled past what the chip provides.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
