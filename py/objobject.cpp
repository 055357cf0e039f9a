// The type `object`: the bare object made by object(), and the four methods that Python classes
// reach explicitly (object.__init__, object.__new__, object.__setattr__, object.__delattr__),
// typically through super() from a class that overrides them. The class walk never searches
// `object` as a base, so these never shadow anything.
#include "py/objtype.h"
#include "py/runtime.h"

static vn_obj_t object_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)args;
    vn_arg_check_num(n_args, n_kw, 0, 0, false);
    return VN_OBJ_FROM_PTR(vn_obj_malloc<vn_obj_empty_t>(type));
}

static vn_obj_t object___init__(vn_obj_t self) {
    (void)self;
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static vn_obj_t object___new__(vn_obj_t cls) {
    if (!vn_obj_is_type(cls, &vn_type_type) ||
        !vn_type_is_user_class(static_cast<const vn_obj_type_t *>(VN_OBJ_TO_PTR(cls)))) {
        vn_raise_TypeError(VN_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    return vn_obj_new_instance(static_cast<const vn_obj_type_t *>(VN_OBJ_TO_PTR(cls)), nullptr);
}
static VN_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
static VN_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, &object___new___fun_obj);

// The member map of an instance of a Python class, and the name as an interned string.
static vn_map_t *members_of(vn_obj_t self, vn_obj_t name, qstr *attr) {
    if (!VN_OBJ_IS_OBJ(self) || self == VN_OBJ_NULL || !vn_type_is_user_class(vn_obj_get_type(self))) {
        vn_raise_TypeError(VN_ERROR_TEXT("arg must be user-type"));
    }
    if (!vn_obj_is_str(name)) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    *attr = vn_obj_str_get_qstr(name);
    return &static_cast<vn_obj_instance_t *>(VN_OBJ_TO_PTR(self))->members;
}

static vn_obj_t object___setattr__(vn_obj_t self, vn_obj_t name, vn_obj_t value) {
    qstr attr;
    vn_map_t *members = members_of(self, name, &attr);
    vn_map_lookup(members, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static vn_obj_t object___delattr__(vn_obj_t self, vn_obj_t name) {
    qstr attr;
    vn_map_t *members = members_of(self, name, &attr);
    if (vn_map_lookup(members, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        vn_raise_AttributeError(VN_ERROR_TEXT("no such attribute"));
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const vn_rom_map_elem_t object_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR___init__), VN_ROM_PTR(&object___init___obj)},
    {VN_ROM_QSTR(VN_QSTR___new__), VN_ROM_PTR(&object___new___obj)},
    {VN_ROM_QSTR(VN_QSTR___setattr__), VN_ROM_PTR(&object___setattr___obj)},
    {VN_ROM_QSTR(VN_QSTR___delattr__), VN_ROM_PTR(&object___delattr___obj)},
};
static VN_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_object, VN_QSTR_object, VN_TYPE_FLAG_NONE,
                         make_new, object_make_new,
                         locals_dict, &object_locals_dict);
