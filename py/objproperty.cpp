// property(fget, fset, fdel, doc): a getter, a setter and a deleter, each None when absent.
// Reading, writing and deleting through an instance are done by the attribute code of Python
// classes (py/objtype.cpp) and, for native types, by the runtime (py/runtime_attr.cpp).
#include "py/objtype.h"
#include "py/runtime.h"

static vn_obj_t property_new(vn_obj_t fget, vn_obj_t fset, vn_obj_t fdel) {
    vn_obj_property_t *o = vn_obj_malloc<vn_obj_property_t>(&vn_type_property);
    o->proxy[0] = fget;
    o->proxy[1] = fset;
    o->proxy[2] = fdel;
    return VN_OBJ_FROM_PTR(o);
}

// The three functions are positional only; doc may also be given by name and is ignored.
static vn_obj_t property_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type;
    vn_arg_check_num(n_args, 0, 0, 4, false);
    for (size_t i = 0; i < n_kw; i++) {
        vn_obj_t key = args[n_args + 2 * i];
        if (key != VN_OBJ_NEW_QSTR(VN_QSTR_doc) || n_args == 4) {
            qstr name = VN_OBJ_IS_QSTR(key) ? VN_OBJ_QSTR_VALUE(key) : vn_obj_str_get_qstr(key);
            vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
    }
    vn_obj_t f[3] = {vn_const_none, vn_const_none, vn_const_none};
    for (size_t i = 0; i < n_args && i < 3; i++) {
        f[i] = args[i];
    }
    return property_new(f[0], f[1], f[2]);
}

// A new property with one of the three functions replaced.
static vn_obj_t property_with(vn_obj_t self_in, size_t index, vn_obj_t fun) {
    const vn_obj_property_t *self = VN_OBJ_TO_PTR(self_in);
    vn_obj_t f[3] = {self->proxy[0], self->proxy[1], self->proxy[2]};
    f[index] = fun;
    return property_new(f[0], f[1], f[2]);
}

static vn_obj_t property_getter(vn_obj_t self_in, vn_obj_t getter) {
    return property_with(self_in, 0, getter);
}
static VN_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static vn_obj_t property_setter(vn_obj_t self_in, vn_obj_t setter) {
    return property_with(self_in, 1, setter);
}
static VN_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static vn_obj_t property_deleter(vn_obj_t self_in, vn_obj_t deleter) {
    return property_with(self_in, 2, deleter);
}
static VN_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const vn_rom_map_elem_t property_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_getter), VN_ROM_PTR(&property_getter_obj)},
    {VN_ROM_QSTR(VN_QSTR_setter), VN_ROM_PTR(&property_setter_obj)},
    {VN_ROM_QSTR(VN_QSTR_deleter), VN_ROM_PTR(&property_deleter_obj)},
};
static VN_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_property, VN_QSTR_property, VN_TYPE_FLAG_NONE,
                         make_new, property_make_new,
                         locals_dict, &property_locals_dict);
