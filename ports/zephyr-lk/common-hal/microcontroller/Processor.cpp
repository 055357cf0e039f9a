// The processor's unique identifier, from the RTOS's hardware information.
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
