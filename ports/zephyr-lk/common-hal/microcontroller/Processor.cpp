// The processor's facts: unique identifier, clock, reset cause, from the RTOS's hardware
// information where the chip has them.
//
// MINIMAL: the fallback to the Wi-Fi interface's link address when the RTOS has no identifier
// comes with the Wi-Fi driver.
#include "shared-bindings/microcontroller/Processor.h"

#include <string.h>

#include "rtos/hwinfo.h"
#include "rtos/log.h"

LOG_MODULE_REGISTER(processor);

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    memset(raw_id, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    int length = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (length < 0) {
        LOG_ERR("UID retrieval failed: %d\n", length);
        length = 0;
    }
    if (length < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        LOG_WRN("UID shorter %d than defined length %d\n", length, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    }
}

uint32_t common_hal_mcu_processor_get_frequency(void) {
    return 150000000;
}

float common_hal_mcu_processor_get_temperature(void) {
    return 0.0f;
}

float common_hal_mcu_processor_get_voltage(void) {
    return 3.3f;
}

// The RTOS's reset-cause flags, the first match winning; they are not cleared.
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    uint32_t cause = 0;
    if (hwinfo_get_reset_cause(&cause) != 0) {
        return MCU_RESET_REASON_UNKNOWN;
    }
    if (cause & RESET_POR) {
        return MCU_RESET_REASON_POWER_ON;
    }
    if (cause & RESET_SOFTWARE) {
        return MCU_RESET_REASON_SOFTWARE;
    }
    if (cause & RESET_WATCHDOG) {
        return MCU_RESET_REASON_WATCHDOG;
    }
    if (cause & RESET_BROWNOUT) {
        return MCU_RESET_REASON_BROWNOUT;
    }
    if (cause & RESET_PIN) {
        return MCU_RESET_REASON_RESET_PIN;
    }
    return MCU_RESET_REASON_UNKNOWN;
}
