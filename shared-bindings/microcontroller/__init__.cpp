// The microcontroller module: pins, the processor, reset and run-mode control, the critical
// section, and the non-volatile memory.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"
#include "shared-bindings/microcontroller/enum.h"
#include "shared-bindings/nvm/ByteArray.h"

// delay_us(us): at least `us` microseconds; the processor does nothing else meanwhile.
static vn_obj_t mcu_delay_us(vn_obj_t delay_in) {
    // The minimum of 0 matters because of the cast below: -1 as uint32_t would be a wait of
    // 4294967295 microseconds.
    vn_int_t us = vn_arg_validate_int_min(vn_obj_get_int(delay_in), 0, VN_QSTR_us);
    common_hal_mcu_delay_us(static_cast<uint32_t>(us));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static vn_obj_t mcu_disable_interrupts(void) {
    // Calls nest, so a script that calls this twice has to call enable_interrupts twice before
    // interrupts run again.
    common_hal_mcu_disable_interrupts();
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static vn_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static vn_obj_t mcu_on_next_reset(vn_obj_t run_mode_in) {
    // The type has to be checked before the cast, since the value is read from the object's
    // memory; a plain number such as 2 is refused, even though it equals SAFE_MODE's value.
    if (!vn_obj_is_type(run_mode_in, &mcu_runmode_type)) {
        vn_arg_error_invalid(VN_QSTR_run_mode);
    }
    const lk_enum_obj_t *run_mode = VN_OBJ_TO_PTR(run_mode_in);
    // The member's value is the C enum number, because both come from MCU_RUNMODE_LIST:
    // RunMode.SAFE_MODE carries 2, which is RUNMODE_SAFE_MODE.
    common_hal_mcu_on_next_reset(static_cast<mcu_runmode_t>(run_mode->value));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

static vn_obj_t mcu_reset(void) {
    // No return value is needed, as this call is declared noreturn.
    common_hal_mcu_reset();
}
static VN_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// Wraps the chip's pin table as a module of its own, reached as microcontroller.pin; the
// capitalised Pin in the table below is the pin type.
const vn_obj_module_t mcu_pin_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&mcu_pin_globals)};

// watchdog is present but None, so reading the attribute succeeds and gives None instead of
// raising AttributeError.
static const vn_rom_map_elem_t mcu_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_microcontroller)},
    {VN_ROM_QSTR(VN_QSTR_cpu), VN_ROM_PTR(&common_hal_mcu_processor_obj)},
    {VN_ROM_QSTR(VN_QSTR_delay_us), VN_ROM_PTR(&mcu_delay_us_obj)},
    {VN_ROM_QSTR(VN_QSTR_disable_interrupts), VN_ROM_PTR(&mcu_disable_interrupts_obj)},
    {VN_ROM_QSTR(VN_QSTR_enable_interrupts), VN_ROM_PTR(&mcu_enable_interrupts_obj)},
    {VN_ROM_QSTR(VN_QSTR_on_next_reset), VN_ROM_PTR(&mcu_on_next_reset_obj)},
    {VN_ROM_QSTR(VN_QSTR_reset), VN_ROM_PTR(&mcu_reset_obj)},
    {VN_ROM_QSTR(VN_QSTR_nvm), VN_ROM_PTR(&common_hal_mcu_nvm_obj)},
    {VN_ROM_QSTR(VN_QSTR_watchdog), VN_ROM_NONE},
    {VN_ROM_QSTR(VN_QSTR_ResetReason), VN_ROM_PTR(&mcu_reset_reason_type)},
    {VN_ROM_QSTR(VN_QSTR_RunMode), VN_ROM_PTR(&mcu_runmode_type)},
    {VN_ROM_QSTR(VN_QSTR_Pin), VN_ROM_PTR(&mcu_pin_type)},
    {VN_ROM_QSTR(VN_QSTR_pin), VN_ROM_PTR(&mcu_pin_module)},
    {VN_ROM_QSTR(VN_QSTR_Processor), VN_ROM_PTR(&mcu_processor_type)},
};
static VN_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

const vn_obj_module_t microcontroller_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&mcu_module_globals)};
