// Constant enumerations: printing, lookup by value, and argument checks.
#include "shared-bindings/microcontroller/enum.h"

#include "py/runtime.h"
#include "py/vnprint.h"

// Lets Python enumeration members be printed, found and unpacked: lk_enum_find goes from a C
// number to the member in the type's dictionary, and lk_enum_value goes back from a checked
// argument to the number.
void lk_enum_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const lk_enum_obj_t *self = VN_OBJ_TO_PTR(self_in);
    vn_printf(print, "%q.%q.%q", static_cast<qstr>(self->module_name),
              static_cast<qstr>(self->base.type->name), static_cast<qstr>(self->name));
}

vn_obj_t lk_enum_find(const vn_obj_type_t *type, int value) {
    VN_ASSERT(VN_OBJ_TYPE_HAS_SLOT(type, locals_dict));
    const vn_map_t *members = &VN_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < members->used; i++) {
        vn_obj_t member = members->table[i].value;
        // The type is tested first because a locals dictionary may hold entries that are not
        // members, whose memory must not be read as an lk_enum_obj_t.
        if (vn_obj_is_type(member, type) &&
            static_cast<const lk_enum_obj_t *>(VN_OBJ_TO_PTR(member))->value == value) {
            return member;
        }
    }
    return VN_OBJ_NULL;
}

int lk_enum_value(vn_obj_t obj, const vn_obj_type_t *type, qstr arg_name) {
    vn_arg_validate_type(obj, type, arg_name);
    return static_cast<const lk_enum_obj_t *>(VN_OBJ_TO_PTR(obj))->value;
}
