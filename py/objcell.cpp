// Cells: the boxes that hold variables shared between a function and the closures inside it.
// A null content means the variable is unbound.
#include "py/obj.h"
#include "py/vnprint.h"

static void cell_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_cell_t *self = VN_OBJ_TO_PTR(self_in);
    vn_printf(print, "<cell %p ", reinterpret_cast<const void *>(self));
    if (self->obj == VN_OBJ_NULL) {
        vn_print_str(print, "(nil)");
    } else {
        vn_obj_print_helper(print, self->obj, PRINT_REPR);
    }
    vn_print_str(print, ">");
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_cell, VN_QSTR_cell, VN_TYPE_FLAG_NONE,
                         print, cell_print);

vn_obj_t vn_obj_new_cell(vn_obj_t obj) {
    vn_obj_cell_t *o = vn_obj_malloc<vn_obj_cell_t>(&vn_type_cell);
    o->obj = obj;
    return VN_OBJ_FROM_PTR(o);
}
