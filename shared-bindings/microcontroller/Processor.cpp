// microcontroller.Processor: read-only properties with facts about the processor.
#include "shared-bindings/microcontroller/Processor.h"

#include "py/objtype.h"
#include "py/runtime.h"

// Exposes processor facts to Python as read-only properties of a single constant object that holds
// nothing but its type. Reading a property runs its getter, which ignores self, asks the
// common_hal function for the value and wraps it as a Python object. PROCESSOR_PROPERTY ties each
// getter to a property object, and the locals table publishes that under its Python name.
const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};

// A read-only property of the type (no setter, no deleter).
#define PROCESSOR_PROPERTY(name, getter)                                                          \
    static VN_DEFINE_CONST_FUN_OBJ_1(getter##_obj, getter);                                       \
    static const vn_obj_property_t name = {{&vn_type_property}, {VN_ROM_PTR(&getter##_obj), VN_ROM_NONE, VN_ROM_NONE}}

// Clock frequency in Hz.
static vn_obj_t processor_get_frequency(vn_obj_t self) {
    (void)self;
    // The unsigned constructor keeps frequencies of 2^31 Hz and above from turning negative.
    return vn_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
PROCESSOR_PROPERTY(processor_frequency_obj, processor_get_frequency);

static vn_obj_t processor_get_reset_reason(vn_obj_t self) {
    (void)self;
    // The enum number is swapped for the matching ResetReason member, so scripts can compare it by
    // identity.
    return mcu_reset_reason_to_obj(common_hal_mcu_processor_get_reset_reason());
}
PROCESSOR_PROPERTY(processor_reset_reason_obj, processor_get_reset_reason);

// Degrees Celsius.
static vn_obj_t processor_get_temperature(vn_obj_t self) {
    (void)self;
    return vn_obj_new_float(common_hal_mcu_processor_get_temperature());
}
PROCESSOR_PROPERTY(processor_temperature_obj, processor_get_temperature);

// A new bytearray of COMMON_HAL_MCU_PROCESSOR_UID_LENGTH bytes at every read.
static vn_obj_t processor_get_uid(vn_obj_t self) {
    (void)self;
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    // The call must fill the whole array, because all of it is handed to Python, including bytes
    // past what the chip provides.
    common_hal_mcu_processor_get_uid(raw_id);
    return vn_obj_new_bytearray(sizeof raw_id, raw_id);
}
PROCESSOR_PROPERTY(processor_uid_obj, processor_get_uid);

// Volts.
static vn_obj_t processor_get_voltage(vn_obj_t self) {
    (void)self;
    return vn_obj_new_float(common_hal_mcu_processor_get_voltage());
}
PROCESSOR_PROPERTY(processor_voltage_obj, processor_get_voltage);

// A new property needs an entry here as well as its PROCESSOR_PROPERTY line, or Python cannot see
// it.
static const vn_rom_map_elem_t processor_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_frequency), VN_ROM_PTR(&processor_frequency_obj)},
    {VN_ROM_QSTR(VN_QSTR_reset_reason), VN_ROM_PTR(&processor_reset_reason_obj)},
    {VN_ROM_QSTR(VN_QSTR_temperature), VN_ROM_PTR(&processor_temperature_obj)},
    {VN_ROM_QSTR(VN_QSTR_uid), VN_ROM_PTR(&processor_uid_obj)},
    {VN_ROM_QSTR(VN_QSTR_voltage), VN_ROM_PTR(&processor_voltage_obj)},
};
static VN_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

VN_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, VN_QSTR_Processor, VN_TYPE_FLAG_NONE,
                         locals_dict, &processor_locals_dict);
