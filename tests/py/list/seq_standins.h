// Stand-ins for the parts of the interpreter the container tests need but that are not built
// yet: int beyond the small range, float and complex arithmetic, `type`, `object` and the
// class machinery, generators. The runtime's operators, calls, attributes and iteration, and
// str, are the real ones. Every stand-in is weak, so a real definition linked into the
// program replaces it.
//
// Include in exactly one .cpp of a test folder. They are not models of the real types: each
// does the least the container tests rely on.
#pragma once

#include <cstring>

#include "py/obj.h"
#include "py/objexcept.h"
#include "py/runtime.h"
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

inline vn_obj_t float_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    return vn_obj_float_binary_op(op, vn_obj_float_get(lhs), rhs);
}

inline vn_obj_t next_standin(vn_obj_t it) {
    return vn_iternext(it);
}

}  // namespace seq_standin

VN_STANDIN_TYPE(vn_type_type, VN_QSTR_type, VN_TYPE_FLAG_NONE, print, seq_standin::type_print, call,
                seq_standin::type_call);
VN_STANDIN_TYPE(vn_type_object, VN_QSTR_object, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_int, VN_QSTR_int, VN_TYPE_FLAG_PRINT_JSON, print, seq_standin::int_print,
                binary_op, vn_obj_int_binary_op);
VN_STANDIN_TYPE(vn_type_float, VN_QSTR_float,
                VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_PRINT_JSON,
                print, seq_standin::float_print, unary_op, seq_standin::float_unary_op, binary_op,
                seq_standin::float_binary_op);
VN_STANDIN_TYPE(vn_type_complex, VN_QSTR_, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_classmethod, VN_QSTR_classmethod, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_staticmethod, VN_QSTR_staticmethod, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_property, VN_QSTR_, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_super, VN_QSTR_super, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_gen_instance, VN_QSTR_, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_coro_instance, VN_QSTR_, VN_TYPE_FLAG_NONE);

extern const vn_obj_fun_builtin_fixed_t vn_builtin_next_standin_ __asm__("vn_builtin_next_obj") VN_STANDIN;
const vn_obj_fun_builtin_fixed_t vn_builtin_next_standin_ = {{&vn_type_fun_builtin_1},
                                                             {._1 = seq_standin::next_standin}};

// Floats: comparisons only, enough for equal numbers to be one key.
VN_STANDIN vn_obj_t vn_obj_float_binary_op(vn_binary_op_t op, vn_float_t a, vn_obj_t rhs) {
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
VN_STANDIN vn_obj_t vn_obj_complex_binary_op(vn_binary_op_t, vn_float_t, vn_float_t, vn_obj_t) {
    return VN_OBJ_NULL;
}
VN_STANDIN void vn_obj_complex_get(vn_obj_t, vn_float_t *, vn_float_t *) {
    VN_UNREACHABLE();
}

// Integers: the small range only.
VN_STANDIN vn_obj_t vn_obj_int_binary_op(vn_binary_op_t, vn_obj_t, vn_obj_t) {
    return VN_OBJ_NULL;
}
VN_STANDIN vn_obj_t vn_obj_new_int(vn_int_t value) {
    VN_FATAL_IF(!VN_SMALL_INT_FITS(value));
    return VN_OBJ_NEW_SMALL_INT(value);
}
VN_STANDIN vn_obj_t vn_obj_new_int_from_ll(long long value) {
    VN_FATAL_IF(!VN_SMALL_INT_FITS(value));
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
}
VN_STANDIN vn_obj_t vn_obj_new_int_from_ull(unsigned long long value) {
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value & 0x3fffffff));
}
VN_STANDIN vn_obj_t vn_obj_new_int_from_float(vn_float_t value) {
    return vn_obj_new_int(static_cast<vn_int_t>(value));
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

// Classes: no Python classes exist here, so a native type is only a subclass of itself.
VN_STANDIN bool vn_obj_is_subclass_fast(vn_obj_t object, vn_obj_t classinfo) {
    return object == classinfo;
}
VN_STANDIN vn_obj_t vn_obj_cast_to_native_base(vn_obj_t self_in, vn_obj_t native_type) {
    return vn_obj_get_type(self_in) == VN_OBJ_TO_PTR(native_type) ? self_in : VN_OBJ_NULL;
}

VN_STANDIN vn_vm_return_kind_t vn_obj_gen_resume(vn_obj_t, vn_obj_t, vn_obj_t, vn_obj_t *) {
    VN_UNREACHABLE();
}
