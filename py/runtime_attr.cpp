// Attribute load, store and delete, with the load-method protocol.
//
// A load fills a two-word destination: dest[0] is the value or the function, dest[1] the self
// to call it with, or null for a plain value. The interpreter's LOAD_METHOD / CALL_METHOD pair
// calls (dest[0], dest[1], args...) directly, so a method call never makes a bound-method
// object; only vn_load_attr wraps a (function, self) pair into one.
//
// Lookup order: `__class__`; `__next__` of a native iterator; the type's attr slot (which may
// answer, or leave dest[0] null, or set dest[1] to the sentinel to ask for the table search);
// the type's method table (its locals dictionary). A member found in the table is converted by
// vn_convert_member_lookup: functions bind self, static and class methods unwrap, properties
// of native types call their getter.
#include "py/objexcept.h"
#include "py/runtime.h"

// The record layouts of property and super objects (the classes' file defines the types):
// property = {base, getter, setter, deleter}, super = {base, type, obj}.
struct attr_property_view_t {
    vn_obj_base_t base;
    vn_obj_t proxy[3];
};
struct attr_super_view_t {
    vn_obj_base_t base;
    vn_obj_t type;
    vn_obj_t obj;
};

// ---- Checked methods -------------------------------------------------------------------------

// A native method fetched from its class without an instance (`list.append`): calling it
// checks that the first argument is an instance of that class before the native code sees it.
struct vn_obj_checked_fun_t {
    vn_obj_base_t base;
    const vn_obj_type_t *type;
    vn_obj_t fun;
};

static vn_obj_t checked_fun_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_checked_fun_t *self = VN_OBJ_TO_PTR(self_in);
    if (n_args > 0) {
        const vn_obj_type_t *arg_type = vn_obj_get_type(args[0]);
        // Instances of Python subclasses pass too: native methods reach their native part
        // through vn_obj_cast_to_native_base.
        if (arg_type != self->type &&
            !vn_obj_is_subclass_fast(VN_OBJ_FROM_PTR(arg_type), VN_OBJ_FROM_PTR(self->type))) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(VN_QSTR_self),
                                    static_cast<qstr>(self->type->name), static_cast<qstr>(arg_type->name));
        }
    }
    return vn_call_function_n_kw(self->fun, n_args, n_kw, args);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_checked_fun, VN_QSTR_function, VN_TYPE_FLAG_NONE,
                         call, checked_fun_call);

static vn_obj_t new_checked_fun(const vn_obj_type_t *type, vn_obj_t fun) {
    vn_obj_checked_fun_t *o = vn_obj_malloc<vn_obj_checked_fun_t>(&vn_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return VN_OBJ_FROM_PTR(o);
}

// ---- Member conversion -----------------------------------------------------------------------

// A member found in the method table of `type` (or one of its bases), looked up for `self`.
// A null self (or a type object) means the lookup was made through the class itself, without
// an instance; `type` is then the class the lookup started at, which a class method binds to.
void vn_convert_member_lookup(vn_obj_t self, const vn_obj_type_t *type, vn_obj_t member, vn_obj_t *dest) {
    const bool through_class = self == VN_OBJ_NULL || vn_obj_is_type(self, &vn_type_type);
    const vn_obj_type_t *member_type = vn_obj_get_type(member);
    if (member_type->flags & VN_TYPE_FLAG_BINDS_SELF) {
        if ((member_type->flags & VN_TYPE_FLAG_NATIVE_FUN) && (type->flags & VN_TYPE_FLAG_USER_CLASS)) {
            dest[0] = member;  // a native function stored in a Python class is a static method
        } else if (!through_class) {
            dest[0] = member;
            dest[1] = self;
        } else if ((member_type->flags & VN_TYPE_FLAG_NATIVE_FUN) && type != &vn_type_object) {
            dest[0] = new_checked_fun(type, member);  // `list.append`
        } else {
            dest[0] = member;  // a plain function of the class
        }
    } else if (member_type == &vn_type_staticmethod) {
        dest[0] = static_cast<const vn_rom_obj_static_class_method_t *>(VN_OBJ_TO_PTR(member))->fun;
    } else if (member_type == &vn_type_classmethod) {
        dest[0] = static_cast<const vn_rom_obj_static_class_method_t *>(VN_OBJ_TO_PTR(member))->fun;
        if (self == VN_OBJ_NULL) {
            dest[1] = VN_OBJ_FROM_PTR(type);
        } else {
            dest[1] = through_class ? self : VN_OBJ_FROM_PTR(vn_obj_get_type(self));
        }
    } else if (member_type == &vn_type_property && !through_class && !(type->flags & VN_TYPE_FLAG_USER_CLASS)) {
        // A property of a native type read through an instance.
        const attr_property_view_t *prop = VN_OBJ_TO_PTR(member);
        if (prop->proxy[0] == vn_const_none) {
            vn_raise_AttributeError(VN_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = vn_call_function_1(prop->proxy[0], self);
    } else {
        dest[0] = member;
    }
}

// ---- Loads -----------------------------------------------------------------------------------

// Its own iterator with a native next-item step: an iterator type, or a stream (whose step
// reads a line).
static bool type_iterates_natively(const vn_obj_type_t *type) {
    uint16_t kind = type->flags & VN_TYPE_FLAG_ITER_MASK;
    return kind == VN_TYPE_FLAG_ITER_IS_STREAM ||
           (VN_OBJ_TYPE_HAS_SLOT(type, iter) &&
            (kind == VN_TYPE_FLAG_ITER_IS_ITERNEXT || kind == VN_TYPE_FLAG_ITER_IS_CUSTOM));
}

void vn_load_method_maybe(vn_obj_t obj, qstr attr, vn_obj_t *dest) {
    dest[0] = VN_OBJ_NULL;
    dest[1] = VN_OBJ_NULL;
    const vn_obj_type_t *type = vn_obj_get_type(obj);

    if (attr == VN_QSTR___class__) {
        dest[0] = VN_OBJ_FROM_PTR(type);
        return;
    }
    if (attr == VN_QSTR___next__ && type_iterates_natively(type)) {
        dest[0] = VN_OBJ_FROM_PTR(&vn_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (VN_OBJ_TYPE_HAS_SLOT(type, attr)) {
        VN_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] == VN_OBJ_SENTINEL) {
            dest[0] = VN_OBJ_NULL;  // the slot asks for the table search
            dest[1] = VN_OBJ_NULL;
        } else if (dest[0] != VN_OBJ_NULL) {
            return;
        }
    }
    if (VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        const vn_obj_dict_t *locals = VN_OBJ_TYPE_GET_SLOT(type, locals_dict);
        VN_ASSERT(vn_obj_is_dict_or_ordereddict(VN_OBJ_FROM_PTR(locals)));
        vn_map_elem_t *elem = vn_map_lookup(const_cast<vn_map_t *>(&locals->map), VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
        if (elem != nullptr) {
            // A Python class without the special-accessors flag has no properties to honour
            // here (its instance lookup handles them); native types always honour theirs.
            if (vn_obj_is_type(elem->value, &vn_type_property) && (type->flags & VN_TYPE_FLAG_USER_CLASS) &&
                !(type->flags & VN_TYPE_FLAG_SPECIAL_ACCESSORS)) {
                return;
            }
            vn_convert_member_lookup(obj, type, elem->value, dest);
        }
    }
}

void vn_load_method(vn_obj_t base, qstr attr, vn_obj_t *dest) {
    vn_load_method_maybe(base, attr, dest);
    if (dest[0] != VN_OBJ_NULL) {
        return;
    }
    if (vn_obj_is_type(base, &vn_type_type)) {
        const vn_obj_type_t *t = VN_OBJ_TO_PTR(base);
        vn_raise_msg_varg(&vn_type_AttributeError, VN_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          static_cast<qstr>(t->name), attr);
    }
    vn_raise_msg_varg(&vn_type_AttributeError, VN_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      vn_obj_get_type_str(base), attr);
}

void vn_load_method_protected(vn_obj_t obj, qstr attr, vn_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        if (!catch_all_exc && !vn_obj_exception_match(nlr.ret_val, &vn_type_AttributeError)) {
            nlr_jump(nlr.ret_val);
        }
        dest[0] = VN_OBJ_NULL;
        dest[1] = VN_OBJ_NULL;
    }
}

vn_obj_t vn_load_attr(vn_obj_t base, qstr attr) {
    vn_obj_t dest[2];
    vn_load_method(base, attr, dest);
    if (dest[1] == VN_OBJ_NULL) {
        return dest[0];
    }
    return vn_obj_new_bound_meth(dest[0], dest[1]);
}

void vn_load_super_method(qstr attr, vn_obj_t *dest) {
    // A super object that lives only for this lookup: the result refers to the function and
    // the instance, never to the super object itself.
    attr_super_view_t sup = {{&vn_type_super}, dest[1], dest[2]};
    vn_load_method(VN_OBJ_FROM_PTR(&sup), attr, dest);
}

// ---- Stores ----------------------------------------------------------------------------------

void vn_store_attr(vn_obj_t base, qstr attr, vn_obj_t value) {
    const vn_obj_type_t *type = vn_obj_get_type(base);
    if (VN_OBJ_TYPE_HAS_SLOT(type, attr)) {
        vn_obj_t dest[2] = {VN_OBJ_SENTINEL, value};
        VN_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == VN_OBJ_NULL) {
            return;
        }
    }
    // A property in the method table of the type.
    if (VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        const vn_obj_dict_t *locals = VN_OBJ_TYPE_GET_SLOT(type, locals_dict);
        vn_map_elem_t *elem = vn_map_lookup(const_cast<vn_map_t *>(&locals->map), VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
        if (elem != nullptr && vn_obj_is_type(elem->value, &vn_type_property)) {
            const attr_property_view_t *prop = VN_OBJ_TO_PTR(elem->value);
            if (value == VN_OBJ_NULL) {
                if (prop->proxy[2] != vn_const_none) {
                    vn_call_function_1(prop->proxy[2], base);
                    return;
                }
            } else if (prop->proxy[1] != vn_const_none) {
                vn_call_function_2(prop->proxy[1], base, value);
                return;
            }
        }
    }
    vn_raise_msg_varg(&vn_type_AttributeError, VN_ERROR_TEXT("can't set attribute '%q'"), attr);
}
