// None: the immediate word 0xe, of type NoneType.
#include "py/obj.h"
#include "py/vnprint.h"

static void none_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)self_in;
    vn_print_str(print, (kind & 0x7f) == PRINT_JSON ? "null" : "None");
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_NoneType, VN_QSTR_NoneType, VN_TYPE_FLAG_PRINT_JSON,
                         print, none_print);
