// Python classes and their instances: class creation, the class-attribute walk, the generic
// slots that forward operations to special methods, construction, super(), and the subclass
// tests.
//
// The walk (class_lookup) is depth-first and left to right over the bases, not C3: for a
// class D(B, C) with B(A) and C(A) the order is D, B, A, C. `object` is never searched as a
// base; its methods are reached only explicitly (object.__init__, super()). A native type in
// the walk answers in one of two ways:
//  * with the native sentinel, when the lookup names a slot (slot_offset) that the native type
//    has: the caller then runs that slot on the instance's native object;
//  * with a member of its method table, bound to the instance's native object, so that native
//    code only ever sees its own record. Before the native object exists (an __init__ that has
//    not called super().__init__() yet) such a member raises NotImplementedError.
//
// Rules every function here keeps:
//  * an instance's subobj word is read only when its class derives from a native type (the
//    walk reaches a native type only through bases of the instance's class, which super()
//    checks too);
//  * any lookup may run Python code (properties, __getattr__, descriptors), so nothing read
//    from a map is used after a call without being read again.
#include "py/objtype.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/vnprint.h"

#define SLOT_OFFSET(slot) (offsetof(vn_obj_type_t, slot_index_##slot))

static vn_obj_t native_base_init_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args);

// The native-base initialiser. It is also the placeholder in subobj[0] of an instance whose
// native object has not been made yet: a unique constant that super().__init__ resolves to.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_native_base_init, VN_QSTR_function, VN_TYPE_FLAG_NONE,
                         call, native_base_init_call);
static const vn_obj_base_t native_base_init_obj = {&vn_type_native_base_init};
#define NATIVE_BASE_PLACEHOLDER (VN_OBJ_FROM_PTR(&native_base_init_obj))

// ---- Small helpers ---------------------------------------------------------------------------

static const vn_obj_type_t *type_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_type));
    return VN_OBJ_TO_PTR(o);
}

static vn_obj_full_type_t *mutable_class(const vn_obj_type_t *t) {
    // Only Python classes live on the heap; built-in type records are read-only.
    VN_ASSERT(vn_type_is_user_class(t));
    return reinterpret_cast<vn_obj_full_type_t *>(const_cast<vn_obj_type_t *>(t));
}

static vn_obj_instance_t *instance_ptr(vn_obj_t o) {
    VN_ASSERT(VN_OBJ_IS_OBJ(o) && o != VN_OBJ_NULL && vn_type_is_user_class(vn_obj_get_type(o)));
    return VN_OBJ_TO_PTR(o);
}

static bool is_instance_of_user_class(vn_obj_t o) {
    return VN_OBJ_IS_OBJ(o) && o != VN_OBJ_NULL && vn_type_is_user_class(vn_obj_get_type(o));
}

VN_NORETURN static void raise_native_not_ready() {
    vn_raise_NotImplementedError(VN_ERROR_TEXT("Call super().__init__() before accessing native object."));
}

// The single type or the tuple of types in a type's parent slot, as an array.
static size_t type_parents(const vn_obj_type_t *t, const vn_obj_t **items, vn_obj_t *single) {
    if (!VN_OBJ_TYPE_HAS_SLOT(t, parent)) {
        return 0;
    }
    vn_obj_t parent = VN_OBJ_FROM_PTR(VN_OBJ_TYPE_GET_SLOT(t, parent));
    if (vn_obj_is_type(parent, &vn_type_tuple)) {
        const vn_obj_tuple_t *bases = VN_OBJ_TO_PTR(parent);
        *items = bases->items;
        return bases->len;
    }
    *single = parent;
    *items = single;
    return 1;
}

// Calls a (function, self-or-null) pair from a lookup with the given arguments.
static vn_obj_t call_member(const vn_obj_t *member, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    if (member[1] == VN_OBJ_NULL) {
        return vn_call_function_n_kw(member[0], n_args, n_kw, args);
    }
    return vn_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
}

// Whether the value has the named method. A class stored as a value is never taken for a
// descriptor: its own methods (found through the class) are not methods of the value.
static bool value_has_method(vn_obj_t value, qstr name, vn_obj_t *dest) {
    dest[0] = VN_OBJ_NULL;
    dest[1] = VN_OBJ_NULL;
    if (vn_obj_is_type(value, &vn_type_type)) {
        return false;
    }
    vn_load_method_protected(value, name, dest, true);
    return dest[0] != VN_OBJ_NULL;
}

// A class member that makes instance attribute access look at the class first.
static bool is_special_accessor(vn_obj_t key, vn_obj_t value) {
    if (key == VN_OBJ_NEW_QSTR(VN_QSTR___setattr__) || key == VN_OBJ_NEW_QSTR(VN_QSTR___delattr__)) {
        return true;
    }
    if (vn_obj_is_type(value, &vn_type_property)) {
        return true;
    }
    vn_obj_t dest[2];
    return value_has_method(value, VN_QSTR___get__, dest) || value_has_method(value, VN_QSTR___set__, dest) ||
           value_has_method(value, VN_QSTR___delete__, dest);
}

// ---- Native bases ----------------------------------------------------------------------------

// `object` counts 0, a native type 1 (remembered in *found), a Python class the sum over its
// bases.
static size_t count_native_bases(const vn_obj_type_t *t, const vn_obj_type_t **found) {
    if (t == &vn_type_object) {
        return 0;
    }
    if (!vn_type_is_user_class(t)) {
        *found = t;
        return 1;
    }
    vn_cstack_check();
    vn_obj_t single;
    const vn_obj_t *items = nullptr;  // unread when there are no parents
    size_t n = type_parents(t, &items, &single);
    size_t count = 0;
    for (size_t i = 0; i < n; i++) {
        count += count_native_bases(type_ptr(items[i]), found);
    }
    return count;
}

const vn_obj_type_t *vn_type_find_native_base(const vn_obj_type_t *cls) {
    const vn_obj_type_t *found = nullptr;
    size_t count = count_native_bases(cls, &found);
    if (count > 1) {
        vn_raise_TypeError(VN_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    return count == 0 ? nullptr : found;
}

vn_obj_t vn_obj_cast_to_native_base(vn_obj_t self_in, vn_obj_t native_type) {
    const vn_obj_type_t *self_type = vn_obj_get_type(self_in);
    if (VN_OBJ_FROM_PTR(self_type) == native_type) {
        return self_in;
    }
    // Only instances of Python classes embed a native object, and only of a native type other
    // than `object`.
    if (!vn_type_is_user_class(self_type) || native_type == VN_OBJ_FROM_PTR(&vn_type_object) ||
        !vn_obj_is_type(native_type, &vn_type_type) || vn_type_is_user_class(type_ptr(native_type)) ||
        !vn_obj_is_subclass_fast(VN_OBJ_FROM_PTR(self_type), native_type)) {
        return VN_OBJ_NULL;
    }
    vn_obj_t native = instance_ptr(self_in)->subobj[0];
    if (native == NATIVE_BASE_PLACEHOLDER) {
        raise_native_not_ready();
    }
    return native;
}

// The native object of an instance whose class derives from a native type.
static vn_obj_t instance_native(vn_obj_t self_in) {
    VN_ASSERT(vn_type_find_native_base(vn_obj_get_type(self_in)) != nullptr);
    vn_obj_t native = instance_ptr(self_in)->subobj[0];
    if (native == NATIVE_BASE_PLACEHOLDER) {
        raise_native_not_ready();
    }
    return native;
}

static vn_obj_t native_base_init_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)self_in;
    const vn_obj_type_t *native_base = nullptr;
    if (n_args >= 1 && is_instance_of_user_class(args[0])) {
        native_base = vn_type_find_native_base(vn_obj_get_type(args[0]));
    }
    if (native_base == nullptr) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    vn_obj_t native = VN_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, args + 1);
    instance_ptr(args[0])->subobj[0] = native;
    return vn_const_none;
}

vn_obj_t vn_obj_new_instance(const vn_obj_type_t *cls, const vn_obj_type_t **native_base) {
    const vn_obj_type_t *nb = vn_type_find_native_base(cls);
    vn_obj_instance_t *o = vn_obj_malloc_var<vn_obj_instance_t, vn_obj_t>(cls, nb != nullptr ? 1 : 0);
    vn_map_init(&o->members, 0);
    if (nb != nullptr) {
        o->subobj[0] = NATIVE_BASE_PLACEHOLDER;
    }
    if (native_base != nullptr) {
        *native_base = nb;
    }
    return VN_OBJ_FROM_PTR(o);
}

// ---- Native methods fetched through a class --------------------------------------------------

// `list.append` or `L.append` for a Python subclass L of list: a native function checked
// against the native type that defines it. An instance of a Python subclass passes the check
// and is replaced by its native object, so that the native code sees its own record.
struct native_method_t {
    vn_obj_base_t base;
    const vn_obj_type_t *type;
    vn_obj_t fun;
};

static vn_obj_t native_method_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const native_method_t *self = VN_OBJ_TO_PTR(self_in);
    if (n_args == 0) {
        return vn_call_function_n_kw(self->fun, n_args, n_kw, args);
    }
    const vn_obj_type_t *arg_type = vn_obj_get_type(args[0]);
    if (arg_type == self->type) {
        return vn_call_function_n_kw(self->fun, n_args, n_kw, args);
    }
    vn_obj_t native = vn_obj_cast_to_native_base(args[0], VN_OBJ_FROM_PTR(self->type));
    if (native == VN_OBJ_NULL) {
        // A native subtype (OrderedDict for a dict method) shares its base's layout.
        if (vn_type_is_user_class(arg_type) ||
            !vn_obj_is_subclass_fast(VN_OBJ_FROM_PTR(arg_type), VN_OBJ_FROM_PTR(self->type))) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(VN_QSTR_self),
                                    static_cast<qstr>(self->type->name), static_cast<qstr>(arg_type->name));
        }
        return vn_call_function_n_kw(self->fun, n_args, n_kw, args);
    }
    size_t n_words = n_args + 2 * n_kw;
    vn_obj_t *copy = vn_pystack_new<vn_obj_t>(n_words);
    memcpy(copy, args, n_words * sizeof(vn_obj_t));
    copy[0] = native;
    vn_obj_t result = vn_call_function_n_kw(self->fun, n_args, n_kw, copy);
    vn_pystack_free(copy);
    return result;
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_native_method, VN_QSTR_function, VN_TYPE_FLAG_NONE,
                         call, native_method_call);

// A member found on `owner` through a class access (A.x) starting at class `cls`: functions
// stay unbound, a classmethod binds the class the access started at, a native method of a
// native type is checked against that type.
static void convert_for_class(vn_obj_t cls, const vn_obj_type_t *owner, vn_obj_t member, vn_obj_t *dest) {
    const vn_obj_type_t *member_type = vn_obj_get_type(member);
    if ((member_type->flags & VN_TYPE_FLAG_BINDS_SELF) && (member_type->flags & VN_TYPE_FLAG_NATIVE_FUN) &&
        !vn_type_is_user_class(owner) && owner != &vn_type_object) {
        native_method_t *m = vn_obj_malloc<native_method_t>(&vn_type_native_method);
        m->type = owner;
        m->fun = member;
        dest[0] = VN_OBJ_FROM_PTR(m);
    } else if (member_type == &vn_type_staticmethod) {
        dest[0] = static_cast<const vn_rom_obj_static_class_method_t *>(VN_OBJ_TO_PTR(member))->fun;
    } else if (member_type == &vn_type_classmethod) {
        dest[0] = static_cast<const vn_rom_obj_static_class_method_t *>(VN_OBJ_TO_PTR(member))->fun;
        dest[1] = cls;
    } else {
        dest[0] = member;
    }
}

// ---- The class lookup ------------------------------------------------------------------------

struct class_lookup_data {
    // is_type false: the instance the lookup is for (normally an instance of a Python class;
    // a native object is used as it is). is_type true: the class the access started at.
    vn_obj_t obj;
    qstr attr;
    size_t slot_offset;  // offset of a slot-index byte in vn_obj_type_t, or 0
    vn_obj_t *dest;
    bool is_type;
    // Out: the native type that answered with the sentinel.
    const vn_obj_type_t *native_type;
};

static bool native_type_has_slot(const vn_obj_type_t *t, size_t slot_offset) {
    if (reinterpret_cast<const uint8_t *>(t)[slot_offset] != 0) {
        return true;
    }
    return slot_offset == SLOT_OFFSET(iter) && (t->flags & VN_TYPE_FLAG_ITER_MASK) != 0;
}

// What the lookup's object is for native code: the instance's native object, or the object
// itself when it is native already. Null while the native object has not been made.
static vn_obj_t lookup_native_self(const class_lookup_data *lookup) {
    if (!is_instance_of_user_class(lookup->obj)) {
        return lookup->obj;
    }
    VN_ASSERT(vn_type_find_native_base(vn_obj_get_type(lookup->obj)) != nullptr);
    vn_obj_t native = instance_ptr(lookup->obj)->subobj[0];
    return native == NATIVE_BASE_PLACEHOLDER ? VN_OBJ_NULL : native;
}

// A member found in the class dictionary of `owner`. A property is left unconverted in
// dest[0]; dest[1] then holds the object its functions take when that is not the instance
// itself (the native object, for a property of a native type), else null.
static void found_member(class_lookup_data *lookup, const vn_obj_type_t *owner, vn_obj_t member) {
    vn_obj_t *dest = lookup->dest;
    if (lookup->is_type) {
        convert_for_class(lookup->obj, owner, member, dest);
        return;
    }
    bool native_owner = !vn_type_is_user_class(owner) && owner != &vn_type_object;
    vn_obj_t self = lookup->obj;
    if (native_owner && self != VN_OBJ_NULL) {
        self = lookup_native_self(lookup);
        if (self == VN_OBJ_NULL) {
            raise_native_not_ready();
        }
    }
    if (vn_obj_is_type(member, &vn_type_property)) {
        dest[0] = member;
        dest[1] = self != lookup->obj ? self : VN_OBJ_NULL;
        return;
    }
    vn_convert_member_lookup(self, owner, member, dest);
}

static void class_lookup(class_lookup_data *lookup, const vn_obj_type_t *type) {
    VN_ASSERT(lookup->dest[0] == VN_OBJ_NULL && lookup->dest[1] == VN_OBJ_NULL);
    vn_cstack_check();
    for (;;) {
        bool native = !vn_type_is_user_class(type);
        if (lookup->slot_offset != 0 && native && native_type_has_slot(type, lookup->slot_offset)) {
            lookup->dest[0] = VN_OBJ_SENTINEL;
            lookup->native_type = type;
            return;
        }
        if (VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            const vn_obj_dict_t *locals = VN_OBJ_TYPE_GET_SLOT(type, locals_dict);
            VN_ASSERT(vn_obj_is_dict_or_ordereddict(VN_OBJ_FROM_PTR(locals)));
            vn_map_elem_t *elem =
                vn_map_lookup(const_cast<vn_map_t *>(&locals->map), VN_OBJ_NEW_QSTR(lookup->attr), VN_MAP_LOOKUP);
            if (elem != nullptr) {
                found_member(lookup, type, elem->value);
                return;
            }
        }
        if (lookup->obj != VN_OBJ_NULL && !lookup->is_type && native && type != &vn_type_object) {
            // The native object may answer through its own attr slot.
            vn_obj_t native_self = lookup_native_self(lookup);
            if (native_self != VN_OBJ_NULL) {
                vn_load_method_maybe(native_self, lookup->attr, lookup->dest);
                if (lookup->dest[0] != VN_OBJ_NULL) {
                    return;
                }
            }
        }
        if (!VN_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        vn_obj_t parent = VN_OBJ_FROM_PTR(VN_OBJ_TYPE_GET_SLOT(type, parent));
        if (vn_obj_is_type(parent, &vn_type_tuple)) {
            const vn_obj_tuple_t *bases = VN_OBJ_TO_PTR(parent);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const vn_obj_type_t *base = type_ptr(bases->items[i]);
                if (base == &vn_type_object) {
                    continue;
                }
                class_lookup(lookup, base);
                if (lookup->dest[0] != VN_OBJ_NULL) {
                    return;
                }
            }
            type = type_ptr(bases->items[bases->len - 1]);
        } else {
            type = type_ptr(parent);
        }
        if (type == &vn_type_object) {
            return;
        }
    }
}

// A lookup on an instance, from its own class.
static void instance_lookup(vn_obj_t self_in, qstr attr, size_t slot_offset, vn_obj_t *dest,
                            const vn_obj_type_t **native_type = nullptr) {
    dest[0] = VN_OBJ_NULL;
    dest[1] = VN_OBJ_NULL;
    class_lookup_data lookup = {self_in, attr, slot_offset, dest, false, nullptr};
    class_lookup(&lookup, vn_obj_get_type(self_in));
    if (native_type != nullptr) {
        *native_type = lookup.native_type;
    }
}

// ---- Instances: special methods onto slots ---------------------------------------------------

// str and the last line of a traceback ("Name: message") take __str__; every other kind
// __repr__.
static void instance_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    unsigned base_kind = kind & ~PRINT_EXC_SUBCLASS;
    bool str_form = base_kind == PRINT_STR || base_kind == PRINT_EXC;
    const vn_obj_type_t *native_type = nullptr;
    vn_obj_t member[2];
    instance_lookup(self_in, str_form ? VN_QSTR___str__ : VN_QSTR___repr__, SLOT_OFFSET(print), member, &native_type);
    // Until the native object is made (inside an __init__ before super().__init__()), the
    // instance prints in the default form.
    vn_obj_t native = VN_OBJ_NULL;
    if (member[0] == VN_OBJ_SENTINEL) {
        native = instance_ptr(self_in)->subobj[0];
        if (native == NATIVE_BASE_PLACEHOLDER) {
            member[0] = VN_OBJ_NULL;
            native = VN_OBJ_NULL;
        }
    }
    if (str_form && (member[0] == VN_OBJ_NULL || member[0] == VN_OBJ_SENTINEL)) {
        // No __str__ of its own: the str form is the repr. A native base answers str itself
        // unless a Python class closer in the walk defines __repr__ (a list subclass with a
        // __repr__ prints through it); an exception base always prints its message.
        bool native_str = member[0] == VN_OBJ_SENTINEL;
        if (!native_str || !vn_obj_is_native_exception_instance(native)) {
            vn_obj_t repr[2];
            instance_lookup(self_in, VN_QSTR___repr__, SLOT_OFFSET(print), repr);
            if (repr[0] != VN_OBJ_NULL && repr[0] != VN_OBJ_SENTINEL) {
                member[0] = repr[0];
                member[1] = repr[1];
            }
        }
    }
    if (member[0] == VN_OBJ_SENTINEL) {
        if (vn_obj_is_native_exception_instance(native)) {
            if (base_kind != PRINT_STR) {
                vn_printf(print, "%q", static_cast<qstr>(vn_obj_get_type(self_in)->name));
            }
            kind = static_cast<vn_print_kind_t>(kind | PRINT_EXC_SUBCLASS);
        }
        VN_OBJ_TYPE_GET_SLOT(native_type, print)(print, native, kind);
        return;
    }
    if (member[0] != VN_OBJ_NULL) {
        vn_obj_t text = call_member(member, 0, 0, nullptr);
        if (base_kind == PRINT_EXC) {
            vn_printf(print, "%q: ", static_cast<qstr>(vn_obj_get_type(self_in)->name));
        }
        vn_obj_print_helper(print, text, PRINT_STR);
        return;
    }
    vn_printf(print, "<%q object at %p>", static_cast<qstr>(vn_obj_get_type(self_in)->name),
              reinterpret_cast<void *>(self_in));
}

static vn_obj_t instance_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    VN_ASSERT(op < VN_UNARY_OP_NUM);
    qstr name = vn_unary_op_method_name[op];
    if (name == VN_QSTRnull) {
        return VN_OBJ_NULL;
    }
    const vn_obj_type_t *native_type = nullptr;
    vn_obj_t member[2];
    instance_lookup(self_in, name, SLOT_OFFSET(unary_op), member, &native_type);
    if (member[0] == VN_OBJ_SENTINEL) {
        vn_obj_t native = instance_native(self_in);
        vn_obj_t result = VN_OBJ_TYPE_GET_SLOT(native_type, unary_op)(op, native);
        // A number type leaves its own conversions to the converters, which take the native
        // value itself (float(x) of a float subclass is its float).
        if (result == VN_OBJ_NULL &&
            ((op == VN_UNARY_OP_INT_MAYBE && vn_obj_is_integer(native)) ||
             (op == VN_UNARY_OP_FLOAT_MAYBE && vn_obj_is_float(native)) ||
             (op == VN_UNARY_OP_COMPLEX_MAYBE && vn_obj_is_type(native, &vn_type_complex)))) {
            return native;
        }
        return result;
    }
    if (member[0] == VN_OBJ_NULL) {
        if (op != VN_UNARY_OP_HASH) {
            return VN_OBJ_NULL;
        }
        // No __hash__: a class that defines equality is unhashable, any other hashes by
        // identity (the same rule as objects whose type has no unary_op slot).
        vn_obj_t eq[2];
        instance_lookup(self_in, VN_QSTR___eq__, 0, eq);
        if (eq[0] != VN_OBJ_NULL) {
            return VN_OBJ_NULL;
        }
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(self_in & 0x3fffffff));
    }
    if (op == VN_UNARY_OP_HASH && member[0] == vn_const_none) {
        return VN_OBJ_NULL;  // `__hash__ = None` marks a class unhashable
    }
    vn_obj_t result = call_member(member, 0, 0, nullptr);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(vn_obj_is_true(result));
        case VN_UNARY_OP_HASH:
            return vn_obj_new_int(vn_obj_get_int_truncated(result));
        case VN_UNARY_OP_LEN: {
            // Every caller reads a length as a small integer.
            vn_int_t len = vn_obj_get_int(result);
            if (len < 0) {
                vn_raise_ValueError(VN_ERROR_TEXT("__len__() should return >= 0"));
            }
            if (len > VN_SMALL_INT_MAX) {
                vn_raise_OverflowError_varg(VN_ERROR_TEXT("__len__() result too large"));
            }
            return VN_OBJ_NEW_SMALL_INT(len);
        }
        case VN_UNARY_OP_INT_MAYBE:
            if (!vn_obj_is_int(result)) {
                vn_raise_msg(&vn_type_TypeError, nullptr);
            }
            return result;
        default:
            return result;
    }
}

static vn_obj_t instance_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    if (op >= VN_BINARY_OP_NUM_RUNTIME) {
        return VN_OBJ_NULL;
    }
    qstr name = vn_binary_op_method_name[op];
    if (name == VN_QSTRnull) {
        return VN_OBJ_NULL;  // other in-place forms fall back to the plain operator
    }
    const vn_obj_type_t *native_type = nullptr;
    vn_obj_t member[2];
    instance_lookup(lhs_in, name, SLOT_OFFSET(binary_op), member, &native_type);
    if (member[0] == VN_OBJ_SENTINEL) {
        return VN_OBJ_TYPE_GET_SLOT(native_type, binary_op)(op, instance_native(lhs_in), rhs_in);
    }
    if (member[0] == VN_OBJ_NULL) {
        return VN_OBJ_NULL;
    }
    vn_obj_t result = call_member(member, 1, 0, &rhs_in);
    if (result == vn_const_notimplemented) {
        return VN_OBJ_NULL;
    }
    if (op == VN_BINARY_OP_CONTAINS) {
        return vn_obj_new_bool(vn_obj_is_true(result));
    }
    return result;
}

vn_obj_t vn_obj_instance_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *native_type = nullptr;
    vn_obj_t member[2];
    instance_lookup(self_in, VN_QSTR___call__, SLOT_OFFSET(call), member, &native_type);
    if (member[0] == VN_OBJ_SENTINEL) {
        return VN_OBJ_TYPE_GET_SLOT(native_type, call)(instance_native(self_in), n_args, n_kw, args);
    }
    if (member[0] == VN_OBJ_NULL) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("'%q' object isn't callable"),
                                static_cast<qstr>(vn_obj_get_type(self_in)->name));
    }
    return call_member(member, n_args, n_kw, args);
}

bool vn_obj_instance_is_callable(vn_obj_t self_in) {
    vn_obj_t member[2];
    instance_lookup(self_in, VN_QSTR___call__, SLOT_OFFSET(call), member);
    return member[0] != VN_OBJ_NULL;
}

static vn_obj_t instance_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    qstr name = value == VN_OBJ_NULL       ? VN_QSTR___delitem__
                : value == VN_OBJ_SENTINEL ? VN_QSTR___getitem__
                                           : VN_QSTR___setitem__;
    const vn_obj_type_t *native_type = nullptr;
    vn_obj_t member[2];
    instance_lookup(self_in, name, SLOT_OFFSET(subscr), member, &native_type);
    if (member[0] == VN_OBJ_SENTINEL) {
        // The native object itself: native subscript code never sees the instance record.
        return VN_OBJ_TYPE_GET_SLOT(native_type, subscr)(instance_native(self_in), index, value);
    }
    if (member[0] == VN_OBJ_NULL) {
        return VN_OBJ_NULL;
    }
    if (value == VN_OBJ_SENTINEL) {
        return call_member(member, 1, 0, &index);
    }
    if (value == VN_OBJ_NULL) {
        call_member(member, 1, 0, &index);
    } else {
        vn_obj_t args[2] = {index, value};
        call_member(member, 2, 0, args);
    }
    return vn_const_none;
}

vn_obj_t vn_obj_instance_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    vn_obj_t member[2];
    instance_lookup(self_in, VN_QSTR___iter__, SLOT_OFFSET(iter), member);
    if (member[0] == VN_OBJ_SENTINEL) {
        // A native iterator is its own iterator; anything else gives one.
        return vn_getiter(instance_native(self_in), iter_buf);
    }
    if (member[0] == VN_OBJ_NULL) {
        return VN_OBJ_NULL;
    }
    return call_member(member, 0, 0, nullptr);
}

static int instance_get_buffer(vn_obj_t self_in, vn_buffer_info_t *bufinfo, vn_uint_t flags) {
    const vn_obj_type_t *native_base = vn_type_find_native_base(vn_obj_get_type(self_in));
    if (native_base == nullptr || !VN_OBJ_TYPE_HAS_SLOT(native_base, buffer)) {
        return 1;
    }
    vn_obj_t native = instance_ptr(self_in)->subobj[0];
    if (native == NATIVE_BASE_PLACEHOLDER) {
        return 1;
    }
    return VN_OBJ_TYPE_GET_SLOT(native_base, buffer)(native, bufinfo, flags);
}

// ---- Instances: attributes -------------------------------------------------------------------

// A read-only dictionary holding a copy of a map.
static vn_obj_t new_readonly_dict_copy(const vn_map_t *map) {
    vn_obj_dict_t *d = vn_obj_malloc<vn_obj_dict_t>(&vn_type_dict);
    vn_map_elem_t *table = nullptr;
    if (map->alloc > 0) {
        table = m_new<vn_map_elem_t>(map->alloc);
        memcpy(table, map->table, map->alloc * sizeof(vn_map_elem_t));
    }
    d->map.all_keys_are_qstrs = map->all_keys_are_qstrs;
    d->map.is_ordered = map->is_ordered;
    d->map.is_fixed = 1;
    d->map.used = map->used;
    d->map.alloc = map->alloc;
    d->map.table = table;
    return VN_OBJ_FROM_PTR(d);
}

// Names for which a missing attribute does not fall back to __getattr__ (the descriptor and
// attribute-hook protocol itself).
static bool getattr_exempt(qstr attr) {
    switch (attr) {
        case VN_QSTR___getattr__:
        case VN_QSTR___delete__:
        case VN_QSTR___get__:
        case VN_QSTR___set__:
        case VN_QSTR___delattr__:
        case VN_QSTR___set_name__:
        case VN_QSTR___setattr__:
            return true;
        default:
            return false;
    }
}

static void instance_load_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    vn_obj_instance_t *self = instance_ptr(self_in);
    vn_map_elem_t *elem = vn_map_lookup(&self->members, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == VN_QSTR___dict__) {
        dest[0] = new_readonly_dict_copy(&self->members);
        return;
    }
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    instance_lookup(self_in, attr, 0, dest);
    if (dest[0] != VN_OBJ_NULL) {
        if (vn_obj_is_type(dest[0], &vn_type_property)) {
            vn_obj_t target = dest[1] != VN_OBJ_NULL ? dest[1] : self_in;
            dest[1] = VN_OBJ_NULL;
            if (type->flags & VN_TYPE_FLAG_SPECIAL_ACCESSORS) {
                const vn_obj_property_t *prop = VN_OBJ_TO_PTR(dest[0]);
                if (prop->proxy[0] == vn_const_none) {
                    vn_raise_AttributeError(VN_ERROR_TEXT("unreadable attribute"));
                }
                dest[0] = vn_call_function_1(prop->proxy[0], target);
            }
            return;
        }
        vn_obj_t get[2];
        if ((type->flags & VN_TYPE_FLAG_SPECIAL_ACCESSORS) && dest[1] == VN_OBJ_NULL &&
            value_has_method(dest[0], VN_QSTR___get__, get)) {
            vn_obj_t args[2] = {self_in, VN_OBJ_FROM_PTR(type)};
            dest[0] = call_member(get, 2, 0, args);
        }
        return;
    }
    if (!getattr_exempt(attr)) {
        vn_obj_t getattr[2];
        instance_lookup(self_in, VN_QSTR___getattr__, 0, getattr);
        if (getattr[0] != VN_OBJ_NULL) {
            vn_obj_t name = VN_OBJ_NEW_QSTR(attr);
            dest[0] = call_member(getattr, 1, 0, &name);
            dest[1] = VN_OBJ_NULL;
        }
    }
}

// Stores into (value non-null) or deletes from the member map; false when deleting a name
// that is not there.
static bool members_store(vn_obj_t self_in, qstr attr, vn_obj_t value) {
    vn_obj_instance_t *self = instance_ptr(self_in);
    if (value == VN_OBJ_NULL) {
        return vn_map_lookup(&self->members, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
    }
    vn_map_lookup(&self->members, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return true;
}

// dest = {sentinel, value or null}; success sets dest[0] to null.
static void instance_store_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    vn_obj_t value = dest[1];
    const vn_obj_type_t *type = vn_obj_get_type(self_in);
    if (!(type->flags & VN_TYPE_FLAG_SPECIAL_ACCESSORS)) {
        if (members_store(self_in, attr, value)) {
            dest[0] = VN_OBJ_NULL;
        }
        return;
    }
    vn_obj_t member[2];
    instance_lookup(self_in, attr, 0, member);
    if (member[0] != VN_OBJ_NULL) {
        if (vn_obj_is_type(member[0], &vn_type_property)) {
            const vn_obj_property_t *prop = VN_OBJ_TO_PTR(member[0]);
            vn_obj_t target = member[1] != VN_OBJ_NULL ? member[1] : self_in;
            vn_obj_t fun = prop->proxy[value == VN_OBJ_NULL ? 2 : 1];
            if (fun == vn_const_none) {
                return;  // no setter (deleter): the store fails
            }
            if (value == VN_OBJ_NULL) {
                vn_call_function_1(fun, target);
            } else {
                vn_call_function_2(fun, target, value);
            }
            dest[0] = VN_OBJ_NULL;
            return;
        }
        vn_obj_t hook[2];
        if (member[1] == VN_OBJ_NULL &&
            value_has_method(member[0], value == VN_OBJ_NULL ? VN_QSTR___delete__ : VN_QSTR___set__, hook)) {
            vn_obj_t args[2] = {self_in, value};
            call_member(hook, value == VN_OBJ_NULL ? 1 : 2, 0, args);
            dest[0] = VN_OBJ_NULL;
            return;
        }
    }
    vn_obj_t hook[2];
    instance_lookup(self_in, value == VN_OBJ_NULL ? VN_QSTR___delattr__ : VN_QSTR___setattr__, 0, hook);
    if (hook[0] != VN_OBJ_NULL) {
        vn_obj_t args[2] = {VN_OBJ_NEW_QSTR(attr), value};
        call_member(hook, value == VN_OBJ_NULL ? 1 : 2, 0, args);
        dest[0] = VN_OBJ_NULL;
        return;
    }
    if (members_store(self_in, attr, value)) {
        dest[0] = VN_OBJ_NULL;
    }
}

void vn_obj_instance_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] == VN_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// ---- Construction ----------------------------------------------------------------------------

vn_obj_t vn_obj_instance_make_new(const vn_obj_type_t *self, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    VN_ASSERT(vn_type_is_user_class(self));
    vn_obj_t cls = VN_OBJ_FROM_PTR(self);

    // __new__, looked up through the class; a native base's make_new answers with the sentinel.
    vn_obj_t member[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
    class_lookup_data lookup = {cls, VN_QSTR___new__, SLOT_OFFSET(make_new), member, true, nullptr};
    class_lookup(&lookup, self);

    vn_obj_t new_obj;
    const vn_obj_type_t *native_base;
    if (member[0] == VN_OBJ_NULL || member[0] == VN_OBJ_SENTINEL) {
        new_obj = vn_obj_new_instance(self, &native_base);
    } else {
        if (member[1] == VN_OBJ_NULL) {
            new_obj = vn_call_method_self_n_kw(member[0], cls, n_args, n_kw, args);
        } else {
            new_obj = call_member(member, n_args, n_kw, args);
        }
        if (vn_obj_get_type(new_obj) != self) {
            return new_obj;  // not an instance of this class: no __init__
        }
        native_base = vn_type_find_native_base(self);
    }

    // __init__: a Python class before the native base in the walk defines it, else the native
    // base (sentinel) or nothing.
    instance_lookup(new_obj, VN_QSTR___init__, SLOT_OFFSET(make_new), member);
    if (member[0] != VN_OBJ_NULL && member[0] != VN_OBJ_SENTINEL) {
        vn_obj_t result = call_member(member, n_args, n_kw, args);
        if (result != vn_const_none) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    vn_obj_get_type_str(result));
        }
    }

    // The native object, unless super().__init__() made it already.
    if (native_base != nullptr && instance_ptr(new_obj)->subobj[0] == NATIVE_BASE_PLACEHOLDER) {
        instance_ptr(new_obj)->subobj[0] = VN_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return new_obj;
}

// ---- Class creation --------------------------------------------------------------------------

vn_obj_t vn_obj_new_type(qstr name, vn_obj_t bases_tuple, vn_obj_t locals_dict) {
    if (!vn_obj_is_type(bases_tuple, &vn_type_tuple) || !vn_obj_is_dict_or_ordereddict(locals_dict)) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    size_t n_bases;
    vn_obj_t *bases;
    vn_obj_tuple_get(bases_tuple, &n_bases, &bases);

    uint16_t base_flags = 0;
    for (size_t i = 0; i < n_bases; i++) {
        if (!vn_obj_is_type(bases[i], &vn_type_type)) {
            vn_raise_msg(&vn_type_TypeError, nullptr);
        }
        const vn_obj_type_t *t = type_ptr(bases[i]);
        if (!VN_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("type '%q' isn't an acceptable base type"),
                              static_cast<qstr>(t->name));
        }
        base_flags |= t->flags & VN_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    // The bases must combine before anything is changed (a rejected class leaves its bases
    // as they were).
    const vn_obj_type_t *native_found = nullptr;
    size_t n_native = 0;
    for (size_t i = 0; i < n_bases; i++) {
        n_native += count_native_bases(type_ptr(bases[i]), &native_found);
    }
    if (n_native > 1) {
        vn_raise_TypeError(VN_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    vn_obj_full_type_t *o = m_new_obj<vn_obj_full_type_t>();
    o->base.type = &vn_type_type;
    o->flags = static_cast<uint16_t>(VN_TYPE_FLAG_USER_CLASS | VN_TYPE_FLAG_EQ_NOT_REFLEXIVE |
                                     VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_EQ_HAS_NEQ_TEST | base_flags);
    o->name = static_cast<uint16_t>(name);
    VN_OBJ_TYPE_SET_SLOT(o, make_new, vn_obj_instance_make_new, 1);
    VN_OBJ_TYPE_SET_SLOT(o, print, instance_print, 2);
    VN_OBJ_TYPE_SET_SLOT(o, call, vn_obj_instance_call, 3);
    VN_OBJ_TYPE_SET_SLOT(o, unary_op, instance_unary_op, 4);
    VN_OBJ_TYPE_SET_SLOT(o, binary_op, instance_binary_op, 5);
    VN_OBJ_TYPE_SET_SLOT(o, attr, vn_obj_instance_attr, 6);
    VN_OBJ_TYPE_SET_SLOT(o, subscr, instance_subscr, 7);
    VN_OBJ_TYPE_SET_SLOT(o, iter, vn_obj_instance_getiter, 8);
    VN_OBJ_TYPE_SET_SLOT(o, buffer, instance_get_buffer, 9);
    VN_OBJ_TYPE_SET_SLOT(o, locals_dict, static_cast<const vn_obj_dict_t *>(VN_OBJ_TO_PTR(locals_dict)), 10);
    if (n_bases > 0) {
        const void *parent = n_bases == 1 ? static_cast<const void *>(VN_OBJ_TO_PTR(bases[0]))
                                          : static_cast<const void *>(VN_OBJ_TO_PTR(bases_tuple));
        VN_OBJ_TYPE_SET_SLOT(o, parent, parent, 11);
        const vn_obj_type_t *first = type_ptr(bases[0]);
        if (VN_OBJ_TYPE_HAS_SLOT(first, protocol)) {
            // A subclass of a stream type is a stream.
            VN_OBJ_TYPE_SET_SLOT(o, protocol, VN_OBJ_TYPE_GET_SLOT(first, protocol), 12);
        }
    }
    for (size_t i = 0; i < n_bases; i++) {
        const vn_obj_type_t *t = type_ptr(bases[i]);
        if (vn_type_is_user_class(t)) {
            mutable_class(t)->flags |= VN_TYPE_FLAG_SUBCLASSED;
        }
    }

    // Special accessors, and the values that want __set_name__, in table order.
    vn_map_t *map = vn_obj_dict_get_map(locals_dict);
    vn_obj_t set_name = VN_OBJ_NULL;  // a list of (value, key) pairs, made when needed
    for (size_t i = 0; i < map->alloc; i++) {
        if (!vn_map_slot_is_filled(map, i)) {
            continue;
        }
        vn_obj_t key = map->table[i].key;
        vn_obj_t value = map->table[i].value;
        if (!(o->flags & VN_TYPE_FLAG_SPECIAL_ACCESSORS) && is_special_accessor(key, value)) {
            o->flags |= VN_TYPE_FLAG_SPECIAL_ACCESSORS;
        }
        vn_obj_t dest[2];
        if (value_has_method(value, VN_QSTR___set_name__, dest)) {
            if (set_name == VN_OBJ_NULL) {
                set_name = vn_obj_new_list(0, nullptr);
            }
            vn_obj_list_append(set_name, value);
            vn_obj_list_append(set_name, key);
        }
    }

    // __new__ is a static method even when written as a plain function.
    if (!map->is_fixed) {
        vn_map_elem_t *elem = vn_map_lookup(map, VN_OBJ_NEW_QSTR(VN_QSTR___new__), VN_MAP_LOOKUP);
        if (elem != nullptr && vn_obj_get_type(elem->value)->name == VN_QSTR_function) {
            vn_rom_obj_static_class_method_t *sm = vn_obj_malloc<vn_rom_obj_static_class_method_t>(&vn_type_staticmethod);
            sm->fun = elem->value;
            elem->value = VN_OBJ_FROM_PTR(sm);
        }
    }

    vn_obj_t cls = VN_OBJ_FROM_PTR(o);
    if (set_name != VN_OBJ_NULL) {
        size_t n;
        vn_obj_t *items;
        vn_obj_list_get(set_name, &n, &items);
        for (size_t i = 0; i + 1 < n; i += 2) {
            vn_obj_t meth[2];
            vn_load_method(items[i], VN_QSTR___set_name__, meth);
            vn_obj_t args[2] = {cls, items[i + 1]};
            call_member(meth, 2, 0, args);
            vn_obj_list_get(set_name, &n, &items);  // the calls may have run anything
        }
    }
    return cls;
}

// ---- The type `type` -------------------------------------------------------------------------

static void type_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    vn_printf(print, "<class '%q'>", static_cast<qstr>(type_ptr(self_in)->name));
}

static vn_obj_t type_make_new(const vn_obj_type_t *type_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type_in;
    if (n_kw != 0 || (n_args != 1 && n_args != 3)) {
        vn_raise_TypeError(VN_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    if (n_args == 1) {
        return VN_OBJ_FROM_PTR(vn_obj_get_type(args[0]));
    }
    if (!vn_obj_is_str(args[0])) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    return vn_obj_new_type(vn_obj_str_get_qstr(args[0]), args[1], args[2]);
}

static vn_obj_t type_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *self = type_ptr(self_in);
    if (!VN_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("can't create '%q' instances"), static_cast<qstr>(self->name));
    }
    return VN_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

static vn_obj_t type_bases(const vn_obj_type_t *self) {
    if (self == &vn_type_object) {
        return vn_const_empty_tuple;
    }
    if (!VN_OBJ_TYPE_HAS_SLOT(self, parent)) {
        vn_obj_t object = VN_OBJ_FROM_PTR(&vn_type_object);
        return vn_obj_new_tuple(1, &object);
    }
    vn_obj_t parent = VN_OBJ_FROM_PTR(VN_OBJ_TYPE_GET_SLOT(self, parent));
    if (vn_obj_is_type(parent, &vn_type_tuple)) {
        return parent;
    }
    return vn_obj_new_tuple(1, &parent);
}

static void type_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    const vn_obj_type_t *self = type_ptr(self_in);
    if (dest[0] == VN_OBJ_NULL) {
        if (attr == VN_QSTR___name__) {
            dest[0] = VN_OBJ_NEW_QSTR(self->name);
        } else if (attr == VN_QSTR___dict__) {
            if (!VN_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
                dest[0] = VN_OBJ_FROM_PTR(&vn_const_empty_dict_obj);
            } else {
                const vn_obj_dict_t *locals = VN_OBJ_TYPE_GET_SLOT(self, locals_dict);
                dest[0] = locals->map.is_fixed ? VN_OBJ_FROM_PTR(locals) : new_readonly_dict_copy(&locals->map);
            }
        } else if (attr == VN_QSTR___bases__) {
            dest[0] = type_bases(self);
        } else {
            class_lookup_data lookup = {self_in, attr, 0, dest, true, nullptr};
            class_lookup(&lookup, self);
        }
        return;
    }

    // Store or delete: only in a class dictionary that may change.
    if (!VN_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    vn_obj_dict_t *locals = const_cast<vn_obj_dict_t *>(VN_OBJ_TYPE_GET_SLOT(self, locals_dict));
    if (locals->map.is_fixed) {
        return;
    }
    vn_obj_t key = VN_OBJ_NEW_QSTR(attr);
    vn_obj_t value = dest[1];
    if (value == VN_OBJ_NULL) {
        if (vn_map_lookup(&locals->map, key, VN_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = VN_OBJ_NULL;
        }
        return;
    }
    if (vn_type_is_user_class(self) && !(self->flags & VN_TYPE_FLAG_SPECIAL_ACCESSORS) &&
        is_special_accessor(key, value)) {
        // Subclasses already built did not inherit the flag and would ignore the accessor.
        if (self->flags & VN_TYPE_FLAG_SUBCLASSED) {
            vn_raise_AttributeError(VN_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        mutable_class(self)->flags |= VN_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    vn_map_lookup(&locals->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = VN_OBJ_NULL;
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_type, VN_QSTR_type, VN_TYPE_FLAG_NONE,
                         make_new, type_make_new,
                         print, type_print,
                         call, type_call,
                         attr, type_attr);

// ---- super -----------------------------------------------------------------------------------

static vn_obj_t super_make_new(const vn_obj_type_t *type_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type_in;
    vn_arg_check_num(n_args, n_kw, 2, 2, false);
    if (!vn_obj_is_type(args[0], &vn_type_type)) {
        vn_raise_TypeError(VN_ERROR_TEXT("first argument to super() must be type"));
    }
    vn_obj_t cls = vn_obj_is_type(args[1], &vn_type_type) ? args[1] : VN_OBJ_FROM_PTR(vn_obj_get_type(args[1]));
    if (!vn_obj_is_subclass_fast(cls, args[0])) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    vn_obj_super_t *o = vn_obj_malloc<vn_obj_super_t>(&vn_type_super);
    o->type = args[0];
    o->obj = args[1];
    return VN_OBJ_FROM_PTR(o);
}

static void super_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_super_t *self = VN_OBJ_TO_PTR(self_in);
    vn_print_str(print, "<super: ");
    vn_obj_print_helper(print, self->type, PRINT_STR);
    vn_print_str(print, ", ");
    vn_obj_print_helper(print, self->obj, PRINT_STR);
    vn_print_str(print, ">");
}

static void super_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] != VN_OBJ_NULL) {
        return;  // loads only
    }
    const vn_obj_super_t *self = VN_OBJ_TO_PTR(self_in);
    vn_obj_t obj = self->obj;
    // The interpreter's zero-argument form builds its super object without super_make_new,
    // so the pairing is checked here: only then do the bases searched belong to obj's class.
    bool obj_is_type = vn_obj_is_type(obj, &vn_type_type);
    if (!vn_obj_is_type(self->type, &vn_type_type) ||
        !vn_obj_is_subclass_fast(obj_is_type ? obj : VN_OBJ_FROM_PTR(vn_obj_get_type(obj)), self->type)) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    const vn_obj_type_t *type = type_ptr(self->type);

    class_lookup_data lookup = {obj, attr, attr == VN_QSTR___init__ ? SLOT_OFFSET(make_new) : 0, dest, obj_is_type,
                                nullptr};
    vn_obj_t single;
    const vn_obj_t *items = nullptr;  // unread when there are no parents; -Os cannot tell
    size_t n = type_parents(type, &items, &single);
    for (size_t i = 0; i < n && dest[0] == VN_OBJ_NULL; i++) {
        if (items[i] != VN_OBJ_FROM_PTR(&vn_type_object)) {
            class_lookup(&lookup, type_ptr(items[i]));
        }
    }
    if (dest[0] == VN_OBJ_NULL) {
        // object itself, found by name (its make_new is not a native base's).
        lookup.slot_offset = 0;
        class_lookup(&lookup, &vn_type_object);
    }
    if (dest[0] == VN_OBJ_NULL) {
        return;
    }
    if (dest[0] == VN_OBJ_SENTINEL) {
        dest[0] = NATIVE_BASE_PLACEHOLDER;
        dest[1] = obj;
        return;
    }
    if (vn_obj_is_type(dest[0], &vn_type_property)) {
        const vn_obj_property_t *prop = VN_OBJ_TO_PTR(dest[0]);
        vn_obj_t target = dest[1] != VN_OBJ_NULL ? dest[1] : obj;
        dest[1] = VN_OBJ_NULL;
        if (prop->proxy[0] == vn_const_none) {
            vn_raise_AttributeError(VN_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = vn_call_function_1(prop->proxy[0], target);
        return;
    }
    vn_obj_t get[2];
    if (dest[1] == VN_OBJ_NULL && value_has_method(dest[0], VN_QSTR___get__, get)) {
        vn_obj_t args[2] = {obj, VN_OBJ_FROM_PTR(vn_obj_get_type(obj))};
        dest[0] = call_member(get, 2, 0, args);
    }
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_super, VN_QSTR_super, VN_TYPE_FLAG_NONE,
                         make_new, super_make_new,
                         print, super_print,
                         attr, super_attr);

// ---- Subclass tests --------------------------------------------------------------------------

bool vn_obj_is_subclass_fast(vn_obj_t object, vn_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!vn_obj_is_type(object, &vn_type_type)) {
            return false;
        }
        const vn_obj_type_t *t = VN_OBJ_TO_PTR(object);
        if (!VN_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        vn_obj_t parent = VN_OBJ_FROM_PTR(VN_OBJ_TYPE_GET_SLOT(t, parent));
        if (vn_obj_is_type(parent, &vn_type_tuple)) {
            const vn_obj_tuple_t *bases = VN_OBJ_TO_PTR(parent);
            vn_cstack_check();
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (vn_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = parent;
        }
    }
}

bool vn_obj_is_subclass(vn_obj_t object, vn_obj_t classinfo) {
    size_t len;
    const vn_obj_t *items;
    if (vn_obj_is_type(classinfo, &vn_type_type)) {
        len = 1;
        items = &classinfo;
    } else if (vn_obj_is_type(classinfo, &vn_type_tuple)) {
        vn_obj_t *tuple_items;
        vn_obj_tuple_get(classinfo, &len, &tuple_items);
        items = tuple_items;
    } else {
        vn_raise_TypeError(VN_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; i++) {
        if (!vn_obj_is_type(items[i], &vn_type_type)) {
            vn_raise_TypeError(VN_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
    }
    for (size_t i = 0; i < len; i++) {
        if (items[i] == VN_OBJ_FROM_PTR(&vn_type_object) || vn_obj_is_subclass_fast(object, items[i])) {
            return true;
        }
    }
    return false;
}

static vn_obj_t builtin_isinstance(vn_obj_t object, vn_obj_t classinfo) {
    return vn_obj_new_bool(vn_obj_is_subclass(VN_OBJ_FROM_PTR(vn_obj_get_type(object)), classinfo));
}
VN_DEFINE_CONST_FUN_OBJ_2(vn_builtin_isinstance_obj, builtin_isinstance);

static vn_obj_t builtin_issubclass(vn_obj_t object, vn_obj_t classinfo) {
    if (!vn_obj_is_type(object, &vn_type_type)) {
        vn_raise_TypeError(VN_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return vn_obj_new_bool(vn_obj_is_subclass(object, classinfo));
}
VN_DEFINE_CONST_FUN_OBJ_2(vn_builtin_issubclass_obj, builtin_issubclass);

// ---- __build_class__ -------------------------------------------------------------------------

// __build_class__(body, name, *bases, metaclass=M): runs the class body with a fresh local
// dictionary, then calls the metaclass (M when given, else type, or the type of the first base).
// No other class keyword has a meaning here, so any other one is refused before the body runs.
// The body returns the __class__ cell when a method uses zero-argument super(); the new class
// goes into it.
static vn_obj_t builtin___build_class__(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    vn_obj_t body = args[0];
    vn_obj_t meta = n_args == 2 ? VN_OBJ_FROM_PTR(&vn_type_type) : VN_OBJ_FROM_PTR(vn_obj_get_type(args[2]));
    for (size_t i = 0; i < kw_args->alloc; ++i) {
        if (!vn_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        vn_obj_t key = kw_args->table[i].key;
        if (key != VN_OBJ_NEW_QSTR(VN_QSTR_metaclass)) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("unexpected keyword argument '%q'"), vn_obj_str_get_qstr(key));
        }
        meta = kw_args->table[i].value;
    }
    vn_obj_t class_locals = vn_obj_new_dict(0);

    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = vn_globals_get();
    ctx.locals = vn_locals_get();
    nlr_push_jump_callback(&ctx.callback, vn_globals_locals_set_from_nlr_jump_callback);
    vn_locals_set(static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(class_locals)));
    vn_obj_t cell = vn_call_function_0(body);
    nlr_pop_jump_callback(true);  // the caller's dictionaries again

    vn_obj_t meta_args[3] = {args[1], vn_obj_new_tuple(n_args - 2, args + 2), class_locals};
    vn_obj_t new_class = vn_call_function_n_kw(meta, 3, 0, meta_args);
    if (vn_obj_is_type(cell, &vn_type_cell)) {
        static_cast<vn_obj_cell_t *>(VN_OBJ_TO_PTR(cell))->obj = new_class;
    }
    return new_class;
}
VN_DEFINE_CONST_FUN_OBJ_KW(vn_builtin___build_class___obj, 2, builtin___build_class__);
