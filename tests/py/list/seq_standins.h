// Stand-ins for the parts of the interpreter the container tests need but that other files of
// the core will provide: str, int, float, the runtime's operators, attribute lookup, calls and
// iteration. They are weak, so a real definition linked into the program replaces them.
//
// Include in exactly one .cpp of a test folder. The operators follow the runtime's dispatch
// order (in-place, plain, reflected; `in` as a swapped "contains" with an iterating fallback)
// closely enough for the containers' slots to be exercised through them; they are not models
// of the real types.
#pragma once

#include <cstring>

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/vnprint.h"

#define VN_STANDIN __attribute__((weak))

#define VN_STANDIN_TYPE(type_name, name_qstr, flags_, ...)                                      \
    static constexpr vn_obj_type_builder_t type_name##_standin_builder_ =                       \
        vn_obj_type_builder_t((name_qstr), (flags_)) VN_TYPE_PAIRS(__VA_ARGS__);                \
    extern const vn_obj_type_n_t<type_name##_standin_builder_.count> type_name##_standin_       \
        __asm__(#type_name) VN_STANDIN;                                                         \
    constexpr vn_obj_type_n_t<type_name##_standin_builder_.count> type_name##_standin_ =        \
        vn_obj_type_shrink<type_name##_standin_builder_.count>(type_name##_standin_builder_)

namespace seq_standin {

inline const uint8_t *str_data(vn_obj_t o, size_t *len) {
    if (VN_OBJ_IS_QSTR(o)) {
        return qstr_data(VN_OBJ_QSTR_VALUE(o), len);
    }
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

inline void str_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    size_t len;
    const uint8_t *d = str_data(o, &len);
    bool quoted = kind == PRINT_REPR || kind == PRINT_JSON;
    const char *quote = kind == PRINT_JSON ? "\"" : "'";
    if (quoted) {
        vn_print_str(print, quote);
    }
    print->print_strn(print->data, reinterpret_cast<const char *>(d), len);
    if (quoted) {
        vn_print_str(print, quote);
    }
}

inline vn_obj_t str_unary_op(vn_unary_op_t op, vn_obj_t o) {
    size_t len;
    str_data(o, &len);
    switch (op) {
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(len));
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(len != 0);
        default:
            return VN_OBJ_NULL;
    }
}

inline void type_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(o);
    vn_printf(print, "<class '%q'>", static_cast<qstr>(t->name));
}

inline vn_obj_t type_call(vn_obj_t self, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(self);
    if (!VN_OBJ_TYPE_HAS_SLOT(t, make_new)) {
        vn_raise_TypeError_varg("can't create '%q' instances", static_cast<qstr>(t->name));
    }
    return VN_OBJ_TYPE_GET_SLOT(t, make_new)(t, n_args, n_kw, args);
}

inline void int_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    vn_printf(print, "%d", static_cast<int>(VN_OBJ_SMALL_INT_VALUE(o)));
}

inline void float_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    vn_print_float(print, vn_obj_float_get(o), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99);
}

inline vn_obj_t float_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    vn_float_t a = vn_obj_float_get(lhs);
    vn_float_t b;
    if (!vn_obj_get_float_maybe(rhs, &b)) {
        return VN_OBJ_NULL;
    }
    switch (op) {
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(a == b);
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(a < b);
        case VN_BINARY_OP_MORE:
            return vn_obj_new_bool(a > b);
        default:
            return VN_OBJ_NULL;
    }
}

inline vn_obj_t float_unary_op(vn_unary_op_t op, vn_obj_t o) {
    vn_float_t f = vn_obj_float_get(o);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(f != 0);
        case VN_UNARY_OP_HASH:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(f));
        default:
            return VN_OBJ_NULL;
    }
}

inline vn_obj_t small_int_op(vn_binary_op_t op, vn_int_t a, vn_int_t b) {
    switch (op) {
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(a < b);
        case VN_BINARY_OP_MORE:
            return vn_obj_new_bool(a > b);
        case VN_BINARY_OP_LESS_EQUAL:
            return vn_obj_new_bool(a <= b);
        case VN_BINARY_OP_MORE_EQUAL:
            return vn_obj_new_bool(a >= b);
        case VN_BINARY_OP_ADD:
        case VN_BINARY_OP_INPLACE_ADD:
            return vn_obj_new_int(a + b);
        case VN_BINARY_OP_SUBTRACT:
        case VN_BINARY_OP_INPLACE_SUBTRACT:
            return vn_obj_new_int(a - b);
        case VN_BINARY_OP_MULTIPLY:
        case VN_BINARY_OP_INPLACE_MULTIPLY:
            return vn_obj_new_int(a * b);
        case VN_BINARY_OP_POWER: {
            vn_int_t r = 1;
            for (vn_int_t i = 0; i < b; i++) {
                r *= a;
            }
            return vn_obj_new_int(r);
        }
        default:
            return VN_OBJ_NULL;
    }
}

inline vn_obj_t int_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (vn_obj_is_integer(lhs) && vn_obj_is_integer(rhs)) {
        return small_int_op(op, vn_obj_get_int(lhs), vn_obj_get_int(rhs));
    }
    return VN_OBJ_NULL;
}

inline vn_obj_t classmethod_unused(vn_obj_t self, size_t, size_t, const vn_obj_t *) {
    return self;
}

}  // namespace seq_standin

VN_STANDIN_TYPE(vn_type_type, VN_QSTR_type, VN_TYPE_FLAG_NONE, print, seq_standin::type_print, call,
                seq_standin::type_call);
VN_STANDIN_TYPE(vn_type_int, VN_QSTR_int, VN_TYPE_FLAG_PRINT_JSON, print, seq_standin::int_print,
                binary_op, seq_standin::int_binary_op);
VN_STANDIN_TYPE(vn_type_float, VN_QSTR_float,
                VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_PRINT_JSON,
                print, seq_standin::float_print, unary_op, seq_standin::float_unary_op, binary_op,
                seq_standin::float_binary_op);
VN_STANDIN_TYPE(vn_type_complex, VN_QSTR_, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_str, VN_QSTR_str, VN_TYPE_FLAG_PRINT_JSON, print, seq_standin::str_print,
                unary_op, seq_standin::str_unary_op, binary_op, vn_obj_str_binary_op);
VN_STANDIN_TYPE(vn_type_bytes, VN_QSTR_bytes, VN_TYPE_FLAG_NONE, binary_op, vn_obj_str_binary_op);
VN_STANDIN_TYPE(vn_type_classmethod, VN_QSTR_classmethod, VN_TYPE_FLAG_NONE);

VN_STANDIN vn_obj_t vn_obj_str_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (!vn_obj_is_str(rhs)) {
        return VN_OBJ_NULL;
    }
    if (op == VN_BINARY_OP_EQUAL) {
        return vn_obj_new_bool(vn_obj_str_equal(lhs, rhs));
    }
    if (op <= VN_BINARY_OP_MORE_EQUAL) {
        size_t l1, l2;
        const uint8_t *d1 = seq_standin::str_data(lhs, &l1);
        const uint8_t *d2 = seq_standin::str_data(rhs, &l2);
        return vn_obj_new_bool(vn_seq_cmp_bytes(op, d1, l1, d2, l2));
    }
    return VN_OBJ_NULL;
}

// A heap str object (never interned), its hash computed like an interned string's.
VN_STANDIN vn_obj_t vn_obj_new_str(const char *data, size_t len) {
    vn_obj_str_t *s = vn_obj_malloc<vn_obj_str_t>(&vn_type_str);
    char *buf = static_cast<char *>(m_malloc_without_collect(len + 1));
    memcpy(buf, data, len);
    buf[len] = '\0';
    s->data = reinterpret_cast<const uint8_t *>(buf);
    s->len = len;
    s->hash = qstr_compute_hash(s->data, len);
    return VN_OBJ_FROM_PTR(s);
}

VN_STANDIN qstr vn_obj_str_get_qstr(vn_obj_t o) {
    size_t len;
    const uint8_t *d = seq_standin::str_data(o, &len);
    return qstr_from_strn(reinterpret_cast<const char *>(d), len);
}

VN_STANDIN vn_obj_t vn_obj_new_int(vn_int_t value) {
    VN_FATAL_IF(!VN_SMALL_INT_FITS(value));  // no big integers here
    return VN_OBJ_NEW_SMALL_INT(value);
}
VN_STANDIN vn_obj_t vn_obj_new_int_from_ll(long long value) {
    VN_FATAL_IF(!VN_SMALL_INT_FITS(value));
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
}
VN_STANDIN vn_obj_t vn_obj_new_int_from_ull(unsigned long long value) {
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value & 0x3fffffff));
}
VN_STANDIN vn_int_t vn_obj_int_get_checked(vn_obj_t) {
    VN_UNREACHABLE();
}
VN_STANDIN vn_int_t vn_obj_int_get_truncated(vn_obj_t) {
    VN_UNREACHABLE();
}
VN_STANDIN vn_float_t vn_obj_int_as_float_impl(vn_obj_t) {
    VN_UNREACHABLE();
}
VN_STANDIN bool vn_obj_int_digits(vn_obj_t, unsigned, char, vstr_t *) {
    VN_UNREACHABLE();
}
VN_STANDIN void vn_obj_complex_get(vn_obj_t, vn_float_t *, vn_float_t *) {
    VN_UNREACHABLE();
}

VN_STANDIN vn_obj_t vn_unary_op(vn_unary_op_t op, vn_obj_t arg) {
    if (op == VN_UNARY_OP_NOT) {
        return vn_obj_new_bool(!vn_obj_is_true(arg));
    }
    if (VN_OBJ_IS_SMALL_INT(arg)) {
        vn_int_t v = VN_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case VN_UNARY_OP_BOOL:
                return vn_obj_new_bool(v != 0);
            case VN_UNARY_OP_POSITIVE:
            case VN_UNARY_OP_HASH:
            case VN_UNARY_OP_INT_MAYBE:
                return arg;
            case VN_UNARY_OP_NEGATIVE:
                return vn_obj_new_int(-v);
            default:
                return VN_OBJ_NULL;
        }
    }
    if (op == VN_UNARY_OP_HASH && vn_obj_is_str_or_bytes(arg)) {
        size_t len;
        const uint8_t *d = seq_standin::str_data(arg, &len);
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(qstr_compute_hash(d, len)));
    }
    const vn_obj_type_t *type = vn_obj_get_type(arg);
    if (VN_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (r != VN_OBJ_NULL) {
            return r;
        }
    } else if (op == VN_UNARY_OP_HASH) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(arg));
    }
    if (op == VN_UNARY_OP_BOOL) {
        return vn_const_true;
    }
    if (op == VN_UNARY_OP_INT_MAYBE || op == VN_UNARY_OP_FLOAT_MAYBE || op == VN_UNARY_OP_COMPLEX_MAYBE) {
        return VN_OBJ_NULL;
    }
    vn_raise_TypeError_varg("unsupported type for %q: '%s'", static_cast<qstr>(vn_unary_op_method_name[op]),
                            vn_obj_get_type_str(arg));
}

VN_STANDIN vn_obj_t vn_getiter(vn_obj_t o, vn_obj_iter_buf_t *iter_buf) {
    const vn_obj_type_t *type = vn_obj_get_type(o);
    if ((type->flags & VN_TYPE_FLAG_ITER_MASK) == VN_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return o;
    }
    if ((type->flags & VN_TYPE_FLAG_ITER_MASK) == VN_TYPE_FLAG_ITER_IS_GETITER && VN_OBJ_TYPE_HAS_SLOT(type, iter)) {
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj<vn_obj_iter_buf_t>();
        }
        vn_obj_t it = VN_OBJ_TYPE_GET_SLOT(type, iter)(o, iter_buf);
        if (it != VN_OBJ_NULL) {
            return it;
        }
    }
    vn_raise_TypeError_varg("'%q' object isn't iterable", static_cast<qstr>(type->name));
}

VN_STANDIN vn_obj_t vn_iternext_allow_raise(vn_obj_t o) {
    const vn_obj_type_t *type = vn_obj_get_type(o);
    if ((type->flags & VN_TYPE_FLAG_ITER_MASK) != VN_TYPE_FLAG_ITER_IS_ITERNEXT) {
        vn_raise_TypeError_varg("'%q' object isn't an iterator", static_cast<qstr>(type->name));
    }
    return VN_OBJ_TYPE_GET_SLOT_ITERNEXT(type)(o);
}

VN_STANDIN vn_obj_t vn_iternext(vn_obj_t o) {
    return vn_iternext_allow_raise(o);
}

VN_STANDIN vn_obj_t vn_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    if (op == VN_BINARY_OP_IS) {
        return vn_obj_new_bool(lhs == rhs);
    }
    if (op == VN_BINARY_OP_EQUAL || op == VN_BINARY_OP_NOT_EQUAL) {
        return vn_obj_equal_not_equal(op, lhs, rhs);
    }
    if (VN_OBJ_IS_SMALL_INT(lhs) && VN_OBJ_IS_SMALL_INT(rhs)) {
        vn_obj_t r = seq_standin::small_int_op(op, VN_OBJ_SMALL_INT_VALUE(lhs), VN_OBJ_SMALL_INT_VALUE(rhs));
        if (r != VN_OBJ_NULL) {
            return r;
        }
    }
    if (op == VN_BINARY_OP_IN) {
        op = VN_BINARY_OP_CONTAINS;
        vn_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    vn_binary_op_t o = op;
    vn_obj_t a = lhs;
    vn_obj_t b = rhs;
    for (;;) {
        const vn_obj_type_t *type = vn_obj_get_type(a);
        if (VN_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            vn_obj_t r = VN_OBJ_TYPE_GET_SLOT(type, binary_op)(o, a, b);
            if (r != VN_OBJ_NULL) {
                return r;
            }
        }
        if (o >= VN_BINARY_OP_INPLACE_OR && o <= VN_BINARY_OP_INPLACE_POWER) {
            o = static_cast<vn_binary_op_t>(o + 13);
        } else if (o >= VN_BINARY_OP_OR && o <= VN_BINARY_OP_POWER) {
            o = static_cast<vn_binary_op_t>(o + 15);
            vn_obj_t t = a;
            a = b;
            b = t;
        } else {
            break;
        }
    }
    if (op == VN_BINARY_OP_CONTAINS) {
        vn_obj_iter_buf_t buf;
        vn_obj_t it = vn_getiter(lhs, &buf);
        vn_obj_t item;
        while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
            if (vn_obj_equal(item, rhs)) {
                return vn_const_true;
            }
        }
        return vn_const_false;
    }
    vn_raise_TypeError_varg("unsupported types for %q: '%q', '%q'",
                            static_cast<qstr>(vn_binary_op_method_name[op]), vn_obj_get_type_qstr(lhs),
                            vn_obj_get_type_qstr(rhs));
}

VN_STANDIN void vn_load_method_maybe(vn_obj_t obj, qstr attr, vn_obj_t *dest) {
    dest[0] = dest[1] = VN_OBJ_NULL;
    const vn_obj_type_t *type = vn_obj_get_type(obj);
    if (VN_OBJ_TYPE_HAS_SLOT(type, attr)) {
        VN_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] != VN_OBJ_NULL) {
            return;
        }
    }
    if (!VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return;
    }
    vn_map_t *map = const_cast<vn_map_t *>(&VN_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
    vn_map_elem_t *elem = vn_map_lookup(map, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
    if (elem == nullptr) {
        return;
    }
    if (vn_obj_is_type(elem->value, &vn_type_classmethod)) {
        const vn_rom_obj_static_class_method_t *cm = VN_OBJ_TO_PTR(elem->value);
        dest[0] = cm->fun;
        dest[1] = VN_OBJ_FROM_PTR(type);
        return;
    }
    dest[0] = elem->value;
    dest[1] = obj;
}

VN_STANDIN void vn_load_method_protected(vn_obj_t obj, qstr attr, vn_obj_t *dest, bool) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        dest[0] = dest[1] = VN_OBJ_NULL;
    }
}

VN_STANDIN vn_obj_t vn_load_attr(vn_obj_t base, qstr attr) {
    vn_obj_t dest[2];
    vn_load_method_maybe(base, attr, dest);
    if (dest[0] == VN_OBJ_NULL || dest[1] != VN_OBJ_NULL) {
        vn_raise_msg_varg(&vn_type_AttributeError, "'%s' object has no attribute '%q'", vn_obj_get_type_str(base), attr);
    }
    return dest[0];
}

VN_STANDIN vn_obj_t vn_call_function_n_kw(vn_obj_t fun, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_type_t *type = vn_obj_get_type(fun);
    if (!VN_OBJ_TYPE_HAS_SLOT(type, call)) {
        vn_raise_TypeError_varg("'%q' object isn't callable", static_cast<qstr>(type->name));
    }
    return VN_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}
VN_STANDIN vn_obj_t vn_call_function_0(vn_obj_t fun) {
    return vn_call_function_n_kw(fun, 0, 0, nullptr);
}
VN_STANDIN vn_obj_t vn_call_function_1(vn_obj_t fun, vn_obj_t arg) {
    return vn_call_function_n_kw(fun, 1, 0, &arg);
}
VN_STANDIN vn_obj_t vn_call_function_2(vn_obj_t fun, vn_obj_t arg1, vn_obj_t arg2) {
    vn_obj_t args[2] = {arg1, arg2};
    return vn_call_function_n_kw(fun, 2, 0, args);
}
VN_STANDIN vn_obj_t vn_call_method_n_kw(size_t n_args, size_t n_kw, const vn_obj_t *args) {
    bool have_self = args[1] != VN_OBJ_NULL;
    return vn_call_function_n_kw(args[0], n_args + (have_self ? 1 : 0), n_kw, args + (have_self ? 1 : 2));
}

VN_STANDIN bool vn_obj_is_subclass_fast(vn_obj_t object, vn_obj_t classinfo) {
    return object == classinfo;
}

VN_STANDIN vn_obj_t vn_obj_cast_to_native_base(vn_obj_t self_in, vn_obj_t native_type) {
    return vn_obj_get_type(self_in) == VN_OBJ_TO_PTR(native_type) ? self_in : VN_OBJ_NULL;
}
