// Ellipsis and NotImplemented: read-only objects of one nameless type, printed as their names.
#include "py/obj.h"
#include "py/vnprint.h"

static void singleton_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_singleton_t *self = VN_OBJ_TO_PTR(self_in);
    vn_printf(print, "%q", self->name);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_singleton, VN_QSTR_, VN_TYPE_FLAG_NONE,
                         print, singleton_print);

const vn_obj_singleton_t vn_const_ellipsis_obj = {{&vn_type_singleton}, VN_QSTR_Ellipsis};
const vn_obj_singleton_t vn_const_notimplemented_obj = {{&vn_type_singleton}, VN_QSTR_NotImplemented};
