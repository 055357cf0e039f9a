// microcontroller.Pin: printing pins by name, and the argument checks of the I/O classes.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/runtime.h"
#include "py/vnprint.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"

// The key under which `table` holds `pin`; VN_QSTRnull when it does not.
static qstr find_name(const vn_obj_dict_t *table, const mcu_pin_obj_t *pin) {
    const vn_map_t *map = &table->map;
    for (size_t i = 0; i < map->used; i++) {
        // Pins are compared by address, so the match relies on each pin having a single static
        // handle. The first match wins, which makes table order decide between several names for
        // one pin.
        if (map->table[i].value == VN_OBJ_FROM_PTR(pin)) {
            return VN_OBJ_QSTR_VALUE(map->table[i].key);
        }
    }
    return VN_QSTRnull;
}

qstr common_hal_mcu_pin_name(const mcu_pin_obj_t *pin) {
    qstr name = find_name(&board_module_globals, pin);
    return name != VN_QSTRnull ? name : find_name(&mcu_pin_globals, pin);
}

static void mcu_pin_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const mcu_pin_obj_t *self = VN_OBJ_TO_PTR(self_in);
    // Looks in the board table directly instead of calling common_hal_mcu_pin_name, because the
    // prefix depends on which table held the name.
    qstr name = find_name(&board_module_globals, self);
    if (name != VN_QSTRnull) {
        vn_printf(print, "board.%q", name);
    } else {
        vn_printf(print, "microcontroller.pin.%q", find_name(&mcu_pin_globals, self));
    }
}

VN_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, VN_QSTR_Pin, VN_TYPE_FLAG_NONE,
                         print, mcu_pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(vn_obj_t obj, qstr arg_name) {
    vn_arg_validate_type(obj, &mcu_pin_type, arg_name);
    return static_cast<const mcu_pin_obj_t *>(VN_OBJ_TO_PTR(obj));
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // Null stands for a pin that was not given, as validate_obj_is_free_pin_or_none returns for
    // None, and passes.
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q in use"), common_hal_mcu_pin_name(pin));
    }
}

const mcu_pin_obj_t *validate_obj_is_free_pin(vn_obj_t obj, qstr arg_name) {
    // The type check has to come first: assert_pin_free treats the object as a pin.
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(vn_obj_t obj, qstr arg_name) {
    // None is taken out first because the type check would reject it.
    if (obj == vn_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}
