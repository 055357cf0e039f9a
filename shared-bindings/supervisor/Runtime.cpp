// supervisor.Runtime: the properties of supervisor.runtime. Read-only ones answer from the
// supervisor's present state; `autoreload` and `display` also set it; the others are there for
// programs written for boards that have the feature, and refuse to be set.
#include "shared-bindings/supervisor/Runtime.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/usb.h"

// Reading or setting an attribute of this one object goes through the type's table to a constant
// property, which points to function objects wrapping the getters and setters below. The object
// holds nothing but its type, so the functions ignore self and ask the supervisor afresh on each
// access. Each property is built in a fixed order: the function, its function object, then the
// property, because each step names the one before it.
const supervisor_runtime_obj_t common_hal_supervisor_runtime_obj = {{&supervisor_runtime_type}};

// The suffix _obj is pasted onto the name, so RUNTIME_GETTER(runtime_get_display) defines
// runtime_get_display_obj. A getter takes one argument, self.
#define RUNTIME_GETTER(getter) static VN_DEFINE_CONST_FUN_OBJ_1(getter##_obj, getter)
// A setter takes two arguments, self and the new value.
#define RUNTIME_SETTER(setter) static VN_DEFINE_CONST_FUN_OBJ_2(setter##_obj, setter)
// The three slots are getter, setter and deleter. None in the second makes an assignment fail with
// an AttributeError before code here runs.
#define RUNTIME_PROPERTY_RO(name, getter) \
    static const vn_obj_property_t name = {{&vn_type_property}, {VN_ROM_PTR(&getter##_obj), VN_ROM_NONE, VN_ROM_NONE}}
// The deleter stays None, so a writable property still cannot be deleted.
#define RUNTIME_PROPERTY_RW(name, getter, setter)                                                  \
    static const vn_obj_property_t name = {                                                        \
        {&vn_type_property}, {VN_ROM_PTR(&getter##_obj), VN_ROM_PTR(&setter##_obj), VN_ROM_NONE}}

// The USB host configured the board and has not suspended it.
static vn_obj_t runtime_get_usb_connected(vn_obj_t self) {
    return vn_obj_new_bool(usb_connected());
}
RUNTIME_GETTER(runtime_get_usb_connected);
RUNTIME_PROPERTY_RO(runtime_usb_connected_obj, runtime_get_usb_connected);

// A console is there to read what the program prints.
static vn_obj_t runtime_get_serial_connected(vn_obj_t self) {
    return vn_obj_new_bool(serial_connected());
}
RUNTIME_GETTER(runtime_get_serial_connected);
RUNTIME_PROPERTY_RO(runtime_serial_connected_obj, runtime_get_serial_connected);

// Bytes waiting on the console (all inputs together).
static vn_obj_t runtime_get_serial_bytes_available(vn_obj_t self) {
    // The count is unsigned and is converted as such, so a large value cannot turn negative.
    return vn_obj_new_int_from_uint(serial_bytes_available());
}
RUNTIME_GETTER(runtime_get_serial_bytes_available);
RUNTIME_PROPERTY_RO(runtime_serial_bytes_available_obj, runtime_get_serial_bytes_available);

static vn_obj_t runtime_get_run_reason(vn_obj_t self) {
    // The stored byte becomes an enumeration member, for example 2 gives
    // supervisor.RunReason.SUPERVISOR_RELOAD. A byte outside the list reads as None.
    return supervisor_run_reason_to_obj(supervisor_get_run_reason());
}
RUNTIME_GETTER(runtime_get_run_reason);
RUNTIME_PROPERTY_RO(runtime_run_reason_obj, runtime_get_run_reason);

// There is no enumeration of safe-mode reasons on this board (supervisor.SafeModeReason is None).
static vn_obj_t runtime_get_safe_mode_reason(vn_obj_t self) {
    // Even reading raises, with no message text, so a program that probes this property must catch
    // NotImplementedError.
    vn_raise_msg(&vn_type_NotImplementedError, nullptr);
}
RUNTIME_GETTER(runtime_get_safe_mode_reason);
RUNTIME_PROPERTY_RO(runtime_safe_mode_reason_obj, runtime_get_safe_mode_reason);

static vn_obj_t runtime_get_autoreload(vn_obj_t self) {
    return vn_obj_new_bool(autoreload_is_enabled());
}
RUNTIME_GETTER(runtime_get_autoreload);
static vn_obj_t runtime_set_autoreload(vn_obj_t self, vn_obj_t value) {
    // The value is tested for truth, not for type: 0, None and an empty string switch reloading
    // off, and a non-empty string such as "off" switches it on.
    if (vn_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return vn_const_none;
}
RUNTIME_SETTER(runtime_set_autoreload);
RUNTIME_PROPERTY_RW(runtime_autoreload_obj, runtime_get_autoreload, runtime_set_autoreload);

// No Bluetooth on this board.
static vn_obj_t runtime_get_ble_workflow(vn_obj_t self) {
    // Reading gives a plain False, so a program that tests the property first carries on without
    // an exception.
    return vn_const_false;
}
RUNTIME_GETTER(runtime_get_ble_workflow);
static vn_obj_t runtime_set_ble_workflow(vn_obj_t self, vn_obj_t value) {
    // The value is not looked at, so even assigning False, which is what the getter reports,
    // raises.
    vn_raise_msg(&vn_type_NotImplementedError, nullptr);
}
RUNTIME_SETTER(runtime_set_ble_workflow);
RUNTIME_PROPERTY_RW(runtime_ble_workflow_obj, runtime_get_ble_workflow, runtime_set_ble_workflow);

// No status LED on this board: the brightness reads as the supervisor's and cannot be changed.
static vn_obj_t runtime_get_rgb_status_brightness(vn_obj_t self) {
    return vn_obj_new_int_from_uint(get_status_brightness());
}
RUNTIME_GETTER(runtime_get_rgb_status_brightness);
static vn_obj_t runtime_set_rgb_status_brightness(vn_obj_t self, vn_obj_t value) {
    // As with the property above, writing back the brightness just read raises too.
    vn_raise_msg(&vn_type_NotImplementedError, nullptr);
}
RUNTIME_SETTER(runtime_set_rgb_status_brightness);
RUNTIME_PROPERTY_RW(runtime_rgb_status_brightness_obj, runtime_get_rgb_status_brightness,
                    runtime_set_rgb_status_brightness);

static vn_obj_t runtime_get_display(vn_obj_t self) {
    return common_hal_supervisor_runtime_get_display();
}
RUNTIME_GETTER(runtime_get_display);
static vn_obj_t runtime_set_display(vn_obj_t self, vn_obj_t value) {
    // The object is handed over unchecked, so any rule on what may serve as a display has to be
    // kept by the called function.
    common_hal_supervisor_runtime_set_display(value);
    return vn_const_none;
}
RUNTIME_SETTER(runtime_set_display);
RUNTIME_PROPERTY_RW(runtime_display_obj, runtime_get_display, runtime_set_display);

// A property becomes visible to Python only through its row here. The rows hold property objects,
// not functions, so programs write runtime.autoreload without parentheses.
static const vn_rom_map_elem_t runtime_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_usb_connected), VN_ROM_PTR(&runtime_usb_connected_obj)},
    {VN_ROM_QSTR(VN_QSTR_serial_connected), VN_ROM_PTR(&runtime_serial_connected_obj)},
    {VN_ROM_QSTR(VN_QSTR_serial_bytes_available), VN_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {VN_ROM_QSTR(VN_QSTR_run_reason), VN_ROM_PTR(&runtime_run_reason_obj)},
    {VN_ROM_QSTR(VN_QSTR_safe_mode_reason), VN_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {VN_ROM_QSTR(VN_QSTR_autoreload), VN_ROM_PTR(&runtime_autoreload_obj)},
    {VN_ROM_QSTR(VN_QSTR_ble_workflow), VN_ROM_PTR(&runtime_ble_workflow_obj)},
    {VN_ROM_QSTR(VN_QSTR_rgb_status_brightness), VN_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {VN_ROM_QSTR(VN_QSTR_display), VN_ROM_PTR(&runtime_display_obj)},
};
static VN_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

// No constructor is given, so programs cannot make a second Runtime and use the constant object
// defined at the top.
VN_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, VN_QSTR_Runtime, VN_TYPE_FLAG_NONE,
                         locals_dict, &runtime_locals_dict);
