// usb_hid: devices, Device, enable, disable, get_boot_device, set_interface_name.
//
// `devices` changes with every interpreter instance (usb_setup_with_vm publishes a new tuple), so
// the module answers it from its attribute hook instead of its constant table.
#include "shared-bindings/usb_hid/__init__.h"

#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/usb_hid/Device.h"
#include "shared-module/usb_hid/__init__.h"

// Lets a program choose the HID devices that the board presents and query the result. The
// functions check and unpack the Python arguments, then hand plain arrays and numbers to the
// common_hal layer, which holds the settings. Both enable and disable report a refusal from that
// layer through the RuntimeError raised here. The devices attribute is fetched anew at each lookup
// through the __getattr__ hook.
[[noreturn]] static void raise_cannot_change(void) {
    vn_raise_RuntimeError(VN_ERROR_TEXT("Cannot change USB devices now"));
}

// All arguments are checked before the common_hal call, so a wrong device or boot_device raises
// without changing the configuration.
static vn_obj_t usb_hid_enable(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum { ARG_devices, ARG_boot_device };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_devices, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_boot_device, VN_ARG_INT, {.u_int = 0}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);

    vn_obj_t seq = args[ARG_devices].u_obj;
    size_t count = (size_t)vn_obj_get_int(vn_obj_len(seq));
    // Must precede the loop, which fills a local array of USB_HID_MAX_DEVICES entries. An empty
    // sequence passes and hands on a count of 0.
    vn_arg_validate_length_max(count, USB_HID_MAX_DEVICES, VN_QSTR_devices);
    vn_obj_t devices[USB_HID_MAX_DEVICES];
    for (size_t i = 0; i < count; i++) {
        // One item that is not a usb_hid.Device rejects the whole call, so the layer below can
        // rely on the type of each entry.
        devices[i] = vn_arg_validate_type(vn_obj_subscr(seq, VN_OBJ_NEW_SMALL_INT((vn_int_t)i), VN_OBJ_SENTINEL),
                                          &usb_hid_device_type, VN_QSTR_devices);
    }
    // Accepts 0, 1 or 2, with 0 as the default when the argument is omitted; the check makes the
    // cast lossless.
    uint8_t boot_device = (uint8_t)vn_arg_validate_int_range(args[ARG_boot_device].u_int, 0, 2, VN_QSTR_boot_device);
    if (!common_hal_usb_hid_enable(devices, count, boot_device)) {
        raise_cannot_change();
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(usb_hid_enable_obj, 0, usb_hid_enable);

static vn_obj_t usb_hid_disable(void) {
    if (!common_hal_usb_hid_disable()) {
        raise_cannot_change();
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(usb_hid_disable_obj, usb_hid_disable);

static vn_obj_t usb_hid_get_boot_device(void) {
    return VN_OBJ_NEW_SMALL_INT(common_hal_usb_hid_get_boot_device());
}
static VN_DEFINE_CONST_FUN_OBJ_0(usb_hid_get_boot_device_obj, usb_hid_get_boot_device);

// Takes one str, by position or by keyword. Unlike enable and disable, it has no RuntimeError path
// of its own.
static vn_obj_t usb_hid_set_interface_name(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum { ARG_interface_name };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_interface_name, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    vn_obj_t name = vn_arg_validate_type_string(args[ARG_interface_name].u_obj, VN_QSTR_interface_name);
    size_t length;
    const char *text = vn_obj_str_get_data(name, &length);
    // The length counts encoded bytes, not characters, so a name with one accented letter such as
    // é uses two bytes for it. An empty name is refused.
    vn_arg_validate_length_range(length, 1, USB_HID_MAX_INTERFACE_NAME_LENGTH, VN_QSTR_interface_name);
    common_hal_usb_hid_set_interface_name(text, length);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(usb_hid_set_interface_name_obj, 0, usb_hid_set_interface_name);

// Runs for names missing from the globals table, so devices must not be added there, or a fixed
// value would hide the current tuple.
static vn_obj_t usb_hid_getattr(vn_obj_t attr) {
    if (VN_OBJ_QSTR_VALUE(attr) == VN_QSTR_devices) {
        return usb_hid_devices_tuple();
    }
    // What a module without the hook would say.
    vn_raise_msg_varg(&vn_type_AttributeError, VN_ERROR_TEXT("'%s' object has no attribute '%q'"), "module",
                      VN_OBJ_QSTR_VALUE(attr));
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_hid_getattr_obj, usb_hid_getattr);

static const vn_rom_map_elem_t usb_hid_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_usb_hid)},
    {VN_ROM_QSTR(VN_QSTR_Device), VN_ROM_PTR(&usb_hid_device_type)},
    {VN_ROM_QSTR(VN_QSTR_enable), VN_ROM_PTR(&usb_hid_enable_obj)},
    {VN_ROM_QSTR(VN_QSTR_disable), VN_ROM_PTR(&usb_hid_disable_obj)},
    {VN_ROM_QSTR(VN_QSTR_get_boot_device), VN_ROM_PTR(&usb_hid_get_boot_device_obj)},
    {VN_ROM_QSTR(VN_QSTR_set_interface_name), VN_ROM_PTR(&usb_hid_set_interface_name_obj)},
    {VN_ROM_QSTR(VN_QSTR___getattr__), VN_ROM_PTR(&usb_hid_getattr_obj)},
};
static VN_DEFINE_CONST_DICT(usb_hid_module_globals, usb_hid_module_globals_table);

// The cast drops const because the module struct wants a plain dict pointer; the constant dict
// must not be written through it.
const vn_obj_module_t usb_hid_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&usb_hid_module_globals)};
