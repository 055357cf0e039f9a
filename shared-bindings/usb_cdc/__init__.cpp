// usb_cdc: console, data, enable, disable, Serial.
//
// `console` and `data` are known only once the USB device is built (after boot.py), so the
// module answers them from its attribute hook: None for a function that is not offered.
#include "shared-bindings/usb_cdc/__init__.h"

#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared-module/usb_cdc/__init__.h"

// Lets a program choose which USB serial functions the board offers and reach the ones that exist.
// Both enable and disable pass the request to the common_hal layer and turn its refusal into the
// RuntimeError raised here. Lookups of console and data run through the __getattr__ hook, which
// asks for the current object each time.
[[noreturn]] static void raise_cannot_change(void) {
    vn_raise_RuntimeError(VN_ERROR_TEXT("Cannot change USB devices now"));
}

// Both arguments are keyword-only. A bare enable() asks for the console without the data channel,
// and enable(data=True) asks for both.
static vn_obj_t usb_cdc_enable(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    // The order must match the rows of allowed_args, since these values index the parsed args.
    enum { ARG_console, ARG_data };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_console, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = true}},
        {VN_QSTR_data, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    if (!common_hal_usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool)) {
        raise_cannot_change();
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

static vn_obj_t usb_cdc_disable(void) {
    if (!common_hal_usb_cdc_disable()) {
        raise_cannot_change();
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

// A null pointer means that the function is not offered.
static vn_obj_t serial_or_none(usb_cdc_serial_obj_t *serial) {
    return serial != nullptr ? VN_OBJ_FROM_PTR(serial) : vn_const_none;
}

// The hook is consulted for names that the globals table lacks, so console and data must stay out
// of that table or the hook would not be reached for them.
static vn_obj_t usb_cdc_getattr(vn_obj_t attr) {
    qstr name = VN_OBJ_QSTR_VALUE(attr);
    if (name == VN_QSTR_console) {
        return serial_or_none(usb_cdc_console_obj());
    }
    if (name == VN_QSTR_data) {
        return serial_or_none(usb_cdc_data_obj());
    }
    // What a module without the hook would say.
    vn_raise_msg_varg(&vn_type_AttributeError, VN_ERROR_TEXT("'%s' object has no attribute '%q'"), "module", name);
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_getattr_obj, usb_cdc_getattr);

static const vn_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_usb_cdc)},
    {VN_ROM_QSTR(VN_QSTR_Serial), VN_ROM_PTR(&usb_cdc_serial_type)},
    {VN_ROM_QSTR(VN_QSTR_enable), VN_ROM_PTR(&usb_cdc_enable_obj)},
    {VN_ROM_QSTR(VN_QSTR_disable), VN_ROM_PTR(&usb_cdc_disable_obj)},
    {VN_ROM_QSTR(VN_QSTR___getattr__), VN_ROM_PTR(&usb_cdc_getattr_obj)},
};
static VN_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);

// The module struct wants a non-const dict pointer, hence the cast; the dict itself is constant
// and must not be written through it.
const vn_obj_module_t usb_cdc_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&usb_cdc_module_globals)};
