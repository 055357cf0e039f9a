// staticmethod(f) and classmethod(f): wrappers that change how a function found in a class
// is bound. Looked up through an instance or a class, a staticmethod gives its function alone
// and a classmethod gives its function bound to the class (py/runtime_attr.cpp,
// py/objtype.cpp). The record is vn_rom_obj_static_class_method_t, shared with the read-only
// wrappers in the method tables of native types.
#include "py/obj.h"
#include "py/runtime.h"

static vn_obj_t static_class_method_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 1, 1, false);
    vn_rom_obj_static_class_method_t *o = vn_obj_malloc<vn_rom_obj_static_class_method_t>(type);
    o->fun = args[0];
    return VN_OBJ_FROM_PTR(o);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_staticmethod, VN_QSTR_staticmethod, VN_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_classmethod, VN_QSTR_classmethod, VN_TYPE_FLAG_NONE,
                         make_new, static_class_method_make_new);
