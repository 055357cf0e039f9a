// microcontroller.Processor: read-only facts about the processor.
#include "shared-bindings/microcontroller/Processor.h"

#include "py/runtime.h"
#include "py/vnprint.h"

const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};

// Loads of the five facts; stores fall through to the "can't set attribute" error and any
// other name to the method table (there is none), so the attributes are read-only.
static void mcu_processor_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    (void)self_in;
    if (dest[0] != VN_OBJ_NULL) {
        return;  // a store or delete
    }
    switch (attr) {
        case VN_QSTR_frequency:
            dest[0] = vn_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
            break;
        case VN_QSTR_reset_reason:
            dest[0] = mcu_reset_reason_to_obj(common_hal_mcu_processor_get_reset_reason());
            break;
        case VN_QSTR_temperature:
            dest[0] = vn_obj_new_float(common_hal_mcu_processor_get_temperature());
            break;
        case VN_QSTR_uid: {
            uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
            common_hal_mcu_processor_get_uid(raw_id);
            dest[0] = vn_obj_new_bytearray(sizeof raw_id, raw_id);
            break;
        }
        case VN_QSTR_voltage:
            dest[0] = vn_obj_new_float(common_hal_mcu_processor_get_voltage());
            break;
        default:
            break;
    }
}

VN_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, VN_QSTR_Processor, VN_TYPE_FLAG_NONE,
                         attr, mcu_processor_attr);
