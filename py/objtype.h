// Classes defined in Python, their instances, and the types `type`, `super`, `property`,
// `staticmethod` and `classmethod`.
//
// A Python class is an ordinary type record (py/obj.h), built at run time in a heap block with
// all twelve slots. Its slot functions are generic: each looks up the matching special method
// in the class and its bases and calls it. An instance is a vn_obj_instance_t: its attribute
// map and, when the class derives from a native type such as `list` or `Exception`, one word
// holding the embedded native object that does the native work.
//
// Invariants:
//  * a class has a native base iff its instances carry one subobj word; that word holds the
//    native object, or the placeholder (the native-base initialiser object) until the native
//    object is made, by super().__init__() or right after __init__ returns;
//  * the class dictionary is the very dictionary given to type(); its `locals_dict` slot
//    points at it, and it is changed only through class attribute stores, which keep the
//    special-accessors flag right;
//  * VN_TYPE_FLAG_SPECIAL_ACCESSORS is set on a class when it or any base has a property, a
//    descriptor, __setattr__ or __delattr__. Without it instance stores go straight to the
//    member map; that is why such a method may not be added to a class once it is subclassed.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct vn_obj_instance_t {
    vn_obj_base_t base;  // the class
    vn_map_t members;    // instance attributes
    vn_obj_t subobj[];   // zero words, or one: the native base object
};
static_assert(sizeof(vn_obj_instance_t) == 4 * sizeof(void *), "header of an instance is one block");

// A property: getter, setter and deleter, each None when absent.
struct vn_obj_property_t {
    vn_obj_base_t base;
    vn_obj_t proxy[3];
};

// A super object: the class whose bases are searched, and the instance (or class) bound.
struct vn_obj_super_t {
    vn_obj_base_t base;
    vn_obj_t type;
    vn_obj_t obj;
};

// A staticmethod or classmethod object has the layout vn_rom_obj_static_class_method_t.

// True for a type record created by a class statement or type().
inline bool vn_type_is_user_class(const vn_obj_type_t *type) {
    return (type->flags & VN_TYPE_FLAG_USER_CLASS) != 0;
}

// type(name, bases, dict): a new class.
vn_obj_t vn_obj_new_type(qstr name, vn_obj_t bases_tuple, vn_obj_t locals_dict);

// A new instance of a Python class: empty members; when the class has a native base its
// record is written to *native_base and subobj[0] holds the placeholder.
vn_obj_t vn_obj_new_instance(const vn_obj_type_t *cls, const vn_obj_type_t **native_base);

// The generic slots of every Python class.
vn_obj_t vn_obj_instance_make_new(const vn_obj_type_t *self, size_t n_args, size_t n_kw, const vn_obj_t *args);
void vn_obj_instance_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest);
vn_obj_t vn_obj_instance_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args);
vn_obj_t vn_obj_instance_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf);
bool vn_obj_instance_is_callable(vn_obj_t self_in);

// issubclass()-style test with classinfo a type or a tuple of types (TypeError otherwise).
bool vn_obj_is_subclass(vn_obj_t object, vn_obj_t classinfo);

// The native type that instances of cls embed, or null (object and Python classes without a
// native base). Raises TypeError when the bases bring more than one.
const vn_obj_type_t *vn_type_find_native_base(const vn_obj_type_t *cls);

// The built-in functions of this file (entries of the builtins table).
VN_DECLARE_CONST_FUN_OBJ_2(vn_builtin_isinstance_obj);
VN_DECLARE_CONST_FUN_OBJ_2(vn_builtin_issubclass_obj);
VN_DECLARE_CONST_FUN_OBJ_VAR(vn_builtin___build_class___obj);
